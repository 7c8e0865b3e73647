// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/work/Exceptions.h"
#include "platform/core/TFileStream.h"
#include "platform/core/work/TWork.h"

#include "ProcessHelpers.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every failure of a read closes what it opened.
TEST(FileStreamTest, AFailedOpenOrReadLeavesNoDescriptorOpen)
{
    const TempDir dir;
    mkfifo((dir / "fifo").c_str(), 0600);
    const int before = OpenFdCount();
    for (const std::string& name : {dir / "missing", dir / "fifo", dir.path().string(), std::string("/dev/zero")})
        EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream(name, fmOpenRead | fmShareDenyWrite); }),
                  "Cannot open file " + name);
    // Reading this file fails with EIO at offset 0.
    EXPECT_EQ(MessageOf<EReadError>([&] { TFileStream("/proc/self/mem", fmOpenRead).ReadToEnd(); }),
              "Stream read error");
    EXPECT_EQ(OpenFdCount(), before);
}

// A file is read in pieces on all cores: every byte comes back in its place, at sizes on both
// sides of a piece, and a file whose size says nothing (as in /proc) is read to its end.
TEST(FileStreamTest, ReadsEveryByteOfTheFileInItsPlace)
{
    const TempDir dir;
    std::mt19937 random(20261217);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2} << 20, (std::size_t{2} << 20) + 1,
                                   (std::size_t{11} << 20) + 17}) {
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        WriteBytes(dir / "file", bytes);
        const TText text = TFileStream(dir / "file", fmOpenRead | fmShareDenyWrite).ReadToEnd();
        EXPECT_TRUE(std::string_view(text) == bytes) << size << " bytes";
    }
    const TText status = TFileStream("/proc/self/status", fmOpenRead).ReadToEnd();
    EXPECT_TRUE(std::string_view(status).starts_with("Name:")) << std::string_view(status).substr(0, 40);
    EXPECT_TRUE(std::string_view(status).ends_with("\n"));
}

// A writer that takes the file while it is read and still holds it when the read ends may have
// cut it and written part of it: the load is refused as if the writer had been there first.
std::string lockedFile;
std::atomic<int> writerFd{-1};

void WriterComes()
{
    int none = -1;
    const int fd = open(lockedFile.c_str(), O_WRONLY | O_CLOEXEC);
    if (!writerFd.compare_exchange_strong(none, fd)) {
        close(fd);
        return;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    fcntl(fd, F_OFD_SETLK, &lock);
}

TEST(FileStreamTest, AFileAWriterTakesWhileItIsReadIsRefused)
{
    const TempDir dir;
    lockedFile = dir / "file";
    WriteBytes(lockedFile, std::string(std::size_t{8} << 20, 'o'));
    Work::Reset();
    Work::SetCheckProbe(WriterComes);
    EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream(lockedFile, fmOpenRead | fmShareDenyWrite).ReadToEnd(); }),
              "Cannot open file " + lockedFile);
    Work::SetCheckProbe(nullptr);
    close(writerFd.exchange(-1));
}

} // namespace
