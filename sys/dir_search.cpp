// Directory search over opendir/readdir and fnmatch.
#include "sys/dir_search.h"

#include <algorithm>
#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>

#include "sys/path.h"

namespace sys {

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
            if (::fnmatch(namePattern.c_str(), entry->d_name, FNM_PERIOD) == 0) names.emplace_back(entry->d_name);
        }
    }
    std::sort(names.begin(), names.end());

    std::string base = fullPath(directory);
    if (base.back() != '/') base.push_back('/');
    std::vector<DirectoryMatch> matches;
    for (std::string& name : names) {
        const std::string path = base + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        matches.push_back({path, std::move(name)});
    }
    return matches;
}

}  // namespace sys
