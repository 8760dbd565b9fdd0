// The group encoder: V, the N bytes of a group as a little-endian number, to its K base-M digits.
//
// A power-of-two M reads the digits straight out of V as bit fields. Any other M divides V by
// P = M^j, the largest power of M below 2^56, once per j digits: a 128-by-64-bit division with a
// precomputed reciprocal per 64-bit word of V, from the top word down. Each remainder (below
// 2^56) then splits into j digits, two at a time, by exact multiplication with a reciprocal of
// M^2 and a table of letter pairs. The letters equal those of dividing V by M once per letter.
#include "format/group_codec.h"

#include <algorithm>
#include <bit>

namespace fmt {

namespace {

constexpr std::uint64_t chunkLimit = std::uint64_t{1} << 56;
constexpr std::size_t maxLimbs = (maxGroupBytes + 7) / 8;

inline void putPair(char* out, const std::array<char, 2>& pair) { std::memcpy(out, pair.data(), 2); }

}  // namespace

GroupEncoder::GroupEncoder(const Mode& mode, const LetterTable& table)
    : n_(mode.groupBytes), k_(mode.groupLetters), m_(mode.letterCount), table_(table) {
    pairCount_ = std::uint64_t{m_} * m_;
    pairs_.resize(pairCount_);
    for (std::uint32_t b = 0; b < m_; ++b) {
        for (std::uint32_t a = 0; a < m_; ++a) {
            pairs_[a + std::size_t{b} * m_] = {static_cast<char>(table_.letters[a]), static_cast<char>(table_.letters[b])};
        }
    }
    if (std::has_single_bit(m_)) {
        kind_ = Kind::bitFields;
        bits_ = static_cast<unsigned>(std::countr_zero(m_));
        valueDigits_ = std::min(k_, (8 * n_ + bits_ - 1) / bits_);
    } else {
        kind_ = n_ <= 8 ? Kind::narrow : Kind::wide;
    }
    std::uint64_t power = m_;
    chunkDigits_ = 1;
    while (power * m_ < chunkLimit) {
        power *= m_;
        ++chunkDigits_;
    }
    chunkDivisor_ = LimbDivisor(power);
    pairDivisor_ = SmallDivisor(pairCount_);
    narrowMask_ = n_ >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n_)) - 1;
}

// V is at most 64 bits (N <= 8): digit i is bits b*i to b*i + b - 1.
void GroupEncoder::encodeBits(const std::uint8_t* group, char* letters) const {
    const unsigned b = bits_;
    std::size_t i = 0;
    if (n_ <= 8) {
        const std::uint64_t value = loadLittle64(group) & narrowMask_;
        for (; i + 1 < valueDigits_; i += 2) putPair(letters + i, pairs_[(value >> (b * i)) & (pairCount_ - 1)]);
        if (i < valueDigits_) {
            letters[i] = pairs_[(value >> (b * i)) & (m_ - 1)][0];
            ++i;
        }
    } else {
        // group holds 8 readable bytes past byte N - 1, all zero.
        for (; i < valueDigits_; ++i) {
            const std::size_t bit = b * i;
            letters[i] = pairs_[(loadLittle64(group + bit / 8) >> (bit % 8)) & (m_ - 1)][0];
        }
    }
    std::fill(letters + i, letters + k_, static_cast<char>(table_.letters[0]));
}

// digits letters of chunk (below 2^56), least significant first.
void GroupEncoder::splitChunk(std::uint64_t chunk, std::size_t digits, char* letters) const {
    std::size_t i = 0;
    for (; i + 2 <= digits; i += 2) {
        const std::uint64_t q = pairDivisor_.quotient(chunk);
        putPair(letters + i, pairs_[chunk - q * pairCount_]);
        chunk = q;
    }
    if (i < digits) letters[i] = pairs_[chunk - pairDivisor_.quotient(chunk) * pairCount_][0];
}

void GroupEncoder::encodeNarrow(std::uint64_t value, char* letters) const {
    const std::uint64_t power = chunkDivisor_.d >> chunkDivisor_.shift;
    const unsigned s = chunkDivisor_.shift;
    for (std::size_t done = 0;;) {
        const std::size_t digits = std::min(chunkDigits_, k_ - done);
        std::uint64_t chunk = value;
        if (value < power) {
            value = 0;
        } else {
            chunk = value >> (64 - s);
            value = chunkDivisor_.divide(chunk, value << s);
            chunk >>= s;
        }
        splitChunk(chunk, digits, letters + done);
        done += digits;
        if (done == k_) return;
        if (value == 0) {
            std::fill(letters + done, letters + k_, static_cast<char>(table_.letters[0]));
            return;
        }
    }
}

// group holds 8 * ceil(N / 8) readable bytes; those past byte N - 1 are masked off.
void GroupEncoder::encodeWide(const std::uint8_t* group, char* letters) const {
    const std::size_t limbs = (n_ + 7) / 8;
    std::array<std::uint64_t, maxLimbs> value;
    for (std::size_t l = 0; l < limbs; ++l) value[l] = loadLittle64(group + 8 * l);
    if (n_ % 8 != 0) value[limbs - 1] &= (std::uint64_t{1} << (8 * (n_ % 8))) - 1;
    std::size_t top = limbs;
    const unsigned s = chunkDivisor_.shift;
    for (std::size_t done = 0; done < k_;) {
        while (top > 0 && value[top - 1] == 0) --top;
        if (top == 0) {
            std::fill(letters + done, letters + k_, static_cast<char>(table_.letters[0]));
            return;
        }
        // One pass of long division by P over the words of V shifted left by s.
        std::uint64_t r = value[top - 1] >> (64 - s);
        for (std::size_t i = top - 1; i > 0; --i) {
            value[i] = chunkDivisor_.divide(r, (value[i] << s) | (value[i - 1] >> (64 - s)));
        }
        value[0] = chunkDivisor_.divide(r, value[0] << s);
        const std::size_t digits = std::min(chunkDigits_, k_ - done);
        splitChunk(r >> s, digits, letters + done);
        done += digits;
    }
}

// A group that the source run cannot serve with the reads of the paths above: the last one,
// possibly short, copied into zero bytes.
void GroupEncoder::encodePadded(const std::uint8_t* bytes, std::size_t count, char* letters) const {
    std::array<std::uint8_t, maxGroupBytes + 8> group{};
    std::memcpy(group.data(), bytes, count);
    switch (kind_) {
        case Kind::bitFields: return encodeBits(group.data(), letters);
        case Kind::narrow: return encodeNarrow(loadLittle64(group.data()) & narrowMask_, letters);
        case Kind::wide: return encodeWide(group.data(), letters);
    }
}

std::size_t GroupEncoder::encode(std::span<const std::uint8_t> bytes, std::span<char> letters) const {
    const std::uint8_t* in = bytes.data();
    const std::size_t size = bytes.size();
    char* out = letters.data();
    std::size_t at = 0;
    // Whole groups whose reads stay inside the run.
    const std::size_t reach = kind_ == Kind::wide ? 8 * ((n_ + 7) / 8) : 8;
    if (kind_ != Kind::bitFields || n_ <= 8) {
        for (; at + std::max(reach, n_) <= size; at += n_, out += k_) {
            if (kind_ == Kind::narrow) {
                encodeNarrow(loadLittle64(in + at) & narrowMask_, out);
            } else if (kind_ == Kind::wide) {
                encodeWide(in + at, out);
            } else {
                encodeBits(in + at, out);
            }
        }
    }
    for (; at < size; at += n_, out += k_) encodePadded(in + at, std::min(n_, size - at), out);
    return static_cast<std::size_t>(out - letters.data());
}

}  // namespace fmt
