// SPDX-License-Identifier: MIT
// The decoder's driver (see driver.h).
#include "decoder/driver.h"

#include <utility>

#include "decoder/mail_input.h"

#include "kqsys/console.h"
#include "kqsys/path.h"
#include "kqsys/process.h"
#include "kqsys/spool.h"
#include "kqsys/ticks.h"

namespace dec {

namespace {

// Where the console shows a path, standard input shows as this.
constexpr std::string_view standardInputShown = "(standard input)";

// One input of the run: a file, or standard input (then path is empty).
struct Input {
    sys::DirectoryMatch file;
    bool standardInput = false;
};

// Every argument matched, in order, before any input is read: the files to read, and the
// arguments that named nothing or something that is no input.
std::vector<Input> matchArguments(DecoderRun& run, const std::vector<std::string>& arguments) {
    std::vector<Input> inputs;
    for (const std::string& argument : arguments) {
        if (argument == standardInput) {
            inputs.push_back(Input{{}, true});
            continue;
        }
        sys::ArgumentMatch match = sys::matchArgument(argument);
        switch (match.kind) {
            case sys::ArgumentMatch::Kind::files:
                for (sys::DirectoryMatch& file : match.files) inputs.push_back(Input{std::move(file), false});
                break;
            case sys::ArgumentMatch::Kind::unreadable:
                sys::unableToRead(match.path, match.reason);
                run.outcome.unreadInputs.push_back(match.path);
                break;
            case sys::ArgumentMatch::Kind::nothing:
                run.outcome.unmatchedArguments.push_back(argument);
                break;
        }
    }
    // A typo among good arguments is named; when nothing matched, the one line says it all.
    const bool nothingMatched = inputs.empty() && run.outcome.unreadInputs.empty();
    if (!nothingMatched) {
        for (const std::string& argument : run.outcome.unmatchedArguments) {
            sys::consoleLine("No matching files found: " + sys::consoleSafe(argument));
        }
    }
    return inputs;
}

}  // namespace

sys::ExitStatus RunOutcome::exitStatus() const {
    switch (kind) {
        case Kind::usage:
            return sys::ExitStatus::usage;
        case Kind::information:
            return sys::ExitStatus::success;
        case Kind::report:
            break;
    }
    bool allOk = !files.empty();
    for (const kq::FileVerdict& file : files) allOk = allOk && file.verdict == kq::Verdict::ok;
    const bool everyInputRead = unreadInputs.empty() && unmatchedArguments.empty();
    return allOk && everyInputRead && refusedSections == 0 ? sys::ExitStatus::success : sys::ExitStatus::failure;
}

namespace {

// Scans the input stream, open on the input shown as inputPath, as mail where it is mail and
// mayBeMail (its positions are those of its file), else as plain text, and reports a failed read.
void scanOpenInput(DecoderRun& run, bool mayBeMail) {
    if (!mayBeMail || run.raw || !scanAsMail(run)) {
        run.inputStream.seek(0);
        decoderOf(run).feed(run.inputStream);
    }
    run.inputStream.close();
    noteFailedRead(run, run.inputStream);
}

// Standard input: read in place when it is a regular file (from where it stands), else first
// copied into a spool, since the finder and the section decoder move back and forth in their
// input. The spool is never visible in any directory and is no input of the run's to protect.
void scanStandardInput(DecoderRun& run) {
    run.outcome.noMatchingFiles = false;
    run.inputPath = std::string(standardInputShown);
    const auto unreadable = [&](const std::string& reason) {
        sys::unableToRead(run.inputPath, reason);
        run.outcome.unreadInputs.push_back(run.inputPath);
    };
    if (sys::isRegularFile(sys::standardInput)) {
        // Mail is parsed from its file's start: standard input that stands further in is text.
        const std::int64_t offset = sys::currentOffset(sys::standardInput);
        run.inputStream.openReadRange(sys::standardInput, offset, INT64_MAX);
        return scanOpenInput(run, offset == 0);
    }
    sys::Spool spool;
    if (!spool.open()) return unreadable(spool.failureReason());
    const sys::CopyOutcome copied = sys::copyToSpool(sys::standardInput, spool);
    if (copied.status == sys::CopyStatus::readFailure) return unreadable(copied.readFailureReason);
    // A spool that could not take it all (its directory full) still holds what came before:
    // that is decoded, and the line names where the rest was lost.
    run.inputStream.openReadDescriptor(spool.descriptor());
    scanOpenInput(run, true);
    if (copied.status == sys::CopyStatus::spoolFailure) {
        unreadable(spool.failureReason() + ", after " + std::to_string(spool.size()) + " bytes");
    }
}

}  // namespace

void noteFailedRead(DecoderRun& run, const kq::ByteSource& input) {
    const kq::StreamStatus status = input.status();
    if (status == kq::StreamStatus::ok || status == kq::StreamStatus::readPastEnd) return;
    const std::string reason = input.failureReason();
    sys::unableToRead(run.inputPath, reason);
    run.outcome.unreadInputs.push_back(run.inputPath);
}

void scanInputFile(DecoderRun& run, const sys::DirectoryMatch& match) {
    run.outcome.noMatchingFiles = false;
    run.inputPath = match.path;
    run.inputStream.openRead(run.inputPath);
    run.store.addInput(run.inputStream.identity());
    scanOpenInput(run, true);
}

RunOutcome runDecoder(DecoderRun& run, const CommandLine& commandLine) {
    switch (commandLine.kind) {
        case CommandLine::Kind::help:
            sys::consoleWrite(helpText());
            run.outcome.kind = RunOutcome::Kind::information;
            return run.outcome;
        case CommandLine::Kind::version:
            sys::consoleLine(versionLine);
            run.outcome.kind = RunOutcome::Kind::information;
            return run.outcome;
        case CommandLine::Kind::usage:
        case CommandLine::Kind::run:
            break;
    }
    const DecoderOptions& options = commandLine.options;
    run.quiet = options.quiet;
    if (!run.quiet) sys::consoleWrite("\n" + std::string(versionLine) + "\n\n");
    if (commandLine.kind == CommandLine::Kind::usage) {
        sys::consoleLine(commandLine.usageReason);
        sys::consoleLine(usageLine());
        run.outcome.kind = RunOutcome::Kind::usage;
        return run.outcome;
    }
    run.showProgress = !run.quiet && sys::consoleIsTerminal();
    if (run.showProgress) run.progressMark = sys::tickCount();
    run.raw = options.raw;
    run.mailThreads = options.threads != 0 ? options.threads : defaultMailThreads();
    if (options.threads != 0) run.partThreads = sys::PartThreads(options.threads);
    startDecoder(run, run.behind, options.addToExisting, !options.noRepair);
    // -j 1: the run is one thread, its writes included.
    run.store.writeBehind(options.threads != 1);
    // Without percentages a section's result may wait for its bytes while the next section is
    // decoded: a file's last bytes are written behind the decoder.
    run.behind.writeBehind(!run.showProgress);
    if (!sys::useDirectory(run.directory, options.directory)) {
        run.outcome.unreadInputs.push_back(options.directory);  // nothing is read: the run fails
        return run.outcome;
    }

    // Another run decoding into the same directory may hold a rebuilt file: this one waits.
    run.store.onWaitForLock([&run](const std::string& name) {
        sys::consoleWrite(std::exchange(run.reportHeld, {}));  // the report lines before it come first
        sys::consoleLine("Waiting for " + sys::consoleSafe(name) + ", in use by another run");
    });
    const std::vector<Input> inputs = matchArguments(run, options.inputs);
    // No section is written into any input of the run, whichever input it comes from: the
    // files named, and standard input when it is a file.
    for (const Input& input : inputs) {
        if (!input.standardInput) {
            run.store.addInput(input.file.identity);
        } else if (sys::isRegularFile(sys::standardInput)) {
            run.store.addInput(sys::descriptorIdentity(sys::standardInput));
        }
    }
    for (const Input& input : inputs) {
        if (input.standardInput) {
            scanStandardInput(run);
        } else {
            scanInputFile(run, input.file);
        }
    }
    run.outcome.noDataFound = !decoderOf(run).counts().dataFound;
    if (run.outcome.noMatchingFiles) {
        // An argument that named a directory has had its line already.
        if (run.outcome.unreadInputs.empty()) sys::consoleLine("No matching files found");
    } else if (run.outcome.noDataFound) {
        sys::consoleLine("No KQencoded data found");
    }
    printReport(run);
    return run.outcome;
}

void startDecoder(DecoderRun& run, kq::FileStore& store, bool addToExisting, bool repair) {
    kq::DecodeOptions options;
    options.addToExisting = addToExisting;
    options.repair = repair;
    options.runner = &run.partThreads;
    options.unquoted = &run.unquoted;
    options.recoveryRoom = &run.recoveryRoom;
    options.kernels = run.kernels;
    run.decoder = std::make_unique<kq::Decoder>(store, run.events, options);
}

kq::Decoder& decoderOf(DecoderRun& run) {
    if (!run.decoder) startDecoder(run, run.behind);
    return *run.decoder;
}

void printReport(DecoderRun& run) {
    // The report's repairs and read-backs see every byte written.
    run.behind.writeBehind(false);
    kq::Decoder& decoder = decoderOf(run);
    run.outcome.files = decoder.finish();
    sys::consoleWrite(std::exchange(run.reportHeld, {}));
    const kq::DecodeCounts counts = decoder.counts();
    run.outcome.refusedSections = counts.refused;
    run.outcome.skippedSections = counts.skipped;
    run.outcome.failedSections = counts.failed;
}

}  // namespace dec
