// Loading a mode from the definitions file (see mode_file.h for its format and messages).
//
// File format: lines end at LF, CR LF or CR; Ctrl-Z ends the file. A line beginning with ";"
// or "#" is a comment. The first other line equal to the mode's name, byte for byte, starts
// its definition: three number tokens (groupBytes, groupLetters, letterCount) on one or more
// lines, then, on the line of the last token, after a blank, the range pairs.
#include "encoder/mode_file.h"

#include <array>
#include <vector>

#include "encoder/number_text.h"
#include "kq/letter_number.h"
#include "kq/section_header.h"
#include "sys/console.h"
#include "sys/path.h"
#include "sys/text_file.h"

namespace enc {

namespace {

constexpr std::size_t maxRangeText = 80;

bool hasInvalidCharacters(std::string_view rangeText) {
    std::array<bool, 256> named{};
    for (std::size_t i = 0; i + 1 < rangeText.size(); i += 2) {
        const auto first = static_cast<unsigned char>(rangeText[i]);
        const auto last = static_cast<unsigned char>(rangeText[i + 1]);
        if (last < first || first <= 32) return true;
        for (unsigned c = first; c <= last; ++c) {
            if (named[c]) return true;
            named[c] = true;
        }
    }
    return false;
}

// M^K >= 256^N, exactly: M^K is built in 32-bit units and its bit length compared with 8N.
bool isLossless(const kq::Mode& mode) {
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

std::string lineError(const EncoderRun& run, unsigned line, std::string_view what) {
    return "Error in " + run.definitionsPath + ", line #" + std::to_string(line) + ": " + std::string(what);
}

}  // namespace

bool loadMode(EncoderRun& run, const std::string& name) {
    run.definitionsPath = sys::programDirectory() + "KQENCODE.CFG";
    sys::TextFile file;
    file.open(run.definitionsPath);

    unsigned line = 0;
    bool found = false;
    bool badNumber = false;
    std::array<std::uint16_t, 3> numbers{};
    std::string rangeText;
    while (!file.atEnd()) {
        const std::string text = file.readLine();
        ++line;
        if (!text.empty() && (text.front() == ';' || text.front() == '#')) continue;
        if (text != name) continue;
        found = true;
        for (std::uint16_t& number : numbers) {
            const std::string token = file.readToken();
            if (token.empty()) continue;  // the file ended: reads as 0
            const auto value = parseSigned32(token);
            if (!value) badNumber = true;
            number = static_cast<std::uint16_t>(value.value_or(0));
        }
        const std::string rest = file.readRestOfLine();
        std::size_t start = 0;
        while (start < rest.size() && static_cast<unsigned char>(rest[start]) <= 32) ++start;
        rangeText = rest.substr(start, maxRangeText);
        break;
    }
    file.close();

    if (file.failed()) {
        const std::string reason = file.failureReason();
        sys::consoleLine("Unable to read " + run.definitionsPath + (reason.empty() ? "" : ": " + reason));
        return false;
    }
    if (badNumber) {
        sys::consoleLine("Unable to read " + run.definitionsPath + ": invalid number in the definition on line #" +
                         std::to_string(line));
        return false;
    }
    if (!found) {
        sys::consoleLine("No definition for \"" + name + "\" found in " + run.definitionsPath);
        return false;
    }

    LoadedMode loaded;
    loaded.mode = kq::Mode{numbers[0], numbers[1], numbers[2]};
    loaded.pairCount = rangeText.size() / 2;
    loaded.rangeText = rangeText.substr(0, 2 * loaded.pairCount);
    const std::uint32_t count = kq::buildLetterTable(loaded.rangeText, loaded.letterTable);
    if (count != loaded.mode.letterCount || count > kq::maxLetters) {
        sys::consoleLine(lineError(run, line, "invalid characters count"));
        return false;
    }
    if (loaded.mode.letterCount != 0) {
        if (hasInvalidCharacters(loaded.rangeText)) {
            sys::consoleLine(lineError(run, line, "invalid characters"));
            return false;
        }
        if (loaded.mode.groupBytes < 1 || loaded.mode.groupLetters < 1 || loaded.mode.groupLetters > 79 ||
            !isLossless(loaded.mode)) {
            sys::consoleLine(lineError(run, line, "invalid mode"));
            return false;
        }
    } else if (name == "default") {
        sys::consoleLine(lineError(run, line, "invalid mode"));
        return false;
    }

    loaded.modeBlock.assign(kq::modeBlockPrefixLength, 'A');
    const std::span<char> prefix(loaded.modeBlock);
    kq::writeLetterNumber(prefix.subspan(kq::groupBytesField.at, kq::groupBytesField.width), loaded.mode.groupBytes);
    kq::writeLetterNumber(prefix.subspan(kq::groupLettersField.at, kq::groupLettersField.width), loaded.mode.groupLetters);
    loaded.modeBlock += loaded.rangeText;
    run.mode = std::move(loaded);
    return true;
}

}  // namespace enc
