// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/save/FileAttributes.h"

#include <acl/libacl.h>
#include <sys/acl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Every extended attribute of from, given to `to`; the ACL goes its own way.
bool CopyExtendedAttributes(int from, int to)
{
    // Names arrive as one run of NUL-ended strings; the size is asked first and the list read
    // after, and on ERANGE (the list grew between the two calls) the size is asked again.
    std::vector<char> names;
    ssize_t size;
    for (;;) {
        size = ::flistxattr(from, nullptr, 0);
        // ENOTSUP on the first call means the filesystem keeps no extended attributes, so there is
        // nothing to copy and that counts as success.
        if (size < 0)
            return errno == ENOTSUP;
        names.resize(static_cast<std::size_t>(size));
        size = ::flistxattr(from, names.data(), names.size());
        if (size >= 0)
            break;
        if (errno != ERANGE)
            return false;
    }
    std::vector<char> value;
    // The next name starts one past this one's NUL: for "user.a\0user.b\0", `at` is 0 and then 7.
    for (std::size_t at = 0; at < static_cast<std::size_t>(size); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        // These two names hold the ACLs, which CopyAcl sets through libacl.
        if (std::strcmp(name, "system.posix_acl_access") == 0 || std::strcmp(name, "system.posix_acl_default") == 0)
            continue;
        ssize_t length;
        // The same size-then-read loop as for the names, with one value buffer reused for every
        // attribute.
        for (;;) {
            length = ::fgetxattr(from, name, nullptr, 0);
            if (length < 0)
                return false;
            value.resize(static_cast<std::size_t>(length));
            length = ::fgetxattr(from, name, value.data(), value.size());
            if (length >= 0)
                break;
            if (errno != ERANGE)
                return false;
        }
        // Flags 0 create the attribute on `to` or replace it there.
        if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) != 0)
            return false;
    }
    return true;
}

// Nothing to write where both ACLs say no more than the mode: the mode is copied anyway.
bool PlainAcl(int fd)
{
    acl_t acl = ::acl_get_fd(fd);
    // acl_equiv_mode gives 0 when the ACL holds only what the mode can say; no ACL at all counts
    // as not plain.
    const bool plain = acl && ::acl_equiv_mode(acl, nullptr) == 0;
    if (acl)
        ::acl_free(acl);
    return plain;
}

bool CopyAcl(int from, int to)
{
    acl_t acl = ::acl_get_fd(from);
    if (!acl)
        return errno == ENOTSUP || errno == ENOSYS;
    // When both sides are plain, the fchmod in GiveAttributes carries everything and nothing is
    // set; otherwise `from`'s ACL replaces `to`'s.
    const bool copied = (::acl_equiv_mode(acl, nullptr) == 0 && PlainAcl(to)) || ::acl_set_fd(to, acl) == 0;
    ::acl_free(acl);
    return copied;
}

}  // namespace

bool GiveAttributes(int from, int to, mode_t& mode)
{
    struct stat target {}, mine {};
    if (::fstat(from, &target) != 0 || ::fstat(to, &mine) != 0)
        return false;
    if ((mine.st_uid != target.st_uid || mine.st_gid != target.st_gid) && ::fchown(to, target.st_uid, target.st_gid) != 0)
        return false;
    // `to` is stat'ed again because setting an ACL rewrites the mode's group bits, so fchmod runs
    // only if the mode still differs.
    if (!CopyAcl(from, to) || !CopyExtendedAttributes(from, to) || ::fstat(to, &mine) != 0 ||
        (mine.st_mode != target.st_mode && ::fchmod(to, target.st_mode & 07777) != 0))
        return false;
    // The kernel drops a set-group-ID bit it would not let us set, without a failure.
    if (::fstat(to, &mine) != 0 || mine.st_mode != target.st_mode || mine.st_uid != target.st_uid ||
        mine.st_gid != target.st_gid)
        return false;
    // 07777 keeps the permission, set-ID and sticky bits and drops the file type.
    mode = target.st_mode & 07777;
    return true;
}

mode_t NewFileMode(int folderFd) noexcept
{
    char folder[32];
    // The descriptor's /proc path lets acl_get_file read the very folder `folderFd` holds; 32
    // bytes hold the 14-character prefix and any int.
    std::snprintf(folder, sizeof folder, "/proc/self/fd/%d", folderFd);
    if (acl_t acl = ::acl_get_file(folder, ACL_TYPE_DEFAULT)) {
        mode_t owner = 0, group = 0, mask = 0, other = 0;
        bool hasMask = false;
        acl_entry_t entry;
        for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
            acl_tag_t tag;
            acl_permset_t set;
            if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &set) != 0)
                continue;
            // Read, write and execute become 4, 2 and 1, so rw- gives 6.
            const mode_t bits = (::acl_get_perm(set, ACL_READ) == 1 ? 4 : 0) | (::acl_get_perm(set, ACL_WRITE) == 1 ? 2 : 0) |
                                (::acl_get_perm(set, ACL_EXECUTE) == 1 ? 1 : 0);
            if (tag == ACL_USER_OBJ)
                owner = bits;
            else if (tag == ACL_GROUP_OBJ)
                group = bits;
            else if (tag == ACL_MASK)
                mask = bits, hasMask = true;
            else if (tag == ACL_OTHER)
                other = bits;
        }
        const bool any = ::acl_entries(acl) > 0;
        ::acl_free(acl);
        // The mask, where there is one, stands for the group class: owner 7, mask 5 and other 4
        // give 0754, and with 0666 that is 0644.
        if (any)
            return 0666 & ((owner << 6) | ((hasMask ? mask : group) << 3) | other);
    }
    // The umask as the kernel reports it, so that it is never changed, not even for a moment.
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned umask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &umask) == 1;
        std::fclose(status);
        if (found)
            return 0666 & ~static_cast<mode_t>(umask);
    }
    // Without /proc the umask can only be read by setting it, so it is put back at once.
    const mode_t umask = ::umask(022);
    ::umask(umask);
    return 0666 & ~umask;
}
