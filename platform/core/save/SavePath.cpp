#include "platform/core/save/SavePath.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// As many links as the kernel follows in one name; it says ELOOP before we get here.
constexpr int MaxSymlinkHops = 40;
}  // namespace

// The folders are opened by the kernel, which follows their links by its rules. A link as the
// last name is only read here, once the kernel, opening it, has not refused to follow it: a link
// to a file that does not exist yet leads to where a new file is made, as for `>`.
bool ResolveSavePath(const std::string& name, TSavePath& out)
{
    std::string path = name;
    for (int hops = 0; hops <= MaxSymlinkHops; ++hops) {
        const auto slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        // The kernel takes no longer name, though the folder and its file, each opened alone, might.
        if (base.empty() || path.size() >= PATH_MAX)
            return false;
        const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return false;
        struct stat st {};
        const bool found = ::fstatat(dir, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!found || !S_ISLNK(st.st_mode)) {
            if (found || errno == ENOENT) {
                out = {dir, folder, base};
                return true;
            }
            ::close(dir);
            return false;
        }
        const int end = ::openat(dir, base.c_str(), O_PATH | O_CLOEXEC);
        const bool followed = end >= 0 || errno == ENOENT;
        if (end >= 0)
            ::close(end);
        std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = followed ? ::readlinkat(dir, base.c_str(), link.data(), link.size()) : -1;
        ::close(dir);
        if (n <= 0)
            return false;
        // A link that grew under us is read again on the next turn.
        if (static_cast<std::size_t>(n) == link.size())
            continue;
        link.resize(static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
    }
    return false;
}
