// SPDX-License-Identifier: MIT
// The page's rebuilt files (see page_store.h).
#include "web/page_store.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

extern "C" {
// From the page's script (web/kq_glue.js): files on disk, each known by the number that
// kq_store_open gives it (-1 when it could not open one: kq_store_reason then says why, up to
// room bytes ended by a zero byte). Writes and truncations return 0 when done (or, on a file
// opened behind, when handed to the page's writer); a read returns the count of bytes it
// read. kq_store_batch tells of a close; kq_store_behind answers for the writes handed over
// (kq::FileStore::failedBehind: 1 with the reason when they failed). kq_store_open,
// kq_store_read and kq_store_behind may suspend the module.
int kq_store_open(const char* name, int behind);
void kq_store_batch();
int kq_store_behind(int all, char* reason, std::size_t room);
int kq_store_write(int file, double at, const std::uint8_t* bytes, std::size_t count);
std::size_t kq_store_read(int file, double at, std::uint8_t* out, std::size_t count);
int kq_store_truncate(int file, double size);
void kq_store_reason(char* reason, std::size_t room);
}

namespace web {

namespace {
// The positions a file reaches, as the programs' rebuilt files: signed 32-bit.
constexpr std::int64_t maxPosition = 2147483647;
}  // namespace

// The block comes from realloc, so it has to go back through free; the default deleter would use
// delete.
void PageFile::Free::operator()(std::uint8_t* p) const { std::free(p); }

namespace {
std::string scriptReason() {
    std::array<char, 256> reason{};
    kq_store_reason(reason.data(), reason.size());
    return reason.data();
}
}  // namespace

void PageFile::fail(std::string reason) {
    status_ = kq::StreamStatus::otherFailure;
    if (failure_.empty()) failure_ = std::move(reason);
}

bool PageFile::openOnDisk(std::string_view name, bool behind) {
    disk_ = kq_store_open(std::string(name).c_str(), behind ? 1 : 0);
    if (disk_ < 0) {
        fail(scriptReason());
        return false;
    }
    buffer_ = std::make_unique<std::uint8_t[]>(bufferRoom);
    return true;
}

void PageFile::flush() {
    if (disk_ < 0 || bufferUsed_ == 0) return;
    const std::size_t used = std::exchange(bufferUsed_, 0);
    if (kq_store_write(disk_, static_cast<double>(bufferAt_), buffer_.get(), used) != 0) fail(scriptReason());
}

void PageFile::writeToDisk(std::size_t at, std::span<const std::uint8_t> in) {
    if (bufferUsed_ > 0 && (at != bufferAt_ + bufferUsed_ || bufferUsed_ + in.size() > bufferRoom)) flush();
    if (!ok()) return;
    if (at > size_ && kq_store_truncate(disk_, static_cast<double>(at)) != 0) {  // a gap reads as zeros
        fail(scriptReason());
        return;
    }
    if (in.size() >= bufferRoom) {
        if (kq_store_write(disk_, static_cast<double>(at), in.data(), in.size()) != 0) fail(scriptReason());
        return;
    }
    if (bufferUsed_ == 0) bufferAt_ = at;
    std::memcpy(buffer_.get() + bufferUsed_, in.data(), in.size());
    bufferUsed_ += in.size();
}

bool PageFile::growTo(std::size_t size) {
    if (size <= capacity_) return true;
    // Doubling keeps the copies, where the block cannot grow in place, to the file's size;
    // near the end of memory the block grows by what is written alone.
    std::size_t capacity = std::max(size, std::min<std::size_t>(2 * capacity_, maxPosition));
    void* grown = std::realloc(block_.get(), capacity);
    if (grown == nullptr && capacity > size) {
        capacity = size;
        grown = std::realloc(block_.get(), capacity);
    }
    if (grown == nullptr) {
        fail("Cannot allocate memory");
        return false;
    }
    (void)block_.release();
    block_.reset(static_cast<std::uint8_t*>(grown));
    capacity_ = capacity;
    return true;
}

void PageFile::read(std::span<std::uint8_t> out) {
    if (out.empty()) return;
    const auto count = static_cast<std::int64_t>(out.size());
    const auto size = static_cast<std::int64_t>(size_);
    if (status_ != kq::StreamStatus::ok || position_ + count > size) {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        if (status_ != kq::StreamStatus::ok) return;
        status_ = position_ + count > maxPosition ? kq::StreamStatus::otherFailure : kq::StreamStatus::readPastEnd;
        position_ = std::min(std::max(position_, size), maxPosition);
        return;
    }
    if (disk_ >= 0) {
        flush();
        if (ok() && kq_store_read(disk_, static_cast<double>(position_), out.data(), out.size()) != out.size()) {
            fail(scriptReason());
        }
        if (!ok()) {
            std::fill(out.begin(), out.end(), std::uint8_t{0});
            return;
        }
    } else {
        std::memcpy(out.data(), block_.get() + position_, out.size());
    }
    position_ += count;
}

void PageFile::write(std::span<const std::uint8_t> in) {
    if (status_ != kq::StreamStatus::ok || in.empty()) return;
    const auto count = static_cast<std::int64_t>(in.size());
    if (position_ + count > maxPosition) {
        status_ = kq::StreamStatus::otherFailure;
        return;
    }
    const auto at = static_cast<std::size_t>(position_);
    const std::size_t end = at + in.size();
    if (disk_ >= 0) {
        writeToDisk(at, in);
        if (!ok()) return;
        size_ = std::max(size_, end);
        position_ += count;
        return;
    }
    if (!growTo(end)) return;
    if (at > size_) std::memset(block_.get() + size_, 0, at - size_);  // a gap reads as zeros
    std::memcpy(block_.get() + at, in.data(), in.size());
    size_ = std::max(size_, end);
    position_ += count;
}

void PageFile::seek(std::int64_t position) {
    if (status_ != kq::StreamStatus::ok) return;
    if (position > maxPosition) {
        status_ = kq::StreamStatus::otherFailure;
        return;
    }
    position_ = std::max<std::int64_t>(position, 0);
}

void PageFile::truncate() {
    if (status_ != kq::StreamStatus::ok) return;
    const auto at = static_cast<std::size_t>(position_);
    if (disk_ >= 0) {
        flush();
        if (ok() && kq_store_truncate(disk_, static_cast<double>(at)) != 0) fail(scriptReason());
        if (ok()) size_ = at;
        return;
    }
    if (at > size_) {
        if (!growTo(at)) return;
        std::memset(block_.get() + size_, 0, at - size_);
    }
    size_ = at;
}

kq::ByteSink& PageStore::openRebuilt(std::string_view name) {
    auto it = files_.find(name);
    if (it == files_.end()) {
        it = files_.try_emplace(std::string(name)).first;
        it->second.identity = kq::FileIdentity{0, files_.size(), true};
        if (onDisk_) (void)it->second.file.openOnDisk(name, true);
    }
    open_ = &it->second;
    // A file on disk that could not be opened stays failed, with its reason.
    if (open_->file.disk() >= 0 || !onDisk_) open_->file.resetStatus();
    open_->file.seek(0);
    return open_->file;
}

void PageStore::closeRebuilt() {
    if (open_ != nullptr) {
        open_->file.flush();
        if (open_->file.disk() >= 0) kq_store_batch();
    }
    open_ = nullptr;
}

std::optional<std::string> PageStore::failedBehind(bool all) {
    if (!onDisk_) return std::nullopt;
    std::array<char, 256> reason{};
    if (kq_store_behind(all ? 1 : 0, reason.data(), reason.size()) == 0) return std::nullopt;
    return std::string(reason.data());
}

kq::ByteSource& PageStore::openForReading(std::string_view name) {
    const auto it = files_.find(name);
    if (it == files_.end()) {
        missing_.resetStatus();
        missing_.seek(maxPosition + 1);  // fails: a missing file cannot be read
        reading_ = nullptr;
        return missing_;
    }
    reading_ = &it->second;
    if (reading_->file.disk() >= 0 || !onDisk_) reading_->file.resetStatus();
    reading_->file.seek(0);
    return reading_->file;
}

}  // namespace web
