// SPDX-License-Identifier: MIT
// Files that take their name once complete (see temporary_file.h).
#include "kqsys/temporary_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

TemporaryFile::~TemporaryFile() { remove(); }

void TemporaryFile::open(int directoryFd, const std::string& name) {
    remove();
    stream_.startOpen(FileStream::maxPosition);
    struct stat st {};
    if (::fstatat(directoryFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (const int refused = FileStream::refusalOf(st.st_mode, st.st_nlink, FileStream::Check::writable); refused != 0) {
            stream_.error_ = refused;
            stream_.status_ = StreamStatus::openFailure;
            return;
        }
    }
    directory_ = directoryFd;
    name_ = name;
    stream_.label_ = name;
#if defined(O_TMPFILE)
    // A file without a name first: making it changes no directory entry, so threads that make
    // theirs at once do not wait for one another, and it is never seen before it is complete.
    int unnamed;
    do {
        unnamed = ::openat(directoryFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    } while (unnamed < 0 && errno == EINTR);
    if (unnamed >= 0) {
        stream_.adopt(unnamed, FileStream::Check::writable);
        open_ = stream_.ok();
        unnamed_ = true;
        return;
    }
#endif
    int fd = -1;
    std::string hidden;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        hidden = hiddenNameFor(name);
        do {
            fd = ::openat(directoryFd, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) break;
    }
    stream_.adopt(fd, FileStream::Check::writable);
    if (!stream_.ok()) {
        if (fd >= 0) (void)::unlinkat(directoryFd, hidden.c_str(), 0);
        return;
    }
    open_ = true;
    hiddenName_ = hidden;
}

std::string TemporaryFile::hiddenNameFor(const std::string& name) {
    // Names of this process, counted on: another run's names never meet them.
    static std::atomic<unsigned> made{0};
    static const pid_t process = ::getpid();
    return "." + name + "." + std::to_string(process) + "-" + std::to_string(made.fetch_add(1)) + ".tmp";
}

int TemporaryFile::linkUnnamed(const std::string& name) const {
    // Through /proc (any user), else by the descriptor itself (which needs the capability to
    // read any file's directory entries).
    const int fd = stream_.descriptor();
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), directory_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
#if defined(AT_EMPTY_PATH)
    if (::linkat(fd, "", directory_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
#endif
    return errno;
}

void TemporaryFile::closeInto() {
    if (!open_) return stream_.close();
    if (!unnamed_) {
        stream_.close();
        if (stream_.ok() && ::renameat(directory_, hiddenName_.c_str(), directory_, name_.c_str()) != 0) {
            stream_.fail(StreamStatus::otherFailure, errno);
        }
        if (!stream_.ok()) (void)::unlinkat(directory_, hiddenName_.c_str(), 0);
        open_ = false;
        return;
    }
    stream_.finishWrites();
    if (stream_.ok()) {
        // A name that is taken is replaced in one step: the file gets a hidden name first.
        int error = linkUnnamed(name_);
        if (error == EEXIST) {
            std::string hidden;
            do {
                hidden = hiddenNameFor(name_);
                error = linkUnnamed(hidden);
            } while (error == EEXIST);
            if (error == 0 && ::renameat(directory_, hidden.c_str(), directory_, name_.c_str()) != 0) {
                error = errno;
                (void)::unlinkat(directory_, hidden.c_str(), 0);
            }
        }
        if (error != 0) stream_.fail(StreamStatus::otherFailure, error);
    }
    stream_.close();  // an unnamed file that got no name goes with its descriptor
    open_ = false;
    unnamed_ = false;
}

void TemporaryFile::remove() {
    stream_.releaseFd();
    if (open_ && !unnamed_) (void)::unlinkat(directory_, hiddenName_.c_str(), 0);
    open_ = false;
    unnamed_ = false;
}

}  // namespace sys
