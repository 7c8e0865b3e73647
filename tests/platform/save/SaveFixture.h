// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What the save tests share: saving in one go, the state of a file as a user sees it, users and
// kernel settings to run as, and the fixture that checks every save closed what it opened.
#include "platform/core/save/SaveTemporary.h"
#include "platform/core/save/TFileSaver.h"
#include "platform/core/work/Exceptions.h"
#include "platform/core/work/TWork.h"

#include "ProcessHelpers.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <sys/acl.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace std::string_literals;

inline void Save(const std::string& name, std::string_view bytes)
{
    TFileSaver file(name);
    file.WriteBuffer(bytes);
    file.Commit();
}

inline std::set<std::string> TempDirNames(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A kernel setting under /proc/sys, as a test needs it, and put back after it. ctest runs the
// tests in parallel processes, and two that want opposite values would each see the other's: a
// lock on a file of the machine's own keeps one process's settings at a time, taken once per
// process, so that one test may hold several settings.
class KernelSetting {
    class OneProcessAtATime {
    public:
        OneProcessAtATime()
        {
            if (holders_++ == 0) {
                fd_ = ::open("/run/lock/kverlin-tests-kernel-settings", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (fd_ >= 0)
                    ::flock(fd_, LOCK_EX);
            }
        }
        ~OneProcessAtATime()
        {
            if (--holders_ == 0 && fd_ >= 0)
                ::close(std::exchange(fd_, -1));
        }
        OneProcessAtATime(const OneProcessAtATime&) = delete;
        OneProcessAtATime& operator=(const OneProcessAtATime&) = delete;

    private:
        static inline int holders_ = 0;
        static inline int fd_ = -1;
    };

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
    OneProcessAtATime lock_;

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
inline bool BecomeUser(uid_t user, gid_t group, std::vector<gid_t> groups = {})
{
    return setgroups(groups.size(), groups.data()) == 0 && setresgid(group, group, group) == 0 &&
           setresuid(user, user, user) == 0;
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

inline std::ostream& operator<<(std::ostream& out, const FileState& s)
{
    return out << "inode " << s.inode << ", " << s.links << " links, " << s.owner << ":" << s.group << ", mode 0"
               << std::oct << s.mode << std::dec << ", acl [" << s.acl << "], user.kverlin [" << s.attribute
               << "], bytes [" << s.bytes << "]";
}

inline FileState StateOf(const std::string& name)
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
inline bool TakesAclsAndAttributes(const TempDir& dir)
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
inline void GiveAclAndAttribute(const std::string& name, mode_t mode)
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
        SetUnnamedTemporariesAllowed(true);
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
        SetUnnamedTemporariesAllowed(GetParam());
    }
};
