// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// Saves by an ordinary user, and by anyone in a folder other users share: what the file keeps, what
// the kernel refuses, and where the old bytes may be kept.
#include "SaveFixture.h"

#include <pwd.h>

namespace {

// Saves by an ordinary user: the file keeps its inode, links, owner, group, mode, ACL and
// attributes, whether the save replaced it or wrote it in place.
TEST_F(FileSaverTest, AnOrdinaryUsersSaveKeepsEverythingTheFileWas)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make the users' files and become an ordinary user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_TRUE(nobody);
    const uid_t user = nobody->pw_uid;
    const gid_t userGroup = nobody->pw_gid;
    constexpr gid_t Shared = 4242;  // the user's supplementary group
    constexpr uid_t Other = 4343;   // someone else
    struct Case {
        const char* what;
        uid_t folderOwner;
        gid_t folderGroup;
        mode_t folderMode;
        uid_t fileOwner;
        gid_t fileGroup;
        mode_t fileMode;
        bool linked;
        bool replaced;  // a new file took the name; else the old one was written in place
    };
    const Case cases[] = {
        {"own file, own folder", user, userGroup, 0755, user, userGroup, 0640, false, true},
        {"own file of a shared group", user, userGroup, 0755, user, Shared, 0660, false, true},
        {"own file, a folder he may not write", 0, 0, 0755, user, userGroup, 0644, false, false},
        {"own file with two links", user, userGroup, 0755, user, userGroup, 0644, true, false},
        {"someone else's file in a setgid shared folder", 0, Shared, 02775, Other, Shared, 0664, false, false},
        {"someone else's file in a sticky folder", 0, 0, 01777, Other, Other, 0666, false, false},
        {"own file in a sticky folder", 0, 0, 01777, user, userGroup, 0600, false, true},
    };
    // Someone else's file in a sticky folder is written in place only where the kernel would.
    const KernelSetting regular("fs/protected_regular", "0");
    if (!regular.Holds())
        GTEST_SKIP() << "cannot set fs.protected_regular to 0 here";
    const bool acls = TakesAclsAndAttributes(dir);
    chmod(dir.path().c_str(), 0755);
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = dir / ("folder" + std::to_string(++n));
        const std::string cache = dir / ("cache" + std::to_string(n));
        const std::string target = folder + "/out.txt";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), c.folderOwner, c.folderGroup), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
        ASSERT_EQ(chown(cache.c_str(), user, userGroup), 0);
        WriteBytes(target, "the old content\r\n");
        ASSERT_EQ(chown(target.c_str(), c.fileOwner, c.fileGroup), 0);
        ASSERT_EQ(chmod(target.c_str(), c.fileMode), 0);
        if (acls)
            GiveAclAndAttribute(target, c.fileMode);
        if (c.linked) {
            ASSERT_EQ(link(target.c_str(), (folder + "/link").c_str()), 0);
        }
        const FileState before = StateOf(target);

        const int status = InChild([&] {
            if (!BecomeUser(user, userGroup, {Shared}))
                return 90;
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            try {
                Save(target, "new\r\n");
            } catch (const Exception& e) {
                std::fprintf(stderr, "%s\n", e.Message().c_str());
                return 1;
            }
            return 0;
        });
        ASSERT_EQ(status, 0) << c.what;
        const FileState after = StateOf(target);
        FileState want = before;
        want.bytes = "new\r\n";
        if (c.replaced) {
            EXPECT_NE(after.inode, before.inode) << c.what;
            want.inode = after.inode;
        }
        EXPECT_EQ(after, want) << c.what;
        std::set<std::string> names{"out.txt"};
        if (c.linked)
            names.insert("link");
        EXPECT_EQ(TempDirNames(folder), names) << c.what;
        if (std::filesystem::exists(cache + "/kverlin")) {
            EXPECT_TRUE(std::filesystem::is_empty(cache + "/kverlin")) << c.what;
        }
    }
    if (!acls)
        GTEST_SKIP() << "the file system of " << dir.path() << " takes no ACLs or user attributes: checked without";
}

// A link or a file another user planted in a sticky folder: what the kernel refuses for a
// shell's `>` (fs.protected_symlinks, fs.protected_regular), the save refuses, for an ordinary
// user and for root, and nothing anywhere changes.
TEST_F(FileSaverTest, WhatTheKernelRefusesInAStickyFolderTheSaveRefusesToo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make the users' files and become them";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_TRUE(nobody);
    const uid_t victim = nobody->pw_uid;
    constexpr uid_t Other = 4343;
    const KernelSetting links("fs/protected_symlinks", "1"), regular("fs/protected_regular", "1");
    if (!links.Holds() || !regular.Holds())
        GTEST_SKIP() << "cannot set fs.protected_symlinks and fs.protected_regular here";
    chmod(dir.path().c_str(), 0755);
    const std::string sticky = dir / "sticky", home = dir / "home";
    ASSERT_EQ(mkdir(sticky.c_str(), 0700), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(chown(home.c_str(), victim, nobody->pw_gid), 0);
    const std::string important = home + "/important.txt", rootOnly = dir / "root-only.txt";
    WriteBytes(important, "the victim's\r\n");
    ASSERT_EQ(chown(important.c_str(), victim, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(important.c_str(), 0600), 0);
    WriteBytes(rootOnly, "root's\r\n");
    ASSERT_EQ(chmod(rootOnly.c_str(), 0600), 0);
    const auto plantLink = [&](const std::string& to, const std::string& name) {
        ASSERT_EQ(symlink(to.c_str(), (sticky + "/" + name).c_str()), 0);
        ASSERT_EQ(lchown((sticky + "/" + name).c_str(), Other, Other), 0);
    };
    plantLink(important, "report.txt");
    plantLink(rootOnly, "root.txt");
    plantLink(home + "/new.txt", "dangling.txt");
    plantLink("report.txt", "via-own-chain.txt");
    const std::string planted = sticky + "/planted.txt";
    WriteBytes(planted, "planted\r\n");
    ASSERT_EQ(chown(planted.c_str(), Other, Other), 0);
    ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
    const std::set<std::string> names = TempDirNames(sticky);

    for (const bool asRoot : {false, true}) {
        for (const char* base : {"report.txt", "root.txt", "dangling.txt", "via-own-chain.txt", "planted.txt"}) {
            const std::string name = sticky + "/" + base;
            const int status = InChild([&] {
                if (!asRoot && !BecomeUser(victim, nobody->pw_gid))
                    return 90;
                if (MessageOf<EFCreateError>([&] { Save(name, "the attacker's choice\r\n"); }) != "Cannot create file " + name)
                    return 1;
                // The kernel itself refuses the name, as for `>`.
                const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
                return fd < 0 && errno == EACCES ? 0 : 2;
            });
            EXPECT_EQ(status, 0) << base << (asRoot ? " as root" : " as an ordinary user");
        }
    }
    EXPECT_EQ(ReadBytes(important), "the victim's\r\n");
    EXPECT_EQ(ReadBytes(rootOnly), "root's\r\n");
    EXPECT_EQ(ReadBytes(planted), "planted\r\n");
    EXPECT_EQ(TempDirNames(home), std::set<std::string>{"important.txt"});
    EXPECT_EQ(TempDirNames(sticky), names);
}

// A file in a folder the user cannot write is written in place, which needs somewhere for the
// old bytes: the cache folder, while it is the user's own and no link. One left open to others
// (made by hand, restored from a backup) is closed and used; with nowhere, the save is refused
// before anything is written.
TEST_F(FileSaverTest, TheOldBytesGoOnlyWhereNoOneElseCanReachThem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make the users' files and become an ordinary user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_TRUE(nobody);
    constexpr uid_t Other = 4343;
    chmod(dir.path().c_str(), 0755);
    const std::string folder = dir / "folder", target = folder + "/out.txt";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    enum class Cache { None, Folder, Link };
    struct Case {
        const char* what;
        Cache cache;
        uid_t owner;  // of the cache's kverlin folder
        mode_t mode;
        bool saved;
    };
    const Case cases[] = {
        {"no home", Cache::None, 0, 0, false},
        {"a cache folder of someone else's", Cache::Folder, Other, 0700, false},
        {"a cache folder of someone else's, open to all", Cache::Folder, Other, 0777, false},
        {"a link to a folder of the user's own", Cache::Link, nobody->pw_uid, 0700, false},
        {"the user's own, open to others' reading", Cache::Folder, nobody->pw_uid, 0755, true},
        {"the user's own, open to all", Cache::Folder, nobody->pw_uid, 0777, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(target, "old\r\n");
        ASSERT_EQ(chown(target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        const std::string cache = dir / ("cache" + std::to_string(++n)), kverlin = cache + "/kverlin";
        const std::string real = c.cache == Cache::Link ? cache + "/elsewhere" : kverlin;
        ASSERT_EQ(mkdir(cache.c_str(), 0755), 0);
        ASSERT_EQ(chown(cache.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        if (c.cache != Cache::None) {
            ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
            ASSERT_EQ(chown(real.c_str(), c.owner, c.owner), 0);
            ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
        }
        if (c.cache == Cache::Link) {
            ASSERT_EQ(symlink("elsewhere", kverlin.c_str()), 0);
        }
        const int status = InChild([&] {
            if (!BecomeUser(nobody->pw_uid, nobody->pw_gid))
                return 90;
            unsetenv("XDG_CACHE_HOME");
            setenv("HOME", c.cache != Cache::None ? cache.c_str() : "/nonexistent", 1);
            if (c.cache != Cache::None)
                setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            const std::string message = MessageOf<EFCreateError>([&] { Save(target, "new\r\n"); });
            std::fprintf(stderr, "%s\n", message.c_str());
            return message == (c.saved ? "(no failure)" : "Cannot create file " + target) ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ReadBytes(target), c.saved ? "new\r\n" : "old\r\n");
        if (c.cache != Cache::None) {
            EXPECT_TRUE(std::filesystem::is_empty(real));
            struct stat st {};
            EXPECT_EQ(stat(real.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.saved ? 0700 : c.mode);
        }
    }
}

} // namespace
