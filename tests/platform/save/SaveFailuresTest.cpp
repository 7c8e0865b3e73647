// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// Faults put on a save from outside: a full device, the file-size limit, no room for the old bytes.
#include "SaveFixture.h"

#include <sys/resource.h>

#include <algorithm>

namespace {

// The device fills up or the file reaches the size limit, on either way, or there is no room
// for the copy of the old bytes: a write error, the old file as it was, nothing left beside it
// and every descriptor closed. A hard link makes the save write in place.
TEST_F(FileSaverTest, AFullDeviceOrTheFileSizeLimitKeepsTheOldBytesOnEitherWay)
{
    struct Fault {
        const char* what;
        bool fullDevice;  // else the file-size limit
        bool inPlace;
        std::size_t oldSize;
    };
    const Fault faults[] = {
        {"file-size limit, replaced", false, false, 17},
        {"file-size limit, in place", false, true, 17},
        {"full device, replaced", true, false, 17},
        {"full device, in place", true, true, 17},
        {"no room for the copy of the old bytes", true, true, 40 * 1024},
    };
    int n = 0;
    for (const Fault& f : faults) {
        const std::string folder = dir / ("case" + std::to_string(++n));
        mkdir(folder.c_str(), 0755);
        const int status = InChild([&] {
            if (f.fullDevice && !MountSmallDevice(folder))
                return 77;
            // Nowhere else for the copy to go either.
            setenv("XDG_CACHE_HOME", "/dev/null/cache", 1);
            const rlimit limit{64 * 1024, 64 * 1024};
            if (!f.fullDevice)
                setrlimit(RLIMIT_FSIZE, &limit);
            const std::string target = folder + "/out.txt";
            WriteBytes(target, std::string(f.oldSize, 'o'));
            if (f.inPlace)
                link(target.c_str(), (folder + "/link").c_str());
            const FileState before = StateOf(target);
            const std::set<std::string> names = TempDirNames(folder);
            const int fds = OpenFdCount();
            if (MessageOf<EWriteError>([&] { Save(target, std::string(200 * 1024, 'n')); }) != "Stream write error")
                return 1;
            if (!(StateOf(target) == before))
                return 2;
            if (TempDirNames(folder) != names)
                return 3;
            return OpenFdCount() == fds ? 0 : 4;
        });
        if (status == 77)
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount namespaces)";
        EXPECT_EQ(status, 0) << f.what;
    }
}

// The device fills up after the file was cut, so even the old bytes no longer fit: the message
// says where they are, and the copy holds them.
TEST_F(FileSaverTest, OldBytesThatCannotBeWrittenBackAreNamedInTheMessage)
{
    const std::string small = dir / "small";
    mkdir(small.c_str(), 0755);
    const int status = InChild([&] {
        if (!MountSmallDevice(small))
            return 77;
        const std::string target = small + "/out.txt";
        const std::string old(20 * 1024, 'o');
        WriteBytes(target, old);
        link(target.c_str(), (small + "/link").c_str());
        const int fds = OpenFdCount();
        const std::string message = MessageOf<EWriteError>([&] {
            TFileSaver file(target);
            // Someone else takes all the space there is.
            std::ofstream filler(small + "/filler", std::ios::binary);
            const std::string block(1024, 'f');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
            }
            file.WriteBuffer(std::string(30 * 1024, 'n'));
        });
        const std::string sentence = "Stream write error. The old content of the file is kept in ";
        const std::string copy = message.substr(std::min(message.size(), sentence.size()));
        if (message.rfind(sentence + small + "/.kv", 0) != 0 || copy.size() != small.size() + 10)
            return 1;
        if (OpenFdCount() != fds)
            return 3;
        return ReadBytes(copy) == old ? 0 : 2;
    });
    if (status == 77)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount namespaces)";
    EXPECT_EQ(status, 0);
}

} // namespace
