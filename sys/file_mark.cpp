// SPDX-License-Identifier: MIT
// The decoder's mark on a rebuilt file (see file_mark.h).
#include "kqsys/file_mark.h"

#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(__EMSCRIPTEN__)
#include <sys/xattr.h>
#endif

namespace sys {

#if defined(__EMSCRIPTEN__)
// The page keeps its files in memory: nothing stood at a name before its run.
std::string readMark(int) { return {}; }
bool writeMark(int, std::string_view) { return false; }
void markNamed(int, const std::string&, const kq::FileIdentity&, std::string_view) {}
std::string readNamedAttribute(int, const std::string&, const kq::FileIdentity&, const char*) { return {}; }
bool setNamedAttribute(int, const std::string&, const kq::FileIdentity&, const char*, std::string_view) { return false; }
#else
std::string readMark(int fd) {
    std::array<char, 512> value{};  // a mark holds a name of at most 255 bytes and a few numbers
    const ssize_t length = ::fgetxattr(fd, markAttribute, value.data(), value.size());
    return length > 0 ? std::string(value.data(), static_cast<std::size_t>(length)) : std::string{};
}

bool writeMark(int fd, std::string_view text) { return ::fsetxattr(fd, markAttribute, text.data(), text.size(), 0) == 0; }

namespace {

// The file name inside directoryFd opened to read, while it is a regular file and the file
// identity (never through a link); -1 otherwise.
int openNamed(int directoryFd, const std::string& name, const kq::FileIdentity& identity) {
    const int fd = ::openat(directoryFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && identity.valid &&
                      static_cast<std::uint64_t>(st.st_dev) == identity.device && static_cast<std::uint64_t>(st.st_ino) == identity.inode;
    if (same) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

void markNamed(int directoryFd, const std::string& name, const kq::FileIdentity& identity, std::string_view text) {
    (void)setNamedAttribute(directoryFd, name, identity, markAttribute, text);
}

std::string readNamedAttribute(int directoryFd, const std::string& name, const kq::FileIdentity& identity, const char* attribute) {
    const int fd = openNamed(directoryFd, name, identity);
    if (fd < 0) return {};
    std::array<char, 512> value{};  // a name of at most 255 bytes and a few numbers
    const ssize_t length = ::fgetxattr(fd, attribute, value.data(), value.size());
    ::close(fd);
    return length > 0 ? std::string(value.data(), static_cast<std::size_t>(length)) : std::string{};
}

bool setNamedAttribute(int directoryFd, const std::string& name, const kq::FileIdentity& identity, const char* attribute,
                       std::string_view text) {
    const int fd = openNamed(directoryFd, name, identity);
    if (fd < 0) return false;
    const bool set = text.empty() ? ::fremovexattr(fd, attribute) == 0 : ::fsetxattr(fd, attribute, text.data(), text.size(), 0) == 0;
    ::close(fd);
    return set;
}
#endif

}  // namespace sys
