// SPDX-License-Identifier: MIT
// Code modes for writing: the checks a mode must pass and its mode block (see kq/detail/section_plan.h).
#include <array>
#include <vector>

#include "kq/detail/group_codec.h"
#include "kq/detail/letter_number.h"
#include "kq/detail/section_header.h"
#include "kq/detail/section_plan.h"
#include "kq/detail/section_text.h"

namespace kq {

namespace {

bool hasInvalidCharacters(std::string_view rangeText) {
    std::array<bool, maxLetters> named{};
    for (std::size_t i = 0; i + 1 < rangeText.size(); i += 2) {
        const auto first = static_cast<unsigned char>(rangeText[i]);
        const auto last = static_cast<unsigned char>(rangeText[i + 1]);
        if (last < first || isBlank(first)) return true;  // blanks and controls are no letters
        for (unsigned c = first; c <= last; ++c) {
            if (named[c]) return true;
            named[c] = true;
        }
    }
    return false;
}

// M^K >= 256^N, exactly: M^K is built in 32-bit units and its bit length compared with 8N.
bool isLossless(const Mode& mode) {
    std::vector<std::uint32_t> power{1};
    for (unsigned i = 0; i < mode.groupLetters; ++i) {
        std::uint64_t carry = 0;
        for (std::uint32_t& unit : power) {
            const std::uint64_t t = std::uint64_t{unit} * mode.letterCount + carry;
            unit = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) power.push_back(static_cast<std::uint32_t>(carry));
    }
    while (power.size() > 1 && power.back() == 0) power.pop_back();
    std::size_t bits = 32 * (power.size() - 1);
    for (std::uint32_t top = power.back(); top != 0; top >>= 1) ++bits;
    return bits > 8u * mode.groupBytes;  // M^K has more than 8N bits: at least 2^(8N)
}

}  // namespace

ModeFault makeEncodeMode(Mode mode, std::string_view rangeText, EncodeMode& out) {
    rangeText = rangeText.substr(0, maxRangeText);
    rangeText = rangeText.substr(0, rangeText.size() / 2 * 2);
    EncodeMode made;
    made.mode = mode;
    made.rangeText = rangeText;
    const std::uint32_t count = buildLetterTable(made.rangeText, made.letterTable);
    if (count != mode.letterCount || count > maxLetters) return ModeFault::characterCount;
    if (mode.letterCount != 0) {
        if (hasInvalidCharacters(made.rangeText)) return ModeFault::characters;
        if (mode.groupBytes < 1 || mode.groupLetters < 1 || mode.groupLetters > longestDataLine || !isLossless(mode)) {
            return ModeFault::mode;
        }
    }
    made.modeBlock.assign(modeBlockPrefixLength, 'A');
    const std::span<char> prefix(made.modeBlock);
    writeLetterNumber(prefix.subspan(groupBytesField.at, groupBytesField.width), mode.groupBytes);
    writeLetterNumber(prefix.subspan(groupLettersField.at, groupLettersField.width), mode.groupLetters);
    made.modeBlock += made.rangeText;
    out = std::move(made);
    return ModeFault::none;
}

}  // namespace kq
