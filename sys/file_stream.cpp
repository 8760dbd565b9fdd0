// SPDX-License-Identifier: MIT
// File streams over POSIX descriptors (see file_stream.h for the rules they keep).
#include "kqsys/file_stream.h"

#include "kqsys/fault_injection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

}  // namespace

FileStream::FileStream(std::size_t bufferSize) : buffer_(std::max<std::size_t>(bufferSize, 16)), handOver_(buffer_.size()) {}

FileStream::~FileStream() { releaseFd(); }

void FileStream::releaseFd() {
    if (holdsLeftBytes_ && fd_ >= 0) handOverBuffer();  // bytes left behind are written, as a close would
    (void)handOver_.drain();  // the thread may still write to fd_
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    bufKind_ = BufKind::none;
    bufLen_ = 0;
}

void FileStream::fail(StreamStatus status, int error) {
    if (status_ != StreamStatus::ok) return;
    error_ = error;
    // Bytes accepted before the failure reach the file, as they would without a buffer; a
    // failing flush has dropped its buffer already, so this writes only what is still sound.
    if (bufKind_ == BufKind::write && bufLen_ > 0) flushWrites();
    // A piece the writer thread failed on came before this failure.
    drainWrites();
    if (status_ == StreamStatus::ok) status_ = status;
}

void FileStream::startOpen(std::int64_t limit) {
    releaseFd();
    status_ = StreamStatus::ok;
    pos_ = 0;
    size_ = 0;
    sizeAtOpen_ = 0;
    base_ = 0;
    rangeLength_ = -1;
    readOnly_ = false;
    regular_ = false;
    identity_ = {};
    error_ = 0;
    limit_ = limit;
    label_.clear();
    preallocated_ = 0;
    buffersSinceOpen_ = 0;
}

void FileStream::openWith(int directoryFd, const std::string& path, int flags, Check check) {
    startOpen((flags & O_ACCMODE) == O_RDONLY ? maxReadPosition : maxPosition);
    struct stat before {};
    // (A file made anew, O_EXCL, meets nothing at the name or fails with EEXIST.)
    if (check == Check::writable && (flags & O_EXCL) == 0 && ::fstatat(directoryFd, path.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(before.st_mode)) {
        // Said plainly before an open could fail for its own reasons (a FIFO without a reader,
        // a link not followed); the descriptor is checked again once open.
        error_ = notRegularFile;
        status_ = StreamStatus::openFailure;
        return;
    }
    int fd;
    do {
        fd = ::openat(directoryFd, path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    adopt(fd, check);
}

int FileStream::refusalOf(unsigned mode, unsigned long links, Check check) {
    if (S_ISDIR(mode) || (check != Check::anyFile && !S_ISREG(mode))) return notRegularFile;
    if (check == Check::writable && links > 1) return hardLinked;  // writing would change the file under its other names too
    if (check == Check::writable && (mode & (S_ISUID | S_ISGID)) != 0) return setIdFile;
    return 0;
}

void FileStream::adopt(int fd, Check check) {
    if (fd >= 0 && check == Check::madeByOpen) {  // new, empty and regular: nothing to look at yet
        fd_ = fd;
        regular_ = true;
        return;
    }
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        error_ = errno;
        if (fd >= 0) ::close(fd);
        status_ = StreamStatus::openFailure;
        return;
    }
    if (const int refused = refusalOf(st.st_mode, st.st_nlink, check); refused != 0) {
        ::close(fd);
        error_ = refused;
        status_ = StreamStatus::openFailure;
        return;
    }
    fd_ = fd;
    regular_ = S_ISREG(st.st_mode);
    identity_ = identityOf(st);
    sizeAtOpen_ = regular_ ? static_cast<std::int64_t>(st.st_size) : 0;
    size_ = sizeAtOpen_;
    fileSizeAtOpen_ = static_cast<std::int64_t>(st.st_size);
    changeSecondsAtOpen_ = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    changeNanosecondsAtOpen_ = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
}

bool FileStream::changedSinceOpen() const {
    struct stat st {};
    if (fd_ < 0 || !regular_ || ::fstat(fd_, &st) != 0) return false;
    return static_cast<std::int64_t>(st.st_size) != fileSizeAtOpen_ ||
           static_cast<std::int64_t>(st.st_ctim.tv_sec) != changeSecondsAtOpen_ ||
           static_cast<std::int64_t>(st.st_ctim.tv_nsec) != changeNanosecondsAtOpen_;
}

void FileStream::openRead(const std::string& path) {
    openWith(AT_FDCWD, path, O_RDONLY, Check::anyFile);
    if (status_ == StreamStatus::ok && injectedReadFailure(path)) {
        releaseFd();
        error_ = EACCES;
        status_ = StreamStatus::openFailure;
    }
}

void FileStream::openReadDescriptor(int fd) {
    startOpen(maxReadPosition);
    adopt(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0), Check::regularOnly);
    readOnly_ = true;
}

void FileStream::openReadLike(const FileStream& other) {
    openReadDescriptor(other.fd_);
    if (status_ != StreamStatus::ok) return;
    base_ = other.base_;
    rangeLength_ = other.rangeLength_;
    size_ = other.sizeAtOpen_;
    sizeAtOpen_ = other.sizeAtOpen_;
}

void FileStream::openUpdateDescriptor(int fd, std::int64_t limit) {
    startOpen(limit);
    adopt(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0), Check::regularOnly);
}

void FileStream::openReadRange(int fd, std::int64_t begin, std::int64_t end) {
    openReadDescriptor(begin < 0 || end < begin ? -1 : fd);
    if (status_ != StreamStatus::ok) return;
    base_ = begin;
    rangeLength_ = end - begin;
    size_ = std::clamp<std::int64_t>(sizeAtOpen_ - begin, 0, rangeLength_);
    sizeAtOpen_ = size_;
}

std::int64_t FileStream::readAt(std::uint8_t* data, std::size_t count, std::int64_t at) const {
    if (rangeLength_ >= 0) count = static_cast<std::size_t>(std::clamp<std::int64_t>(rangeLength_ - at, 0, static_cast<std::int64_t>(count)));
    return preadFull(fd_, data, count, base_ + at);
}

void FileStream::openWriteIn(int directoryFd, const std::string& name, WriteOpen how) {
    constexpr int base = O_WRONLY | O_NOFOLLOW | O_NOCTTY;
    switch (how) {
        case WriteOpen::existing:
            openWith(directoryFd, name, base, Check::writable);
            break;
        case WriteOpen::createNew:
            openWith(directoryFd, name, base | O_CREAT | O_EXCL, Check::writable);
            break;
        case WriteOpen::createNewUnseen:
            openWith(directoryFd, name, base | O_CREAT | O_EXCL, Check::madeByOpen);
            break;
        case WriteOpen::replace:
            openWith(directoryFd, name, base | O_CREAT, Check::writable);
            if (status_ == StreamStatus::ok && size_ > 0) truncate();  // pos_ is 0
            break;
    }
    label_ = name;
}

void FileStream::writeBehind(bool on, unsigned afterBuffers) { handOver_.choose(on, afterBuffers); }

FileStream::LeftWrites FileStream::leaveWritesBehind() {
    if (status_ == StreamStatus::ok && fd_ >= 0 && handOver_.takes(buffersSinceOpen_)) {
        if (holdsLeftBytes_) handOverBuffer();  // a piece holds the bytes of two batches at most
        // A buffer short of its aligned end stays, for the bytes that follow on: the file
        // system makes small pages of a short write, and pays for each.
        if (bufKind_ == BufKind::write && bufLen_ > 0 && bufLen_ < bufRoom_) {
            holdsLeftBytes_ = true;
            spaceGiven_ = 0;
            return handOver_.endBatch(bufStart_ + static_cast<std::int64_t>(bufLen_));
        }
        handOverBuffer();
        return handOver_.endBatch();
    }
    flush();
    return {};
}

bool FileStream::leftWritesDone(const LeftWrites& left) const { return handOver_.done(left); }

int FileStream::waitLeftWrites(const LeftWrites& left) {
    if (handOver_.held(left)) handOverBuffer();  // its last bytes are still in the buffer
    return handOver_.wait(left);
}

void FileStream::preallocate(std::int64_t length) {
#if defined(__linux__)
    if (status_ != StreamStatus::ok || readOnly_ || !regular_ || length <= size_) return;
    if (::fallocate(fd_, 0, 0, static_cast<off_t>(length)) == 0) preallocated_ = length;
#else
    (void)length;
#endif
}

void FileStream::reserve(std::int64_t from, std::int64_t to) {
#if defined(__linux__)
    if (status_ != StreamStatus::ok || readOnly_ || !regular_ || from < 0 || to <= from) return;
    (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(to - from));
#else
    (void)from;
    (void)to;
#endif
}

void FileStream::openReadIn(int directoryFd, const std::string& name) {
    openWith(directoryFd, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY, Check::writable);
}

void FileStream::refreshSize() {
    struct stat st {};
    if (status_ != StreamStatus::ok || bufKind_ == BufKind::write || !regular_ || ::fstat(fd_, &st) != 0) return;
    dropReadBuffer();
    if (!identity_.valid) {
        identity_ = identityOf(st);
        fileSizeAtOpen_ = static_cast<std::int64_t>(st.st_size);
        changeSecondsAtOpen_ = static_cast<std::int64_t>(st.st_ctim.tv_sec);
        changeNanosecondsAtOpen_ = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    }
    sizeAtOpen_ = static_cast<std::int64_t>(st.st_size) - base_;
    size_ = rangeLength_ >= 0 ? std::clamp<std::int64_t>(sizeAtOpen_, 0, rangeLength_) : sizeAtOpen_;
}

kq::ByteSource::DataRun FileStream::nextDataRun(std::int64_t from) const {
    const std::int64_t end = size();
    if (status_ != StreamStatus::ok || from >= end) return {end, end};
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
    const off_t data = ::lseek(fd_, static_cast<off_t>(base_ + from), SEEK_DATA);
    if (data < 0) return errno == ENXIO ? DataRun{end, end} : DataRun{from, end};  // ENXIO: holes to the end
    const off_t hole = ::lseek(fd_, data, SEEK_HOLE);
    const std::int64_t begin = std::min<std::int64_t>(data - base_, end);
    return {begin, hole < 0 ? end : std::clamp<std::int64_t>(hole - base_, begin, end)};
#else
    return {from, end};
#endif
}

bool FileStream::flushWrites() {
    spaceGiven_ = 0;
    if (bufKind_ != BufKind::write || bufLen_ == 0) {
        if (bufKind_ == BufKind::write) bufKind_ = BufKind::none;
        return true;
    }
    if (handOver_.takes(buffersSinceOpen_)) {
        handOverBuffer();
        return !handOver_.failed() || drainWrites();
    }
    // Pieces still in flight from before the last open were drained when it closed, so the
    // stream's own writes never overtake the thread's.
    const int error = writePiece(fd_, std::span(buffer_.data(), bufLen_), bufStart_, label_);
    ++buffersSinceOpen_;
    bufKind_ = BufKind::none;
    bufLen_ = 0;
    if (error != 0) fail(StreamStatus::otherFailure, error);
    return error == 0;
}

void FileStream::handOverBuffer() {
    if (bufKind_ == BufKind::write && bufLen_ > 0) handOver_.submit(fd_, buffer_, bufLen_, bufStart_, label_);
    holdsLeftBytes_ = false;
    bufKind_ = BufKind::none;
    bufLen_ = 0;
    spaceGiven_ = 0;
}

bool FileStream::drainWrites() {
    const int error = handOver_.drain();
    if (error != 0) fail(StreamStatus::otherFailure, error);
    return error == 0;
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
    if (pos_ + count > limit_) {
        zeroFill();
        return fail(StreamStatus::otherFailure, EFBIG);
    }
    if (!flushWrites() || !drainWrites()) return zeroFill();
    // A run shorter than the buffer that it holds only in part is read into it whole, from the
    // run's start: a reader that goes back a little between its reads (a search after each
    // small section) then finds the bytes behind it still held, instead of one read back and
    // one forward each time.
    if (out.size() < buffer_.size()) dropReadBuffer();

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
            // A little of what stands before the run comes along: readers look back a few
            // hundred bytes now and then (the start of the line a marker stands on).
            const auto behind = static_cast<std::size_t>(
                std::min<std::int64_t>({at, std::int64_t{readBehind}, static_cast<std::int64_t>(buffer_.size() - want)}));
            const std::int64_t from = at - static_cast<std::int64_t>(behind);
            // The buffer never reaches beyond the last valid position, so that reads served
            // from it alone cannot carry the position past the limit.
            const auto room = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(buffer_.size()), limit_ - from));
            got = readAt(buffer_.data(), room, from);
            bufKind_ = BufKind::read;
            bufStart_ = from;
            bufLen_ = got > 0 ? static_cast<std::size_t>(got) : 0;
            if (got > static_cast<std::int64_t>(behind)) continue;
            if (got > 0) got = 0;  // the file ends before the run
        }
        // The file ended (or failed) before the run was served.
        zeroFill();
        if (got < 0) return fail(StreamStatus::otherFailure, errno);
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
            size_ = static_cast<std::int64_t>(st.st_size) - base_;
            if (rangeLength_ >= 0) size_ = std::clamp<std::int64_t>(size_, 0, rangeLength_);
        }
        pos_ = std::min<std::int64_t>(std::max(pos_, size_), limit_);
        return fail(StreamStatus::readPastEnd, 0);
    }
    pos_ += count;
}

void FileStream::writeSlow(std::span<const std::uint8_t> in) {
    if (status_ != StreamStatus::ok) return;
    if (readOnly_) return fail(StreamStatus::otherFailure, EBADF);
    const auto count = static_cast<std::int64_t>(in.size());
    if (pos_ + count > limit_) return fail(StreamStatus::otherFailure, EFBIG);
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
                if (!drainWrites()) return;  // the thread's pieces come first
                const int error = writePiece(fd_, in.subspan(done, whole), at, label_);
                if (error != 0) return fail(StreamStatus::otherFailure, error);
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
    if (status_ != StreamStatus::ok || readOnly_ || n == 0 || pos_ + static_cast<std::int64_t>(n) > limit_) return {};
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
    if (position > limit_) return fail(StreamStatus::otherFailure, EFBIG);
    pos_ = std::max<std::int64_t>(position, 0);
}

void FileStream::truncate() {
    if (status_ != StreamStatus::ok) return;
    if (readOnly_) return fail(StreamStatus::otherFailure, EBADF);
    if (!flushWrites() || !drainWrites()) return;
    bufKind_ = BufKind::none;
    bufLen_ = 0;
    int rc;
    do {
        rc = ::ftruncate(fd_, static_cast<off_t>(pos_));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(StreamStatus::otherFailure, errno);
    size_ = pos_;
}

void FileStream::flush() {
    if (status_ == StreamStatus::ok && flushWrites()) (void)drainWrites();
}

void FileStream::finishWrites() {
    if (fd_ >= 0 && status_ == StreamStatus::ok && flushWrites() && drainWrites() && preallocated_ > size_) {
        // Cut back what was set aside and not written (a run that ended early).
        if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) fail(StreamStatus::otherFailure, errno);
        preallocated_ = 0;
    }
}

void FileStream::close() {
    if (fd_ < 0) return;
    finishWrites();
    (void)drainWrites();
    bufKind_ = BufKind::none;
    bufLen_ = 0;
    if (::close(fd_) != 0 && errno != EINTR) fail(StreamStatus::otherFailure, errno);
    fd_ = -1;
}

std::string FileStream::failureReason() const {
    if (error_ == notRegularFile) return "not a regular file";
    if (error_ == hardLinked) return "it has other names (hard links)";
    if (error_ == setIdFile) return "a set-user-ID or set-group-ID file";
    if (error_ == 0) return {};
    return std::strerror(error_);
}

void FileStream::discard() {
    releaseFd();
    status_ = StreamStatus::openFailure;
}


}  // namespace sys
