// SPDX-License-Identifier: MIT
// The group decoder: W, the sum of digit * M^position over the letters of a group, to its low
// N bytes.
//
// Only W modulo 2^(64 * ceil(N / 8)) reaches the bytes, so Horner's rule over 64-bit words that
// drops every carry out of the top word is exact for them. Letters are taken j at a time: a
// table per position i < j holds digit(c) * M^i, so j letters sum to one word with j lookups,
// and Horner's step multiplies by M^j once per j letters.
#include "kq/detail/group_codec.h"

#include <algorithm>
#include <cstring>

#include "group_core.h"
#include "unrolled.h"

namespace kq {

DecoderCore::DecoderCore(const Mode& mode, const DigitTable& table, Kernels kernels)
    : n_(mode.groupBytes), k_(mode.groupLetters), m_(mode.letterCount) {
    limbs_ = (n_ + 7) / 8;
    std::uint64_t largestDigit = 0;
    for (std::size_t c = 33; c < 256; ++c) largestDigit = std::max<std::uint64_t>(largestDigit, table.digits[c]);
    // j letters must sum without overflow, whatever the digit table holds, and M^j must fit a
    // word: M^j - 1 >= (M - 1) * M^i summed, so largestDigit * (M^j - 1) / (M - 1) bounds the sum.
    const std::size_t longest = std::min(maxChunkDigits, k_);
    uint128 power = m_;
    chunkDigits_ = 1;
    while (chunkDigits_ < longest) {
        const uint128 next = power * m_;
        if (next >> 64 != 0 || largestDigit * ((next - 1) / (m_ - 1)) >> 64 != 0) break;
        power = next;
        ++chunkDigits_;
    }
    chunkPower_ = static_cast<std::uint64_t>(power);
    positions_.assign(chunkDigits_ * 256, 0);
    std::uint64_t weight = 1;
    for (std::size_t i = 0; i < chunkDigits_; ++i, weight *= m_) {
        for (std::size_t c = 33; c < 256; ++c) positions_[i * 256 + c] = table.digits[c] * weight;
    }
    // The kernels multiply digits as signed bytes and words: M <= 127, every digit below M.
    if (m_ <= 127 && largestDigit < m_ && ((n_ == 3 && k_ == 4) || (n_ == 4 && k_ == 5)) && kernels != Kernels::none) {
        digitMap_.m = m_;
        digitMap_.digits = table.digits;
        digitMap_.highDigits = std::any_of(table.digits.begin() + 128, table.digits.end(), [](std::uint8_t d) { return d != 0; });
        digitMap_.byRuns = simd::digitRuns(table, digitMap_.runs);
        digitMap_.byNibbles = simd::digitNibbles(table, digitMap_.nibbles);
        kernel_ = n_ == 3 ? simd::decode4to3Kernel(digitMap_, kernels) : simd::decode5to4Kernel(digitMap_, kernels);
        if (kernel_ != nullptr) {
            linesKernel_ = n_ == 3 ? simd::decode4to3LinesKernel(digitMap_, kernels) : simd::decode5to4LinesKernel(digitMap_, kernels);
        }
    }
}

std::uint64_t DecoderCore::chunkValue(const std::uint8_t* chars, std::size_t count) const {
    const std::uint64_t* t = positions_.data();
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i, t += 256) sum += t[chars[i]];
    return sum;
}

void DecoderCore::accumulate(const std::uint8_t* chars, std::size_t count, std::uint64_t* value) const {
    std::fill(value, value + limbs_, 0);
    if (count == 0) return;
    const std::size_t j = chunkDigits_;
    std::size_t chunk = (count - 1) / j;  // the most significant chunk, possibly short
    value[0] = chunkValue(chars + chunk * j, count - chunk * j);
    std::size_t used = 1;
    while (chunk-- > 0) {
        std::uint64_t carry = chunkValue(chars + chunk * j, j);
        for (std::size_t l = 0; l < used; ++l) {
            const uint128 t = static_cast<uint128>(value[l]) * chunkPower_ + carry;
            value[l] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        if (used < limbs_) value[used++] = carry;
    }
}

std::size_t DecoderCore::decodeGroup(const std::uint8_t* chars, std::uint8_t* bytes) const {
    std::array<std::uint8_t, maxGroupLetters> packed;
    std::size_t count = 0;
    std::size_t lastBlank = 0;
    for (std::size_t i = 0; i < k_; ++i) {
        if (isBlank(chars[i])) {
            lastBlank = i;
        } else {
            packed[count++] = chars[i];
        }
    }
    std::array<std::uint64_t, maxLimbs> value;
    accumulate(packed.data(), count, value.data());
    std::array<std::uint8_t, 8 * maxLimbs> out;
    for (std::size_t l = 0; l < limbs_; ++l) storeLittle64(out.data() + 8 * l, value[l]);
    std::memcpy(bytes, out.data(), n_);
    return lastBlank;
}

namespace {

// Stores the low n bytes of value at out. Groups whose out leaves 8 bytes of room before the
// end of the run's bytes store the whole word: what lands past their N bytes belongs to the
// groups after them and is overwritten when those are stored.
inline void storeGroup(std::uint8_t* out, const std::uint8_t* end, std::uint64_t value, std::size_t n) {
    if (end - out >= 8) {
        storeLittle64(out, value);
    } else {
        for (std::size_t i = 0; i < n; ++i, value >>= 8) out[i] = static_cast<std::uint8_t>(value);
    }
}

// N <= 8 and K <= j: W of a group is one sum of K table entries.
template <std::size_t K>
void oneChunkRun(const std::uint64_t* positions, const std::uint8_t* chars, std::size_t n, std::size_t groups,
                 std::uint8_t* bytes) {
    const std::uint8_t* const end = bytes + groups * n;
    for (; bytes != end; chars += K, bytes += n) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < K; ++i) value += positions[i * 256 + chars[i]];
        storeGroup(bytes, end, value, n);
    }
}

}  // namespace

// N <= 8: W modulo 2^64 in one word.
void DecoderCore::decodeNarrowRun(const std::uint8_t* chars, std::size_t groups, std::uint8_t* bytes) const {
    if (k_ <= chunkDigits_ && withUnrolledCount<maxChunkDigits>(k_, [&](auto k) {
            oneChunkRun<decltype(k)::value>(positions_.data(), chars, n_, groups, bytes);
        })) {
        return;
    }
    const std::size_t j = chunkDigits_;
    const std::size_t top = (k_ - 1) / j;
    const std::size_t topCount = k_ - top * j;
    const std::uint8_t* const end = bytes + groups * n_;
    for (; bytes != end; chars += k_, bytes += n_) {
        std::uint64_t value = chunkValue(chars + top * j, topCount);
        for (std::size_t chunk = top; chunk-- > 0;) value = value * chunkPower_ + chunkValue(chars + chunk * j, j);
        storeGroup(bytes, end, value, n_);
    }
}

void DecoderCore::decodeWideRun(const std::uint8_t* chars, std::size_t groups, std::uint8_t* bytes) const {
    const auto width = static_cast<std::ptrdiff_t>(8 * limbs_);
    const std::uint8_t* const end = bytes + groups * n_;
    std::array<std::uint64_t, maxLimbs> value;
    for (; bytes != end; chars += k_, bytes += n_) {
        accumulate(chars, k_, value.data());
        if (end - bytes >= width) {
            for (std::size_t l = 0; l < limbs_; ++l) storeLittle64(bytes + 8 * l, value[l]);
        } else {
            std::array<std::uint8_t, 8 * maxLimbs> out;
            for (std::size_t l = 0; l < limbs_; ++l) storeLittle64(out.data() + 8 * l, value[l]);
            std::memcpy(bytes, out.data(), n_);
        }
    }
}

void DecoderCore::decodeRun(const std::uint8_t* chars, std::size_t groups, std::uint8_t* bytes) const {
    // The kernels do a run of 4 groups or more whole; a line of groups takes this road alone.
    if (kernel_ != nullptr && groups >= 4) {
        (void)kernel_(chars, groups, bytes, digitMap_);
        return;
    }
    if (limbs_ == 1) {
        decodeNarrowRun(chars, groups, bytes);
    } else {
        decodeWideRun(chars, groups, bytes);
    }
}

std::size_t DecoderCore::decodeLines(const std::uint8_t* chars, std::size_t lines, std::size_t lineGroups, std::size_t gap,
                                     std::uint8_t* bytes) const {
    if (linesKernel_ != nullptr) return linesKernel_(chars, lines, lineGroups, gap, bytes, digitMap_);
    const std::size_t letters = lineGroups * k_;
    for (std::size_t line = 0; line < lines; ++line, chars += letters + gap, bytes += lineGroups * n_) {
        if (std::any_of(chars, chars + letters, isBlank) || !std::all_of(chars + letters, chars + letters + gap, isBlank)) return line;
        decodeRun(chars, lineGroups, bytes);
    }
    return lines;
}

GroupDecoder::GroupDecoder(const Mode& mode, const DigitTable& table, Kernels kernels)
    : core_(std::make_unique<const DecoderCore>(mode, table, kernels)),
      n_(mode.groupBytes),
      k_(mode.groupLetters),
      kernels_(kernels) {}

GroupDecoder::~GroupDecoder() = default;
GroupDecoder::GroupDecoder(GroupDecoder&&) noexcept = default;
GroupDecoder& GroupDecoder::operator=(GroupDecoder&&) noexcept = default;

std::size_t GroupDecoder::decodeGroup(const std::uint8_t* chars, std::uint8_t* bytes) const { return core_->decodeGroup(chars, bytes); }

void GroupDecoder::decodeRun(const std::uint8_t* chars, std::size_t groups, std::uint8_t* bytes) const {
    core_->decodeRun(chars, groups, bytes);
}

bool GroupDecoder::decodesLinesWhole() const { return core_->decodesLinesWhole(); }

std::size_t GroupDecoder::decodeLines(const std::uint8_t* chars, std::size_t lines, std::size_t lineGroups, std::size_t gap,
                                      std::uint8_t* bytes) const {
    return core_->decodeLines(chars, lines, lineGroups, gap, bytes);
}

}  // namespace kq
