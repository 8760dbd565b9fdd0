// SPDX-License-Identifier: MIT
// Fuzz target: the decoder's argument and pattern code (sys::matchArgument, sys::findMatches)
// and the path helpers (sys::fullPath, kq::shortNameOf) over random names in a scratch tree.
//
// Layout, made once per process under TMPDIR:
//   kqfuzz-paths.XXXXXX/
//     sentinel/KEEP.TXT   outside the current directory; links may point at it and at sentinel/
//     work/               the current directory, emptied before every run
//
// Input: records separated by NUL bytes; a record's first byte (mod 8) says what it is, the rest is a
// name of any bytes but NUL ("/" reaches into directories made before):
//   0 a regular file   1 a directory   2 a symbolic link   3 a hard link   4 a FIFO
//   5 an argument (matchArgument)   6 a pattern (findMatches)   7 a path (fullPath, kq::shortNameOf)
// For links the name's first byte chooses the target (never NUL, the separator): of a symbolic
// link, mod 8, 1 the sentinel file, 2 sentinel/, 3 ".", 4 a name that does not exist, 5 the link
// itself, else an entry made before it; of a hard link, a regular file made before it. Entries are
// made first (a name that cannot be made is passed over), then every argument, pattern and path
// is looked at. A name beginning with "/" stands for the scratch tree's own root; queries that
// would read a directory outside the scratch tree are passed over.
//
// Checks:
//   - an argument that names a regular file (a link to one too) gives exactly that file (same
//     device and inode), at its full path and under its last part; one that names anything
//     else is unreadable with a reason; one that names nothing gives nothing unless it holds
//     "*", "?" or "[", and is then the pattern's matches;
//   - a pattern's matches are the regular files (links to them too) of its directory whose
//     names fnmatch the name pattern with FNM_PERIOD, all of them, in byte order, each at the
//     directory's full path and its name, and that path is the file;
//   - fullPath is absolute, without "." or ".." parts, empty parts or a trailing "/", the same
//     when taken again, and for a path without "." and ".." the current directory joined to it;
//   - shortNameOf gives NAME or NAME.EXT of at most 8 and 3 characters an 8.3 name can hold,
//     from the path's last part alone;
//   - nothing in the scratch tree changes while it is searched, and nothing is made beside it.
#include <dirent.h>
#include <cerrno>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "kq/encode.h"
#include "kqsys/dir_search.h"
#include "kqsys/path.h"

namespace {

using kqfuzz::check;

constexpr const char* sentinelText = "the sentinel: outside the current directory\r\n";
constexpr std::size_t maxEntries = 64;
constexpr std::size_t maxQueries = 64;

struct Fixture {
    std::string base, work, realBase;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture x;
        x.base = kqfuzz::makeTempDir("paths");
        x.work = x.base + "/work";
        const std::string sentinelDir = x.base + "/sentinel";
        check(::mkdir(x.work.c_str(), 0755) == 0 && ::mkdir(sentinelDir.c_str(), 0755) == 0, "mkdir failed");
        kqfuzz::writeFile(sentinelDir + "/KEEP.TXT", reinterpret_cast<const std::uint8_t*>(sentinelText),
                          std::string_view(sentinelText).size());
        char real[PATH_MAX];
        check(::realpath(x.base.c_str(), real) != nullptr, "realpath failed");
        x.realBase = real;
        check(::chdir(x.work.c_str()) == 0, "chdir failed");
        return x;
    }();
    return f;
}

enum class Record { file, directory, symlink, hardLink, fifo, argument, pattern, path };

struct Query {
    Record kind;
    std::string text;
};

// The whole scratch tree, entry by entry (links not followed).
void snapshot(const std::string& dir, std::map<std::string, kqfuzz::EntryState>& out) {
    for (const std::string& name : kqfuzz::listDir(dir)) {
        const std::string path = dir + "/" + name;
        const kqfuzz::EntryState state = kqfuzz::entryState(path);
        out[path] = state;
        if (S_ISDIR(state.mode)) snapshot(path, out);
    }
}

// A name of the input as the file system sees it: "/..." is the scratch tree's root.
std::string rooted(const Fixture& f, std::string_view name) {
    return name.starts_with('/') ? f.base + std::string(name) : std::string(name);
}

bool hasWildcard(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

// The directory part of text up to its last "/" (with it), or "." when it has none.
std::string directoryPart(std::string_view text) {
    const std::size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? std::string(".") : std::string(text.substr(0, slash + 1));
}

std::string lastPart(std::string_view text) {
    const std::size_t slash = text.rfind('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// True when the directory of text, where it exists, is top or inside it.
bool directoryWithin(const std::string& top, std::string_view text) {
    char real[PATH_MAX];
    if (::realpath(directoryPart(text).c_str(), real) == nullptr) return true;  // nothing there is read
    const std::string_view resolved(real);
    return resolved == top || (resolved.starts_with(top) && resolved[top.size()] == '/');
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void checkFullPath(std::string_view path) {
    const std::string full = sys::fullPath(path);
    const std::string shown = "fullPath(\"" + std::string(path) + "\") = \"" + full + "\"";
    check(full.starts_with('/'), shown + " is not absolute");
    check(full == "/" || !full.ends_with('/'), shown + " ends with \"/\"");
    for (std::size_t at = 1; at <= full.size() && full != "/";) {
        const std::size_t end = std::min(full.find('/', at), full.size());
        const std::string_view part = std::string_view(full).substr(at, end - at);
        check(!part.empty() && part != "." && part != "..", shown + " has an empty, \".\" or \"..\" part");
        at = end + 1;
    }
    check(sys::fullPath(full) == full, shown + " changes when taken again");

    bool dotParts = false;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        dotParts = dotParts || part == "." || part == "..";
        at = end + 1;
    }
    if (!dotParts) {
        std::string joined = path.starts_with('/') ? std::string(path) : fixture().work + "/" + std::string(path);
        std::string folded;
        for (const char c : joined) {
            if (c != '/' || folded.empty() || folded.back() != '/') folded.push_back(c);
        }
        if (folded.size() > 1 && folded.back() == '/') folded.pop_back();
        check(full == folded, shown + " is not the current directory joined to the path");
    }
}

bool shortNameCharacter(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (code <= 32 || code >= 127 || (c >= 'a' && c <= 'z')) return false;
    return std::string_view("\"*+,./:;<=>?[\\]|").find(c) == std::string_view::npos;
}

void checkShortName(std::string_view path) {
    const kq::ShortName shortName = kq::shortNameOf(path);
    const std::string shown = "shortNameOf(\"" + std::string(path) + "\") = \"" + shortName.name + "\"";
    check(shortName.name.size() <= 12, shown + " is longer than 12 characters");
    check(!shortName.base.empty() && shortName.base.size() <= 8 && shortName.name.starts_with(shortName.base),
          shown + " has no name field of 1 to 8 characters");
    const std::string_view rest = std::string_view(shortName.name).substr(shortName.base.size());
    check(rest.empty() || (rest.size() >= 2 && rest.size() <= 4 && rest.front() == '.'), shown + " has a wrong extension");
    const std::string_view extension = rest.empty() ? rest : rest.substr(1);
    check(std::all_of(shortName.base.begin(), shortName.base.end(), shortNameCharacter) &&
              std::all_of(extension.begin(), extension.end(), shortNameCharacter),
          shown + " holds a character an 8.3 name cannot hold");
    check(kq::shortNameOf(lastPart(path)).name == shortName.name, shown + " depends on more than the last part");
}

// The regular files of the pattern's directory whose names match, in byte order.
std::vector<std::string> expectedMatches(std::string_view pattern) {
    const std::string directory = directoryPart(pattern);
    const std::string namePattern = lastPart(pattern);
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (::fnmatch(namePattern.c_str(), name.c_str(), FNM_PERIOD) == 0 && isRegularFile(directory + "/" + name)) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void checkMatches(std::string_view pattern, const std::vector<sys::DirectoryMatch>& matches) {
    const std::string shown = "pattern \"" + std::string(pattern) + "\"";
    const std::string directory = directoryPart(pattern);
    std::string base = sys::fullPath(directory);
    if (!base.ends_with('/')) base.push_back('/');
    std::vector<std::string> names;
    for (const sys::DirectoryMatch& match : matches) {
        check(match.path == base + match.name, shown + ": match " + match.path + " is not the directory's full path and its name");
        check(sameFile(match.path, directory + "/" + match.name), shown + ": " + match.path + " is another file");
        names.push_back(match.name);
    }
    check(std::is_sorted(names.begin(), names.end()) && std::adjacent_find(names.begin(), names.end()) == names.end(),
          shown + ": matches not in byte order");
    check(names == expectedMatches(pattern), shown + ": not the regular files whose names match");
}

void checkArgument(std::string_view argument) {
    const std::string name(argument);
    const std::string shown = "argument \"" + name + "\"";
    const sys::ArgumentMatch match = sys::matchArgument(argument);
    using Kind = sys::ArgumentMatch::Kind;
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) {
        if (isRegularFile(name)) {
            check(match.kind == Kind::files && match.files.size() == 1, shown + " names a file but does not give one");
            check(match.files[0].path == sys::fullPath(name) && match.files[0].name == lastPart(name),
                  shown + ": not its full path and last part");
            check(sameFile(match.files[0].path, name), shown + ": " + match.files[0].path + " is another file");
        } else {
            check(match.kind == Kind::unreadable && !match.reason.empty() && match.path == sys::fullPath(name),
                  shown + " names something other than a regular file, but is not unreadable with a reason");
        }
        return;
    }
    if (errno != ENOENT && errno != ENOTDIR) {
        check(match.kind == Kind::unreadable && !match.reason.empty(), shown + " cannot be looked at, but is not unreadable");
        return;
    }
    if (!hasWildcard(argument)) {
        check(match.kind == Kind::nothing && match.files.empty(), shown + " names nothing and is no pattern, but gave files");
        return;
    }
    check((match.kind == Kind::files) == !match.files.empty() && match.kind != Kind::unreadable,
          shown + ": the kind does not say whether the pattern matched");
    checkMatches(argument, match.files);
}

// Makes one entry of the input; returns its name when it was made.
bool makeEntry(Record kind, std::string_view text, const std::vector<std::string>& made, std::vector<std::string>& files,
               std::string& madeName) {
    std::string_view name = text;
    std::string target;
    if (kind == Record::symlink || kind == Record::hardLink) {
        if (name.empty()) return false;
        const unsigned choice = static_cast<unsigned char>(name.front());
        name.remove_prefix(1);
        if (kind == Record::hardLink) {
            if (files.empty()) return false;
            target = files[choice % files.size()];
        } else {
            // Choice mod 8: 1 to 5 the fixed targets, else an entry made before (the sentinel file
            // while there is none).
            const std::string fixed[] = {"../sentinel/KEEP.TXT", "../sentinel", ".", "nowhere", std::string(name)};
            const unsigned pick = choice % 8;
            if (pick >= 1 && pick <= 5) {
                target = fixed[pick - 1];
            } else {
                target = made.empty() ? fixed[0] : fixture().work + "/" + made[choice / 8 % made.size()];
            }
        }
    }
    // Only relative names of plain parts are made, in directories inside work/ (not through a
    // link to sentinel/), so that nothing is made outside work/.
    if (!directoryWithin(fixture().realBase + "/work", name)) return false;
    for (std::size_t at = 0; at <= name.size();) {
        const std::size_t end = std::min(name.find('/', at), name.size());
        const std::string_view part = name.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    const std::string path(name);
    int result = -1;
    switch (kind) {
        case Record::file: {
            if (::mknod(path.c_str(), S_IFREG | 0644, 0) == 0) {
                kqfuzz::writeFile(path, reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
                result = 0;
            }
            break;
        }
        case Record::directory: result = ::mkdir(path.c_str(), 0755); break;
        case Record::symlink: result = ::symlink(target.c_str(), path.c_str()); break;
        case Record::hardLink: result = ::link(target.c_str(), path.c_str()); break;
        case Record::fifo: result = ::mkfifo(path.c_str(), 0644); break;
        case Record::argument:
        case Record::pattern:
        case Record::path: break;
    }
    if (result != 0) return false;
    if (kind == Record::file) files.push_back(path);
    madeName = path;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kqfuzz::makeArgumentsAbsolute(argc, argv);
    return 0;
}

KQ_FUZZ_EXPORT {
    const Fixture& f = fixture();
    kqfuzz::emptyDir(f.work);
    std::vector<std::string> made, files;
    std::vector<Query> queries;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t end = std::min(input.find('\0', at), input.size());
        const std::string_view record = input.substr(at, end - at);
        at = end + 1;
        if (record.empty()) continue;
        const auto kind = static_cast<Record>(static_cast<unsigned char>(record.front()) % 8);
        const std::string_view text = record.substr(1);
        if (kind == Record::argument || kind == Record::pattern || kind == Record::path) {
            if (queries.size() < maxQueries) queries.push_back({kind, std::string(text)});
        } else if (made.size() < maxEntries) {
            std::string name;
            if (makeEntry(kind, text, made, files, name)) made.push_back(name);
        }
    }

    std::map<std::string, kqfuzz::EntryState> before, after;
    snapshot(f.base, before);
    for (const Query& query : queries) {
        const std::string text = rooted(f, query.text);
        checkFullPath(text);
        checkShortName(text);
        if (query.kind == Record::path || !directoryWithin(f.realBase, text)) continue;
        if (query.kind == Record::argument) {
            checkArgument(text);
        } else {
            checkMatches(text, sys::findMatches(text));
        }
    }
    snapshot(f.base, after);
    check(before == after, "the search changed the scratch tree");
    check(kqfuzz::listDir(f.base) == std::vector<std::string>{"sentinel", "work"}, "an entry appeared beside work/");
    return 0;
}
