// SPDX-License-Identifier: MIT
// File streams over POSIX descriptors: buffered reads and writes at signed 32-bit positions,
// with the sticky status that the programs test after a run of operations.
#pragma once

#include <cstddef>
#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "kq/byte_stream.h"
#include "kq/file_identity.h"
#include "kqsys/write_hand_over.h"

namespace sys {

using StreamStatus = kq::StreamStatus;

using FileIdentity = kq::FileIdentity;

// One open file at a time. Reads and writes go through an internal buffer, so that small
// reads and writes make no system call; the position counts bytes still held in the buffer.
// Buffered writes go out in pieces that end on multiples of the buffer size in the file (a
// run of writes gives whole, aligned buffers): the kernel writes whole pages for less than
// pieces that begin and end inside pages (see bench/RESULTS.md for the numbers).
//
// Rules every caller may rely on:
// - A stream in error (any status but ok) does nothing: reads yield zero bytes, writes, seeks
//   and truncation are ignored, position() and size() return -1. Opening clears the status.
// - A read that cannot be served in full fills the whole requested run with zero bytes and
//   sets readPastEnd (end of file) or otherFailure (I/O error).
// - Positions of a stream open for writing are signed 32-bit: a seek, read or write that would
//   reach beyond 2147483647 sets otherFailure and never wraps. A stream open for reading
//   reaches any position of its file. A negative seek counts as 0; a seek past the end is
//   allowed, and the file grows when written there.
// - Opening for writing and creating never follow a symbolic link, never block, and fail on
//   anything but a regular file. Opening for reading never blocks and fails on a directory.
class FileStream final : public kq::ByteSource, public kq::ByteSink {
public:
    // The positions a stream opened for writing reaches: files the programs write have signed
    // 32-bit positions. A stream opened for reading reaches any position of its file (mailboxes
    // of many gigabytes).
    static constexpr std::int64_t maxPosition = 2147483647;
    static constexpr std::int64_t maxReadPosition = INT64_MAX;
    // A read that fills the buffer takes up to this much of what stands before it too.
    static constexpr std::size_t readBehind = 512;
    static constexpr std::size_t defaultBufferSize = 32768;

    explicit FileStream(std::size_t bufferSize = defaultBufferSize);
    ~FileStream() override;  // closes quietly; use close() where the outcome matters
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opening closes any file open before and clears the status; a failure sets openFailure.
    void openRead(const std::string& path);
    // Reads a file that is open already (standard input, a spool) through a duplicate of fd,
    // so that closing the stream leaves fd open and the two never share a position: reads go
    // by absolute offsets. Fails (openFailure) unless fd is open on a regular file. Such a
    // stream is for reading only: a write or a truncation fails as on a read-only file.
    void openReadDescriptor(int fd);
    // The bytes begin to end of such a file read as if they were a whole file (a mail part
    // that stands in its input as it was sent): positions count from begin, the size is
    // end - begin (less where the file is shorter), and nothing outside the range is read.
    // Fails also when begin is negative or end is below begin.
    void openReadRange(int fd, std::int64_t begin, std::int64_t end);
    // Reads what other (open for reading) reads, the same file or range, through a descriptor
    // of its own: a stream for each thread that reads the file.
    void openReadLike(const FileStream& other);
    // Writes (and reads) a file that is open already for both (a spool) through a duplicate of
    // fd, from position 0, contents and length kept, up to position limit. Fails unless fd is a
    // regular file.
    void openUpdateDescriptor(int fd, std::int64_t limit = maxPosition);

    // Files inside a directory (the descriptor of a sys::Directory), opened relative to it,
    // never following a final link, never blocking, never cutting before the checks: the file
    // is kept only when the open descriptor is a regular file with one link and neither the
    // set-user-ID nor the set-group-ID bit (else openFailure, with the reason).
    enum class WriteOpen {
        existing,   // an existing file, contents and length kept
        createNew,  // a file that does not exist yet (O_EXCL)
        // As createNew, without a look at the file once made (O_EXCL made a regular file of
        // one link): its identity and size are read by the next refreshSize(), for a caller
        // that reads them then anyway (after taking a lock).
        createNewUnseen,
        replace,    // a new file, or an existing one cut to length 0 once it passed the checks
    };
    void openWriteIn(int directoryFd, const std::string& name, WriteOpen how);
    // Full buffers go to the file from a thread of their own while the caller fills the next,
    // from buffer afterBuffers + 1 after an open on (builds without threads write them at once,
    // as with off). Every byte, its order and every status stay as without: the thread's
    // failures are collected before any read, cut, close or direct write, and a failure stops
    // the stream at the next buffer.
    void writeBehind(bool on, unsigned afterBuffers = WriteHandOver::defaultAfterBuffers);
    // The bytes written so far, left to the writer thread while the caller goes on with the
    // same open file (the next section of a rebuilt file): they form a batch of their own,
    // whose failure neither stops nor is told by the writes after it, only by
    // waitLeftWrites(). A write buffer short of its aligned end is kept: the bytes written on
    // after it share its piece, which goes to the thread when full, at the next flush, write
    // elsewhere or close, or when waitLeftWrites() is called. Without a writer thread (or on a
    // stream in error) the bytes go out at once, the stream's status tells how, and nothing is
    // left behind.
    using LeftWrites = WriteHandOver::Batch;
    [[nodiscard]] LeftWrites leaveWritesBehind();
    [[nodiscard]] bool leftWritesDone(const LeftWrites& left) const;
    [[nodiscard]] int waitLeftWrites(const LeftWrites& left);
    // Sets aside the file's first length bytes (fallocate: the file's size becomes length),
    // for a file whose final size is known; close() cuts it back to the bytes written. Where
    // the file system has no such call, or it fails, nothing happens: the writes then say
    // what they say.
    void preallocate(std::int64_t length);
    // Sets aside the bytes from..to without changing the file's size (FALLOC_FL_KEEP_SIZE),
    // silently as preallocate.
    void reserve(std::int64_t from, std::int64_t to) override;
    // Reading a file inside a directory, with the same checks (a rebuilt file read back).
    void openReadIn(int directoryFd, const std::string& name);
    // Reads the file's size again, for a stream that has written nothing yet: another process
    // may have changed the file since it was opened (while this one waited for its lock). A
    // file made by createNewUnseen learns its identity here.
    void refreshSize();
    // The next bytes the file holds (SEEK_DATA, SEEK_HOLE): a run of zeros it never stored
    // is no data. Where the file system cannot tell, from..size().
    [[nodiscard]] DataRun nextDataRun(std::int64_t from) const override;

    void read(std::span<std::uint8_t> out) override {
        if (out.empty()) return;
        if (status_ == StreamStatus::ok && bufKind_ == BufKind::read && pos_ >= bufStart_ &&
            pos_ + static_cast<std::int64_t>(out.size()) <= bufStart_ + static_cast<std::int64_t>(bufLen_)) {
            // The headers are read a byte at a time: one byte is copied without a call.
            if (out.size() == 1)
                out[0] = buffer_[static_cast<std::size_t>(pos_ - bufStart_)];
            else
                std::memcpy(out.data(), buffer_.data() + (pos_ - bufStart_), out.size());
            pos_ += static_cast<std::int64_t>(out.size());
            return;
        }
        readSlow(out);
    }
    void write(std::span<const std::uint8_t> in) override {
        spaceGiven_ = 0;
        if (in.empty()) return;
        if (status_ == StreamStatus::ok && bufKind_ == BufKind::write &&
            pos_ == bufStart_ + static_cast<std::int64_t>(bufLen_) && bufLen_ + in.size() < bufRoom_ &&
            pos_ + static_cast<std::int64_t>(in.size()) <= limit_) {
            if (!in.empty()) std::memcpy(buffer_.data() + bufLen_, in.data(), in.size());
            bufLen_ += in.size();
            pos_ += static_cast<std::int64_t>(in.size());
            if (pos_ > size_) size_ = pos_;
            return;
        }
        writeSlow(in);
    }
    void write(std::string_view text) {
        write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    // Writing in place: room for n bytes at the position, inside the buffer, for the caller to
    // fill and then commitWrite(count) with count <= n, before any other call on the stream; the
    // bytes committed count as one write() of them. The span is empty (and nothing changed but a
    // flush that a write there would do first) when the stream is in error, n is 0, the n bytes
    // would reach beyond 2147483647, or they would cross the buffer's next aligned end; the
    // caller then writes through write(), which handles each of those. Room that is never
    // committed is no write at all.
    [[nodiscard]] std::span<char> writeSpace(std::size_t n) override {
        if (status_ == StreamStatus::ok && bufKind_ == BufKind::write && n != 0 &&
            pos_ == bufStart_ + static_cast<std::int64_t>(bufLen_) && bufLen_ + n <= bufRoom_ &&
            pos_ + static_cast<std::int64_t>(n) <= limit_) {
            spaceGiven_ = n;
            return {reinterpret_cast<char*>(buffer_.data() + bufLen_), n};
        }
        return writeSpaceSlow(n);
    }
    // A count beyond the room last given (or with no room given since) commits nothing.
    void commitWrite(std::size_t count) override {
        if (count == 0 || count > spaceGiven_ || status_ != StreamStatus::ok || bufKind_ != BufKind::write ||
            pos_ != bufStart_ + static_cast<std::int64_t>(bufLen_) || bufLen_ + count > bufRoom_) {
            spaceGiven_ = 0;
            return;
        }
        spaceGiven_ = 0;
        bufLen_ += count;
        pos_ += static_cast<std::int64_t>(count);
        if (pos_ > size_) size_ = pos_;
        if (bufLen_ == bufRoom_) (void)flushWrites();  // a whole, aligned buffer, as write() sends it
    }

    void seek(std::int64_t position) override;
    [[nodiscard]] std::int64_t position() const override { return status_ == StreamStatus::ok ? pos_ : -1; }
    [[nodiscard]] std::int64_t size() const override {
        return status_ == StreamStatus::ok ? (size_ > limit_ ? limit_ : size_) : -1;
    }
    void truncate() override;  // cuts (or extends) the file at the current position
    void close();              // writes out the buffer, then closes; the status, position and size stay readable
    // What close() writes, without closing: the buffer, the writer thread's pieces, and the
    // cut of what preallocate() set aside beyond the bytes written.
    void finishWrites();
    // Writes out the buffer now (and waits for the writer thread), so that a write elsewhere
    // next costs no write of it.
    void flush();
    // Closes what was opened without writing anything out and leaves the stream in
    // openFailure: the caller found, on the open file, that it is not to be used.
    void discard();
    void resetStatus() override { status_ = StreamStatus::ok; }

    [[nodiscard]] StreamStatus status() const override { return status_; }
    // Why the stream failed, for messages: the system's text for the failing call's error
    // ("No space left on device"; a position beyond 2147483647 is "File too large"), "not a
    // regular file" when an open found a directory, FIFO, device or link, or empty when no
    // reason is known (the end of the file was read past).
    [[nodiscard]] std::string failureReason() const override;
    [[nodiscard]] bool ok() const { return status_ == StreamStatus::ok; }
    // The stream's own descriptor while it is open (-1 otherwise), for readers that need one
    // (the mail parser); they read by absolute offsets and never close it.
    [[nodiscard]] int descriptor() const { return fd_; }
    // Size of the file when it was opened, in full (files of 2 GiB and more report their size here).
    [[nodiscard]] std::int64_t sizeAtOpen() const { return sizeAtOpen_; }
    [[nodiscard]] bool isRegularFile() const { return regular_; }
    [[nodiscard]] FileIdentity identity() const { return identity_; }
    // Whether the file's size or change time (fstat) is no longer what it was at the open:
    // another process wrote, grew or cut it. False for a stream that is not open or not a
    // regular file.
    [[nodiscard]] bool changedSinceOpen() const;

private:
    friend class TemporaryFile;  // opens the stream on its files and names them
    enum class BufKind { none, read, write };
    enum class Check { anyFile, regularOnly, writable, madeByOpen };
    void startOpen(std::int64_t limit);  // closes what is open and sets every field for a new file
    void openWith(int directoryFd, const std::string& path, int flags, Check check);
    void adopt(int fd, Check check);  // takes fd over after the checks, or closes it on failure
    // Why a file of the kind, links and mode bits given (st_mode, st_nlink) may not be opened
    // so: notRegularFile, hardLinked, setIdFile, or 0 when it may.
    [[nodiscard]] static int refusalOf(unsigned mode, unsigned long links, Check check);
    // pread of up to count bytes at position at, within the range a range stream reads.
    [[nodiscard]] std::int64_t readAt(std::uint8_t* data, std::size_t count, std::int64_t at) const;
    void readSlow(std::span<std::uint8_t> out);
    void writeSlow(std::span<const std::uint8_t> in);
    std::span<char> writeSpaceSlow(std::size_t n);
    bool flushWrites();
    // Hands the write buffer's bytes (if any) to the writer thread.
    void handOverBuffer();
    // Waits for the writer thread's pieces; its failure becomes the stream's. False on failure.
    bool drainWrites();
    void dropReadBuffer();
    // Room from at to the next multiple of the buffer's size in the file.
    [[nodiscard]] std::size_t roomToAlignedEnd(std::int64_t at) const;
    void startWriteBuffer(std::int64_t at, std::size_t room);
    void fail(StreamStatus status, int error);
    // error_ of an open that found another kind of file, one with more links, a set-ID file.
    static constexpr int notRegularFile = -1;
    static constexpr int hardLinked = -2;
    static constexpr int setIdFile = -3;
    void releaseFd();

    std::vector<std::uint8_t> buffer_;
    int fd_ = -1;
    StreamStatus status_ = StreamStatus::openFailure;
    BufKind bufKind_ = BufKind::none;
    std::int64_t pos_ = 0;
    std::int64_t size_ = 0;
    std::int64_t bufStart_ = 0;  // file offset of buffer_[0]
    std::size_t bufLen_ = 0;     // bytes valid (read) or pending (write)
    std::size_t bufRoom_ = 0;    // write buffer: bytes from bufStart_ to the next multiple of the buffer size
    std::size_t spaceGiven_ = 0;  // bytes of room writeSpace() gave at bufLen_, not yet committed
    std::int64_t sizeAtOpen_ = 0;
    // The file's whole size and change time as fstat gave them at the open.
    std::int64_t fileSizeAtOpen_ = 0;
    std::int64_t changeSecondsAtOpen_ = 0;
    std::int64_t changeNanosecondsAtOpen_ = 0;
    std::int64_t base_ = 0;          // file offset of position 0 (a range stream's begin)
    std::int64_t rangeLength_ = -1;  // a range stream's length; -1 for a whole file
    bool readOnly_ = false;          // opened on a descriptor: never written
    bool regular_ = false;
    FileIdentity identity_;
    int error_ = 0;  // errno of the failure, notRegularFile, or 0
    std::int64_t limit_ = maxPosition;  // the largest position: maxReadPosition when open for reading
    std::string label_;                 // the name written, for the write-failure test hook
    std::int64_t preallocated_ = 0;     // the size preallocate() gave the file
    unsigned buffersSinceOpen_ = 0;  // written by the stream itself since the last open
    bool holdsLeftBytes_ = false;    // the write buffer holds the last bytes of a batch left behind
    WriteHandOver handOver_;         // last: its thread may write from buffers until it is gone
};


}  // namespace sys
