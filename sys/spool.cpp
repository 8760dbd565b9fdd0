// SPDX-License-Identifier: MIT
// The spool over O_TMPFILE, or mkstemp and unlink (see spool.h).
#include "kqsys/spool.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sys {

namespace {

// Keeps bytes in a temporary file that has no name, so the system frees it once the last
// descriptor closes. The file is made in TMPDIR, or in /tmp when that is unset or empty; append()
// then grows it, reset() empties it for another use, and reason_ holds the text of the first
// failure until the next open or reset. The free functions copy between descriptors and a spool
// and answer questions about descriptors.
std::string spoolDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

std::string errnoText(int code) { return std::strerror(code); }

}  // namespace

Spool::~Spool() { close(); }

// The other spool is left without a descriptor, so that the file is closed once; its reason is
// cleared by hand because a moved-from string may hold anything.
Spool::Spool(Spool&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)), reason_(std::move(other.reason_)) {
    other.reason_.clear();
}

Spool& Spool::operator=(Spool&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        reason_ = std::move(other.reason_);
        other.reason_.clear();
    }
    return *this;
}

// Leaves reason_ alone, so a failure can still be told after closing.
void Spool::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

// Must come straight after the failed call, before anything else can change errno. An earlier
// reason is kept.
bool Spool::failWithErrno() {
    if (reason_.empty()) reason_ = errnoText(errno);
    return false;
}

bool Spool::openIn(const std::string& dir, bool allowUnnamed) {
    close();
    reason_.clear();
    if (allowUnnamed) {
        int fd;
        do {
            fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            fd_ = fd;
            return true;
        }
        // Any failure sends the open down the second road, whose reason then stands: an old
        // kernel says EISDIR, a file system without unnamed files EOPNOTSUPP, and a missing or
        // closed directory fails there the same way again.
    }
    std::string name = dir + "/kq-spool-XXXXXX";
    // mkostemp writes the name it chose over the X's, so it needs a buffer it may change, ended by
    // a zero.
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return failWithErrno();
    if (::unlink(path.data()) != 0) {
        // Saved first, since close may set errno itself.
        const int code = errno;
        ::close(fd);
        reason_ = errnoText(code);
        return false;
    }
    fd_ = fd;
    return true;
}

bool Spool::open() { return openIn(spoolDirectory(), true); }

bool Spool::openNamedThenUnlinked() { return openIn(spoolDirectory(), false); }

bool Spool::append(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0 || failed()) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Writes at size_, not at the descriptor's own offset, so moving that offset does no harm.
        // size_ grows with each piece written and after a failure still counts the bytes that
        // arrived.
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(size_));
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWithErrno();
        }
        // A write of nothing sets no errno; EIO gives the failure a text and keeps the loop from
        // spinning.
        if (n == 0) {
            errno = EIO;
            return failWithErrno();
        }
        done += static_cast<std::size_t>(n);
        size_ += n;
    }
    return true;
}

bool Spool::reset() {
    if (fd_ < 0) return false;
    // Cleared before truncating, so that a failure here records its own reason.
    reason_.clear();
    int rc;
    do {
        rc = ::ftruncate(fd_, 0);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return failWithErrno();
    size_ = 0;
    return true;
}

// Reads from the descriptor's current offset to its end. A spool failure carries no text here, as
// the spool keeps the reason.
CopyOutcome copyToSpool(int fd, Spool& spool) {
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return {CopyStatus::readFailure, errnoText(errno)};
        }
        if (n == 0) return {};
        if (!spool.append(std::span(buffer.data(), static_cast<std::size_t>(n)))) return {CopyStatus::spoolFailure, {}};
    }
}

// An empty result means success; a failed read is marked "read: ", a failed write is the bare
// error text. A size of 300000 goes in pieces of at most 262144 and then 37856 bytes.
std::string copyOut(int from, std::int64_t size, int to) {
    std::vector<std::uint8_t> buffer(1 << 18);
    for (std::int64_t at = 0; at < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - at, static_cast<std::int64_t>(buffer.size())));
        const ssize_t got = ::pread(from, buffer.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        // The file ending before size counts as a read error, EIO.
        if (got <= 0) return "read: " + errnoText(got < 0 ? errno : EIO);
        for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
            const ssize_t n = ::write(to, buffer.data() + done, static_cast<std::size_t>(got) - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return errnoText(n < 0 ? errno : EIO);
            done += static_cast<std::size_t>(n);
        }
        at += got;
    }
    return {};
}

bool isRegularFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Opening through /proc reaches even an unlinked file and gives a descriptor with its own offset,
// which dup would share.
int reopenForReading(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// A pipe or other input that cannot seek counts as standing at 0.
std::int64_t currentOffset(int fd) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? 0 : static_cast<std::int64_t>(at);
}

kq::FileIdentity descriptorIdentity(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

}  // namespace sys
