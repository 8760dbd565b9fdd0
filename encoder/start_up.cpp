// The encoder's start-up (see start_up.h).
#include "encoder/start_up.h"

#include "encoder/mode_file.h"
#include "kq/section_text.h"
#include "encoder/section_writer.h"
#include "sys/console.h"
#include "sys/path.h"
#include "sys/ticks.h"

namespace enc {

namespace {

constexpr std::string_view versionLine = "KQencode  Version 2.0.0  (C) 2026 The KQencode Project";

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The source, its names and the section count; false after the one line that says why not.
bool openSource(EncoderRun& run, const EncoderOptions& options) {
    run.sourceStream.openRead(run.sourcePath);
    if (!run.sourceStream.ok() || !run.sourceStream.isRegularFile()) {
        const std::string reason = run.sourceStream.ok() ? "not a regular file" : run.sourceStream.failureReason();
        sys::consoleLine("Unable to read " + run.sourcePath + ": " + reason);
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
    const std::int64_t sections = sectionsFor(run.sourceStream.sizeAtOpen(), run.mode.mode, options.linesPerSection);
    if (sections > maxSections) {
        sys::consoleLine("Too many sections (" + std::to_string(sections) + "), at most 999");
        return false;
    }
    run.sectionCount = static_cast<std::uint16_t>(sections);
    return true;
}

// A section file longer than the streams' positions reach would fail part-way: refused before
// any is written, with the largest -s that fits.
bool sectionFilesFit(const EncoderRun& run, const EncoderOptions& options) {
    const SectionLayout layout = sectionLayout(run, options.linesPerSection);
    const std::int64_t largest = largestSectionFile(layout);
    if (largest <= sys::FileStream::maxPosition) return true;
    sys::consoleLine("Section file too large (" + std::to_string(largest) + " bytes, at most 2147483647): use -s " +
                     std::to_string(mostLinesThatFit(layout)) + " or less");
    return false;
}

}  // namespace

std::int64_t sectionsFor(std::int64_t size, const kq::Mode& mode, std::int32_t linesPerSection) {
    const std::int64_t groups = ceilDiv(size, mode.groupBytes);
    const std::int64_t groupsPerLine = kq::longestDataLine / mode.groupLetters;
    const std::int64_t lines = ceilDiv(groups, groupsPerLine);
    const std::int64_t sections = ceilDiv(lines, linesPerSection);
    return sections == 0 ? 1 : sections;
}

std::optional<sys::ExitStatus> startUp(EncoderRun& run, const CommandLine& commandLine) {
    switch (commandLine.kind) {
        case CommandLine::Kind::help:
            sys::consoleWrite(helpText());
            return sys::ExitStatus::success;
        case CommandLine::Kind::version:
            sys::consoleLine(versionLine);
            return sys::ExitStatus::success;
        case CommandLine::Kind::run:
        case CommandLine::Kind::usage:
            break;
    }
    sys::consoleWrite("\n" + std::string(versionLine) + "\n\n");
    const EncoderOptions& options = commandLine.options;
    // Modes are loaded in command-line order, before the rest of the line is judged: a -c with
    // a missing mode is reported even when the source is missing.
    for (const std::string& name : options.modeNames) {
        if (!loadMode(run, name)) return sys::ExitStatus::failure;
    }
    if (commandLine.kind == CommandLine::Kind::usage) {
        sys::consoleLine(usageLine);
        return sys::ExitStatus::usage;
    }
    run.sourcePath = sys::fullPath(options.source);
    if (run.mode.mode.letterCount == 0 && !loadMode(run, "default")) return sys::ExitStatus::failure;
    if (!openSource(run, options) || !sectionFilesFit(run, options)) return sys::ExitStatus::failure;
    run.showProgress = sys::consoleIsTerminal();
    if (run.showProgress) run.progressMark = sys::tickCount();
    return std::nullopt;
}

}  // namespace enc
