// SPDX-License-Identifier: MIT
// The decoder's rebuilt files written behind it (see behind_store.h).
#include "decoder/behind_store.h"

#include <utility>

namespace dec {

void BehindStore::settle() {
    if (!left_) return;
    left_ = false;
    std::optional<std::string> failure;
    if (!inner_.settleRebuiltBehind()) failure = inner_.failureReason();
    if (failure) unasked_ = failure;
    if (settled_) settled_(failure);
}

void BehindStore::closeLeftOpen() {
    if (std::exchange(keptOpen_, false)) inner_.closeRebuilt();
    settle();
}

kq::ByteSink& BehindStore::openRebuilt(std::string_view name) {
    // Only the file whose bytes are being written goes on while they are: another file's
    // section closes it first, so that the close's outcome is told with them.
    if (keptOpen_ && name != keptName_) closeLeftOpen();
    const bool goesOn = keptOpen_;
    const kq::FileIdentity kept = inner_.rebuiltIdentity();
    keptOpen_ = false;  // the inner store goes on with it, or closes it itself
    openName_ = name;
    open_.watch(inner_.openRebuilt(name));
    isOpen_ = true;
    goesOn_ = goesOn && open_.ok() && inner_.rebuiltIdentity() == kept;
    return open_;
}

void BehindStore::closeRebuilt() {
    const bool ok = std::exchange(isOpen_, false) && open_.ok();
    if (left_ && ok && goesOn_ && !open_.wrote()) {
        // Nothing written since it went on with the file left open: it stays open for the
        // sections after it, and the bytes before go on being written.
        inner_.keepRebuiltOpen();
        keptOpen_ = true;
        keptName_ = openName_;
        return;
    }
    // The bytes of the close before are told first: one close's bytes are out at a time.
    settle();
    if (behind_ && ok && inner_.closeRebuiltBehind()) {
        left_ = true;
        ++closesLeft_;
        keptOpen_ = true;
        keptName_ = openName_;
        return;
    }
    keptOpen_ = false;
    inner_.closeRebuilt();
}

std::optional<std::string> BehindStore::failedBehind(bool all) {
    if (all) closeLeftOpen();
    return std::exchange(unasked_, std::nullopt);
}

}  // namespace dec
