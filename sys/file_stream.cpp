// File streams over POSIX descriptors (see file_stream.h for the rules they keep).
#include "sys/file_stream.h"

#include "sys/fault_injection.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {

FileIdentity identityOf(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

// pread until count bytes arrived, the end of the file, or an error. Returns bytes read, or -1.
std::int64_t preadFull(int fd, std::uint8_t* data, std::size_t count, std::int64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, data + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

bool pwriteFull(int fd, const std::uint8_t* data, std::size_t count, std::int64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, data + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

FileStream::FileStream(std::size_t bufferSize) : buffer_(std::max<std::size_t>(bufferSize, 16)) {}

FileStream::~FileStream() { releaseFd(); }

void FileStream::releaseFd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    bufKind_ = BufKind::none;
    bufLen_ = 0;
}

void FileStream::fail(StreamStatus status) {
    if (status_ != StreamStatus::ok) return;
    // Bytes accepted before the failure reach the file, as they would without a buffer; a
    // failing flush has dropped its buffer already, so this writes only what is still sound.
    if (bufKind_ == BufKind::write && bufLen_ > 0) flushWrites();
    if (status_ == StreamStatus::ok) status_ = status;
}

void FileStream::openWith(const std::string& path, int flags, bool regularOnly) {
    releaseFd();
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    adopt(fd, regularOnly);
}

void FileStream::adopt(int fd, bool regularOnly) {
    releaseFd();
    status_ = StreamStatus::ok;
    pos_ = 0;
    size_ = 0;
    sizeAtOpen_ = 0;
    base_ = 0;
    limit_ = -1;
    readOnly_ = false;
    regular_ = false;
    identity_ = {};
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (regularOnly && !S_ISREG(st.st_mode))) {
        if (fd >= 0) ::close(fd);
        status_ = StreamStatus::openFailure;
        return;
    }
    fd_ = fd;
    regular_ = S_ISREG(st.st_mode);
    identity_ = identityOf(st);
    sizeAtOpen_ = regular_ ? static_cast<std::int64_t>(st.st_size) : 0;
    size_ = sizeAtOpen_;
}

void FileStream::openRead(const std::string& path) {
    openWith(path, O_RDONLY, false);
    if (status_ == StreamStatus::ok && injectedReadFailure(path)) {
        releaseFd();
        status_ = StreamStatus::openFailure;
    }
}

void FileStream::openReadDescriptor(int fd) {
    releaseFd();
    adopt(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0), true);
    readOnly_ = true;
}

void FileStream::openReadRange(int fd, std::int64_t begin, std::int64_t end) {
    openReadDescriptor(begin < 0 || end < begin ? -1 : fd);
    if (status_ != StreamStatus::ok) return;
    base_ = begin;
    limit_ = end - begin;
    size_ = std::clamp<std::int64_t>(sizeAtOpen_ - begin, 0, limit_);
    sizeAtOpen_ = size_;
}

std::int64_t FileStream::readAt(std::uint8_t* data, std::size_t count, std::int64_t at) const {
    if (limit_ >= 0) count = static_cast<std::size_t>(std::clamp<std::int64_t>(limit_ - at, 0, static_cast<std::int64_t>(count)));
    return preadFull(fd_, data, count, base_ + at);
}

void FileStream::openWrite(const std::string& path) { openWith(path, O_WRONLY | O_NOFOLLOW, true); }

void FileStream::create(const std::string& path) {
    // Refuse a name taken by anything but a regular file before O_TRUNC could touch it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        releaseFd();
        status_ = StreamStatus::openFailure;
        return;
    }
    openWith(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, true);
}

bool FileStream::flushWrites() {
    spaceGiven_ = 0;
    if (bufKind_ != BufKind::write || bufLen_ == 0) {
        if (bufKind_ == BufKind::write) bufKind_ = BufKind::none;
        return true;
    }
    const bool written = pwriteFull(fd_, buffer_.data(), bufLen_, bufStart_);
    bufKind_ = BufKind::none;
    bufLen_ = 0;
    if (!written) fail(StreamStatus::otherFailure);
    return written;
}

void FileStream::dropReadBuffer() {
    if (bufKind_ != BufKind::read) return;
    bufKind_ = BufKind::none;
    bufLen_ = 0;
}

std::size_t FileStream::roomToAlignedEnd(std::int64_t at) const {
    const auto unit = static_cast<std::int64_t>(buffer_.size());
    return static_cast<std::size_t>(unit - at % unit);
}

void FileStream::startWriteBuffer(std::int64_t at, std::size_t room) {
    bufKind_ = BufKind::write;
    bufStart_ = at;
    bufLen_ = 0;
    bufRoom_ = room;
}

void FileStream::readSlow(std::span<std::uint8_t> out) {
    auto zeroFill = [&] { std::fill(out.begin(), out.end(), std::uint8_t{0}); };
    if (status_ != StreamStatus::ok) return zeroFill();
    const auto count = static_cast<std::int64_t>(out.size());
    if (pos_ + count > maxPosition) {
        zeroFill();
        return fail(StreamStatus::otherFailure);
    }
    if (!flushWrites()) return zeroFill();

    std::size_t done = 0;
    while (done < out.size()) {
        const std::int64_t at = pos_ + static_cast<std::int64_t>(done);
        if (bufKind_ == BufKind::read && at >= bufStart_ && at < bufStart_ + static_cast<std::int64_t>(bufLen_)) {
            const auto offset = static_cast<std::size_t>(at - bufStart_);
            const std::size_t take = std::min(out.size() - done, bufLen_ - offset);
            std::memcpy(out.data() + done, buffer_.data() + offset, take);
            done += take;
            continue;
        }
        const std::size_t want = out.size() - done;
        std::int64_t got;
        if (want >= buffer_.size()) {  // large reads bypass the buffer
            got = readAt(out.data() + done, want, at);
            if (got > 0) done += static_cast<std::size_t>(got);
            if (got == static_cast<std::int64_t>(want)) continue;
        } else {
            // The buffer never reaches beyond the last valid position, so that reads served
            // from it alone cannot carry the position past the limit.
            const auto room = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(buffer_.size()), maxPosition - at));
            got = readAt(buffer_.data(), room, at);
            bufKind_ = BufKind::read;
            bufStart_ = at;
            bufLen_ = got > 0 ? static_cast<std::size_t>(got) : 0;
            if (got > 0) continue;
        }
        // The file ended (or failed) before the run was served.
        zeroFill();
        if (got < 0) return fail(StreamStatus::otherFailure);
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
            size_ = static_cast<std::int64_t>(st.st_size) - base_;
            if (limit_ >= 0) size_ = std::clamp<std::int64_t>(size_, 0, limit_);
        }
        pos_ = std::min<std::int64_t>(std::max(pos_, size_), maxPosition);
        return fail(StreamStatus::readPastEnd);
    }
    pos_ += count;
}

void FileStream::writeSlow(std::span<const std::uint8_t> in) {
    if (status_ != StreamStatus::ok) return;
    if (readOnly_) return fail(StreamStatus::otherFailure);
    const auto count = static_cast<std::int64_t>(in.size());
    if (pos_ + count > maxPosition) return fail(StreamStatus::otherFailure);
    dropReadBuffer();
    const bool appends = bufKind_ == BufKind::write && pos_ == bufStart_ + static_cast<std::int64_t>(bufLen_);
    if (!appends && !flushWrites()) return;

    // The buffer is filled up to the next multiple of its size in the file and written out
    // whole; whole buffers' worth of the caller's bytes that start there go out directly.
    std::size_t done = 0;
    while (done < in.size()) {
        const std::int64_t at = pos_ + static_cast<std::int64_t>(done);
        const std::size_t left = in.size() - done;
        if (bufKind_ != BufKind::write) {
            const std::size_t room = roomToAlignedEnd(at);
            if (room == buffer_.size() && left >= buffer_.size()) {
                const std::size_t whole = left - left % buffer_.size();
                if (!pwriteFull(fd_, in.data() + done, whole, at)) return fail(StreamStatus::otherFailure);
                done += whole;
                continue;
            }
            startWriteBuffer(at, room);
        }
        const std::size_t take = std::min(left, bufRoom_ - bufLen_);
        std::memcpy(buffer_.data() + bufLen_, in.data() + done, take);
        bufLen_ += take;
        done += take;
        if (bufLen_ == bufRoom_ && !flushWrites()) return;
    }
    pos_ += count;
    size_ = std::max(size_, pos_);
}

std::span<char> FileStream::writeSpaceSlow(std::size_t n) {
    spaceGiven_ = 0;
    if (status_ != StreamStatus::ok || readOnly_ || n == 0 || pos_ + static_cast<std::int64_t>(n) > maxPosition) return {};
    dropReadBuffer();
    if (bufKind_ == BufKind::write) {
        // A buffer that ends at the position but lacks the room is left to write(), which fills
        // it to its aligned end; one elsewhere goes out first, as write() would send it.
        if (pos_ == bufStart_ + static_cast<std::int64_t>(bufLen_)) return {};
        if (!flushWrites()) return {};
    }
    const std::size_t room = roomToAlignedEnd(pos_);
    if (room < n) return {};
    startWriteBuffer(pos_, room);
    spaceGiven_ = n;
    return {reinterpret_cast<char*>(buffer_.data()), n};
}

void FileStream::seek(std::int64_t position) {
    if (status_ != StreamStatus::ok) return;
    if (position > maxPosition) return fail(StreamStatus::otherFailure);
    pos_ = std::max<std::int64_t>(position, 0);
}

void FileStream::truncate() {
    if (status_ != StreamStatus::ok) return;
    if (readOnly_) return fail(StreamStatus::otherFailure);
    if (!flushWrites()) return;
    bufKind_ = BufKind::none;
    bufLen_ = 0;
    int rc;
    do {
        rc = ::ftruncate(fd_, static_cast<off_t>(pos_));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(StreamStatus::otherFailure);
    size_ = pos_;
}

void FileStream::close() {
    if (fd_ < 0) return;
    if (status_ == StreamStatus::ok) flushWrites();
    bufKind_ = BufKind::none;
    bufLen_ = 0;
    if (::close(fd_) != 0 && errno != EINTR) fail(StreamStatus::otherFailure);
    fd_ = -1;
}

FileIdentity entryIdentity(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return identityOf(st);
}

}  // namespace sys
