#include "platform/core/Exceptions.h"
#include "platform/core/TFileSaver.h"
#include "platform/core/TFileStream.h"
#include "platform/core/TWork.h"

#include "ProcessHelpers.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <sys/acl.h>

#include <clocale>
#include <fcntl.h>
#include <grp.h>
#include <langinfo.h>
#include <pwd.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

using namespace std::string_literals;

namespace {

void Save(const std::string& name, std::string_view bytes)
{
    TFileSaver file(name);
    file.WriteBuffer(bytes);
    file.Commit();
}

std::set<std::string> TempDirNames(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A kernel setting under /proc/sys, as a test needs it, and put back after it.
class KernelSetting {
public:
    KernelSetting(const std::string& name, const std::string& value) : path_("/proc/sys/" + name)
    {
        std::ifstream in(path_);
        std::getline(in, old_);
        holds_ = in && (old_ == value || Write(value));
        changed_ = holds_ && old_ != value;
    }
    ~KernelSetting()
    {
        if (changed_)
            Write(old_);
    }
    KernelSetting(const KernelSetting&) = delete;
    KernelSetting& operator=(const KernelSetting&) = delete;

    bool Holds() const { return holds_; }

private:
    bool Write(const std::string& value) const
    {
        std::ofstream out(path_);
        out << value << '\n';
        out.flush();
        return static_cast<bool>(out);
    }

    std::string path_, old_;
    bool holds_ = false, changed_ = false;
};

// In a child: the user for good, with no supplementary groups unless given.
bool BecomeUser(uid_t user, gid_t group, std::vector<gid_t> groups = {})
{
    return setgroups(groups.size(), groups.data()) == 0 && setresgid(group, group, group) == 0 &&
           setresuid(user, user, user) == 0;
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

struct FileState {
    ino_t inode = 0;
    nlink_t links = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    std::string acl;
    std::string attribute;
    std::string bytes;
    bool operator==(const FileState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FileState& s)
{
    return out << "inode " << s.inode << ", " << s.links << " links, " << s.owner << ":" << s.group << ", mode 0"
               << std::oct << s.mode << std::dec << ", acl [" << s.acl << "], user.kverlin [" << s.attribute
               << "], bytes [" << s.bytes << "]";
}

FileState StateOf(const std::string& name)
{
    FileState s;
    struct stat st {};
    if (stat(name.c_str(), &st) != 0)
        return s;
    s = {st.st_ino, st.st_nlink, st.st_uid, st.st_gid, st.st_mode & 07777, {}, {}, ReadBytes(name)};
    if (acl_t acl = acl_get_file(name.c_str(), ACL_TYPE_ACCESS)) {
        if (char* text = acl_to_any_text(acl, nullptr, ',', 0)) {
            s.acl = text;
            acl_free(text);
        }
        acl_free(acl);
    }
    char value[64];
    const ssize_t n = getxattr(name.c_str(), "user.kverlin", value, sizeof value);
    if (n >= 0)
        s.attribute.assign(value, static_cast<std::size_t>(n));
    return s;
}

// The folder's file system takes ACLs and user attributes; set on a probe file.
bool TakesAclsAndAttributes(const TempDir& dir)
{
    const std::string probe = dir / "probe";
    WriteBytes(probe, "");
    acl_t acl = acl_from_text("u::rw-,u:4343:r--,g::r--,m::r--,o::---");
    const bool ok = acl && acl_set_file(probe.c_str(), ACL_TYPE_ACCESS, acl) == 0 &&
                    setxattr(probe.c_str(), "user.kverlin", "x", 1, 0) == 0;
    if (acl)
        acl_free(acl);
    std::filesystem::remove(probe);
    return ok;
}

// An ACL that grants what the file's mode grants and lets one more user read it.
void GiveAclAndAttribute(const std::string& name, mode_t mode)
{
    const auto bits = [](mode_t m) {
        return std::string{m & 4 ? 'r' : '-', m & 2 ? 'w' : '-', m & 1 ? 'x' : '-'};
    };
    const std::string text = "u::" + bits(mode >> 6) + ",u:4344:r--,g::" + bits(mode >> 3) + ",m::" +
                             bits((mode >> 3) | 4) + ",o::" + bits(mode);
    acl_t acl = acl_from_text(text.c_str());
    ASSERT_TRUE(acl) << text;
    ASSERT_EQ(acl_set_file(name.c_str(), ACL_TYPE_ACCESS, acl), 0);
    acl_free(acl);
    ASSERT_EQ(setxattr(name.c_str(), "user.kverlin", "kept", 4, 0), 0);
}

// Every test checks that the saves closed every descriptor they opened, on success and failure.
class FileSaverTest : public testing::Test {
protected:
    void SetUp() override
    {
        Work::Reset();
        fdsBefore_ = OpenFdCount();
    }
    void TearDown() override
    {
        Work::Reset();
        TFileSaver::SetUnnamedTemporariesAllowed(true);
        EXPECT_EQ(OpenFdCount(), fdsBefore_) << "descriptors left open";
    }

    TempDir dir;

private:
    int fdsBefore_ = 0;
};

// Runs each test with unnamed temporaries and as on a file system that has none.
class FileSaverWaysTest : public FileSaverTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        FileSaverTest::SetUp();
        TFileSaver::SetUnnamedTemporariesAllowed(GetParam());
    }
};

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
            const gid_t groups[] = {Shared};
            if (setgroups(1, groups) != 0 || setresgid(userGroup, userGroup, userGroup) != 0 ||
                setresuid(user, user, user) != 0)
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
    TFileSaver::SetUnnamedTemporariesAllowed(false);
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

// Another instance saving the file in place, or another program holding it with flock or a POSIX
// lock: a save is refused before it writes anything, and so is a load, which would read half a file.
TEST_F(FileSaverTest, AFileHeldByAnotherProgramIsNeitherSavedNorLoaded)
{
    enum class Holder { InPlaceSave, Flock, PosixLock };
    for (const Holder holder : {Holder::InPlaceSave, Holder::Flock, Holder::PosixLock}) {
        const TempDir folder;
        const std::string target = folder / "out.txt";
        WriteBytes(target, "old\r\n");
        link(target.c_str(), (folder / "link").c_str());
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            char byte = 0;
            const auto wait = [&] { (void)!write(ready[1], "r", 1), (void)!read(go[0], &byte, 1); };
            if (holder == Holder::InPlaceSave) {
                TFileSaver file(target);
                file.WriteBuffer("the first instance's ");
                wait();
                file.WriteBuffer("text\r\n");
                file.Commit();
            } else {
                const int fd = open(target.c_str(), O_RDWR | O_CLOEXEC);
                struct flock lock {};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                if (holder == Holder::Flock ? flock(fd, LOCK_EX) != 0 : fcntl(fd, F_SETLK, &lock) != 0)
                    _exit(1);
                wait();
            }
            _exit(0);
        }
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        const std::set<std::string> names = folder.Names();
        EXPECT_EQ(MessageOf<EFCreateError>([&] { Save(target, "the second's\r\n"); }), "Cannot create file " + target)
            << static_cast<int>(holder);
        EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream(target, fmOpenRead | fmShareDenyWrite).ReadToEnd(); }),
                  "Cannot open file " + target)
            << static_cast<int>(holder);
        EXPECT_EQ(folder.Names(), names);
        ASSERT_EQ(write(go[1], "g", 1), 1);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ReadBytes(target), holder == Holder::InPlaceSave ? "the first instance's text\r\n" : "old\r\n");
        for (const int fd : {ready[0], ready[1], go[0], go[1]})
            close(fd);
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
            ASSERT_EQ(flock(fd, LOCK_EX), 0);  // waits for whoever still holds the file
            close(fd);
            EXPECT_EQ(StateOf(target), before) << strsignal(ending);
            EXPECT_EQ(folder.Names(), names) << strsignal(ending);
        }
    }
}

// A file in a folder the user cannot write is written in place, which needs somewhere for the
// old bytes: not a cache folder of someone else's or open to others. With nowhere, the save is
// refused before anything is written.
TEST_F(FileSaverTest, WithNowhereOfTheUsersOwnForTheOldBytesNothingIsWritten)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make the users' files and become an ordinary user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_TRUE(nobody);
    constexpr uid_t Other = 4343;
    chmod(dir.path().c_str(), 0755);
    const std::string folder = dir / "folder", target = folder + "/out.txt";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteBytes(target, "old\r\n");
    ASSERT_EQ(chown(target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    struct Case {
        const char* what;
        uid_t cacheOwner;  // of the cache's kverlin folder
        mode_t cacheMode;
    };
    const Case cases[] = {
        {"no home", 0, 0},
        {"a cache folder of someone else's", Other, 0777},
        {"the user's cache folder, open to others", nobody->pw_uid, 0777},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string cache = dir / ("cache" + std::to_string(++n));
        ASSERT_EQ(mkdir(cache.c_str(), 0755), 0);
        ASSERT_EQ(chown(cache.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        if (c.cacheMode) {
            ASSERT_EQ(mkdir((cache + "/kverlin").c_str(), 0700), 0);
            ASSERT_EQ(chown((cache + "/kverlin").c_str(), c.cacheOwner, c.cacheOwner), 0);
            ASSERT_EQ(chmod((cache + "/kverlin").c_str(), c.cacheMode), 0);
        }
        const int status = InChild([&] {
            if (!BecomeUser(nobody->pw_uid, nobody->pw_gid))
                return 90;
            unsetenv("XDG_CACHE_HOME");
            setenv("HOME", c.cacheMode ? cache.c_str() : "/nonexistent", 1);
            if (c.cacheMode)
                setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            const std::string message = MessageOf<EFCreateError>([&] { Save(target, "new\r\n"); });
            std::fprintf(stderr, "%s\n", message.c_str());
            return message == "Cannot create file " + target ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << c.what;
        EXPECT_EQ(ReadBytes(target), "old\r\n") << c.what;
        if (c.cacheMode) {
            EXPECT_TRUE(std::filesystem::is_empty(cache + "/kverlin")) << c.what;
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
