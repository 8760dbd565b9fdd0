// SPDX-License-Identifier: MIT
// Paths and names: the full form of a path, the directory search and the
// test for names that are anything but a regular file.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "kqsys/dir_search.h"
#include "kqsys/path.h"
#include "sys_test_util.h"
#include "test_support.h"

namespace {

using kqtest::ScratchDir;

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Runs the test body with dir as the current directory.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir) : old_(realPath(".")) { EXPECT_EQ(::chdir(dir.c_str()), 0); }
    ~InDirectory() { EXPECT_EQ(::chdir(old_.c_str()), 0); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::string old_;
};

TEST(FullPath, AbsoluteWithDotsAndSlashesResolved) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "Sub").c_str(), 0755), 0);
    const std::string cwd = realPath(dir.path() + "/Sub");
    const std::string parent = realPath(dir.path());
    const InDirectory in(dir.path() + "/Sub");
    struct Case {
        std::string path, full;
    };
    const Case cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"///a//b/", "/a/b"},
        {"/a/./b/../c", "/a/c"},
        {"/..", "/"},
        {"/a/b/../../..", "/"},
        {"/Mixed/CASE.Txt", "/Mixed/CASE.Txt"},  // case is kept
        {".", cwd},
        {"", cwd},
        {"./", cwd},
        {"..", parent},
        {"x", cwd + "/x"},
        {"X/./y//Z", cwd + "/X/y/Z"},
        {"../Sub/file.txt", cwd + "/file.txt"},
        {"a/../../b", parent + "/b"},
    };
    for (const Case& c : cases) EXPECT_EQ(sys::fullPath(c.path), c.full) << "path \"" << c.path << "\"";

    // No length limit: a path far beyond 80 characters keeps every character.
    std::string longPath = "/";
    for (int i = 0; i < 40; ++i) longPath += "directory" + std::to_string(i) + "/";
    longPath += "file.name";
    EXPECT_EQ(sys::fullPath(longPath), longPath);
}

// "up" is a link to a directory elsewhere: "up/.." is that directory's parent, as the system
// opens it, not the directory that holds the link. Arguments, patterns and their full paths
// then name the files the system finds there.
TEST(FullPath, DotDotAfterALinkGoesUpFromItsTarget) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "work").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "other").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "other/deep").c_str(), 0755), 0);
    kqtest::writeFile(dir / "other/file.txt", "outside");
    kqtest::writeFile(dir / "work/file.txt", "inside");
    ASSERT_EQ(::symlink("../other/deep", (dir / "work/up").c_str()), 0);
    const std::string base = realPath(dir.path());
    const InDirectory in(dir.path() + "/work");

    EXPECT_EQ(sys::fullPath("up/../file.txt"), base + "/other/file.txt");
    EXPECT_EQ(sys::fullPath("up/./../.."), base);
    EXPECT_EQ(sys::fullPath("up/x/.."), base + "/work/up") << "only a link is resolved, not what lies under it";
    EXPECT_EQ(sys::fullPath("missing/../file.txt"), base + "/work/file.txt");

    const sys::ArgumentMatch argument = sys::matchArgument("up/../file.txt");
    ASSERT_EQ(argument.files.size(), 1u);
    EXPECT_EQ(kqtest::readFile(argument.files[0].path), "outside");
    const auto matches = sys::findMatches("up/../*.txt");
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].path, base + "/other/file.txt");
}

TEST(ProgramDirectory, IsTheDirectoryOfTheRunningProgram) {
    const std::string self = realPath("/proc/self/exe");
    const std::string dir = sys::programDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(dir, self.substr(0, self.rfind('/') + 1));
}

std::vector<std::string> namesOf(const std::vector<sys::DirectoryMatch>& matches) {
    std::vector<std::string> names;
    for (const auto& m : matches) names.push_back(m.name);
    return names;
}

TEST(DirectorySearch, MatchesRegularFilesInByteOrder) {
    ScratchDir dir;
    for (const char* name : {"b", "a", "A", ".hidden", "x.txt", "y.TXT", "\xe9t\xe9", "z", "ab"})
        kqtest::writeFile(dir / name, name);
    ASSERT_EQ(::mkdir((dir / "dir").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / ".git").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("a", (dir / "link").c_str()), 0);         // a link to a regular file is fine
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("dir", (dir / "dirlink").c_str()), 0);
    ASSERT_TRUE(systest::makeFifo(dir / "fifo"));
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    kqtest::writeFile(dir / "sub/s1", "");
    kqtest::writeFile(dir / "sub/.s2", "");

    const std::string base = realPath(dir.path());
    const InDirectory in(dir.path());
    struct Case {
        std::string pattern;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"*", {"A", "a", "ab", "b", "link", "x.txt", "y.TXT", "z", "\xe9t\xe9"}},
        {"?", {"A", "a", "b", "z"}},
        {"[ab]", {"a", "b"}},
        {"[!a]", {"A", "b", "z"}},
        {"*.txt", {"x.txt"}},                 // names are case-sensitive
        {".*", {".hidden"}},                  // a pattern that begins with "." names hidden files
        {"?hidden", {}},                      // "?" never matches a leading "."
        {"[.]hidden", {}},
        {"a", {"a"}},
        {"missing", {}},
        {"dir", {}},
        {"fifo", {}},
        {"dangling", {}},
        {"dirlink", {}},
        {"sub/*", {"s1"}},
        {"sub/.*", {".s2"}},
        {"nosuchdir/*", {}},
    };
    for (const Case& c : cases) {
        const auto matches = sys::findMatches(c.pattern);
        EXPECT_EQ(namesOf(matches), c.names) << "pattern \"" << c.pattern << "\"";
        const std::size_t slash = c.pattern.rfind('/');
        const std::string prefix = slash == std::string::npos ? base + "/" : base + "/" + c.pattern.substr(0, slash + 1);
        for (const auto& m : matches) EXPECT_EQ(m.path, prefix + m.name);
    }
    // The directory part is put in its full form, whatever the current directory.
    const auto fromAbsolute = sys::findMatches(dir.path() + "/./sub/../sub//s*");
    ASSERT_EQ(fromAbsolute.size(), 1u);
    EXPECT_EQ(fromAbsolute[0].path, base + "/sub/s1");
}

TEST(DirectorySearch, RootDirectoryIsNotDoubled) {
    // What the root holds depends on the machine: compare with an own listing of it.
    std::vector<std::string> expected;
    if (DIR* root = ::opendir("/")) {
        while (const dirent* entry = ::readdir(root)) {
            const std::string name = entry->d_name;
            struct stat st {};
            if (name[0] != '.' && ::stat(("/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) expected.push_back(name);
        }
        ::closedir(root);
    }
    std::sort(expected.begin(), expected.end());
    for (const std::string pattern : {"/*", "//*", "/../*"}) {
        const auto matches = sys::findMatches(pattern);
        EXPECT_EQ(namesOf(matches), expected) << pattern;
        for (const auto& m : matches) EXPECT_EQ(m.path, "/" + m.name) << pattern;
    }
}

}  // namespace
