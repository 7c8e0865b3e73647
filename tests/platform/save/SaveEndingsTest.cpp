// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// A save that does not finish: a cancel, an ending signal, an exit() from another thread, an end no
// handler sees, and the last step, past which a cancel is not taken.
#include "SaveFixture.h"

#include <csignal>
#include <pwd.h>
#include <cstring>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A cancel at any point before the commit: EAbort, the file byte for byte as it was, nothing
// left beside it. A hard link makes the save write in place.
TEST_P(FileSaverWaysTest, ACancelLeavesTheFileAsItWas)
{
    for (const bool inPlace : {false, true}) {
        for (const int cancelAt : {1, 2}) {  // before the second write, before the commit
            const TempDir folder;
            const std::string target = folder / "out.txt";
            WriteBytes(target, "the old content\r\n");
            if (inPlace)
                link(target.c_str(), (folder / "link").c_str());
            const FileState before = StateOf(target);
            const std::set<std::string> names = folder.Names();
            Work::Reset();
            EXPECT_THROW(
                {
                    TFileSaver file(target);
                    file.WriteBuffer("new ");
                    if (cancelAt == 1)
                        Work::RequestCancel();
                    file.WriteBuffer("bytes\r\n");
                    Work::RequestCancel();
                    file.Commit();
                },
                EAbort);
            EXPECT_EQ(StateOf(target), before) << "in place " << inPlace << ", at " << cancelAt;
            EXPECT_EQ(folder.Names(), names);
        }
    }
}

// Every signal that ends the program by default, but for a fault of its own, removes the
// temporary or writes the old bytes back before the program ends by it.
TEST_P(FileSaverWaysTest, AnEndingSignalDuringASaveLeavesTheOldFile)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                             SIGPROF, SIGPWR, SIGRTMIN + 3}) {
        for (const bool inPlace : {false, true}) {
            const TempDir folder;
            const std::string target = folder / "out.txt";
            WriteBytes(target, "the old content\r\n");
            if (inPlace)
                link(target.c_str(), (folder / "link").c_str());
            const FileState before = StateOf(target);
            const std::set<std::string> names = folder.Names();
            const int status = InChild([&] {
                const rlimit noCore{0, 0};  // SIGQUIT's core is no business of the test
                setrlimit(RLIMIT_CORE, &noCore);
                TFileSaver file(target);
                file.WriteBuffer("new bytes that ");
                kill(getpid(), signal);
                file.WriteBuffer("never all arrive\r\n");
                file.Commit();
                return 0;
            });
            EXPECT_EQ(status, 128 + signal) << strsignal(signal) << ", in place " << inPlace;
            EXPECT_EQ(StateOf(target), before) << strsignal(signal) << ", in place " << inPlace;
            EXPECT_EQ(folder.Names(), names);
        }
    }
}

// The program ends by exit() while another thread saves, as Qt ends it when its display goes:
// the exit waits, and the old file is as it was, with nothing beside it.
TEST_P(FileSaverWaysTest, AnExitDuringASavePutsTheOldBytesBackFirst)
{
    for (const bool inPlace : {false, true}) {
        const TempDir folder;
        const std::string target = folder / "out.txt";
        WriteBytes(target, std::string(1 << 20, 'o'));
        if (inPlace)
            link(target.c_str(), (folder / "link").c_str());
        const FileState before = StateOf(target);
        const std::set<std::string> names = folder.Names();
        const int status = InChild([&] {
            std::atomic<bool> writing{false};
            std::thread saver([&] {
                try {
                    TFileSaver file(target);
                    for (;;) {
                        file.WriteBuffer(std::string(64 << 10, 'n'));
                        writing = true;
                    }
                } catch (const EAbort&) {
                }
                for (;;)
                    pause();
            });
            saver.detach();
            while (!writing)
                std::this_thread::yield();
            std::exit(3);
            return 0;
        });
        EXPECT_EQ(status, 3);
        EXPECT_EQ(StateOf(target), before) << "in place " << inPlace;
        EXPECT_EQ(folder.Names(), names) << "in place " << inPlace;
    }
}

namespace {
// How a child ends at the first check of its save once a copy of the old bytes is beside the
// file (its folder holds more names than `namesBefore`).
std::string endingFolder;
std::size_t namesBefore = 0;
int endingSignal = 0;

void EndOnceACopyIsBeside()
{
    std::size_t names = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(endingFolder))
        ++names;
    if (names <= namesBefore)
        return;
    if (endingSignal)
        kill(getpid(), endingSignal);
    _exit(4);
}
}  // namespace

// The program ends in a way no handler sees while it writes a file in place: by _exit (Qt's
// Wayland client on a lost compositor), by SIGKILL, by a crash (an abort); while the old bytes
// are being copied, or once new ones are written. Once the file's lock is free, it holds its old
// bytes again and the copy is gone.
TEST_F(FileSaverTest, AnEndingNoHandlerSeesStillGetsTheOldBytesBack)
{
    for (const bool whileCopying : {true, false}) {
        // SIGABRT for a crash: the sanitizers turn a SIGSEGV into their own report and end.
        for (const int ending : {0, SIGKILL, SIGABRT}) {
            SCOPED_TRACE(whileCopying ? "while the old bytes are copied" : "once new ones are written");
            const TempDir folder;
            const std::string target = folder / "out.txt";
            WriteBytes(target, std::string(3 << 20, 'o'));
            link(target.c_str(), (folder / "link").c_str());
            const FileState before = StateOf(target);
            const std::set<std::string> names = folder.Names();
            const int status = InChild([&] {
                const rlimit noCore{0, 0};
                setrlimit(RLIMIT_CORE, &noCore);
                if (whileCopying) {
                    endingFolder = folder.path();
                    namesBefore = names.size();
                    endingSignal = ending;
                    Work::SetCheckProbe(EndOnceACopyIsBeside);
                }
                TFileSaver file(target);
                file.WriteBuffer(std::string(1 << 20, 'n'));
                if (ending)
                    kill(getpid(), ending);
                _exit(4);
                return 0;
            });
            EXPECT_EQ(status, ending ? 128 + ending : 4);
            const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            struct flock lock {};
            lock.l_type = F_RDLCK;  // waits for the helper, who holds the file as a writer
            lock.l_whence = SEEK_SET;
            ASSERT_EQ(fcntl(fd, F_OFD_SETLKW, &lock), 0);
            close(fd);
            EXPECT_EQ(StateOf(target), before) << strsignal(ending);
            EXPECT_EQ(folder.Names(), names) << strsignal(ending);
        }
    }
}

// Where no helper process can be started (a limit on processes), nothing would put the old bytes
// back after a SIGKILL: a save in place is refused before anything is written, and a save by
// rename, which needs no helper, goes on.
TEST_F(FileSaverTest, WithoutItsHelperProcessNoFileIsWrittenInPlace)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() == 0 && !nobody)
        GTEST_SKIP() << "root ignores the limit on processes, and there is no user nobody to become";
    const std::string folder = dir / "folder", target = folder + "/out.txt", alone = folder + "/alone.txt";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    chmod(dir.path().c_str(), 0755);
    WriteBytes(target, "old\r\n");
    WriteBytes(alone, "old\r\n");
    ASSERT_EQ(link(target.c_str(), (folder + "/link").c_str()), 0);
    if (geteuid() == 0) {
        for (const std::string& name : {folder, target, alone})
            ASSERT_EQ(chown(name.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const std::set<std::string> names = TempDirNames(folder);
    const int status = InChild([&] {
        if (geteuid() == 0 && !BecomeUser(nobody->pw_uid, nobody->pw_gid))
            return 90;
        const rlimit noProcesses{0, 0};
        if (setrlimit(RLIMIT_NPROC, &noProcesses) != 0)
            return 91;
        if (MessageOf<EFCreateError>([&] { Save(target, "new\r\n"); }) != "Cannot create file " + target)
            return 1;
        Save(alone, "new\r\n");
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(target), "old\r\n");
    EXPECT_EQ(ReadBytes(alone), "new\r\n");
    EXPECT_EQ(TempDirNames(folder), names);
}

// From the last step on, a cancel (Escape, from the window's thread) is not taken, and the
// work's stage tells the window so.
TEST_F(FileSaverTest, ACancelAskedForInTheLastStepIsNotTaken)
{
    const std::string target = dir / "out.txt";
    TFileSaver file(target);
    file.WriteBuffer("new\r\n");
    std::atomic<bool> refused{false};
    std::thread escape([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Work::Stage() != TWorkStage::Commit && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        Work::RequestCancel();
        refused = Work::Stage() == TWorkStage::Commit && !Work::CancelRequested();
    });
    EXPECT_NO_THROW(file.Commit());
    escape.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(ReadBytes(target), "new\r\n");
}

} // namespace
