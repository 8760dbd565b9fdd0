// SPDX-License-Identifier: MIT
// The page's rebuilt files (see page_store.h).
#include "web/page_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace web {

namespace {
// The positions a file reaches, as the programs' rebuilt files: signed 32-bit.
constexpr std::int64_t maxPosition = 2147483647;
}  // namespace

// The block comes from realloc, so it has to go back through free; the default deleter would use
// delete.
void PageFile::Free::operator()(std::uint8_t* p) const { std::free(p); }

// Raises capacity_ alone and leaves size_ to the caller; the added bytes hold no defined value.
// With a capacity of 100, a request for 101 gives 200 and one for 500 gives 500.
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
    // A failed realloc leaves the old block intact and still owned, so what was written stays
    // readable through bytes().
    if (grown == nullptr) {
        status_ = kq::StreamStatus::otherFailure;
        failure_ = "Cannot allocate memory";
        return false;
    }
    (void)block_.release();
    // realloc has already disposed of the old pointer, hence the release first: reset would
    // otherwise free it a second time.
    block_.reset(static_cast<std::uint8_t*>(grown));
    capacity_ = capacity;
    return true;
}

void PageFile::read(std::span<std::uint8_t> out) {
    if (out.empty()) return;
    const auto count = static_cast<std::int64_t>(out.size());
    const auto size = static_cast<std::int64_t>(size_);
    // A read is all or nothing: with 10 bytes in the file, 4 wanted at position 8 come back as
    // zeros, and the position moves to 10.
    if (status_ != kq::StreamStatus::ok || position_ + count > size) {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        if (status_ != kq::StreamStatus::ok) return;
        status_ = position_ + count > maxPosition ? kq::StreamStatus::otherFailure : kq::StreamStatus::readPastEnd;
        position_ = std::min(std::max(position_, size), maxPosition);
        return;
    }
    std::memcpy(out.data(), block_.get() + position_, out.size());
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
    if (!growTo(end)) return;
    // Bytes past size_ may be uninitialised or left over from before a truncate, so they are
    // cleared here.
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

// Makes the position the new size, extending with zeros if it lies past the end. Shrinking keeps
// the capacity.
void PageFile::truncate() {
    if (status_ != kq::StreamStatus::ok) return;
    const auto at = static_cast<std::size_t>(position_);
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
        // The size is taken after the insertion, so the first file gets 1; entries are never
        // erased, so no number repeats.
        it->second.identity = kq::FileIdentity{0, files_.size(), true};
    }
    // Map entries stay put as others are added, so this pointer survives later openings.
    open_ = &it->second;
    // The reset comes first because seek does nothing on a failed stream. Earlier contents are
    // kept until overwritten or truncated.
    open_->file.resetStatus();
    open_->file.seek(0);
    return open_->file;
}

kq::ByteSource& PageStore::openForReading(std::string_view name) {
    const auto it = files_.find(name);
    if (it == files_.end()) {
        missing_.resetStatus();
        missing_.seek(maxPosition + 1);  // fails: a missing file cannot be read
        reading_ = nullptr;
        return missing_;
    }
    // A name open for writing too shares this one stream, position and status included.
    reading_ = &it->second;
    reading_->file.resetStatus();
    reading_->file.seek(0);
    return reading_->file;
}

}  // namespace web
