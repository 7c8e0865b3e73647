#include "platform/core/work/Exceptions.h"
#include "platform/core/TFileStream.h"

#include "ProcessHelpers.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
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

} // namespace
