// SPDX-License-Identifier: MIT
// Loading a mode from the definitions file (see mode_file.h for its format and messages).
//
// File format: lines end at LF, CR LF or CR; Ctrl-Z ends the file. A line beginning with ";"
// or "#" is a comment. The first other line equal to the mode's name, byte for byte, starts
// its definition: three number tokens (groupBytes, groupLetters, letterCount) on one or more
// lines, then, on the line of the last token, after a blank, the range pairs.
#include "encoder/mode_file.h"

#include <array>
#include <cstdlib>

#include "encoder/number_text.h"
#include "kq/detail/group_codec.h"
#include "kqsys/console.h"
#include "kqsys/path.h"
#include "kqsys/text_file.h"

namespace enc {

namespace {

std::string lineError(const EncoderRun& run, unsigned line, std::string_view what) {
    return "Error in " + sys::consoleSafe(run.definitionsPath) + ", line #" + std::to_string(line) + ": " + std::string(what);
}

}  // namespace

std::vector<std::string> modeFilePlaces(std::string_view configHome, std::string_view home, std::string_view programDir) {
    std::vector<std::string> places;
    std::string userDir;
    if (configHome.starts_with('/')) {
        userDir = configHome;
    } else if (!home.empty()) {
        userDir = std::string(home) + "/.config";
    }
    if (!userDir.empty()) places.push_back(userDir + "/kqencode/" + std::string(modeFileName));
    places.emplace_back(systemModeFile);
    places.push_back(std::string(programDir) + std::string(modeFileName));
    return places;
}

std::vector<std::string> modeFilePlaces() {
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string_view(value != nullptr ? value : "");
    };
    return modeFilePlaces(variable("XDG_CONFIG_HOME"), variable("HOME"), sys::programDirectory());
}

std::string chooseModeFile(const std::vector<std::string>& places) {
    for (const std::string& place : places) {
        if (!sys::nothingAt(place)) return place;
    }
    return places.back();
}

bool loadMode(EncoderRun& run, const std::string& name) {
    if (run.definitionsPath.empty()) run.definitionsPath = chooseModeFile(modeFilePlaces());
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
