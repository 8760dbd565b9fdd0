// SPDX-License-Identifier: MIT
// Path handling for POSIX: the full form of a path, the program's own directory (/proc/self/exe), and whether anything is at a path.
#include "kqsys/path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sys {

// Derives three things from paths: an absolute form without dot parts, the directory of the
// running program, and an 8.3 name. fullPath() puts the working directory before a relative path,
// then rebuilds the whole part by part, looking up a link only where ".." follows it.
// shortNameOf() works on the text alone: it splits the file name into stem and extension and
// passes both through mapField(), which cuts them to length and maps their characters with
// shortNameChar().
std::string fullPath(std::string_view path) {
    std::string joined;
    if (path.empty() || path.front() != '/') {
        std::vector<char> cwd(PATH_MAX + 1);
        while (::getcwd(cwd.data(), cwd.size()) == nullptr && cwd.size() < (1u << 20)) cwd.resize(cwd.size() * 2);
        joined = cwd.data();
        joined.push_back('/');
    }
    joined.append(path);

    std::string result;  // "/a/b"; empty for the root
    std::string_view rest(joined);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        // Doubled and trailing slashes give empty parts, so "/a//b/" comes out as "/a/b".
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // The system goes up from where a symbolic link leads, not from the link's directory:
            // resolve the link first, so that the full form names what the path names.
            struct stat st {};
            if (!result.empty() && ::lstat(result.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                if (char* real = ::realpath(result.c_str(), nullptr); real != nullptr) {
                    result = real;
                    std::free(real);
                    if (result == "/") result.clear();
                }
            }
            // Drops the last part; at the root, ".." stays at the root. If /tmp/l links to
            // /var/data, "/tmp/l/../x" goes through "/var/data" and "/var" to "/var/x".
            result.erase(result.empty() ? 0 : result.rfind('/'));
            continue;
        }
        result.push_back('/');
        result.append(part);
    }
    return result.empty() ? std::string("/") : result;
}

std::string programDirectory() {
    std::vector<char> target(PATH_MAX + 1);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
        if (n < 0) return {};
        // readlink cuts a long target short without an error and writes no terminator. A count
        // equal to the buffer size may therefore be a truncated path, and the loop tries again
        // with twice the room.
        if (static_cast<std::size_t>(n) < target.size()) {
            std::string path(target.data(), static_cast<std::size_t>(n));
            const std::size_t slash = path.rfind('/');
            return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
        }
        target.resize(target.size() * 2);
    }
}

bool nothingAt(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace sys
