// The group decoder: W, the sum of digit * M^position over the letters of a group, to its low
// N bytes.
//
// Only W modulo 2^(64 * ceil(N / 8)) reaches the bytes, so Horner's rule over 64-bit words that
// drops every carry out of the top word is exact for them. Letters are taken j at a time: a
// table per position i < j holds digit(c) * M^i, so j letters sum to one word with j lookups,
// and Horner's step multiplies by M^j once per j letters.
#include "format/group_codec.h"

#include <algorithm>

namespace fmt {

GroupDecoder::GroupDecoder(const Mode& mode, const DigitTable& table)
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
}

std::uint64_t GroupDecoder::chunkValue(const std::uint8_t* chars, std::size_t count) const {
    const std::uint64_t* t = positions_.data();
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i, t += 256) sum += t[chars[i]];
    return sum;
}

void GroupDecoder::accumulate(const std::uint8_t* chars, std::size_t count, std::uint64_t* value) const {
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

std::size_t GroupDecoder::decodeGroup(const std::uint8_t* chars, std::uint8_t* bytes) const {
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

// N <= 8: W modulo 2^64 in one word.
void GroupDecoder::decodeNarrowRun(const std::uint8_t* chars, std::size_t groups, std::uint8_t* bytes) const {
    const std::size_t j = chunkDigits_;
    const std::size_t top = (k_ - 1) / j;
    const std::size_t topCount = k_ - top * j;
    // Groups before these may store 8 bytes: what lands past their N bytes is overwritten later.
    const std::size_t wideStores = groups * n_ >= 8 ? (groups * n_ - 8) / n_ + 1 : 0;
    for (std::size_t g = 0; g < groups; ++g, chars += k_, bytes += n_) {
        std::uint64_t value = chunkValue(chars + top * j, topCount);
        for (std::size_t chunk = top; chunk-- > 0;) value = value * chunkPower_ + chunkValue(chars + chunk * j, j);
        if (g < wideStores) {
            storeLittle64(bytes, value);
        } else {
            std::uint8_t out[8];
            storeLittle64(out, value);
            std::memcpy(bytes, out, n_);
        }
    }
}

void GroupDecoder::decodeWideRun(const std::uint8_t* chars, std::size_t groups, std::uint8_t* bytes) const {
    const std::size_t width = 8 * limbs_;
    const std::size_t wideStores = groups * n_ >= width ? (groups * n_ - width) / n_ + 1 : 0;
    std::array<std::uint64_t, maxLimbs> value;
    for (std::size_t g = 0; g < groups; ++g, chars += k_, bytes += n_) {
        accumulate(chars, k_, value.data());
        if (g < wideStores) {
            for (std::size_t l = 0; l < limbs_; ++l) storeLittle64(bytes + 8 * l, value[l]);
        } else {
            std::array<std::uint8_t, 8 * maxLimbs> out;
            for (std::size_t l = 0; l < limbs_; ++l) storeLittle64(out.data() + 8 * l, value[l]);
            std::memcpy(bytes, out.data(), n_);
        }
    }
}

void GroupDecoder::decodeRun(const std::uint8_t* chars, std::size_t groups, std::uint8_t* bytes) const {
    if (limbs_ == 1) {
        decodeNarrowRun(chars, groups, bytes);
    } else {
        decodeWideRun(chars, groups, bytes);
    }
}

}  // namespace fmt
