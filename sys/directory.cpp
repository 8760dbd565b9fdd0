// SPDX-License-Identifier: MIT
// The directory files are written into, over openat and its relatives (see directory.h).
#include "kqsys/directory.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kqsys/console.h"
#include "kqsys/path.h"

namespace sys {

// Keeps one directory descriptor and looks up, lists and removes entries relative to it, so the
// work stays in the same directory even if its path is renamed. Until open() succeeds, the default
// descriptor stands for the current directory. useDirectory() opens a given path and tells a
// failure on the console.
static_assert(AT_FDCWD == -100, "Directory's default descriptor stands for AT_FDCWD");

Directory::~Directory() {
    // AT_FDCWD is negative and so is never closed.
    if (fd_ >= 0) ::close(fd_);
}

bool Directory::open(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason_ = errno == ENOTDIR ? "not a directory" : std::strerror(errno);
        return false;
    }
    // The old descriptor is closed only once the new one is open, so a failed open() leaves the
    // earlier directory in use.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return true;
}

Directory::Entry Directory::entry(const std::string& name) const {
    Entry e;
    struct stat st {};
    // A symbolic link is described itself, not its target, so it never counts as regular.
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
    e.exists = true;
    e.regular = S_ISREG(st.st_mode);
    e.setId = (st.st_mode & (S_ISUID | S_ISGID)) != 0;
    e.links = static_cast<std::uint64_t>(st.st_nlink);
    e.identity = kq::FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
    e.size = static_cast<std::int64_t>(st.st_size);
    e.changeTimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return e;
}

std::vector<std::string> Directory::names() const {
    std::vector<std::string> names;
    // A descriptor of its own, since closedir closes the one fdopendir takes.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// Without AT_REMOVEDIR this refuses directories, and a link is removed without touching its
// target.
bool Directory::remove(const std::string& name) const { return ::unlinkat(fd_, name.c_str(), 0) == 0; }

bool useDirectory(Directory& directory, const std::string& path) {
    // An empty path succeeds and leaves the directory as it was.
    if (path.empty() || directory.open(path)) return true;
    consoleLine("Unable to use the directory " + consoleSafe(fullPath(path)) + ": " + directory.failureReason());
    return false;
}

}  // namespace sys
