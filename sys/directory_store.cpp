// SPDX-License-Identifier: MIT
// The decoder's file store on disk (see directory_store.h).
#include "kqsys/directory_store.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>

#include "kq/crc32.h"

#include "kqsys/file_mark.h"

namespace sys {

namespace {
const std::string inputOfTheRun = "it is an input of this run";

std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// Writes stamp a file with the coarse clock's time, so two writes within one of its ticks
// leave the same change time. Before writing a file someone else wrote within the tick that
// is running now, the store sleeps into the next one: the change time then always tells that
// the file changed after the other's write.
void leaveTheTickOf(std::int64_t changeTimeNs) {
#if defined(CLOCK_REALTIME_COARSE)
    const clockid_t clock = CLOCK_REALTIME_COARSE;
#else
    const clockid_t clock = CLOCK_REALTIME;
#endif
    timespec now {};
    timespec tick {};
    if (::clock_gettime(clock, &now) != 0 || ::clock_getres(clock, &tick) != 0) return;
    if (nanoseconds(now) > changeTimeNs) return;
    const std::int64_t wait = std::min<std::int64_t>(changeTimeNs - nanoseconds(now) + nanoseconds(tick), 100000000);
    timespec pause{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}
}  // namespace

DirectoryStore::Stamp DirectoryStore::stampOf(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return {};
    return Stamp{kq::FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true},
                 static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_ctim)};
}

void DirectoryStore::lock(FileStream& stream, const std::string& name, bool exclusive) const {
    const int fd = stream.descriptor();
    if (fd < 0) return;
    const int how = exclusive ? LOCK_EX : LOCK_SH;
    if (::flock(fd, how | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        if (waitNotice_) waitNotice_(name);
        while (::flock(fd, how) != 0 && errno == EINTR) {
        }
    }
    // Another run may have written the file between its open and the lock, whether or not this
    // one had to wait: the size known is the one under the lock (and a file made here learns
    // its identity with it). A file system without locks is written as before them.
    stream.refreshSize();
}

void DirectoryStore::addInput(const kq::FileIdentity& identity) {
    if (identity.valid) inputs_.insert(identity);
}

bool DirectoryStore::writable(const Directory::Entry& entry) const {
    return entry.regular && entry.links == 1 && !entry.setId && !inputs_.contains(entry.identity);
}

bool DirectoryStore::mayWrite(std::string_view name) {
    lookedAt_ = name;
    lookedAtEntry_ = directory_.entry(lookedAt_);
    return !lookedAtEntry_.exists || writable(lookedAtEntry_);
}

kq::ByteSink& DirectoryStore::openRebuilt(std::string_view name) {
    const std::string file(name);
    // What mayWrite() found at the name just before (a section's name is looked at once), else
    // a look now.
    const bool lookedAt = file == lookedAt_;
    lookedAt_.clear();
    if (std::exchange(keptOpen_, false)) {
        // The file left open goes on while the same file, still one that may be written, stands
        // at its name: what opening it anew would have found.
        const Directory::Entry entry = lookedAt ? lookedAtEntry_ : directory_.entry(file);
        if (file == rebuiltName_ && entry.exists && entry.identity == rebuilt_.identity() && writable(entry)) {
            reason_.clear();
            changedByOthers_ = false;  // it stayed locked
            return rebuilt_;
        }
        closeRebuilt();
    }
    // A file made since the look fails the exclusive create and is opened as it stands.
    bool exists = lookedAt ? lookedAtEntry_.exists : directory_.entry(file).exists;
    rebuiltName_ = file;
    changedByOthers_ = false;
    open_ = &written_[file];
    // A file made here is looked at once, under its lock (its identity with its size).
    rebuilt_.openWriteIn(directory_.fd(), file, exists ? FileStream::WriteOpen::existing : FileStream::WriteOpen::createNewUnseen);
    if (!exists && !rebuilt_.ok() && rebuilt_.failureReason() == std::strerror(EEXIST)) {
        exists = true;  // another run made it in between: it is opened as it stands
        rebuilt_.openWriteIn(directory_.fd(), file, FileStream::WriteOpen::existing);
    }
    reason_ = rebuilt_.failureReason();
    if (!rebuilt_.ok()) return rebuilt_;
    lock(rebuilt_, file, true);
    if (!exists && rebuilt_.size() > 0) {
        // Made here, but another run wrote it between the create and this run's lock (the size
        // is the one lock() read under the lock): opened again as a file that stood at its
        // name, whose bytes are looked at before any copy that may fail is written over them.
        exists = true;
        rebuilt_.close();
        rebuilt_.openWriteIn(directory_.fd(), file, FileStream::WriteOpen::existing);
        reason_ = rebuilt_.failureReason();
        if (!rebuilt_.ok()) return rebuilt_;
        lock(rebuilt_, file, true);
    }
    if (exists) {  // a file this run made just now is no one else's
        const Stamp now = stampOf(rebuilt_.descriptor());
        const bool sameAsClosed = open_->closed && open_->lastClosed == now;
        changedByOthers_ = open_->closed && !sameAsClosed;
        if (!sameAsClosed) leaveTheTickOf(now.changeTimeNs);
    }
    if (inputs_.contains(rebuilt_.identity())) {
        // Made an input between the test of the name and the open: closed unwritten.
        rebuilt_.discard();
        reason_ = inputOfTheRun;
        return rebuilt_;
    }
    existedBeforeRun_ = exists && !(open_->made.valid && open_->made == rebuilt_.identity());
    if (!exists) open_->made = rebuilt_.identity();
    return rebuilt_;
}

void DirectoryStore::closeRebuilt() {
    keptOpen_ = false;
    const bool wasOk = rebuilt_.ok();
    if (rebuilt_.descriptor() >= 0 && wasOk) {
        rebuilt_.finishWrites();
        if (rebuilt_.ok() && open_ != nullptr) {
            open_->lastClosed = stampOf(rebuilt_.descriptor());
            open_->closed = true;
        }
    }
    rebuilt_.close();
    // A file closed while bytes left behind are still to be told: a failed close (a file
    // system that reports write errors there) is theirs.
    if (left_ && wasOk && !rebuilt_.ok() && closeFailure_.empty()) closeFailure_ = rebuilt_.failureReason();
}

bool DirectoryStore::closeRebuiltBehind() {
    if (left_) {  // one file's bytes at a time: the earlier ones are still to be told
        closeRebuilt();
        return false;
    }
    FileStream::LeftWrites left = rebuilt_.leaveWritesBehind();
    if (!left.behind) {
        closeRebuilt();
        return false;
    }
    left_ = left;
    keptOpen_ = true;
    return true;
}

void DirectoryStore::keepRebuiltOpen() {
    if (rebuilt_.descriptor() < 0 || !rebuilt_.ok()) return closeRebuilt();
    keptOpen_ = true;
}

bool DirectoryStore::settleRebuiltBehind() {
    if (!left_) return true;
    const int error = rebuilt_.waitLeftWrites(*left_);
    left_.reset();
    reason_ = error != 0 ? std::string(std::strerror(error)) : std::exchange(closeFailure_, {});
    closeFailure_.clear();
    return reason_.empty();
}

std::string DirectoryStore::rebuiltMark() const { return rebuilt_.ok() ? readMark(rebuilt_.descriptor()) : std::string{}; }

bool DirectoryStore::markRebuilt(std::string_view text) { return rebuilt_.ok() && writeMark(rebuilt_.descriptor(), text); }

void DirectoryStore::markFile(std::string_view name, const kq::FileIdentity& identity, std::string_view text) {
    markNamed(directory_.fd(), std::string(name), identity, text);
}

kq::ByteSource& DirectoryStore::openForReading(std::string_view name) {
    const std::string file(name);
    readBack_.openReadIn(directory_.fd(), file);
    reason_ = readBack_.failureReason();
    if (readBack_.ok()) lock(readBack_, file, false);  // another run's writes come before or after, whole
    return readBack_;
}

std::optional<std::uint32_t> DirectoryStore::rebuiltRangeCrc(std::int64_t from, std::int64_t to) {
    if (!rebuilt_.ok() || rebuilt_.descriptor() < 0 || from < 0 || to < from) return std::nullopt;
    rebuilt_.flush();  // what was written so far is on disk first
    if (!rebuilt_.ok()) return std::nullopt;
    // Read through a descriptor of its own, unlocked: this run holds the file's lock.
    FileStream reader(FileStream::defaultBufferSize);
    reader.openReadIn(directory_.fd(), rebuiltName_);
    if (!reader.ok() || reader.identity() != rebuilt_.identity()) return std::nullopt;
    std::vector<std::uint8_t> piece(FileStream::defaultBufferSize);
    std::uint32_t crc = kq::crcStart;
    reader.seek(from);
    for (std::int64_t at = from; at < to;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(to - at, static_cast<std::int64_t>(piece.size())));
        reader.read(std::span(piece.data(), count));
        if (!reader.ok()) return std::nullopt;
        crc = kq::updateCrc(crc, std::span<const std::uint8_t>(piece.data(), count));
        at += static_cast<std::int64_t>(count);
    }
    return crc;
}

bool DirectoryStore::unchangedSinceWritten(std::string_view name) const {
    const Written* known = written_.find(name);
    if (known == nullptr || !known->closed) return false;
    const Directory::Entry entry = directory_.entry(std::string(name));
    return entry.exists && Stamp{entry.identity, entry.size, entry.changeTimeNs} == known->lastClosed;
}

}  // namespace sys
