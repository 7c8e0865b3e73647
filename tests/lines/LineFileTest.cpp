// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lines/LineFile.h"
#include "ReferenceLines.h"
#include "platform/core/work/Exceptions.h"
#include "platform/core/TListBoxStrings.h"
#include "platform/core/work/TWork.h"

#include "ListHelpers.h"
#include "ProcessHelpers.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <utility>
#include <thread>
#include <atomic>
#include <mutex>
#include <random>

using namespace std::string_literals;

namespace {

class LineFileTest : public testing::Test {
protected:
    Lines ReadFile(const std::string& bytes)
    {
        WriteBytes(dir / "in.txt", bytes);
        TListBoxStrings lines;
        ReadLineFile(dir / "in.txt", lines);
        return Items(lines);
    }
    std::string WriteFile(std::initializer_list<const char*> lines)
    {
        TListBoxStrings list;
        Fill(list, lines);
        WriteLineFile(dir / "out.txt", list);
        return ReadBytes(dir / "out.txt");
    }

    TempDir dir;
};

TEST_F(LineFileTest, ReadsTheFilesLines)
{
    EXPECT_EQ(ReadFile(""), Lines{});
    EXPECT_EQ(ReadFile("a\rb\nc\r\nd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(ReadFile("\xEF\xBB\xBF" "first\r\nsecond\r\n"), (Lines{"\xEF\xBB\xBF" "first", "second"}));
    EXPECT_EQ(ReadFile("\xFF\xFE" "A\0B\0\r\0\n\0"s), Lines{"\xFF\xFE" "A"});
}

TEST_F(LineFileTest, WritesCrLfAfterEveryLine)
{
    EXPECT_EQ(WriteFile({}), "");
    EXPECT_EQ(WriteFile({""}), "\r\n");
    EXPECT_EQ(WriteFile({"a", "b"}), "a\r\nb\r\n");
    EXPECT_EQ(WriteFile({"\xEF\xBB\xBFx", "  y  "}), "\xEF\xBB\xBFx\r\n  y  \r\n");
}

// Lines around the size of the pieces a save writes, and longer ones, come out whole and in order.
TEST_F(LineFileTest, WritesLinesLongerThanAPieceWhole)
{
    constexpr std::size_t Piece = 1 << 20;
    TListBoxStrings list;
    std::string want;
    for (const std::size_t size : {std::size_t{3}, Piece - 2, Piece - 1, std::size_t{0}, Piece + 1, 2 * Piece + 3, std::size_t{5}}) {
        const std::string line(size, static_cast<char>('a' + list.Count()));
        list.Add(line);
        want += line + "\r\n";
    }
    WriteLineFile(dir / "out.txt", list);
    const std::string got = ReadBytes(dir / "out.txt");
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin(), static_cast<long>(got.size()))
        << "offset of the first byte that differs";
}

// A big list goes out in many pieces, gathered side by side: every line in its place, with its
// CR LF, across the pieces' edges. Sorted, its bytes lie all over its text. Where the lines that
// size the pieces are short and the others long, a piece holds far more bytes than it may, and
// the rest of its lines are written as they come.
TEST_F(LineFileTest, WritesABigListByteForByte)
{
    struct Case {
        const char* name;
        bool sorted;
        std::function<std::size_t(int, std::mt19937&)> length;
    };
    const Case cases[] = {
        {"sorted, random lengths", true, [](int, std::mt19937& random) { return random() % 200; }},
        {"every 500th line short, the others long", false,
         [](int i, std::mt19937&) { return i % 500 == 0 ? std::size_t{2} : std::size_t{1000}; }},
    };
    for (const Case& c : cases) {
        std::mt19937 random(1217);
        std::string text;
        for (int i = 0; i < (c.sorted ? 300000 : 32000); ++i) {
            std::string line(c.length(i, random), ' ');
            for (char& ch : line)
                ch = static_cast<char>('a' + random() % 26);
            text += line + "\n";
        }
        TListBoxStrings list(c.sorted);
        ReplaceLines(list, text);
        std::string want;
        for (int i = 0; i < list.Count(); ++i)
            want.append(list.Get(i)).append("\r\n");
        WriteLineFile(dir / "out.txt", list);
        const std::string got = ReadBytes(dir / "out.txt");
        ASSERT_EQ(got.size(), want.size()) << c.name;
        EXPECT_EQ(std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin(), static_cast<long>(got.size()))
            << c.name << ": offset of the first byte that differs";
    }
}

TEST_F(LineFileTest, ReplacesAnExistingFileWithoutAsking)
{
    WriteBytes(dir / "out.txt", "a much longer old content\r\n");
    EXPECT_EQ(WriteFile({"new"}), "new\r\n");
    EXPECT_EQ(WriteFile({}), "");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"out.txt"});
}

TEST_F(LineFileTest, KeepsTheTargetsPermissionsOwnerAndSymlink)
{
    WriteBytes(dir / "real.txt", "old\r\n");
    chmod((dir / "real.txt").c_str(), 0640);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((dir / "real.txt").c_str(), 1000, 1000), 0);
    }
    std::filesystem::create_symlink("real.txt", dir / "link.txt");
    TListBoxStrings list;
    list.Add("new");
    WriteLineFile(dir / "link.txt", list);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_EQ(ReadBytes(dir / "real.txt"), "new\r\n");
    struct stat st {};
    stat((dir / "real.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1000u);
        EXPECT_EQ(st.st_gid, 1000u);
    }
}

// Any lines free of CR, LF and NUL come back from a file as they went in.
TEST_F(LineFileTest, RoundTripsRandomLinesThroughAFile)
{
    std::mt19937 random(1612);
    for (int round = 0; round < 20; ++round) {
        TListBoxStrings out;
        for (auto n = random() % 50; n > 0; --n) {
            std::string line(random() % 30, ' ');
            for (char& c : line) {
                do
                    c = static_cast<char>(random() % 256);
                while (c == '\r' || c == '\n' || c == '\0');
            }
            out.Add(line);
        }
        WriteLineFile(dir / "round.txt", out);
        TListBoxStrings back;
        ReadLineFile(dir / "round.txt", back);
        ASSERT_EQ(Items(back), Items(out)) << "round " << round;
    }
}

TEST_F(LineFileTest, TakesNamesLongerThan260Characters)
{
    std::string folder = dir.path().string();
    for (int i = 0; i < 6; ++i) {
        folder += "/" + std::string(60, static_cast<char>('a' + i));
        mkdir(folder.c_str(), 0755);
    }
    const std::string name = folder + "/Длинное имя файла.txt";
    ASSERT_GT(name.size(), 260u);
    TListBoxStrings list;
    list.Add("x");
    WriteLineFile(name, list);
    TListBoxStrings back;
    ReadLineFile(name, back);
    EXPECT_EQ(Items(back), Lines{"x"});
}

TEST_F(LineFileTest, RefusesToOpenWhatIsNotARegularFileOrIsLocked)
{
    mkfifo((dir / "fifo").c_str(), 0600);  // opening it blocking would hang here
    mkdir((dir / "folder").c_str(), 0755);
    WriteBytes(dir / "locked.txt", "a\r\n");
    // A writer's lock: only one open for writing can take it.
    const int holder = open((dir / "locked.txt").c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &lock), 0);

    for (const std::string& name : {dir / "missing.txt", dir / "fifo", dir / "folder", "/dev/null"s,
                                   "/dev/zero"s, dir / "locked.txt", ""s}) {
        TListBoxStrings lines;
        lines.Add("kept");
        EXPECT_EQ(MessageOf<EFOpenError>([&] { ReadLineFile(name, lines); }), "Cannot open file " + name);
        EXPECT_EQ(Items(lines), Lines{"kept"}) << name;
    }
    close(holder);
}

TEST_F(LineFileTest, ReadsAFileOthersAreReading)
{
    WriteBytes(dir / "shared.txt", "a\r\n");
    const int reader = open((dir / "shared.txt").c_str(), O_RDONLY);
    ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
    TListBoxStrings lines;
    ReadLineFile(dir / "shared.txt", lines);
    EXPECT_EQ(Items(lines), Lines{"a"});
    close(reader);
}

// Reading this file fails with EIO at offset 0: a real I/O error, not a simulated one.
TEST_F(LineFileTest, AReadErrorIsReportedAndChangesNothing)
{
    TListBoxStrings lines;
    lines.Add("kept");
    EXPECT_EQ(MessageOf<EReadError>([&] { ReadLineFile("/proc/self/mem", lines); }), "Stream read error");
    EXPECT_EQ(Items(lines), Lines{"kept"});
}

// Also as root: a read-only file stays read-only, and a FIFO is not replaced by a plain file.
TEST_F(LineFileTest, ACreateFailureLeavesTheOldFileAlone)
{
    mkdir((dir / "folder").c_str(), 0755);
    WriteBytes(dir / "folder/inside.txt", "old\r\n");
    WriteBytes(dir / "readonly.txt", "old\r\n");
    chmod((dir / "readonly.txt").c_str(), 0444);
    mkfifo((dir / "fifo").c_str(), 0600);
    TListBoxStrings list;
    list.Add("new");
    for (const std::string& name :
         {dir / "no such folder/out.txt", dir / "folder", dir / "readonly.txt", dir / "fifo", ""s}) {
        EXPECT_EQ(MessageOf<EFCreateError>([&] { WriteLineFile(name, list); }), "Cannot create file " + name);
    }
    EXPECT_EQ(ReadBytes(dir / "folder/inside.txt"), "old\r\n");
    EXPECT_EQ(ReadBytes(dir / "readonly.txt"), "old\r\n");
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"fifo", "folder", "readonly.txt"}));
}

// The save runs into the file-size limit half way: the program must live, report it, and keep
// the old file byte for byte.
TEST_F(LineFileTest, AWriteCutShortByTheFileSizeLimitKeepsTheOldFile)
{
    const std::string target = dir / "out.txt";
    WriteBytes(target, "the old content\r\n");
    const int status = InChild([&] {
        TListBoxStrings list;
        for (int i = 0; i < 10000; ++i)
            list.Add("a line that makes the text longer than the limit");
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        return MessageOf<EWriteError>([&] { WriteLineFile(target, list); }) == "Stream write error" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(target), "the old content\r\n");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"out.txt"});
}

// A small tmpfs in a mount namespace of the child's own, filled up by the save.
TEST_F(LineFileTest, AWriteOntoAFullDeviceKeepsTheOldFile)
{
    const std::string mountPoint = dir / "small";
    mkdir(mountPoint.c_str(), 0755);
    const int status = InChild([&] {
        if (!MountSmallDevice(mountPoint))
            return 77;
        const std::string target = mountPoint + "/out.txt";
        WriteBytes(target, "the old content\r\n");
        TListBoxStrings list;
        for (int i = 0; i < 10000; ++i)
            list.Add("a line that makes the text longer than the device");
        if (MessageOf<EWriteError>([&] { WriteLineFile(target, list); }) != "Stream write error")
            return 1;
        if (ReadBytes(target) != "the old content\r\n")
            return 2;
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mountPoint))
            names.insert(entry.path().filename().string());
        return names == std::set<std::string>{"out.txt"} ? 0 : 3;
    });
    if (status == 77)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount namespaces)";
    EXPECT_EQ(status, 0);
}

// Lines whose reading has a side effect at one of them: for faults in the middle of a save.
class TriggeringLines final : public TStrings {
public:
    TriggeringLines(const TStrings& lines, int at, std::function<void()> effect)
        : lines_(lines), at_(at), effect_(std::move(effect))
    {
    }
    std::string_view Get(int index) const override
    {
        if (index == at_ && effect_)
            std::exchange(effect_, nullptr)();
        return lines_.Get(index);
    }
    int GetCount() const override { return lines_.Count(); }
    void Insert(int, std::string_view) override {}
    void Delete(int) override {}
    void Clear() override {}

private:
    const TStrings& lines_;
    int at_;
    mutable std::function<void()> effect_;
};

// The folder goes away while the save is writing: a write error, and nothing left behind.
TEST_F(LineFileTest, AFolderThatVanishesDuringTheSaveIsAWriteError)
{
    const std::string folder = dir / "going";
    mkdir(folder.c_str(), 0755);
    WriteBytes(folder + "/out.txt", "old\r\n");
    TListBoxStrings list;
    for (int i = 0; i < 300000; ++i)
        list.Add("a line of the list that is being saved");  // more than one piece
    const TriggeringLines lines(list, 250000, [&] { std::filesystem::remove_all(folder); });
    EXPECT_EQ(MessageOf<EWriteError>([&] { WriteLineFile(folder + "/out.txt", lines); }), "Stream write error");
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(dir.Names().empty());
}

// Another program cuts the file short while it is read: the load gets the lines up to where
// the file ended when the reading reached it, never more, and no failure. The cut comes as the
// pieces are read, when the stream has long taken the file's size.
struct Cut {
    static inline std::string name;
    static inline off_t at = 0;
    static inline bool done = false;
    static inline std::mutex cutting;
    // Checks run on every core: each waits here until the file is cut, so no piece is read
    // before it.
    static void Probe()
    {
        const std::lock_guard<std::mutex> hold(cutting);
        if (!std::exchange(done, true)) {
            ASSERT_EQ(truncate(name.c_str(), at), 0);
        }
    }
};

TEST_F(LineFileTest, AFileTruncatedWhileReadGivesTheLinesItStillHad)
{
    Cut::name = dir / "shrinking.txt";
    std::string text;
    for (int i = 0; text.size() < (std::size_t{24} << 20); ++i)
        text += "line " + std::to_string(i) + "\r\n";
    WriteBytes(Cut::name, text);
    // Half way into the file, in the middle of a line.
    const std::size_t at = text.find("\r\n", std::size_t{12} << 20) - 3;
    Cut::at = static_cast<off_t>(at);
    Cut::done = false;
    Work::SetCheckProbe(Cut::Probe);
    TListBoxStrings lines;
    ReadLineFile(Cut::name, lines);
    Work::SetCheckProbe(nullptr);
    ASSERT_TRUE(Cut::done);
    const std::vector<std::string_view> kept = SplitLines(std::string_view(text).substr(0, at));
    EXPECT_TRUE(SameLines(Items(lines), Lines(kept.begin(), kept.end())));
}

} // namespace
