// The decoder's driver (see driver.h).
#include "decoder/driver.h"

#include "sys/console.h"
#include "sys/ticks.h"

namespace dec {

namespace {

constexpr std::string_view versionLine = "KQdecode  Version 2.0.0  (C) 2026 The KQencode Project";

// Every argument matched, in order, before any input is read: the files to read, and the
// arguments that named nothing or something that is no input.
std::vector<sys::DirectoryMatch> matchArguments(DecoderRun& run, const std::vector<std::string>& arguments) {
    std::vector<sys::DirectoryMatch> inputs;
    for (const std::string& argument : arguments) {
        sys::ArgumentMatch match = sys::matchArgument(argument);
        switch (match.kind) {
            case sys::ArgumentMatch::Kind::files:
                for (sys::DirectoryMatch& file : match.files) inputs.push_back(std::move(file));
                break;
            case sys::ArgumentMatch::Kind::unreadable:
                sys::consoleLine("Unable to read " + match.path + ": " + match.reason);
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

void scanInputFile(DecoderRun& run, const sys::DirectoryMatch& match) {
    run.outcome.noMatchingFiles = false;
    run.inputPath = match.path;
    run.inputStream.openRead(run.inputPath);
    run.store.addInput(run.inputStream.identity());
    kq::scanInput(run.decode, run.inputStream, run.store, run.events);
    run.inputStream.close();
    const sys::StreamStatus status = run.inputStream.status();
    if (status != sys::StreamStatus::ok && status != sys::StreamStatus::readPastEnd) {
        const std::string reason = run.inputStream.failureReason();
        sys::consoleLine("Unable to read " + run.inputPath + (reason.empty() ? "" : ": " + reason));
        run.outcome.unreadInputs.push_back(run.inputPath);
    }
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
        sys::consoleLine(usageLine);
        run.outcome.kind = RunOutcome::Kind::usage;
        return run.outcome;
    }
    run.showProgress = !run.quiet && sys::consoleIsTerminal();
    if (run.showProgress) run.progressMark = sys::tickCount();

    const std::vector<sys::DirectoryMatch> inputs = matchArguments(run, options.inputs);
    // No section is written into any input of the run, whichever input it comes from.
    for (const sys::DirectoryMatch& input : inputs) run.store.addInput(input.identity);
    for (const sys::DirectoryMatch& input : inputs) scanInputFile(run, input);
    if (run.outcome.noMatchingFiles) {
        // An argument that named a directory has had its line already.
        if (run.outcome.unreadInputs.empty()) sys::consoleLine("No matching files found");
    } else if (run.decode.noDataFound) {
        sys::consoleLine("No KQencoded data found");
    }
    run.outcome.noDataFound = run.decode.noDataFound;
    run.outcome.refusedSections = run.decode.refusedSections;
    run.outcome.skippedSections = run.decode.skippedSections;
    run.outcome.failedSections = run.decode.failedSections;
    printReport(run);
    return run.outcome;
}

void printReport(DecoderRun& run) {
    const auto& files = run.decode.registry.files;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        kq::FileVerdict verdict = kq::judgeFile(**it, run.store, run.events);
        const bool started = verdict.readBack && run.showProgress;  // the line began before the read-back
        sys::consoleWrite((started ? std::string{} : reportLineStart(verdict.name)) + verdictText(verdict, run.showProgress));
        run.outcome.files.push_back(std::move(verdict));
    }
}

}  // namespace dec
