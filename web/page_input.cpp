// SPDX-License-Identifier: MIT
// An input held by the page's script (see page_input.h).
#include "web/page_input.h"

#include <algorithm>
#include <array>
#include <cstddef>

extern "C" {
// From the page's script (web/kq_glue.js). kq_page_read copies length bytes of input from
// position on into out and returns copied, or failed with the browser's reason (up to room
// bytes, ended by a zero byte) when a piece could not be read, or notArrived. kq_page_wait
// suspends the module until the pieces that hold those bytes have arrived (or failed); it is
// only called where the browser can suspend WebAssembly, since elsewhere every piece arrives
// before the run begins.
int kq_page_read(int input, double position, std::uint8_t* out, std::size_t length, char* reason, std::size_t room);
void kq_page_wait(int input, double position, std::size_t length);
}

namespace {
enum ReadOutcome : int { copied = 0, failed = 1, notArrived = 2 };
}

namespace web {

bool PageInput::fetch(std::int64_t position, std::span<std::uint8_t> out) {
    std::array<char, 256> reason{};
    const auto at = static_cast<double>(position);
    int outcome = kq_page_read(index_, at, out.data(), out.size(), reason.data(), reason.size());
    if (outcome == notArrived) {
        kq_page_wait(index_, at, out.size());
        outcome = kq_page_read(index_, at, out.data(), out.size(), reason.data(), reason.size());
    }
    if (outcome == copied) return true;
    status_ = kq::StreamStatus::otherFailure;
    reason_ = reason.data();
    return false;
}

void PageInput::read(std::span<std::uint8_t> out) {
    if (out.empty()) return;
    const auto count = static_cast<std::int64_t>(out.size());
    if (status_ != kq::StreamStatus::ok || position_ + count > size_) {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        if (status_ != kq::StreamStatus::ok) return;
        status_ = kq::StreamStatus::readPastEnd;
        position_ = std::max(position_, size_);
        return;
    }
    if (!windowHolds(count) && out.size() < windowRoom) {
        // The window is read anew from here; where that fails (a piece past the bytes asked
        // for could not be read), the bytes asked for are read alone.
        const std::size_t room = static_cast<std::size_t>(std::min<std::int64_t>(windowRoom, size_ - position_));
        windowUsed_ = 0;
        if (fetch(position_, std::span(window_.data(), room))) {
            windowAt_ = position_;
            windowUsed_ = room;
        } else {
            resetStatus();
            reason_.clear();
        }
    }
    if (windowHolds(count)) {
        std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(position_ - windowAt_), out.size(), out.begin());
    } else if (!fetch(position_, out)) {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        return;
    }
    position_ += count;
}

void PageInput::seek(std::int64_t position) {
    if (status_ == kq::StreamStatus::ok) position_ = std::max<std::int64_t>(position, 0);
}

}  // namespace web
