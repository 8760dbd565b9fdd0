// SPDX-License-Identifier: MIT
// The decoder's mark on a rebuilt file (see file_mark.h).
#include "sys/file_mark.h"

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
#else
std::string readMark(int fd) {
    std::array<char, 512> value{};  // a mark holds a name of at most 255 bytes and a few numbers
    const ssize_t length = ::fgetxattr(fd, markAttribute, value.data(), value.size());
    return length > 0 ? std::string(value.data(), static_cast<std::size_t>(length)) : std::string{};
}

bool writeMark(int fd, std::string_view text) { return ::fsetxattr(fd, markAttribute, text.data(), text.size(), 0) == 0; }

void markNamed(int directoryFd, const std::string& name, const kq::FileIdentity& identity, std::string_view text) {
    const int fd = ::openat(directoryFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && identity.valid &&
                      static_cast<std::uint64_t>(st.st_dev) == identity.device && static_cast<std::uint64_t>(st.st_ino) == identity.inode;
    if (same && text.empty()) (void)::fremovexattr(fd, markAttribute);
    if (same && !text.empty()) (void)writeMark(fd, text);
    ::close(fd);
}
#endif

}  // namespace sys
