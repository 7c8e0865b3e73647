// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The mode and ACL the saved file gets, and the temporary's until then.
#include "SaveFixture.h"

#include <cstdlib>

namespace {

// A new file would take the folder's default ACL; the file it replaces had none.
TEST_F(FileSaverTest, AFileWithoutAnAclGetsNoneFromTheFolder)
{
    if (!TakesAclsAndAttributes(dir))
        GTEST_SKIP() << "the file system of " << dir.path() << " takes no ACLs";
    acl_t inherited = acl_from_text("u::rwx,u:4344:rwx,g::r-x,m::rwx,o::r-x");
    ASSERT_TRUE(inherited);
    ASSERT_EQ(acl_set_file(dir.path().c_str(), ACL_TYPE_DEFAULT, inherited), 0);
    acl_free(inherited);
    const std::string target = dir / "out.txt";
    WriteBytes(target, "old\r\n");
    acl_t plain = acl_from_mode(0644);
    ASSERT_EQ(acl_set_file(target.c_str(), ACL_TYPE_ACCESS, plain), 0);
    acl_free(plain);
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    FileState want = StateOf(target);
    Save(target, "new\r\n");
    want.bytes = "new\r\n";
    want.inode = StateOf(target).inode;
    EXPECT_EQ(StateOf(target), want);
}

// The ".kv" temporaries in a folder, by their modes.
std::vector<mode_t> TemporaryModes(const std::string& folder)
{
    std::vector<mode_t> modes;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat st {};
        if (entry.path().filename().string().rfind(".kv", 0) == 0 && lstat(entry.path().c_str(), &st) == 0)
            modes.push_back(st.st_mode & 07777);
    }
    return modes;
}

// Saves the bytes in two writes and gives the modes of the temporaries seen between them.
std::vector<mode_t> SaveWatchingTemporaries(const std::string& folder, const std::string& target)
{
    TFileSaver file(target);
    file.WriteBuffer("the new ");
    const std::vector<mode_t> modes = TemporaryModes(folder);
    file.WriteBuffer("content\r\n");
    file.Commit();
    return modes;
}

// Where the file system has no unnamed temporaries, the named one is its owner's alone while the
// new bytes go in, and the file then gets the mode and ACL it should: the old file's, or for a
// new one, those of a file made by open(), under the umask or the folder's default ACL.
TEST_F(FileSaverTest, ANamedTemporaryIsClosedToOthersUntilItBecomesTheFile)
{
    SetUnnamedTemporariesAllowed(false);
    struct Case {
        const char* what;
        int oldMode;  // -1: no file yet
        mode_t umask;
        const char* defaultAcl;
    };
    const Case cases[] = {
        {"a file of mode 0640", 0640, 022, nullptr},
        {"a file of mode 0666 under umask 0", 0666, 0, nullptr},
        {"a new file under umask 022", -1, 022, nullptr},
        {"a new file under umask 0", -1, 0, nullptr},
        {"a new file in a folder with a default ACL", -1, 077, "u::rwx,u:4344:rwx,g::r-x,m::rwx,o::r-x"},
    };
    const mode_t umaskBefore = umask(022);
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = dir / ("case" + std::to_string(++n));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (c.defaultAcl) {
            acl_t acl = acl_from_text(c.defaultAcl);
            const bool set = acl && acl_set_file(folder.c_str(), ACL_TYPE_DEFAULT, acl) == 0;
            if (acl)
                acl_free(acl);
            if (!set)
                continue;  // a file system without ACLs
        }
        umask(c.umask);
        const std::string target = folder + "/out.txt", made = folder + "/made by open";
        if (c.oldMode >= 0) {
            WriteBytes(target, "old\r\n");
            ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(c.oldMode)), 0);
        }
        close(open(made.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        FileState want = c.oldMode >= 0 ? StateOf(target) : StateOf(made);
        EXPECT_EQ(SaveWatchingTemporaries(folder, target), std::vector<mode_t>{0600}) << c.what;
        umask(022);
        const FileState after = StateOf(target);
        want.inode = after.inode;
        want.bytes = "the new content\r\n";
        EXPECT_EQ(after, want) << c.what;
    }
    umask(umaskBefore);
}

// A FUSE file system (bindfs) has no O_TMPFILE: the save takes a named temporary there.
TEST_F(FileSaverTest, OnAFileSystemWithoutUnnamedFilesTheTemporaryIsTheOwnersAlone)
{
    if (geteuid() != 0 || std::system("command -v bindfs >/dev/null") != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs root, /dev/fuse and bindfs (the bindfs package) to mount a FUSE file system";
    const std::string under = dir / "under", mounted = dir / "mounted";
    ASSERT_EQ(mkdir(under.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
    if (std::system(("bindfs '" + under + "' '" + mounted + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "bindfs cannot mount here (no FUSE in this kernel or container)";
    struct Unmount {
        std::string at;
        ~Unmount() { (void)std::system(("fusermount3 -u '" + at + "' || umount '" + at + "'").c_str()); }
    } unmount{mounted};
    const int unnamed = open(mounted.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        close(unnamed);
        GTEST_SKIP() << "this FUSE takes unnamed files";
    }
    const std::string target = mounted + "/out.txt";
    WriteBytes(target, "old\r\n");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    EXPECT_EQ(SaveWatchingTemporaries(mounted, target), std::vector<mode_t>{0600});
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(under + "/out.txt"), "the new content\r\n");
    EXPECT_EQ(TempDirNames(mounted), std::set<std::string>{"out.txt"});
}

} // namespace
