// SPDX-License-Identifier: MIT
// Helpers of the fuzz targets (see fuzz_support.h).
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kqfuzz {

namespace {
// Stays -1 until captureConsole has run; until then takeConsole returns empty text.
int consoleFd = -1;

std::vector<std::string>& scratchDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

// Runs as an exit handler and also directly from fail.
void removeScratchDirs() {
    // Taken out first: a failed check inside the removal must not remove them again.
    std::vector<std::string> dirs;
    dirs.swap(scratchDirs());
    for (const std::string& dir : dirs) removeTree(dir);
}
}  // namespace

// abort runs no exit handlers, so the scratch directories are removed here first. The message goes
// out before that, as the removal can fail too.
void fail(const std::string& what) {
    std::fprintf(stderr, "\nfuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    removeScratchDirs();
    std::abort();
}

void captureConsole() {
    if (consoleFd >= 0) return;
    consoleFd = ::memfd_create("kq-console", MFD_CLOEXEC);
    // After dup2 both descriptors share one file offset, so whatever is written to standard output
    // moves the offset that takeConsole reads.
    check(consoleFd >= 0 && ::dup2(consoleFd, STDOUT_FILENO) >= 0, "cannot capture the console");
}

std::string takeConsole() {
    std::string text;
    if (consoleFd < 0) return text;
    // The offset equals the bytes written since the last call, as each call ends by rewinding to
    // 0. Text still held in a stdio buffer is not counted.
    const off_t end = ::lseek(consoleFd, 0, SEEK_CUR);
    text.resize(static_cast<std::size_t>(std::max<off_t>(end, 0)));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(consoleFd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    // Both steps are needed: truncating leaves the offset where it was, so after a 30-byte line
    // the next one would land behind 30 NUL bytes.
    check(::ftruncate(consoleFd, 0) == 0 && ::lseek(consoleFd, 0, SEEK_SET) == 0, "cannot empty the console");
    return text;
}

std::string makeTempDir(const std::string& tag) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kqfuzz-" + tag + ".XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    check(::mkdtemp(buffer.data()) != nullptr, "mkdtemp failed");
    adoptScratchDir(buffer.data());
    return buffer.data();
}

void adoptScratchDir(const std::string& dir) {
    // The list is made before the handler is registered, so that it is destroyed after it runs.
    scratchDirs().push_back(dir);
    // A static initialiser runs once, so the handler is registered once however many directories
    // are adopted.
    static const bool removedAtExit = std::atexit(removeScratchDirs) == 0;
    (void)removedAtExit;
}

// Call once, before any chdir: relative paths are resolved against the directory current at this
// point. The lists are static because argv points into them after the return.
void makeArgumentsAbsolute(int* argc, char*** argv) {
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    char cwd[4096];
    check(::getcwd(cwd, sizeof cwd) != nullptr, "getcwd failed");
    const std::string here = std::string(cwd) + "/";
    bool artifactPrefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (a.starts_with("-artifact_prefix=") || a.starts_with("-exact_artifact_path=")) artifactPrefix = true;
        // With /w as the current directory, "corpus" becomes "/w/corpus". The program name and the
        // flags stay as they are here.
        if (i > 0 && !a.empty() && a.front() != '-' && a.front() != '/') a.insert(0, here);
        for (const std::string flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
            // "-artifact_prefix=out/" becomes "-artifact_prefix=/w/out/"; an empty value is left
            // empty.
            if (a.starts_with(flag) && a.size() > flag.size() && a[flag.size()] != '/') a.insert(flag.size(), here);
        }
        arguments.push_back(a);
    }
    if (!artifactPrefix) arguments.push_back("-artifact_prefix=" + here);  // not "./", the scratch directory
    // Pointers are taken only after the last push_back, since growing the vector can move the
    // strings and leave earlier pointers dangling.
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(arguments.size());
    *argv = pointers.data();
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    // readdir promises no order; sorting lets callers compare the result with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

void emptyDir(const std::string& dir) {
    // The names are collected before the first removal, so the directory does not change while it
    // is being read.
    for (const std::string& name : listDir(dir)) {
        const std::string path = dir + "/" + name;
        struct stat st {};
        // lstat does not follow links, so a link to a directory is unlinked and the contents of
        // its target stay.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            ::chmod(path.c_str(), 0700);
            emptyDir(path);
            check(::rmdir(path.c_str()) == 0, "cannot remove " + path);
        } else {
            check(::unlink(path.c_str()) == 0, "cannot remove " + path);
        }
    }
}

void removeTree(const std::string& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    emptyDir(dir);
    ::rmdir(dir.c_str());
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "cannot create " + path);
    std::size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, data + done, size - done);
        check(n > 0, "cannot write " + path);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::string readFile(const std::string& path) {
    std::string text;
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

EntryState entryState(const std::string& path) {
    EntryState state;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return state;
    state.exists = true;
    state.mode = st.st_mode;
    state.size = st.st_size;
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    state.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        // readlink adds no NUL, so the target is taken by the returned length.
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n > 0) state.linkTarget.assign(target, static_cast<std::size_t>(n));
    }
    return state;
}

}  // namespace kqfuzz
