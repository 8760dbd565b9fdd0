// The group codec's arithmetic (see group_codec.h).
#include "format/group_codec.h"

#include <array>
#include <cstring>

#include "format/wide_int.h"

namespace fmt {

namespace {
constexpr std::size_t limbs32 = maxGroupBytes / 4 + 1;
constexpr std::size_t limbs64 = maxGroupBytes / 8 + 1;
}  // namespace

GroupEncoder::GroupEncoder(const Mode& mode, const LetterTable& table)
    : n_(mode.groupBytes), k_(mode.groupLetters), m_(mode.letterCount), table_(table) {}

void GroupEncoder::encodeGroup(const std::uint8_t* bytes, std::size_t count, char* letters) const {
    std::array<std::uint32_t, limbs32> value{};
    for (std::size_t i = 0; i < count; ++i) value[i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
    std::size_t top = (n_ + 3) / 4;  // limbs that may be non-zero
    for (std::size_t i = 0; i < k_; ++i) {
        while (top > 0 && value[top - 1] == 0) --top;
        std::uint64_t r = 0;
        for (std::size_t u = top; u-- > 0;) {
            const std::uint64_t t = (r << 32) | value[u];
            value[u] = static_cast<std::uint32_t>(t / m_);
            r = t % m_;
        }
        letters[i] = static_cast<char>(table_.letters[r]);
    }
}

std::size_t GroupEncoder::encode(std::span<const std::uint8_t> bytes, std::span<char> letters) const {
    std::size_t out = 0;
    for (std::size_t at = 0; at < bytes.size(); at += n_) {
        const std::size_t count = bytes.size() - at < n_ ? bytes.size() - at : n_;
        encodeGroup(bytes.data() + at, count, letters.data() + out);
        out += k_;
    }
    return out;
}

GroupDecoder::GroupDecoder(const Mode& mode, const DigitTable& table)
    : n_(mode.groupBytes), k_(mode.groupLetters), m_(mode.letterCount), table_(table) {}

void GroupDecoder::accumulate(const std::uint8_t* chars, std::size_t count, std::uint8_t* bytes) const {
    // Horner from the most significant digit, modulo 2^(64 * limbs): exact in the low N bytes.
    const std::size_t limbs = (n_ + 7) / 8;
    std::array<std::uint64_t, limbs64> value{};
    for (std::size_t j = count; j-- > 0;) {
        uint128 carry = table_.digits[chars[j]];
        for (std::size_t l = 0; l < limbs; ++l) {
            const uint128 t = static_cast<uint128>(value[l]) * m_ + carry;
            value[l] = static_cast<std::uint64_t>(t);
            carry = t >> 64;
        }
    }
    for (std::size_t i = 0; i < n_; ++i) bytes[i] = static_cast<std::uint8_t>(value[i / 8] >> (8 * (i % 8)));
}

std::size_t GroupDecoder::decodeGroup(const std::uint8_t* chars, std::uint8_t* bytes) const {
    std::array<std::uint8_t, maxGroupLetters> packed{};
    std::size_t count = 0;
    std::size_t lastBlank = 0;
    for (std::size_t i = 0; i < k_; ++i) {
        if (isBlank(chars[i])) {
            lastBlank = i;
        } else {
            packed[count++] = chars[i];
        }
    }
    accumulate(packed.data(), count, bytes);
    return lastBlank;
}

void GroupDecoder::decodeRun(const std::uint8_t* chars, std::size_t groups, std::uint8_t* bytes) const {
    for (std::size_t g = 0; g < groups; ++g) accumulate(chars + g * k_, k_, bytes + g * n_);
}

}  // namespace fmt
