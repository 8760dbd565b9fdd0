// The encoder's start-up (see start_up.h).
#include "encoder/start_up.h"

#include "encoder/mode_file.h"
#include "encoder/number_text.h"
#include "sys/console.h"
#include "sys/path.h"

namespace enc {

namespace {

constexpr std::string_view banner = "\r\nKQencode  Version 2.0.0  (C) 2026 The KQencode Project\r\n\r\n";

bool showUsage() {
    sys::consoleLine(usageLine);
    return false;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The -s value: leading blanks skipped; anything that is not a number counts as 0.
std::int32_t linesValue(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
    return parseSigned32(text).value_or(0);
}

}  // namespace

std::int64_t sectionsFor(std::int64_t size, const kq::Mode& mode, std::int32_t linesPerSection) {
    const std::int64_t groups = ceilDiv(size, mode.groupBytes);
    const std::int64_t groupsPerLine = 79 / mode.groupLetters;
    const std::int64_t lines = ceilDiv(groups, groupsPerLine);
    const std::int64_t sections = ceilDiv(lines, linesPerSection);
    return sections == 0 ? 1 : sections;
}

bool startUp(EncoderRun& run, const std::vector<std::string>& arguments) {
    sys::consoleWrite(banner);

    std::size_t sourceIndex = arguments.size();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.empty() || argument.front() != '-') {
            sourceIndex = i;
            break;
        }
        if (argument.size() < 2) return showUsage();
        std::string value;
        if (argument.size() > 2) {
            value = argument.substr(2);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        }
        switch (argument[1]) {
            case 's':
                run.linesPerSection = linesValue(value);
                if (run.linesPerSection < 1) return showUsage();
                break;
            case 'c':
                if (!loadMode(run, value)) return false;
                break;
            default:
                return showUsage();
        }
    }
    if (sourceIndex + 1 != arguments.size()) return showUsage();
    run.sourcePath = sys::fullPath(arguments[sourceIndex]);
    if (run.mode.mode.letterCount == 0 && !loadMode(run, "default")) return false;

    run.sourceStream.openRead(run.sourcePath);
    if (!run.sourceStream.ok() || !run.sourceStream.isRegularFile()) {
        sys::consoleLine("Unable to read " + run.sourcePath);
        return false;
    }
    if (run.sourceStream.sizeAtOpen() > sys::FileStream::maxPosition) {
        sys::consoleLine("File too large: " + run.sourcePath);
        return false;
    }
    const sys::ShortName names = sys::shortNameOf(run.sourcePath);
    run.shortName = names.name;
    run.baseName = names.base;
    run.sectionNumber = 1;
    const std::int64_t sections = sectionsFor(run.sourceStream.sizeAtOpen(), run.mode.mode, run.linesPerSection);
    if (sections > maxSections) {
        sys::consoleLine("Too many sections (" + std::to_string(sections) + "), at most 999");
        return false;
    }
    run.sectionCount = static_cast<std::uint16_t>(sections);
    return true;
}

}  // namespace enc
