// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// Where a save's name leads, what is refused there before anything changes, and what the
// folder and the file allow: names as bytes, links, locks, mounts, append-only folders.
#include "SaveFixture.h"

#include "platform/core/TFileStream.h"

#include <clocale>
#include <functional>
#include <optional>
#include <langinfo.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>

namespace {

INSTANTIATE_TEST_SUITE_P(Temporaries, FileSaverWaysTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

// In a UTF-8 locale, where a decoding would turn the invalid bytes into U+FFFD.
TEST_P(FileSaverWaysTest, ANameIsItsOwnBytesAndNoOtherFilesIsTouched)
{
    struct LocaleKept {
        std::string saved = std::setlocale(LC_ALL, nullptr);
        ~LocaleKept() { std::setlocale(LC_ALL, saved.c_str()); }
    } kept;
    if (!std::setlocale(LC_ALL, "C.UTF-8") || nl_langinfo(CODESET) != "UTF-8"s)
        GTEST_SKIP() << "no C.UTF-8 locale here";
    // What the name would become through a decoding that replaces invalid bytes.
    const std::string lookalike = dir / "t\xEF\xBF\xBD";
    WriteBytes(lookalike, "other\r\n");
    chmod(lookalike.c_str(), 0444);
    for (const std::string& base : {"t\xFF"s, "\x80\xFE.txt"s, "\xD0\x9F\xD1.txt"s}) {
        Save(dir / base, "new\r\n");
        EXPECT_EQ(ReadBytes(dir / base), "new\r\n");
    }
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"t\xEF\xBF\xBD", "t\xFF", "\x80\xFE.txt", "\xD0\x9F\xD1.txt"}));
    EXPECT_EQ(StateOf(lookalike).bytes, "other\r\n");
    EXPECT_EQ(StateOf(lookalike).mode, 0444u);
}

// Names in KOI8-R and windows-1251 under locales of those code pages, made for the test.
TEST_F(FileSaverTest, NamesInTheCodePageOfANonUtf8LocaleAreSavedAsTheyAre)
{
    struct Case {
        const char* locale;
        const char* charmap;
        const char* codeset;
        std::string name;  // "Тест.txt" in the code page
    };
    const Case cases[] = {{"ru_RU.KOI8-R", "KOI8-R", "KOI8-R", "\xF4\xC5\xD3\xD4.txt"},
                          {"ru_RU.CP1251", "CP1251", "CP1251", "\xD2\xE5\xF1\xF2.txt"}};
    const std::string locales = dir / "locales";
    mkdir(locales.c_str(), 0755);
    for (const Case& c : cases) {
        const std::string command = "localedef -i ru_RU -f "s + c.charmap + " '" + locales + "/" + c.locale +
                                    "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "localedef cannot make " << c.locale << " here (needs the locales package)";
        const std::string target = dir / c.name;
        const int status = InChild([&] {
            setenv("LOCPATH", locales.c_str(), 1);
            if (!std::setlocale(LC_ALL, c.locale) || nl_langinfo(CODESET) != std::string(c.codeset))
                return 77;
            Save(target, "new\r\n");
            Save(target, "newer\r\n");
            return 0;
        });
        ASSERT_EQ(status, 0) << c.locale;
        EXPECT_EQ(ReadBytes(target), "newer\r\n");
    }
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"locales", cases[0].name, cases[1].name}));
}

TEST_P(FileSaverWaysTest, LongNamesTheFileSystemTakesCanBeSavedOverAndLongerOnesCannotBeCreated)
{
    // A path of 4095 bytes, the most the kernel takes, ending in a name of 255 bytes.
    std::string folder = dir.path().string();
    while (folder.size() + 1 + 255 < 4095) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    const std::string longest = folder + "/" + std::string(4095 - folder.size() - 1, 'n');
    ASSERT_EQ(longest.size(), 4095u);
    const std::string longestBase = dir / std::string(255, 'b');
    for (const std::string& name : {longest, longestBase}) {
        WriteBytes(name, "old\r\n");
        Save(name, "new\r\n");
        EXPECT_EQ(ReadBytes(name), "new\r\n");
    }
    for (const std::string& name : {longest + "x", dir / std::string(256, 'b')})
        EXPECT_EQ(MessageOf<EFCreateError>([&] { Save(name, "new\r\n"); }), "Cannot create file " + name);
}

TEST_P(FileSaverWaysTest, ASymlinkLoopOrAChainTooLongToFollowIsNotReplaced)
{
    symlink("loop-b", (dir / "loop-a").c_str());
    symlink("loop-a", (dir / "loop-b").c_str());
    WriteBytes(dir / "end", "old\r\n");
    std::string next = "end";
    for (int i = 0; i < 50; ++i) {
        const std::string link = "chain" + std::to_string(i);
        symlink(next.c_str(), (dir / link).c_str());
        next = link;
    }
    for (const std::string& name : {dir / "loop-a", dir / next, dir / "loop-a/inside"})
        EXPECT_EQ(MessageOf<EFCreateError>([&] { Save(name, "new\r\n"); }), "Cannot create file " + name);
    EXPECT_EQ(std::filesystem::read_symlink(dir / "loop-a"), "loop-b");
    EXPECT_EQ(std::filesystem::read_symlink(dir / next), "chain48");
    EXPECT_EQ(ReadBytes(dir / "end"), "old\r\n");
    // A chain the kernel follows is followed to its end, and stays a chain.
    Save(dir / "chain30", "new\r\n");
    EXPECT_EQ(ReadBytes(dir / "end"), "new\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "chain30"));
    EXPECT_EQ(dir.Names().size(), 53u);
}

// Whatever the name leads to, a save that cannot start leaves it as it was.
TEST_P(FileSaverWaysTest, WhatCannotBeWrittenIsRefusedBeforeAnythingChanges)
{
    mkdir((dir / "folder").c_str(), 0755);
    WriteBytes(dir / "readonly.txt", "old\r\n");
    chmod((dir / "readonly.txt").c_str(), 0444);
    mkfifo((dir / "fifo").c_str(), 0600);
    symlink("readonly.txt", (dir / "link to readonly").c_str());
    const std::set<std::string> names = dir.Names();
    for (const std::string& name : {dir / "no such folder/out.txt", dir / "folder", dir / "folder/", dir / "readonly.txt",
                                   dir / "link to readonly", dir / "fifo", "/dev/null"s, dir / "readonly.txt/x", ""s})
        EXPECT_EQ(MessageOf<EFCreateError>([&] { Save(name, "new\r\n"); }), "Cannot create file " + name);
    EXPECT_EQ(dir.Names(), names);
    EXPECT_EQ(ReadBytes(dir / "readonly.txt"), "old\r\n");
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
}

// Copies and temporaries of a process that was killed have names like ours: none is touched.
TEST_P(FileSaverWaysTest, LeftoversOfAKilledSaveAreNeitherPickedUpNorOverwritten)
{
    const std::set<std::string> leftovers{".kvAAAAAA", ".kv000000", "out.txt.Ab12Cd"};
    for (const std::string& name : leftovers)
        WriteBytes(dir / name, "leftover " + name);
    WriteBytes(dir / "out.txt", "old\r\n");
    link((dir / "out.txt").c_str(), (dir / "other name").c_str());  // written in place
    for (int i = 0; i < 20; ++i) {
        Save(dir / "out.txt", "new\r\n");
        Save(dir / "new.txt", "new\r\n");
    }
    for (const std::string& name : leftovers)
        EXPECT_EQ(ReadBytes(dir / name), "leftover " + name);
    std::set<std::string> names = leftovers;
    names.insert({"out.txt", "other name", "new.txt"});
    EXPECT_EQ(dir.Names(), names);
}

// A lock held in another process until `go` is written to; what `hold` returns is its status.
struct HeldElsewhere {
    pid_t pid = -1;
    int ready[2] = {-1, -1}, go[2] = {-1, -1};

    explicit HeldElsewhere(const std::function<bool()>& hold)
    {
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(go), 0);
        pid = fork();
        if (pid == 0) {
            char byte = 0;
            const bool held = hold();
            (void)!write(ready[1], held ? "r" : "n", 1);
            (void)!read(go[0], &byte, 1);
            _exit(held ? 0 : 1);
        }
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'r') << "the lock could not be taken";
    }
    ~HeldElsewhere()
    {
        if (pid > 0)
            Release();
    }
    // The holder's exit status.
    int Release()
    {
        EXPECT_EQ(write(go[1], "g", 1), 1);
        int status = 0;
        waitpid(std::exchange(pid, -1), &status, 0);
        for (const int fd : {ready[0], ready[1], go[0], go[1]})
            close(fd);
        return status;
    }
};

// The descriptor that holds the lock, or -1.
int LockWith(const std::string& name, int openMode, int kind, short type)
{
    const int fd = open(name.c_str(), openMode | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    if (fd >= 0 && (kind == 0 ? flock(fd, type == F_WRLCK ? LOCK_EX : LOCK_SH) : fcntl(fd, kind, &lock)) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// A writer holding the file: another instance saving it in place, or another program's POSIX or
// OFD write lock. A save in place is refused before it writes anything, and so is a load, which
// would read half a file.
TEST_F(FileSaverTest, AFileHeldByAWriterIsNeitherWrittenInPlaceNorLoaded)
{
    enum class Holder { InPlaceSave, PosixLock, OfdLock };
    for (const Holder holder : {Holder::InPlaceSave, Holder::PosixLock, Holder::OfdLock}) {
        SCOPED_TRACE(static_cast<int>(holder));
        const TempDir folder;
        const std::string target = folder / "out.txt";
        WriteBytes(target, "old\r\n");
        link(target.c_str(), (folder / "link").c_str());
        HeldElsewhere held([&] {
            if (holder != Holder::InPlaceSave)
                return LockWith(target, O_RDWR, holder == Holder::PosixLock ? F_SETLK : F_OFD_SETLK, F_WRLCK) >= 0;
            static std::optional<TFileSaver> file;
            file.emplace(target);
            file->WriteBuffer("the first instance's ");
            return true;
        });
        const std::set<std::string> names = folder.Names();
        EXPECT_EQ(MessageOf<EFCreateError>([&] { Save(target, "the second's\r\n"); }), "Cannot create file " + target);
        EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream(target, fmOpenRead | fmShareDenyWrite).ReadToEnd(); }),
                  "Cannot open file " + target);
        EXPECT_EQ(folder.Names(), names);
        EXPECT_EQ(held.Release(), 0);
        // The first instance ended mid-save: its helper puts the old bytes back, holding the lock.
        const int fd = LockWith(target, O_RDWR, F_OFD_SETLKW, F_WRLCK);
        EXPECT_GE(fd, 0);
        close(fd);
        EXPECT_EQ(ReadBytes(target), "old\r\n");
    }
}

// Anyone who can read a file can lock it for reading, or flock it either way, from a read-only
// descriptor: none of that stops its owner's save, by rename or in place, or load.
TEST_F(FileSaverTest, NoLockAReaderCanTakeStopsASaveOrALoad)
{
    struct Lock {
        const char* what;
        int kind;  // 0 for flock, else the fcntl command
        short type;
    };
    const Lock locks[] = {
        {"flock shared", 0, F_RDLCK},
        {"flock exclusive", 0, F_WRLCK},
        {"POSIX read lock", F_SETLK, F_RDLCK},
        {"OFD read lock", F_OFD_SETLK, F_RDLCK},
    };
    for (const Lock& lock : locks) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(lock.what) + (inPlace ? ", in place" : ", by rename"));
            const TempDir folder;
            const std::string target = folder / "out.txt";
            WriteBytes(target, "old\r\n");
            chmod(target.c_str(), 0644);
            if (inPlace)
                link(target.c_str(), (folder / "link").c_str());
            HeldElsewhere held([&] { return LockWith(target, O_RDONLY, lock.kind, lock.type) >= 0; });
            EXPECT_NO_THROW(Save(target, "new\r\n"));
            EXPECT_EQ(ReadBytes(target), "new\r\n");
            EXPECT_EQ(std::string_view(TFileStream(target, fmOpenRead | fmShareDenyWrite).ReadToEnd()), "new\r\n");
            EXPECT_EQ(held.Release(), 0);
        }
    }
}

// A folder that takes new names but no renames or removals (chattr +a): an existing file is
// written in place with its old bytes kept in the cache, a new one is refused, and no temporary
// is left there that nobody could remove.
TEST_F(FileSaverTest, AnAppendOnlyFolderKeepsNoTemporary)
{
    const std::string folder = dir / "append-only", cache = dir / "cache";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    WriteBytes(folder + "/out.txt", "old\r\n");
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags |= FS_APPEND_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)) {
        close(fd);
        GTEST_SKIP() << "cannot make " << folder << " append-only here (needs root and a file system that takes it)";
    }
    struct Unflag {
        int fd;
        int flags;
        ~Unflag()
        {
            flags &= ~FS_APPEND_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
            close(fd);
        }
    } unflag{fd, flags};
    const std::string cacheBefore = getenv("XDG_CACHE_HOME") ? getenv("XDG_CACHE_HOME") : "";
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    Save(folder + "/out.txt", "new\r\n");
    EXPECT_EQ(MessageOf<EFCreateError>([&] { Save(folder + "/new.txt", "new\r\n"); }),
              "Cannot create file " + folder + "/new.txt");
    if (cacheBefore.empty())
        unsetenv("XDG_CACHE_HOME");
    else
        setenv("XDG_CACHE_HOME", cacheBefore.c_str(), 1);
    EXPECT_EQ(ReadBytes(folder + "/out.txt"), "new\r\n");
    EXPECT_EQ(TempDirNames(folder), std::set<std::string>{"out.txt"});
    EXPECT_TRUE(std::filesystem::is_empty(cache + "/kverlin"));
}

// A file mounted over another name of the same file system cannot be renamed over: it is written
// in place, and the file under the mount gets the new bytes.
TEST_F(FileSaverTest, AFileBindMountedOverItsNameIsWrittenInPlace)
{
    const std::string source = dir / "source.txt", target = dir / "target.txt";
    WriteBytes(source, "old\r\n");
    WriteBytes(target, "hidden\r\n");
    const int status = InChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return 77;
        try {
            Save(target, "new\r\n");
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", e.Message().c_str());
            return 1;
        }
        return ReadBytes(target) == "new\r\n" ? 0 : 2;
    });
    if (status == 77)
        GTEST_SKIP() << "cannot bind-mount here (needs root and mount namespaces)";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(source), "new\r\n");
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"source.txt", "target.txt"}));
}

} // namespace
