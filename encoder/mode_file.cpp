// SPDX-License-Identifier: MIT
// Loading a mode from the definitions file (see mode_file.h for its format and messages).
//
// File format: lines end at LF, CR LF or CR; Ctrl-Z ends the file. A line beginning with ";"
// or "#" is a comment. The first other line equal to the mode's name, byte for byte, starts
// its definition: three number tokens (groupBytes, groupLetters, letterCount) on one or more
// lines, then, on the line of the last token, after a blank, the range pairs.
#include "encoder/mode_file.h"

#include <array>

#include "encoder/number_text.h"
#include "kq/group_codec.h"
#include "sys/console.h"
#include "sys/path.h"
#include "sys/text_file.h"

namespace enc {

namespace {

std::string lineError(const EncoderRun& run, unsigned line, std::string_view what) {
    return "Error in " + sys::consoleSafe(run.definitionsPath) + ", line #" + std::to_string(line) + ": " + std::string(what);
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
        const std::string text = file.readRestOfLine();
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
        while (start < rest.size() && kq::isBlank(static_cast<std::uint8_t>(rest[start]))) ++start;
        rangeText = rest.substr(start);
        break;
    }
    file.close();

    if (file.failed()) {
        const std::string reason = file.failureReason();
        sys::unableToRead(run.definitionsPath, reason);
        return false;
    }
    if (badNumber) {
        sys::unableToRead(run.definitionsPath, "invalid number in the definition on line #" + std::to_string(line));
        return false;
    }
    if (!found) {
        sys::consoleLine("No definition for \"" + sys::consoleSafe(name) + "\" found in " + sys::consoleSafe(run.definitionsPath));
        return false;
    }

    kq::EncodeMode loaded;
    const kq::Mode mode{numbers[0], numbers[1], numbers[2]};
    switch (kq::makeEncodeMode(mode, rangeText, loaded)) {
        case kq::ModeFault::characterCount:
            sys::consoleLine(lineError(run, line, "invalid characters count"));
            return false;
        case kq::ModeFault::characters:
            sys::consoleLine(lineError(run, line, "invalid characters"));
            return false;
        case kq::ModeFault::mode:
            sys::consoleLine(lineError(run, line, "invalid mode"));
            return false;
        case kq::ModeFault::none:
            break;
    }
    if (loaded.mode.letterCount == 0 && name == "default") {
        sys::consoleLine(lineError(run, line, "invalid mode"));
        return false;
    }
    run.plan.mode = std::move(loaded);
    return true;
}

}  // namespace enc
