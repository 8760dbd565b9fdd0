// SPDX-License-Identifier: MIT
// The decoder's inputs over stat, opendir/readdir and fnmatch.
#include "kqsys/dir_search.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>

#include "kqsys/path.h"

namespace sys {

namespace {

// Turns an argument into the regular files it stands for, each with its full path, bare name and
// an identity made of device and inode. matchArgument() takes the argument as a literal name
// first, and goes on to findMatches() only when nothing stands at that name and it holds a
// wildcard. Both follow links through stat, so an identity is that of the file a link leads to.
kq::FileIdentity identityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

}  // namespace

std::vector<DirectoryMatch> findMatches(std::string_view pattern) {
    const std::size_t slash = pattern.rfind('/');
    const std::string directory =
        slash == std::string_view::npos ? std::string(".") : std::string(pattern.substr(0, slash + 1));
    const std::string namePattern(slash == std::string_view::npos ? pattern : pattern.substr(slash + 1));

    std::vector<std::string> names;
    {
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
        if (!dir) return {};
        while (const dirent* entry = ::readdir(dir.get())) {
            // With FNM_PERIOD a leading dot must be matched by a dot in the pattern, so "*" passes
            // over hidden names.
            if (::fnmatch(namePattern.c_str(), entry->d_name, FNM_PERIOD) == 0) names.emplace_back(entry->d_name);
        }
    }
    // readdir promises no order; sorting makes the result the same from run to run.
    std::sort(names.begin(), names.end());

    std::string base = fullPath(directory);
    if (base.back() != '/') base.push_back('/');
    std::vector<DirectoryMatch> matches;
    for (std::string& name : names) {
        const std::string path = base + name;
        struct stat st {};
        // Directories, dangling links and names that vanished since the listing are left out
        // without a message.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        matches.push_back({path, std::move(name), identityOf(st)});
    }
    return matches;
}

ArgumentMatch matchArgument(std::string_view argument) {
    const std::string name(argument);
    ArgumentMatch match;
    struct stat st {};
    // lstat also succeeds on a dangling link, which is then reported as unreadable instead of
    // being tried as a pattern.
    if (::lstat(name.c_str(), &st) == 0) {
        // It names something; a link is followed, once, to what it names.
        struct stat target {};
        const bool looked = ::stat(name.c_str(), &target) == 0;
        if (!looked || !S_ISREG(target.st_mode)) {
            match.kind = ArgumentMatch::Kind::unreadable;
            match.path = fullPath(name);
            match.reason = looked ? "not a regular file" : std::strerror(errno);
            return match;
        }
        const std::size_t slash = name.rfind('/');
        match.kind = ArgumentMatch::Kind::files;
        match.files.push_back({fullPath(name), slash == std::string::npos ? name : name.substr(slash + 1), identityOf(target)});
        return match;
    }
    // These two errors mean that nothing has this name; others, such as a denied search of a
    // parent directory, end here as unreadable.
    if (errno != ENOENT && errno != ENOTDIR) {
        match.kind = ArgumentMatch::Kind::unreadable;
        match.path = fullPath(name);
        match.reason = std::strerror(errno);
        return match;
    }
    if (name.find_first_of("*?[") != std::string::npos) match.files = findMatches(name);
    match.kind = match.files.empty() ? ArgumentMatch::Kind::nothing : ArgumentMatch::Kind::files;
    return match;
}

}  // namespace sys
