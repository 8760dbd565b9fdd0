// SPDX-License-Identifier: MIT
// The group encoder: V, the N bytes of a group as a little-endian number, to its K base-M digits.
//
// A power-of-two M reads the digits straight out of V as bit fields. Any other M takes them
// from the top, by fixed-point multiplication: with F, the fraction (V mod M^K) / M^K to enough
// 64-bit words, the integer part of F * M^c is the top c digits and the fractional part what
// is left. One multi-word product of V with a reciprocal of M^K, computed when the encoder is
// made, gives F; the digits then come j at a time (M^j < 2^56) and each such chunk splits the
// same way in one word, two digits a step with a table of letter pairs. When N <= 6 and
// M^K >= 256^N, V is already below M^K < 2^56 and is split directly.
//
// Exactness: F exceeds the true fraction by less than 3 units of its last word, and the
// digits taken from the top are exact while that excess times M^K stays below one unit of
// the whole, which the number of words of F guarantees. The letters equal those of dividing
// V by M once per letter.
#include "kq/detail/group_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "group_core.h"
#include "kq/detail/line_end.h"
#include "unrolled.h"

namespace kq {

// What the scaled kind's digits need from the encoder.
struct ScaledDigits {
    const std::uint64_t* reciprocal;  // valueLimbs + 2 words
    const std::uint64_t* powers;      // [c] = M^c
    const FixedPointFraction* fractions;
    const std::array<char, 2>* pairs;
    std::uint64_t m;
    std::size_t k, j, topDigits;
    std::size_t lv, lf;  // words of V and of F
};

namespace {

constexpr std::uint64_t chunkLimit = std::uint64_t{1} << 56;

using LetterPair = std::array<char, 2>;

inline void putPair(char* out, const LetterPair& pair) { std::memcpy(out, pair.data(), 2); }

// V of a group of N <= 8 bytes at in with one 8-byte load: from the group's start while the
// run holds 8 bytes from there (mask keeps N bytes), else ending at the group's end (the shift
// drops the 8 - N bytes before it).
template <bool Forward>
inline std::uint64_t loadGroup(const std::uint8_t* in, std::size_t n, std::uint64_t mask, unsigned backShift) {
    if constexpr (Forward) {
        return loadLittle64(in) & mask;
    } else {
        return loadLittle64(in + n - 8) >> backShift;
    }
}

// Groups of N <= 8 bytes, M = 2^b, every one of the K letters a field inside V.
template <std::size_t K, bool Forward>
char* bitFieldRun(const std::uint8_t*& in, const std::uint8_t* last, std::size_t n, char* out, std::uint64_t mask,
                  unsigned backShift, unsigned b, const LetterPair* pairs) {
    const std::uint64_t one = (std::uint64_t{1} << b) - 1;
    const std::uint64_t two = (std::uint64_t{1} << (2 * b)) - 1;
    for (; in <= last; in += n, out += K) {
        const std::uint64_t v = loadGroup<Forward>(in, n, mask, backShift);
        for (std::size_t i = 0; i + 1 < K; i += 2) putPair(out + i, pairs[(v >> (b * i)) & two]);
        if constexpr (K % 2 == 1) out[K - 1] = pairs[(v >> (b * (K - 1))) & one][0];
    }
    return out;
}

// Groups whose V is below M^K < 2^56: one chunk of K digits.
template <std::size_t K, bool Forward>
char* oneChunkRun(const std::uint8_t*& in, const std::uint8_t* last, std::size_t n, char* out, std::uint64_t mask,
                  unsigned backShift, FixedPointFraction fraction, std::uint64_t m, const LetterPair* pairs) {
    const std::uint64_t m2 = m * m;
    for (; in <= last; in += n, out += K) {
        std::uint64_t f = fraction.of(loadGroup<Forward>(in, n, mask, backShift));
        if constexpr (K % 2 == 1) out[K - 1] = pairs[nextDigit(f, m)][0];
        for (std::size_t i = K - K % 2; i >= 2; i -= 2) putPair(out + i - 2, pairs[nextDigit(f, m2)]);
    }
    return out;
}

// digits letters of chunk, which is below M^digits, least significant first.
inline void splitChunk(std::uint64_t chunk, std::size_t digits, const FixedPointFraction* fractions, const LetterPair* pairs,
                       std::uint64_t m, char* letters) {
    std::uint64_t f = fractions[digits].of(chunk);
    std::size_t i = digits;
    if (i % 2 == 1) {
        --i;
        letters[i] = pairs[nextDigit(f, m)][0];
    }
    for (; i >= 2; i -= 2) putPair(letters + i - 2, pairs[nextDigit(f, m * m)]);
}

// The sizes of a scaled group: words of V and of F, fixed at compile time for the common
// shapes (F as long as V or one word longer) so that their loops unroll, or run-time ones.
template <std::size_t LV, std::size_t LF>
struct FixedShape {
    static constexpr std::size_t lv = LV;
    static constexpr std::size_t lf = LF;
};

struct RuntimeShape {
    std::size_t lv;
    std::size_t lf;
};

constexpr std::size_t maxShapeLimbs = 12;  // F: at most 11 words; V: at most 10

// The K letters of the V in value[0 .. lv).
template <typename Shape>
void scaledLetters(const Shape& shape, const std::uint64_t* value, const ScaledDigits& s, char* letters) {
    const std::size_t lv = shape.lv;
    const std::size_t lf = shape.lf;
    const std::size_t lr = lv + 2;
    const std::size_t width = lv + lf;
    // V * reciprocal; its words lv .. lv + lf - 1, plus 1, are F. Partial products that reach
    // only the words above those are left out.
    std::array<std::uint64_t, 2 * maxShapeLimbs> p;
    {
        std::uint64_t carry = 0;
        const std::size_t top = std::min(lr, width);
#pragma GCC unroll 12
        for (std::size_t r = 0; r < top; ++r) {
            const uint128 t = static_cast<uint128>(value[0]) * s.reciprocal[r] + carry;
            p[r] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
#pragma GCC unroll 12
        for (std::size_t w = top; w < width; ++w, carry = 0) p[w] = carry;
    }
#pragma GCC unroll 10
    for (std::size_t i = 1; i < lv; ++i) {
        std::uint64_t carry = 0;
        const std::size_t top = std::min(lr, width - i);
#pragma GCC unroll 12
        for (std::size_t r = 0; r < top; ++r) {
            const uint128 t = static_cast<uint128>(value[i]) * s.reciprocal[r] + p[i + r] + carry;
            p[i + r] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        if (i + top < width) p[i + top] += carry;
    }
    std::array<std::uint64_t, maxShapeLimbs> f{};
    std::uint64_t carry = 1;
#pragma GCC unroll 12
    for (std::size_t l = 0; l < lf; ++l) {
        f[l] = p[lv + l] + carry;
        carry = f[l] < carry ? 1 : 0;
    }
    // Chunks from the top: the first holds what is left over from whole chunks of j.
    std::size_t pos = s.k;
    std::size_t digits = s.topDigits;
    while (pos > 0) {
        const std::uint64_t power = s.powers[digits];
        std::uint64_t chunk = 0;
#pragma GCC unroll 12
        for (std::size_t l = 0; l < lf; ++l) {
            const uint128 t = static_cast<uint128>(f[l]) * power + chunk;
            f[l] = static_cast<std::uint64_t>(t);
            chunk = static_cast<std::uint64_t>(t >> 64);
        }
        pos -= digits;
        splitChunk(chunk, digits, s.fractions, s.pairs, s.m, letters + pos);
        digits = s.j;
    }
}

using ScaledKernel = void (*)(const std::uint64_t*, const ScaledDigits&, char*);

template <std::size_t LV, std::size_t LF>
void fixedScaledLetters(const std::uint64_t* value, const ScaledDigits& s, char* letters) {
    scaledLetters(FixedShape<LV, LF>{}, value, s, letters);
}

template <std::size_t... I>
constexpr std::array<std::array<ScaledKernel, 2>, sizeof...(I)> makeScaledKernels(std::index_sequence<I...>) {
    return {{{&fixedScaledLetters<I + 1, I + 1>, &fixedScaledLetters<I + 1, I + 2>}...}};
}

// [lv - 1][lf - lv] for lf = lv and lf = lv + 1.
constexpr auto scaledKernels = makeScaledKernels(std::make_index_sequence<10>{});

void runtimeScaledLetters(const std::uint64_t* value, const ScaledDigits& s, char* letters) {
    scaledLetters(RuntimeShape{s.lv, s.lf}, value, s, letters);
}

ScaledKernel scaledKernelFor(std::size_t lv, std::size_t lf) {
    if (lv <= scaledKernels.size() && lf >= lv && lf <= lv + 1) return scaledKernels[lv - 1][lf - lv];
    return &runtimeScaledLetters;
}

// Multi-word numbers for the encoder's set-up: little-endian 64-bit words.
using Words = std::vector<std::uint64_t>;

void multiplyWords(Words& a, std::uint64_t m) {
    std::uint64_t carry = 0;
    for (std::uint64_t& w : a) {
        const uint128 t = static_cast<uint128>(w) * m + carry;
        w = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
    }
    if (carry != 0) a.push_back(carry);
}

std::size_t bitLength(const Words& a) {
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != 0) return 64 * i + static_cast<std::size_t>(std::bit_width(a[i]));
    }
    return 0;
}

// ceil(2^exponent / d), by binary long division (set-up only).
Words ceilPowerOfTwoOver(std::size_t exponent, const Words& d) {
    const std::size_t width = d.size() + 1;
    Words quotient((exponent + 64) / 64, 0);
    Words rem(width, 0);
    auto remAtLeastD = [&] {
        for (std::size_t i = width; i-- > 0;) {
            const std::uint64_t di = i < d.size() ? d[i] : 0;
            if (rem[i] != di) return rem[i] > di;
        }
        return true;
    };
    for (std::size_t bit = exponent + 1; bit-- > 0;) {
        for (std::size_t i = width; i-- > 1;) rem[i] = (rem[i] << 1) | (rem[i - 1] >> 63);
        rem[0] = (rem[0] << 1) | (bit == exponent ? 1u : 0u);
        if (remAtLeastD()) {
            std::uint64_t borrow = 0;
            for (std::size_t i = 0; i < width; ++i) {
                const std::uint64_t di = i < d.size() ? d[i] : 0;
                const uint128 t = static_cast<uint128>(rem[i]) - di - borrow;
                rem[i] = static_cast<std::uint64_t>(t);
                borrow = static_cast<std::uint64_t>(t >> 64) & 1;
            }
            quotient[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
    }
    if (std::any_of(rem.begin(), rem.end(), [](std::uint64_t w) { return w != 0; })) {
        for (std::uint64_t& w : quotient) {
            if (++w != 0) break;
        }
    }
    while (quotient.size() > 1 && quotient.back() == 0) quotient.pop_back();
    return quotient;
}

}  // namespace

EncoderCore::EncoderCore(const Mode& mode, const LetterTable& table, Kernels kernels)
    : n_(mode.groupBytes), k_(mode.groupLetters), m_(mode.letterCount), table_(table) {
    pairCount_ = std::uint64_t{m_} * m_;
    pairs_.resize(static_cast<std::size_t>(pairCount_));  // at most 223^2
    for (std::uint32_t b = 0; b < m_; ++b) {
        for (std::uint32_t a = 0; a < m_; ++a) {
            pairs_[a + std::size_t{b} * m_] = {static_cast<char>(table_.letters[a]), static_cast<char>(table_.letters[b])};
        }
    }
    powers_ = {1, m_};
    fractions_.assign(2, FixedPointFraction(m_));  // [0] unused
    while (powers_.back() * m_ < chunkLimit) {
        powers_.push_back(powers_.back() * m_);
        fractions_.emplace_back(powers_.back());
    }
    chunkDigits_ = powers_.size() - 1;
    narrowMask_ = n_ >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n_)) - 1;

    if (std::has_single_bit(m_)) {
        kind_ = Kind::bitFields;
        bits_ = static_cast<unsigned>(std::countr_zero(m_));
        valueDigits_ = std::min(k_, (8 * n_ + bits_ - 1) / bits_);
        if (n_ == 3 && k_ == 4 && m_ == 64) {
            letters64_ = simd::letters64(table_);
            kernel3to4_ = simd::encode3to4Kernel(letters64_, kernels);
            lines3to4_ = simd::encode3to4LinesKernel(kernels);
        }
        return;
    }
    if (k_ <= chunkDigits_ && n_ <= 6 && powers_[k_] >= std::uint64_t{1} << (8 * n_)) {
        kind_ = Kind::oneChunk;
        if (n_ == 4 && k_ == 5 && kernels != Kernels::none) {
            letters4to5_.m = m_;
            letters4to5_.letters = table_.letters;
            letters4to5_.byPowers = simd::powerReciprocals(m_);
            letters4to5_.byRuns = simd::letterRuns(table_, m_, letters4to5_.runs);
            kernel4to5_ = simd::encode4to5Kernel(letters4to5_, kernels);
            if (kernel4to5_ != nullptr) lines4to5_ = simd::encode4to5LinesKernel(kernels);
        }
        return;
    }
    kind_ = Kind::scaled;
    topChunkDigits_ = k_ - chunkDigits_ * ((k_ - 1) / chunkDigits_);
    Words power = {1};
    for (std::size_t i = 0; i < k_; ++i) multiplyWords(power, m_);
    // 3 * M^K < 2^(64 * fractionLimbs): an excess below 3 units leaves every digit exact.
    fractionLimbs_ = (bitLength(power) + 2 + 63) / 64;
    valueLimbs_ = (n_ + 7) / 8;
    const Words reciprocal = ceilPowerOfTwoOver(64 * (fractionLimbs_ + valueLimbs_), power);
    // ceil(2^(64 * (lf + lv)) / M^K) has lv + 1 or lv + 2 words, since 2^(64 * lf) is 4 to
    // 2^65 times M^K; kept as lv + 2 words for loops of one length.
    std::copy(reciprocal.begin(), reciprocal.end(), reciprocal_.begin());
}

void EncoderCore::splitChunk(std::uint64_t chunk, std::size_t digits, char* letters) const {
    kq::splitChunk(chunk, digits, fractions_.data(), pairs_.data(), m_, letters);
}

// V read as bit fields; group holds 8 readable bytes from byte 0 (N <= 8), or N + 8 with the
// bytes past byte N - 1 zero (N > 8).
void EncoderCore::encodeBits(const std::uint8_t* group, char* letters) const {
    const unsigned b = bits_;
    std::size_t i = 0;
    if (n_ <= 8) {
        const std::uint64_t value = loadLittle64(group) & narrowMask_;
        for (; i + 1 < valueDigits_; i += 2) putPair(letters + i, pairs_[static_cast<std::size_t>((value >> (b * i)) & (pairCount_ - 1))]);
        if (i < valueDigits_) {
            letters[i] = pairs_[(value >> (b * i)) & (m_ - 1)][0];
            ++i;
        }
    } else {
        for (; i < valueDigits_; ++i) {
            const std::size_t bit = b * i;
            letters[i] = pairs_[(loadLittle64(group + bit / 8) >> (bit % 8)) & (m_ - 1)][0];
        }
    }
    std::fill(letters + i, letters + k_, static_cast<char>(table_.letters[0]));
}

ScaledDigits EncoderCore::scaledDigits() const {
    return {reciprocal_.data(), powers_.data(), fractions_.data(), pairs_.data(), m_, k_, chunkDigits_, topChunkDigits_,
            valueLimbs_, fractionLimbs_};
}

std::size_t EncoderCore::kernelRun(const std::uint8_t* in, std::size_t groups, char* out) const {
    if (kernel3to4_ != nullptr) return kernel3to4_(in, groups, out, letters64_);
    if (kernel4to5_ != nullptr) return kernel4to5_(in, groups, out, letters4to5_);
    return 0;
}

// The whole groups of N <= 8 bytes from in up to the one that starts at last, each read with
// one 8-byte load (see loadGroup).
template <bool Forward>
char* EncoderCore::narrowRun(const std::uint8_t*& in, const std::uint8_t* last, char* letters) const {
    const unsigned backShift = static_cast<unsigned>(64 - 8 * n_);
    char* out = letters;
    if constexpr (Forward) {
        // The groups that start at or before last; their bytes lie inside [in, last + 8), the
        // bytes this run may read, and the kernels read and write only theirs.
        const std::size_t groups = in <= last ? static_cast<std::size_t>(last - in) / n_ + 1 : 0;
        const std::size_t done = kernelRun(in, groups, out);
        in += done * n_;
        out += done * k_;
    }
    switch (kind_) {
        case Kind::bitFields:
            if (valueDigits_ == k_ && withUnrolledCount<8>(k_, [&](auto k) {
                    out = bitFieldRun<decltype(k)::value, Forward>(in, last, n_, out, narrowMask_, backShift, bits_, pairs_.data());
                })) {
                return out;
            }
            for (; in <= last; in += n_, out += k_) {
                std::array<std::uint8_t, 8> group;
                storeLittle64(group.data(), loadGroup<Forward>(in, n_, narrowMask_, backShift));
                encodeBits(group.data(), out);
            }
            return out;
        case Kind::oneChunk:
            if (withUnrolledCount<8>(k_, [&](auto k) {
                    out = oneChunkRun<decltype(k)::value, Forward>(in, last, n_, out, narrowMask_, backShift, fractions_[k_], m_,
                                                                 pairs_.data());
                })) {
                return out;
            }
            for (; in <= last; in += n_, out += k_) splitChunk(loadGroup<Forward>(in, n_, narrowMask_, backShift), k_, out);
            return out;
        case Kind::scaled: {
            const ScaledDigits digits = scaledDigits();
            const ScaledKernel kernel = scaledKernelFor(valueLimbs_, fractionLimbs_);
            for (; in <= last; in += n_, out += k_) {
                const std::uint64_t value = loadGroup<Forward>(in, n_, narrowMask_, backShift);
                kernel(&value, digits, out);
            }
            return out;
        }
    }
    return out;
}

std::size_t EncoderCore::encode(std::span<const std::uint8_t> bytes, std::span<char> letters) const {
    const std::uint8_t* in = bytes.data();
    const std::uint8_t* const end = in + bytes.size();
    char* out = letters.data();
    // A line of whole groups for a kernel, which does runs of 4 groups or more whole.
    if (hasKernel() && bytes.size() % n_ == 0 && bytes.size() >= 4 * n_) {
        const std::size_t groups = bytes.size() / n_;
        (void)kernelRun(in, groups, out);
        return groups * k_;
    }
    if (n_ > 8 && kind_ == Kind::scaled) {
        // Whole words of V, the last masked to the group's bytes, while they lie inside the run.
        const auto reach = static_cast<std::ptrdiff_t>(8 * valueLimbs_);
        const std::uint64_t topMask = n_ % 8 == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * (n_ % 8))) - 1;
        const ScaledDigits digits = scaledDigits();
        const ScaledKernel kernel = scaledKernelFor(valueLimbs_, fractionLimbs_);
        std::array<std::uint64_t, maxValueLimbs> value;
        for (; end - in >= reach; in += n_, out += k_) {
            for (std::size_t l = 0; l < valueLimbs_; ++l) value[l] = loadLittle64(in + 8 * l);
            value[valueLimbs_ - 1] &= topMask;
            kernel(value.data(), digits, out);
        }
    } else if (n_ <= 8 && bytes.size() >= 8) {
        out = narrowRun<true>(in, end - 8, out);
        if (in - bytes.data() + static_cast<std::ptrdiff_t>(n_) >= 8) out = narrowRun<false>(in, end - n_, out);
    }
    // What is left (the last groups, the last possibly short; bit-field groups wider than
    // 8 bytes) is copied into zero bytes first.
    while (in < end) {
        const std::size_t count = std::min(n_, static_cast<std::size_t>(end - in));
        std::array<std::uint8_t, 8 * maxValueLimbs + 8> group{};
        std::memcpy(group.data(), in, count);
        if (n_ <= 8) {
            const std::uint8_t* g = group.data();
            (void)narrowRun<true>(g, g, out);
        } else if (kind_ == Kind::bitFields) {
            encodeBits(group.data(), out);
        } else {
            std::array<std::uint64_t, maxValueLimbs> value;
            for (std::size_t l = 0; l < valueLimbs_; ++l) value[l] = loadLittle64(group.data() + 8 * l);
            scaledKernelFor(valueLimbs_, fractionLimbs_)(value.data(), scaledDigits(), out);
        }
        in += count;
        out += k_;
    }
    return static_cast<std::size_t>(out - letters.data());
}

bool EncoderCore::encodeWholeLines(const std::uint8_t* bytes, std::size_t lines, std::size_t lineGroups, char* out) const {
    if (lines3to4_ != nullptr) {
        lines3to4_(bytes, lines, lineGroups, out, letters64_);
        return true;
    }
    if (lines4to5_ != nullptr) {
        lines4to5_(bytes, lines, lineGroups, out, letters4to5_);
        return true;
    }
    return false;
}

GroupEncoder::GroupEncoder(const Mode& mode, const LetterTable& table, Kernels kernels)
    : core_(std::make_unique<const EncoderCore>(mode, table, kernels)),
      n_(mode.groupBytes),
      k_(mode.groupLetters),
      kernels_(kernels) {}

GroupEncoder::~GroupEncoder() = default;
GroupEncoder::GroupEncoder(GroupEncoder&&) noexcept = default;
GroupEncoder& GroupEncoder::operator=(GroupEncoder&&) noexcept = default;

std::size_t GroupEncoder::encode(std::span<const std::uint8_t> bytes, std::span<char> letters) const {
    return core_->encode(bytes, letters);
}

std::size_t GroupEncoder::linesLength(std::size_t byteCount, std::size_t lineBytes) const {
    if (byteCount == 0) return 0;
    const std::size_t lines = (byteCount + lineBytes - 1) / lineBytes;
    return (byteCount + n_ - 1) / n_ * k_ + lineEnd.size() * (lines - 1);
}

std::size_t GroupEncoder::encodeLines(std::span<const std::uint8_t> bytes, std::size_t lineBytes, std::span<char> text) const {
    const std::size_t whole = bytes.size() / lineBytes;
    std::size_t at = 0;
    std::size_t out = 0;
    if (whole > 0 && core_->encodeWholeLines(bytes.data(), whole, lineBytes / n_, text.data())) {
        at = whole * lineBytes;
        out = whole * (lineBytes / n_ * k_ + lineEnd.size()) - lineEnd.size();
    }
    for (; at < bytes.size(); at += lineBytes) {
        if (at > 0) {
            std::memcpy(text.data() + out, lineEnd.data(), lineEnd.size());
            out += lineEnd.size();
        }
        out += core_->encode(bytes.subspan(at, std::min(lineBytes, bytes.size() - at)), text.subspan(out));
    }
    return out;
}

}  // namespace kq
