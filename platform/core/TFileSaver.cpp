#include "platform/core/TFileSaver.h"

#include "platform/core/Exceptions.h"
#include "platform/core/FileLocks.h"
#include "platform/core/SavePath.h"
#include "platform/core/SaveSignals.h"
#include "platform/core/TWork.h"

#include <acl/libacl.h>
#include <sys/wait.h>
#include <sys/acl.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <pwd.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Old bytes are copied in pieces this big, so a cancel is seen within milliseconds.
constexpr std::size_t CopyPiece = 4 << 20;
// Where the kernel cannot copy between the two files, the bytes pass through this buffer; it is
// on the stack, so that writing old bytes back needs no memory that may not be there.
constexpr std::size_t PlainCopyBuffer = 1 << 16;
constexpr int NameAttempts = 100;

std::atomic<bool> unnamedAllowed{true};

// A file-size limit must fail the write, not kill the program with its unsaved lists.
void IgnoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// ".kv" and six random letters or digits: short and always the same length, so that any name the
// folder takes can be saved over, and never the name of a leftover, since it is created O_EXCL.
std::string RandomName()
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        std::random_device device;
        for (unsigned char& r : random)
            r = static_cast<unsigned char>(device());
    }
    std::string name = ".kv";
    for (const unsigned char r : random)
        name += Letters[r % (sizeof Letters - 1)];
    return name;
}

// Copies from's bytes to the start of to; false on a failure. With `cancellable`, a cancel or an
// ending signal stops it with EAbort between pieces; without, it never throws.
bool CopyBytes(int from, int to, bool cancellable, void (*checkGoingOn)())
{
    off_t in = 0, out = 0;
    bool plain = false;
    char buffer[PlainCopyBuffer];
    for (;;) {
        if (cancellable)
            checkGoingOn();
        ssize_t n;
        if (!plain) {
            n = ::copy_file_range(from, &in, to, &out, CopyPiece, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                plain = true;
                continue;
            }
        } else {
            n = ::pread(from, buffer, sizeof buffer, in);
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = ::pwrite(to, buffer + done, static_cast<std::size_t>(n - done), out);
                if (w <= 0) {
                    if (w < 0 && errno == EINTR)
                        continue;
                    return false;
                }
                done += w;
                out += w;
            }
            if (n > 0)
                in += n;
        }
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// Every extended attribute of from, given to `to`; the ACL goes its own way.
bool CopyAttributes(int from, int to)
{
    std::vector<char> names;
    ssize_t size;
    for (;;) {
        size = ::flistxattr(from, nullptr, 0);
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
    for (std::size_t at = 0; at < static_cast<std::size_t>(size); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        if (std::strcmp(name, "system.posix_acl_access") == 0 || std::strcmp(name, "system.posix_acl_default") == 0)
            continue;
        ssize_t length;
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
        if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) != 0)
            return false;
    }
    return true;
}

// Nothing to write where both ACLs say no more than the mode: the mode is copied anyway.
bool PlainAcl(int fd)
{
    acl_t acl = ::acl_get_fd(fd);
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
    const bool copied = (::acl_equiv_mode(acl, nullptr) == 0 && PlainAcl(to)) || ::acl_set_fd(to, acl) == 0;
    ::acl_free(acl);
    return copied;
}

// The user's folder for copies of old bytes, made if need be; -1 if there is none, or if it is
// not the user's own, closed to everyone else.
int OpenCacheFolder(std::string& path)
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') {
        path = cache;
    } else {
        const char* home = std::getenv("HOME");
        const passwd* user = home && home[0] == '/' ? nullptr : ::getpwuid(::geteuid());
        if (!(home && home[0] == '/') && !(user && user->pw_dir))
            return -1;
        path = std::string(home && home[0] == '/' ? home : user->pw_dir) + "/.cache";
    }
    (void)::mkdir(path.c_str(), 0700);
    path += "/kverlin";
    (void)::mkdir(path.c_str(), 0700);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The mode a file made with 0666 in the folder gets: from the folder's default ACL where it has
// one, else 0666 less the umask.
mode_t NewFileMode(int folderFd)
{
    char folder[32];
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
    const mode_t umask = ::umask(022);
    ::umask(umask);
    return 0666 & ~umask;
}

// A file mounted over its name (a bind mount from the same file system) cannot be renamed over.
bool OnTheFoldersMount(int folderFd, int fileFd)
{
    struct statx folder {}, file {};
    if (::statx(folderFd, "", AT_EMPTY_PATH, STATX_MNT_ID, &folder) != 0 ||
        ::statx(fileFd, "", AT_EMPTY_PATH, STATX_MNT_ID, &file) != 0 || !(folder.stx_mask & STATX_MNT_ID) ||
        !(file.stx_mask & STATX_MNT_ID))
        return true;
    return folder.stx_mnt_id == file.stx_mnt_id;
}

// A folder that only takes new names (chattr +a) would keep a temporary for ever.
bool AppendOnly(int folderFd)
{
    int flags = 0;
    return ::ioctl(folderFd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
}

void CheckGoingOn()
{
    Work::CheckCancel();
    if (SaveSignals::EndingPending())
        throw EAbort();
}

void CloseFd(int& fd) noexcept
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Every step of every save holds this, and so does the end of the program: an exit() (Qt's on a
// lost display, or any other) waits for the step under way, then puts every unfinished save back
// before the process goes, whichever thread was running it.
std::mutex saveMutex;
TFileSaver* firstSaver = nullptr;

} // namespace

void TFileSaver::EndAllAtExit() noexcept
{
    const std::lock_guard lock(saveMutex);
    for (TFileSaver* saver = firstSaver; saver; saver = saver->nextSaver_) {
        // A forked child's exit is not the end of its parent's saves.
        if (saver->committed_ || saver->ended_ || saver->process_ != ::getpid())
            continue;
        saver->ended_ = true;
        if (!saver->Undo())
            std::fprintf(stderr, "%s\n", EWriteError(saver->copyPath_).what());
    }
}

void TFileSaver::Unlist() noexcept
{
    for (TFileSaver** at = &firstSaver; *at; at = &(*at)->nextSaver_) {
        if (*at == this) {
            *at = nextSaver_;
            break;
        }
    }
}

// Only the save that holds the ending signals tells their handler what to remove.
void TFileSaver::ArmTemporary()
{
    if (guardsSignals_)
        SaveSignals::ArmCleanup(folderFd_, tempName_);
}

void TFileSaver::DisarmTemporary() noexcept
{
    if (guardsSignals_)
        SaveSignals::DisarmCleanup();
}

void TFileSaver::SetUnnamedTemporariesAllowed(bool allowed) noexcept
{
    unnamedAllowed = allowed;
}

TFileSaver::TFileSaver(const std::string& fileName) : fileName_(fileName)
{
    IgnoreFileSizeSignal();
    static std::once_flag exitWatched;
    std::call_once(exitWatched, [] { std::atexit(EndAllAtExit); });
    TSavePath path;
    if (fileName.empty() || !ResolveSavePath(fileName, path))
        throw EFCreateError(fileName);
    folderFd_ = path.folderFd;
    folder_ = std::move(path.folder);
    base_ = std::move(path.base);
    const std::lock_guard lock(saveMutex);
    process_ = ::getpid();
    nextSaver_ = firstSaver;
    firstSaver = this;
    guardsSignals_ = SaveSignals::Hold();
    try {
        Open();
    } catch (...) {
        const bool restored = Undo();
        Unlist();
        if (guardsSignals_)
            SaveSignals::Release();
        if (!restored)
            throw EWriteError(copyPath_);
        throw;
    }
}

TFileSaver::~TFileSaver()
{
    const std::lock_guard lock(saveMutex);
    if (!committed_)
        (void)Undo();
    CloseAll();
    Unlist();
    if (guardsSignals_)
        SaveSignals::Release();
}

void TFileSaver::Open()
{
    OpenFolder();
    struct stat target {};
    if (::fstatat(folderFd_, base_.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || appendOnly_ || !OpenTemporary())
            throw EFCreateError(fileName_);
        if (widen_)
            finalMode_ = NewFileMode(folderFd_);
        return;
    }
    // A FIFO or a device would be replaced by a plain file, not written to. A file without
    // write permission stays as it is, also for root, who would otherwise pass every check.
    if (!S_ISREG(target.st_mode) || (target.st_mode & 0222) == 0 ||
        ::faccessat(folderFd_, base_.c_str(), W_OK, 0) != 0)
        throw EFCreateError(fileName_);
    const bool readable = OpenTarget(target);

    struct stat folder {};
    struct stat opened {};
    const bool renamable = !appendOnly_ && ::fstat(targetFd_, &opened) == 0 && opened.st_nlink == 1 &&
                           ::fstat(folderFd_, &folder) == 0 && folder.st_dev == opened.st_dev &&
                           OnTheFoldersMount(folderFd_, targetFd_);
    if (renamable && OpenTemporary() && TemporaryCanBecomeTarget()) {
        // The lock has kept out whoever held the file; a rename harms no reader.
        CloseFd(targetFd_);
        return;
    }
    // Not a file that can be everything the old one was: the old one is written in place, and
    // stays locked until it is done.
    if (!tempName_.empty())
        ::unlinkat(folderFd_, tempName_.c_str(), 0);
    DisarmTemporary();
    tempName_.clear();
    CloseFd(fd_);
    unnamed_ = false;
    widen_ = false;
    if (!readable)
        throw EFCreateError(fileName_);
    way_ = TWay::InPlace;
    fd_ = std::exchange(targetFd_, -1);
    if (guardsSignals_)
        SaveSignals::DeferEnding();
    CopyOldBytes();
}

// O_CREAT, though the file is there, so that the kernel applies fs.protected_regular as it does
// for `>`. Non-blocking until we know it is the regular file we looked at. True if readable.
bool TFileSaver::OpenTarget(const struct stat& target)
{
    constexpr int OpenFlags = O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    bool readable = true;
    targetFd_ = ::openat(folderFd_, base_.c_str(), O_RDWR | OpenFlags, 0);
    if (targetFd_ < 0 && errno == EACCES) {
        readable = false;
        targetFd_ = ::openat(folderFd_, base_.c_str(), O_WRONLY | OpenFlags, 0);
    }
    struct stat opened {};
    if (targetFd_ < 0 || ::fstat(targetFd_, &opened) != 0)
        throw EFCreateError(fileName_);
    if (opened.st_ino != target.st_ino || opened.st_dev != target.st_dev) {
        // The file went away meanwhile, and this open made an empty one of mode 0 in its place.
        struct stat named {};
        if (opened.st_size == 0 && (opened.st_mode & 07777) == 0 && opened.st_uid == ::geteuid() &&
            ::fstatat(folderFd_, base_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
            named.st_dev == opened.st_dev)
            ::unlinkat(folderFd_, base_.c_str(), 0);
        throw EFCreateError(fileName_);
    }
    if (!S_ISREG(opened.st_mode) || ::fcntl(targetFd_, F_SETFL, 0) != 0 || !LockWholeFile(targetFd_, true))
        throw EFCreateError(fileName_);
    return readable;
}

void TFileSaver::OpenFolder()
{
    const int folderFd = ::openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder we may enter and write but not list still takes the file, by the O_PATH descriptor.
    if (folderFd < 0 && errno != EACCES)
        throw EFCreateError(fileName_);
    if (folderFd >= 0) {
        ::close(folderFd_);
        folderFd_ = folderFd;
        folderSyncable_ = true;
        appendOnly_ = AppendOnly(folderFd_);
    }
}

// A named temporary is made for its owner alone, and widened to what the file will be only
// once it holds all the new bytes, just before it takes the name.
bool TFileSaver::OpenTemporary()
{
    if (unnamedAllowed) {
        fd_ = ::openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            unnamed_ = true;
            return true;
        }
        // Only these say the file system has no unnamed files; anything else a named one meets too.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const std::string name = RandomName();
        fd_ = ::openat(folderFd_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            tempName_ = name;
            widen_ = true;
            ArmTemporary();
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Owner and group first, since a change of owner clears the set-ID bits the mode then sets.
bool TFileSaver::TemporaryCanBecomeTarget()
{
    struct stat target {}, mine {};
    if (::fstat(targetFd_, &target) != 0 || ::fstat(fd_, &mine) != 0)
        return false;
    if ((mine.st_uid != target.st_uid || mine.st_gid != target.st_gid) &&
        ::fchown(fd_, target.st_uid, target.st_gid) != 0)
        return false;
    if (!CopyAcl(targetFd_, fd_) || !CopyAttributes(targetFd_, fd_) || ::fstat(fd_, &mine) != 0 ||
        (mine.st_mode != target.st_mode && ::fchmod(fd_, target.st_mode & 07777) != 0))
        return false;
    // The kernel drops a set-group-ID bit it would not let us set, without a failure.
    if (::fstat(fd_, &mine) != 0 || mine.st_mode != target.st_mode || mine.st_uid != target.st_uid ||
        mine.st_gid != target.st_gid)
        return false;
    finalMode_ = target.st_mode & 07777;
    // The ACL's mask follows the mode: closed now, its entries come back with the mode.
    return !widen_ || ::fchmod(fd_, 0600) == 0;
}

// Beside the file where its folder takes one, else in the user's cache folder; synced before
// the file is touched. Then the file is cut to nothing, ready for the new bytes.
void TFileSaver::CopyOldBytes()
{
    bool written = false;  // a copy was made, but its bytes did not all arrive
    for (int place = appendOnly_ ? 1 : 0; place < 2 && copyName_.empty(); ++place) {
        std::string folder = folder_;
        copyFolderFd_ = place == 0 ? ::fcntl(folderFd_, F_DUPFD_CLOEXEC, 0) : OpenCacheFolder(folder);
        for (int attempt = 0; copyFolderFd_ >= 0 && attempt < NameAttempts; ++attempt) {
            const std::string name = RandomName();
            copyFd_ = ::openat(copyFolderFd_, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (copyFd_ >= 0) {
                copyName_ = name;
                copyPath_ = folder + "/" + name;
            }
            if (copyFd_ >= 0 || errno != EEXIST)
                break;
        }
        if (copyName_.empty()) {
            CloseFd(copyFolderFd_);
            continue;
        }
        // From the copy's first byte: a program that ends while making it leaves none behind.
        StartGuardian();
        if (CopyBytes(fd_, copyFd_, true, CheckGoingOn) && ::fsync(copyFd_) == 0)
            break;
        written = true;
        ::unlinkat(copyFolderFd_, copyName_.c_str(), 0);
        copyName_.clear();
        EndGuardian();
        CloseFd(copyFd_);
        CloseFd(copyFolderFd_);
    }
    // With nowhere to keep the old bytes, nothing was written.
    if (copyName_.empty() && !written)
        throw EFCreateError(fileName_);
    if (copyName_.empty())
        throw EWriteError();
    // The guardian puts the old bytes back from here on.
    if (guardianFd_ >= 0)
        (void)!::send(guardianFd_, "t", 1, MSG_NOSIGNAL);
    touched_ = true;
    if (::ftruncate(fd_, 0) != 0)
        throw EWriteError();
}

// A child process that outlives the program: should the program end before the file is done or
// put back, in a way no handler of ours sees (an _exit, as Qt's Wayland client ends the program
// when the compositor goes, SIGKILL, a crash), it writes the old bytes back, once told ("t") that
// the file is being written, and removes the copy. It shares the file's lock, so nobody else gets
// the file before it is whole. Without a process to be had, the save goes on as before.
void TFileSaver::StartGuardian() noexcept
{
    // A socket, not a pipe: telling a guardian that is gone must not raise SIGPIPE.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(ends[0]);
        if (pid < 0) {
            ::close(ends[1]);
            return;
        }
        guardianPid_ = pid;
        guardianFd_ = ends[1];
        return;
    }
    // The program had other threads: only system calls from here on.
    SaveSignals::IgnoreAll();
    int keep[] = {ends[0], fd_, copyFd_, copyFolderFd_};
    std::sort(std::begin(keep), std::end(keep));
    unsigned from = 3;
    for (const int fd : keep) {
        if (static_cast<unsigned>(fd) > from)
            ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    ::close_range(from, ~0U, 0);
    char said = 0;
    bool touched = false;
    ssize_t n;
    for (;;) {
        n = ::read(ends[0], &said, 1);
        if (n == 1 && said == 't')
            touched = true;
        else if (n >= 0 || errno != EINTR)
            break;
    }
    // Done ("d"), or the program went.
    if (n != 1 &&
        (!touched || (::ftruncate(fd_, 0) == 0 && CopyBytes(copyFd_, fd_, false, nullptr) && ::fsync(fd_) == 0)))
        ::unlinkat(copyFolderFd_, copyName_.c_str(), 0);
    ::_exit(0);
}

// The file is whole again, or the copy is named in a message: the guardian can go.
void TFileSaver::EndGuardian() noexcept
{
    if (guardianPid_ <= 0)
        return;
    (void)!::send(guardianFd_, "d", 1, MSG_NOSIGNAL);
    CloseFd(guardianFd_);
    while (::waitpid(guardianPid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    guardianPid_ = -1;
}

template <class F>
void TFileSaver::Guarded(F&& step)
{
    const std::lock_guard lock(saveMutex);
    if (ended_)
        throw EAbort();
    if (committed_ || fd_ < 0)
        throw EWriteError();
    try {
        step();
    } catch (...) {
        if (!Undo())
            throw EWriteError(copyPath_);
        throw;
    }
}

void TFileSaver::WriteBuffer(std::string_view bytes)
{
    Guarded([&] { Write(bytes); });
}

void TFileSaver::Write(std::string_view bytes)
{
    CheckGoingOn();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EWriteError();
        done += static_cast<std::size_t>(n);
    }
    // Start writing these bytes out now, while the caller prepares the next ones, so that the
    // sync before the commit has less left to wait for. Only a hint: the sync reports failures.
    ::sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
    written_ += bytes.size();
}

void TFileSaver::Commit()
{
    Guarded([&] { Finish(); });
}

void TFileSaver::Finish()
{
    CheckGoingOn();
    // The last point a cancel is taken, with one that came just now; the window says so from here.
    Work::EndCancellable();
    if (Work::CancelRequested())
        throw EAbort();
    struct stat mine {};
    if (widen_ && (::fchmod(fd_, finalMode_) != 0 || ::fstat(fd_, &mine) != 0 || (mine.st_mode & 07777) != finalMode_))
        throw EWriteError();
    if (::fsync(fd_) != 0)
        throw EWriteError();
    if (way_ == TWay::InPlace) {
        committed_ = true;
        ::unlinkat(copyFolderFd_, copyName_.c_str(), 0);
        copyName_.clear();
        CloseAll();
        return;
    }
    if (unnamed_) {
        // Root may link the descriptor itself; anyone may link it through /proc.
        char procPath[32];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd_);
        for (int attempt = 0; tempName_.empty() && attempt < NameAttempts; ++attempt) {
            const std::string name = RandomName();
            if (::linkat(fd_, "", folderFd_, name.c_str(), AT_EMPTY_PATH) == 0 ||
                (errno != EEXIST && ::linkat(AT_FDCWD, procPath, folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
                tempName_ = name;
                ArmTemporary();
            } else if (errno != EEXIST) {
                throw EWriteError();
            }
        }
        if (tempName_.empty())
            throw EWriteError();
    }
    if (::renameat(folderFd_, tempName_.c_str(), folderFd_, base_.c_str()) != 0)
        throw EWriteError();
    DisarmTemporary();
    tempName_.clear();
    committed_ = true;
    // The rename is only durable once the folder is on disk too; the new file is in place
    // already, so a folder that cannot be synced changes nothing for it.
    if (folderSyncable_)
        (void)::fsync(folderFd_);
    CloseAll();
}

bool TFileSaver::Undo() noexcept
{
    bool restored = true;
    if (way_ == TWay::Replace) {
        if (!tempName_.empty() && folderFd_ >= 0)
            ::unlinkat(folderFd_, tempName_.c_str(), 0);
        tempName_.clear();
    } else if (touched_ && fd_ >= 0) {
        restored = ::ftruncate(fd_, 0) == 0 && CopyBytes(copyFd_, fd_, false, nullptr) && ::fsync(fd_) == 0;
        touched_ = !restored;
    }
    DisarmTemporary();
    // A copy whose bytes could not be put back stays for the user.
    if (!copyName_.empty()) {
        if (restored)
            ::unlinkat(copyFolderFd_, copyName_.c_str(), 0);
        copyName_.clear();
    }
    CloseAll();
    return restored;
}

void TFileSaver::CloseAll() noexcept
{
    EndGuardian();
    CloseFd(fd_);
    CloseFd(targetFd_);
    CloseFd(copyFd_);
    CloseFd(copyFolderFd_);
    CloseFd(folderFd_);
}
