// SPDX-License-Identifier: MIT
// The encoder's start-up (see start_up.h).
#include "encoder/start_up.h"

#include <algorithm>

#include "encoder/mode_file.h"
#include "kq/detail/long_name.h"
#include "kqsys/console.h"
#include "kqsys/path.h"
#include "kqsys/process.h"
#include "kqsys/ticks.h"

namespace enc {

namespace {

constexpr std::string_view versionLine = "KQencode  Version 2.0.0  (C) 2026 The KQencode Project";

// Where the console shows a path, standard input shows as this.
constexpr std::string_view standardInputShown = "(standard input)";

// Standard input as the source: a regular file is read in place from where it stands, anything
// else is copied into a spool first, since the sizes and the section count must be known
// before the first section is written.
bool openStandardInput(EncoderRun& run) {
    if (sys::isRegularFile(sys::standardInput)) {
        run.sourceStream.openReadRange(sys::standardInput, sys::currentOffset(sys::standardInput), INT64_MAX);
        return true;
    }
    if (!run.sourceSpool.open()) {
        sys::unableToRead(run.sourcePath, run.sourceSpool.failureReason());
        return false;
    }
    const sys::CopyOutcome copied = sys::copyToSpool(sys::standardInput, run.sourceSpool);
    if (copied.status != sys::CopyStatus::ok) {
        const bool inInput = copied.status == sys::CopyStatus::readFailure;
        sys::unableToRead(run.sourcePath, inInput ? copied.readFailureReason : run.sourceSpool.failureReason());
        return false;
    }
    run.sourceStream.openReadDescriptor(run.sourceSpool.descriptor());
    return true;
}

// The line of --help that names the definitions file a run would read.
std::string modeFileShown() {
    const std::string chosen = chooseModeFile(modeFilePlaces());
    if (sys::nothingAt(chosen)) return "None of them is there.";
    return "The file read: " + chosen;
}

// The name the name lines carry: the last part of the source's path as its bytes stand, or
// the -n name. They are written when it differs from the 8.3 name (or with -l), and not with
// --short-names; a name the decoder's rules would refuse is not carried, in one line that says
// so, and the sections carry the 8.3 name alone.
void takeLongName(EncoderRun& run, const EncoderOptions& options) {
    if (options.shortNames) return;
    std::string name = options.name;
    if (name.empty()) name = run.sourcePath.substr(run.sourcePath.rfind('/') + 1);
    if (!options.longName && name == run.plan.shortName) return;
    const kq::NameFault fault = kq::nameFault(name, kq::NameField::nameLines);
    if (fault != kq::NameFault::none) {
        sys::consoleLine("Name not carried (" + std::string(kq::nameFaultText(fault)) + "): readers rebuild " + run.plan.shortName);
        return;
    }
    run.plan.longName = std::move(name);
}

// The source, its names and the cut; false after the one line that says why not.
bool openSource(EncoderRun& run, const EncoderOptions& options) {
    const bool standardInput = options.source == standardStream;
    run.sourcePath = standardInput ? std::string(standardInputShown) : sys::fullPath(options.source);
    run.sourceIsStandardInput = standardInput;
    if (standardInput) {
        if (!openStandardInput(run)) return false;
    } else {
        run.sourceStream.openRead(run.sourcePath);
    }
    if (!run.sourceStream.ok() || !run.sourceStream.isRegularFile()) {
        const std::string reason = run.sourceStream.ok() ? "not a regular file" : run.sourceStream.failureReason();
        sys::unableToRead(run.sourcePath, reason);
        return false;
    }
    if (run.sourceStream.sizeAtOpen() > sys::FileStream::maxPosition) {
        sys::consoleLine("File too large: " + sys::consoleSafe(run.sourcePath));
        return false;
    }
    const kq::ShortName names = kq::shortNameOf(options.name.empty() ? std::string_view(run.sourcePath) : options.name);
    kq::SectionPlan& plan = run.plan;
    plan.shortName = names.name;
    plan.baseName = names.base;
    plan.sourceSize = run.sourceStream.sizeAtOpen();
    plan.linesPerSection = options.linesPerSection;
    takeLongName(run, options);
    return true;
}

// The encoder's plan of the sections: -b gives the most lines a section whose files all stay
// within the bytes (a usage error, after the line that says so, when not even one data line
// fits); a run of more than 999 sections, or of a section file longer than the streams'
// positions reach (it would fail part-way), is refused before any is written, with the largest
// -s that fits. ended is set, after the one line, when the run cannot go on.
bool planSections(EncoderRun& run, const EncoderOptions& options, sys::ExitStatus& ended) {
    kq::EncodeSettings settings;
    settings.shortName = run.plan.shortName;
    settings.longName = run.plan.longName;
    settings.mode = run.plan.mode.mode;
    settings.rangeText = run.plan.mode.rangeText;
    settings.sourceSize = run.plan.sourceSize;
    settings.linesPerSection = run.plan.linesPerSection;
    settings.sectionBytes = options.sectionBytes;
    run.encoder.useKernels(run.kernels);
    const kq::EncodeError error = run.encoder.plan(settings);
    const kq::SectionPlan& plan = run.encoder.sectionPlan();
    ended = sys::ExitStatus::failure;
    if (error == kq::EncodeError::none) {
        run.plan = plan;
        return true;
    }
    if (error == kq::EncodeError::sectionSizeTooSmall) {
        kq::SectionPlan oneLine = plan;
        oneLine.linesPerSection = 1;
        sys::consoleLine("Section size too small (" + std::to_string(options.sectionBytes) + " bytes): sections of one data line take " +
                         std::to_string(kq::largestSectionFile(kq::sectionLayout(oneLine))) + " bytes");
        ended = sys::ExitStatus::usage;
    } else if (error == kq::EncodeError::tooManySections) {
        sys::consoleLine("Too many sections (" + std::to_string(kq::sectionCountOf(plan)) + "), at most 999");
    } else if (error == kq::EncodeError::sectionFileTooLarge) {
        const kq::SectionLayout layout = kq::sectionLayout(plan);
        sys::consoleLine("Section file too large (" + std::to_string(kq::largestSectionFile(layout)) +
                         " bytes, at most 2147483647): use -s " + std::to_string(kq::mostLinesThatFit(layout, kq::maxSectionFileBytes)) +
                         " or less");
    } else {  // the names, the mode and the size were checked as they were taken
        sys::consoleLine("Unable to encode " + sys::consoleSafe(run.sourcePath) + ": " + std::string(kq::encodeErrorText(error)));
    }
    return false;
}

// -r: the recovery sections as a count, at most one for each data section (a share is
// rounded up); false after the line that says so when there are more.
bool recoveryFits(EncoderRun& run, const EncoderOptions& options) {
    const auto sections = static_cast<unsigned>(kq::sectionCountOf(run.plan));
    const unsigned asked = options.recoveryIsShare ? (sections * options.recovery + 99) / 100 : options.recovery;
    if (asked > sections) {
        sys::consoleLine("Too many recovery sections (" + std::to_string(asked) + "): at most one for each of the " +
                         std::to_string(sections) + " data sections");
        return false;
    }
    run.recoveryCount = asked;
    return true;
}

}  // namespace

std::optional<sys::ExitStatus> startUp(EncoderRun& run, const CommandLine& commandLine) {
    switch (commandLine.kind) {
        case CommandLine::Kind::help:
            sys::consoleWrite(helpText(modeFileShown()));
            return sys::ExitStatus::success;
        case CommandLine::Kind::version:
            sys::consoleLine(versionLine);
            return sys::ExitStatus::success;
        case CommandLine::Kind::run:
        case CommandLine::Kind::usage:
            break;
    }
    const EncoderOptions& options = commandLine.options;
    // Standard output carries the sections alone.
    run.toStandardOutput = commandLine.kind == CommandLine::Kind::run && options.toStandardOutput;
    if (run.toStandardOutput) sys::consoleToStandardError();
    sys::consoleWrite("\n" + std::string(versionLine) + "\n\n");
    // Modes are loaded in command-line order, before the rest of the line is judged: a -c with
    // a missing mode is reported even when the source is missing.
    for (const std::string& name : options.modeNames) {
        if (!loadMode(run, name)) return sys::ExitStatus::failure;
    }
    if (commandLine.kind == CommandLine::Kind::usage) {
        if (!commandLine.usageReason.empty()) sys::consoleLine(sys::consoleSafe(commandLine.usageReason));
        sys::consoleLine(usageLine());
        return sys::ExitStatus::usage;
    }
    if (run.plan.mode.mode.letterCount == 0 && !loadMode(run, "default")) return sys::ExitStatus::failure;
    if (!openSource(run, options)) return sys::ExitStatus::failure;
    if (sys::ExitStatus ended{}; !planSections(run, options, ended)) return ended;
    if (!sys::useDirectory(run.directory, options.directory)) return sys::ExitStatus::failure;
    if (!recoveryFits(run, options)) return sys::ExitStatus::usage;
#if KQ_THREADS
    run.jobs = options.jobs != 0 ? options.jobs : std::min(sys::processorCount(), defaultMaxJobs);
#else
    run.jobs = 1;  // a build without threads writes one section after another
#endif
    run.showProgress = sys::consoleIsTerminal();
    if (run.showProgress) run.progressMark = sys::tickCount();
    return std::nullopt;
}

}  // namespace enc
