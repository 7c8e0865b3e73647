#include "platform/core/TFileSaver.h"

#include "platform/core/Exceptions.h"
#include "platform/core/TWork.h"

#include <acl/libacl.h>
#include <sys/acl.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <random>
#include <sys/random.h>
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
// As many links as the kernel follows in one name.
constexpr int MaxSymlinkHops = 40;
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

// The file a name leads to through any symlinks, as its folder and its name there. False for a
// loop, a chain too long to follow, or a name the file system refuses.
bool Resolve(std::string path, std::string& folder, std::string& base)
{
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return false;
            break;
        }
        if (!S_ISLNK(st.st_mode))
            break;
        if (hops == MaxSymlinkHops)
            return false;
        std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        // A link that changed length under us is followed on the next turn.
        if (n <= 0)
            return false;
        if (static_cast<std::size_t>(n) == link.size()) {
            --hops;
            continue;
        }
        link.resize(static_cast<std::size_t>(n));
        if (link.front() == '/') {
            path = link;
        } else {
            const auto slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
    }
    const auto slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
    return !base.empty();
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

bool CopyAcl(int from, int to)
{
    acl_t acl = ::acl_get_fd(from);
    if (!acl)
        return errno == ENOTSUP || errno == ENOSYS;
    const bool copied = ::acl_set_fd(to, acl) == 0;
    ::acl_free(acl);
    return copied;
}

// The user's folder for copies of old bytes, made if need be; -1 if there is none.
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
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// What a handler for SIGTERM, SIGINT and SIGHUP may touch: a temporary to remove before the
// program ends, or on the in-place way, the signal to end by once the old bytes are back.
constexpr int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t EndingSignalCount = sizeof EndingSignals / sizeof EndingSignals[0];
bool handlerInstalled[EndingSignalCount];
std::atomic<bool> guardActive{false};
volatile sig_atomic_t cleanupArmed = 0;
volatile sig_atomic_t cleanupFolderFd = -1;
char cleanupName[16];
volatile sig_atomic_t deferEnding = 0;
volatile sig_atomic_t pendingSignal = 0;

void EndBy(int signal)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
}

extern "C" void OnEndingSignal(int signal)
{
    const int savedErrno = errno;
    if (deferEnding && !pendingSignal) {
        pendingSignal = signal;
    } else {
        if (cleanupArmed)
            ::unlinkat(cleanupFolderFd, cleanupName, 0);
        // Blocked while this runs; the default action ends the program once it returns.
        EndBy(signal);
    }
    errno = savedErrno;
}

void ArmCleanup(int folderFd, const std::string& name)
{
    cleanupArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(cleanupName, name.c_str(), name.size() + 1);
    cleanupFolderFd = folderFd;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    cleanupArmed = 1;
}

void DisarmCleanup() noexcept
{
    cleanupArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Takes over the ending signals whose action is still the default; a program that handles or
// ignores one has its own plans for it. False if another save holds them.
bool GuardSignals()
{
    if (guardActive.exchange(true))
        return false;
    pendingSignal = 0;
    deferEnding = 0;
    DisarmCleanup();
    struct sigaction handler {};
    handler.sa_handler = OnEndingSignal;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (const int s : EndingSignals)
        sigaddset(&handler.sa_mask, s);
    for (std::size_t i = 0; i < EndingSignalCount; ++i) {
        struct sigaction previous {};
        handlerInstalled[i] = ::sigaction(EndingSignals[i], nullptr, &previous) == 0 &&
                              !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL &&
                              ::sigaction(EndingSignals[i], &handler, nullptr) == 0;
    }
    return true;
}

// Gives the signals back; a signal that came while old bytes were being put back ends the
// program now.
void UnguardSignals() noexcept
{
    DisarmCleanup();
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (std::size_t i = 0; i < EndingSignalCount; ++i) {
        if (handlerInstalled[i])
            ::sigaction(EndingSignals[i], &byDefault, nullptr);
        handlerInstalled[i] = false;
    }
    deferEnding = 0;
    const int signal = pendingSignal;
    pendingSignal = 0;
    guardActive.store(false);
    if (signal)
        ::raise(signal);
}

void CheckGoingOn()
{
    Work::CheckCancel();
    if (pendingSignal)
        throw EAbort();
}

void CloseFd(int& fd) noexcept
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// Only the save that holds the ending signals tells their handler what to remove.
void TFileSaver::ArmTemporary()
{
    if (guardsSignals_)
        ArmCleanup(folderFd_, tempName_);
}

void TFileSaver::DisarmTemporary() noexcept
{
    if (guardsSignals_)
        DisarmCleanup();
}

void TFileSaver::SetUnnamedTemporariesAllowed(bool allowed) noexcept
{
    unnamedAllowed = allowed;
}

TFileSaver::TFileSaver(const std::string& fileName) : fileName_(fileName)
{
    IgnoreFileSizeSignal();
    if (fileName.empty() || !Resolve(fileName, folder_, base_))
        throw EFCreateError(fileName);
    guardsSignals_ = GuardSignals();
    int targetFd = -1;
    try {
        OpenFolder(folder_);
        struct stat target {};
        if (::fstatat(folderFd_, base_.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !OpenTemporary())
                throw EFCreateError(fileName);
            return;
        }
        // A FIFO or a device would be replaced by a plain file, not written to. A file without
        // write permission stays as it is, also for root, who would otherwise pass every check.
        if (!S_ISREG(target.st_mode) || (target.st_mode & 0222) == 0 ||
            ::faccessat(folderFd_, base_.c_str(), W_OK, 0) != 0)
            throw EFCreateError(fileName);
        // Non-blocking until we know it is the regular file we looked at.
        constexpr int OpenFlags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
        bool readable = true;
        targetFd = ::openat(folderFd_, base_.c_str(), O_RDWR | OpenFlags);
        if (targetFd < 0 && errno == EACCES) {
            readable = false;
            targetFd = ::openat(folderFd_, base_.c_str(), O_WRONLY | OpenFlags);
        }
        struct stat opened {};
        if (targetFd < 0 || ::fstat(targetFd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
            opened.st_ino != target.st_ino || opened.st_dev != target.st_dev ||
            ::fcntl(targetFd, F_SETFL, 0) != 0)
            throw EFCreateError(fileName);

        struct stat folder {};
        // A file mounted over the name cannot be renamed over.
        const bool renamable = opened.st_nlink == 1 && ::fstat(folderFd_, &folder) == 0 && folder.st_dev == opened.st_dev;
        if (renamable && OpenTemporary() && TemporaryCanBecomeTarget(targetFd)) {
            CloseFd(targetFd);
            return;
        }
        // Not a file that can be everything the old one was: the old one is written in place.
        if (!tempName_.empty())
            ::unlinkat(folderFd_, tempName_.c_str(), 0);
        DisarmTemporary();
        tempName_.clear();
        CloseFd(fd_);
        unnamed_ = false;
        if (!readable)
            throw EFCreateError(fileName);
        way_ = TWay::InPlace;
        fd_ = std::exchange(targetFd, -1);
        if (guardsSignals_)
            deferEnding = 1;
        CopyOldBytes();
    } catch (...) {
        CloseFd(targetFd);
        const bool restored = Undo();
        if (guardsSignals_)
            UnguardSignals();
        if (!restored)
            throw EWriteError(copyPath_);
        throw;
    }
}

TFileSaver::~TFileSaver()
{
    if (!committed_)
        (void)Undo();
    CloseAll();
    if (guardsSignals_)
        UnguardSignals();
}

void TFileSaver::OpenFolder(const std::string& path)
{
    folderFd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    folderSyncable_ = folderFd_ >= 0;
    // A folder we may enter and write but not list still takes the file.
    if (folderFd_ < 0 && errno == EACCES)
        folderFd_ = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0)
        throw EFCreateError(fileName_);
}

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
        fd_ = ::openat(folderFd_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            tempName_ = name;
            ArmTemporary();
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Owner and group first, since a change of owner clears the set-ID bits the mode then sets.
bool TFileSaver::TemporaryCanBecomeTarget(int targetFd)
{
    struct stat target {}, mine {};
    if (::fstat(targetFd, &target) != 0 || ::fstat(fd_, &mine) != 0)
        return false;
    if ((mine.st_uid != target.st_uid || mine.st_gid != target.st_gid) &&
        ::fchown(fd_, target.st_uid, target.st_gid) != 0)
        return false;
    if (!CopyAcl(targetFd, fd_) || !CopyAttributes(targetFd, fd_) || ::fchmod(fd_, target.st_mode & 07777) != 0)
        return false;
    // The kernel drops a set-group-ID bit it would not let us set, without a failure.
    return ::fstat(fd_, &mine) == 0 && mine.st_mode == target.st_mode && mine.st_uid == target.st_uid &&
           mine.st_gid == target.st_gid;
}

// Beside the file where its folder takes one, else in the user's cache folder; synced before
// the file is touched. Then the file is cut to nothing, ready for the new bytes.
void TFileSaver::CopyOldBytes()
{
    for (int place = 0; place < 2 && copyName_.empty(); ++place) {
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
        if (!CopyBytes(fd_, copyFd_, true, CheckGoingOn) || ::fsync(copyFd_) != 0) {
            ::unlinkat(copyFolderFd_, copyName_.c_str(), 0);
            copyName_.clear();
            CloseFd(copyFd_);
            CloseFd(copyFolderFd_);
        }
    }
    if (copyName_.empty())
        throw EWriteError();
    touched_ = true;
    if (::ftruncate(fd_, 0) != 0)
        throw EWriteError();
}

template <class F>
void TFileSaver::Guarded(F&& step)
{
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
    CloseFd(fd_);
    CloseFd(copyFd_);
    CloseFd(copyFolderFd_);
    CloseFd(folderFd_);
}
