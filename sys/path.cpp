// SPDX-License-Identifier: MIT
// Path handling for POSIX: the full form of a path, /proc/self/exe, and the 8.3 name parser.
#include "kqsys/path.h"

#include "kq/detail/group_codec.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sys {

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

namespace {

char shortNameChar(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (kq::isBlank(code) || code >= 127) return '_';
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    switch (c) {
        case '"': case '*': case '+': case ',': case '/': case ':': case ';': case '<':
        case '=': case '>': case '?': case '[': case '\\': case ']': case '|':
            return '_';
        default:
            return c;
    }
}

std::string mapField(std::string_view field, std::size_t keep) {
    std::string out;
    for (std::size_t i = 0; i < field.size() && out.size() < keep; ++i) out.push_back(shortNameChar(field[i]));
    return out;
}

}  // namespace

ShortName shortNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t start = 0;
    while (start < file.size()) {
        const char c = file[start];
        const bool separator = c == ':' || c == '.' || c == ';' || c == ',' || c == '=' || c == '+';
        if (static_cast<unsigned char>(c) > 32 && !separator) break;
        ++start;
    }
    file = file.substr(start);
    const std::size_t dot = file.find('.');
    std::string name = mapField(file.substr(0, dot), 8);
    std::string extension;
    if (dot != std::string_view::npos) {
        std::string_view after = file.substr(dot + 1);
        extension = mapField(after.substr(0, after.find('.')), 3);
    }
    if (name.empty()) name.push_back('_');
    ShortName result{name, name};
    if (!extension.empty()) {
        result.name.push_back('.');
        result.name.append(extension);
    }
    return result;
}

}  // namespace sys
