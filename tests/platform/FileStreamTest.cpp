// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/work/Exceptions.h"
#include "platform/core/TFileStream.h"

#include "ProcessHelpers.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string_view>
#include <sys/stat.h>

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

} // namespace
