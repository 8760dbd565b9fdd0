// SPDX-License-Identifier: MIT
// Mapped source files (see mapped_source.h).
#include "kqsys/mapped_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/mman.h>

namespace sys {

// Reads a file through a read-only memory map, which a shared Mapping unmaps when the last source
// holding it lets go. map() sets one up from a descriptor, openLike() gives another source the
// same map with a position of its own, and read() copies out of it. A failed status_ stays until
// the next map() or openLike().
struct MappedSource::Mapping {
    void* address = MAP_FAILED;
    std::size_t length = 0;
    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (address != MAP_FAILED) ::munmap(address, length);
    }
};

bool MappedSource::wanted() {
    static const bool asked = [] {
        const char* text = std::getenv("KQ_SOURCE_MMAP");
        return text != nullptr && std::string_view(text) == "1";
    }();
    return asked;
}

bool MappedSource::map(int fd, std::int64_t length) {
    auto mapping = std::make_shared<Mapping>();
    // Stands through the early returns, which leave the earlier mapping_ in place.
    status_ = kq::StreamStatus::openFailure;
    if (length < 0) return false;
    // mmap refuses length 0, so an empty file keeps a Mapping without an address; openLike() still
    // counts it as open.
    if (length > 0) {
        mapping->length = static_cast<std::size_t>(length);
        mapping->address = ::mmap(nullptr, mapping->length, PROT_READ, MAP_SHARED, fd, 0);
        if (mapping->address == MAP_FAILED) return false;
        (void)::madvise(mapping->address, mapping->length, MADV_SEQUENTIAL);
    }
    mapping_ = std::move(mapping);
    length_ = length;
    pos_ = 0;
    status_ = kq::StreamStatus::ok;
    return true;
}

void MappedSource::openLike(const MappedSource& other) {
    mapping_ = other.mapping_;
    length_ = other.length_;
    pos_ = 0;
    status_ = mapping_ ? kq::StreamStatus::ok : kq::StreamStatus::openFailure;
}

void MappedSource::read(std::span<std::uint8_t> out) {
    if (out.empty()) return;
    // All or nothing: at position 8 of 10 bytes, a read of 4 gives four zeros and moves to 10.
    if (status_ != kq::StreamStatus::ok || pos_ + static_cast<std::int64_t>(out.size()) > length_) {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        if (status_ == kq::StreamStatus::ok) {
            pos_ = std::max(pos_, length_);
            status_ = kq::StreamStatus::readPastEnd;
        }
        return;
    }
    std::memcpy(out.data(), static_cast<const std::uint8_t*>(mapping_->address) + pos_, out.size());
    pos_ += static_cast<std::int64_t>(out.size());
}

void MappedSource::seek(std::int64_t position) {
    if (status_ == kq::StreamStatus::ok) pos_ = std::max<std::int64_t>(position, 0);
}

}  // namespace sys
