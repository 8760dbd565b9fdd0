// SPDX-License-Identifier: MIT
// The decoder's console lines (see console_events.h).
#include "decoder/console_events.h"

#include <utility>

#include "kq/detail/quoted_text.h"

#include "decoder/decoder_run.h"
#include "kqsys/console.h"
#include "kqsys/ticks.h"

namespace dec {

namespace {

// Width that reportLineStart pads file names to, so that the "- " of successive report lines
// stands in one column.
constexpr std::size_t nameColumn = 15;

// Three characters shown as "a.b.c".
std::string digitsOf(const std::array<char, 3>& chars) { return std::string{chars[0], '.', chars[1], '.', chars[2]}; }

// The view covers all N characters, since the array carries no terminator, and points into the
// array, so it must not outlive the header it came from.
template <std::size_t N>
std::string_view textOf(const std::array<char, N>& chars) {
    return {chars.data(), chars.size()};
}

// Where a section found in mail stands: the input, the message's number in a mailbox, and
// the message's Subject.
std::string placeText(const DecoderRun& run) {
    // Dereferenced without a test: both callers check run.mailPlace before they call.
    const MailPlace& place = *run.mailPlace;
    std::string text = sys::consoleSafe(run.inputPath);
    // The number appears only for a mailbox, so a place may read: in.mbox, message #3 "Hello", or
    // just the path when there is no subject either.
    if (place.inMailbox) text += ", message #" + std::to_string(place.messageNumber);
    if (place.subject) text += " \"" + sys::consoleSafe(*place.subject) + "\"";
    return text;
}

// Builds the whole block as one string for a single consoleWrite. Names, versions and author come
// from the input, so each passes through consoleSafe before it reaches the terminal.
std::string headerDisplay(const DecoderRun& run, const kq::FoundSection& s) {
    const kq::SectionHeader& h = s.header;
    // Indexed directly by dataCheckMethod(h.flags), so the table needs an entry for every value
    // that function can return.
    static constexpr const char* methods[] = {"None", "CRC-32", "Unknown", "Unknown"};
    std::string text = "KQencoded data detected:\n\n";
    if (run.mailPlace) text.append("Found in     : ").append(placeText(run)).append("\n");
    text.append("File name    : ").append(sys::consoleSafe(s.shortName));
    // The long name is shown only when its status is ok; otherwise the short name stands alone and
    // nameLinesIgnored can give the reason.
    if (s.longName.status == kq::LongNameStatus::ok) text.append(" (").append(sys::consoleSafe(s.longName.name)).append(")");
    text.append(" [");
    text.append(std::to_string(h.sectionNumber)).append("/").append(std::to_string(h.sectionCount)).append("]\n");
    text.append("Section size : ").append(std::to_string(h.sectionSize)).append(" bytes\n");
    text.append("KQE format   : ").append(sys::consoleSafe(digitsOf(h.formatVersion))).append("\n");
    text.append("KQE version  : ").append(sys::consoleSafe(digitsOf(h.encoderVersion))).append(" by ");
    text.append(sys::consoleSafe(textOf(h.encoderAuthor))).append("\n");
    text.append("KQE mode     : ").append(std::to_string(s.mode.groupLetters)).append("/");
    text.append(std::to_string(s.mode.groupBytes)).append(", using ");
    text.append(std::to_string(s.mode.letterCount)).append(" characters\n");
    text.append("CRC method   : ").append(methods[kq::dataCheckMethod(h.flags)]).append("\n\n");
    return text;
}

// " #1,3-7,9" for the numbers listed (ascending, a number once for each time it is listed:
// "#2,2-4"), " None" when there are none. Runs of consecutive numbers are written as ranges, so
// that a list is never longer than a few characters for each section received.
std::string listText(const std::vector<unsigned>& numbers) {
    if (numbers.empty()) return " None";
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
        text.append(i == 0 ? " #" : ",").append(std::to_string(numbers[i]));
        if (last > i) text.append("-").append(std::to_string(numbers[last]));
        i = last + 1;
    }
    return text;
}

// Why a section whose lines a mail program wrapped failed, after the line that says it did.
std::string wrappedHint(const kq::FoundSection& s) {
    if (s.wrappedAt == 0) return {};
    return "The section's lines look wrapped at " + std::to_string(s.wrappedAt) + " characters: ask for it again as an attachment\n";
}

// A message about the section just shown. Quiet runs show no header, so there the message
// names the section itself. A failure is followed by the hint of wrapped lines, if any.
std::string sectionMessage(const DecoderRun& run, const kq::FoundSection& s, std::string_view text, bool emptyLineAfter,
                           bool failed = false) {
    std::string lines;
    if (run.quiet) {
        lines = sys::consoleSafe(s.name) + " [" + std::to_string(s.header.sectionNumber) + "/" +
                std::to_string(s.header.sectionCount) + "]" + (run.mailPlace ? " in " + placeText(run) : "") + ": " +
                std::string(text) + "\n";
        if (failed) lines += wrappedHint(s);
        return lines;
    }
    lines = std::string(text) + "\n";
    if (failed) lines += wrappedHint(s);
    if (emptyLineAfter) lines += "\n";
    return lines;
}

// A section's result as the console says it (nothing, for some results of a quiet run).
std::string resultText(const DecoderRun& run, const kq::FoundSection& section, kq::SectionResult result,
                       const kq::SectionFailure& failure) {
    std::string text;
    switch (result) {
        case kq::SectionResult::done:
            if (run.quiet) return {};
            text = "Done!";
            break;
        case kq::SectionResult::crcFailed:
            text = "CRC check failed";
            break;
        case kq::SectionResult::ioError:
            text = "An I/O error occured";
            if (!failure.reason.empty()) {
                text += ": " + sys::consoleSafe(failure.inInput ? run.inputPath : section.name) + ": " + failure.reason;
            }
            break;
        case kq::SectionResult::kept:
            if (run.quiet) return {};  // the file's verdict line says it
            text = "File exists, section skipped";
            break;
        case kq::SectionResult::alreadyIntact:
            if (run.quiet) return {};
            text = "Intact in the file already, not decoded again";
            break;
    }
    const bool failed = result == kq::SectionResult::crcFailed || result == kq::SectionResult::ioError;
    if (run.quiet) return sectionMessage(run, section, text, false, failed);
    // On a terminal the result overwrites the percentage, from the start of the line.
    return std::string(run.showProgress ? "\r" : "") + text + "\n" + (failed ? wrappedHint(section) : std::string()) + "\n";
}

}  // namespace

void ConsoleEvents::say(std::string text) {
    if (waiting_) {
        held_ += text;
    } else {
        sys::consoleWrite(text);
    }
}

void ConsoleEvents::foreignFormat(const kq::SectionHeader& h) {
    std::string line = "KQencoded data detected in an unknown format: ";
    line.append(digitsOf(h.formatVersion)).append(" by ").append(textOf(h.formatAuthor));
    say(sys::consoleSafe(line) + "\n");
}

void ConsoleEvents::sectionFound(const kq::FoundSection& section) {
    if (!run_.quiet) say(headerDisplay(run_, section));
}

void ConsoleEvents::nameLinesIgnored(const kq::FoundSection& section) {
    say(sectionMessage(run_, section, "Name lines ignored: " + std::string(kq::longNameReason(section.longName)), false));
}

void ConsoleEvents::quotedTooDeep(std::int64_t /*markerStart*/) {
    say((run_.mailPlace ? placeText(run_) : sys::consoleSafe(run_.inputPath)) + ": a section quoted deeper than " +
        std::to_string(kq::maxQuoteDepth) + " levels, read as it stands\n");
}

void ConsoleEvents::sectionRefused(const kq::FoundSection& section) {
    say(sectionMessage(run_, section, "Permission denied, section skipped", true));
}

void ConsoleEvents::nameTaken(const kq::FoundSection& section) {
    say(sectionMessage(run_, section, "Another file has this name in this run, section skipped", true));
}

void ConsoleEvents::headerCheckFailed(const kq::FoundSection& section) {
    say(sectionMessage(run_, section, "WARNING: Header CRC check failed", false));
}

void ConsoleEvents::invalidMode(const kq::FoundSection& section) {
    say(sectionMessage(run_, section, "Invalid KQE mode, section skipped", true, true));
}

void ConsoleEvents::decoding(std::int64_t inputPosition, std::int64_t inputSize) {
    if (waiting_) run_.behind.poll();  // the result waiting is told as soon as its bytes are out
    if (run_.showProgress && sys::percentDue(run_.progressMark)) sys::showPercent("\r", inputPosition, inputSize);
}

void ConsoleEvents::sectionDecoded(const kq::FoundSection& section, kq::SectionResult result, const kq::SectionFailure& failure) {
    // Told right after the close that left its bytes behind: it waits for them.
    if (run_.behind.bytesBehind() && run_.behind.closesLeft() != waitedFor_) {
        waitedFor_ = run_.behind.closesLeft();
        waiting_ = Waiting{section, result, failure};
        return;
    }
    say(resultText(run_, section, result, failure));
}

void ConsoleEvents::bytesOut(const std::optional<std::string>& failure) {
    if (!waiting_) return;
    const Waiting w = std::move(*waiting_);
    waiting_.reset();
    // Bytes that could not be written make the section's result what a failed close makes it.
    const std::string text = failure ? resultText(run_, w.section, kq::SectionResult::ioError, {false, *failure, true})
                                     : resultText(run_, w.section, w.result, w.failure);
    sys::consoleWrite(text + std::exchange(held_, {}));
}

void ConsoleEvents::readBackBegins(const kq::FileRecord& file) {
    // On a terminal the report line starts now, so that the read-back's percentage shows on it.
    if (run_.showProgress) sys::consoleWrite(reportLineStart(file.name) + " 0%");
}

void ConsoleEvents::readingBack(std::int64_t position, std::int64_t size) {
    if (run_.showProgress && sys::percentDue(run_.progressMark)) sys::showPercent("\b\b\b", position, size);
}

void ConsoleEvents::recoveryFound(const kq::FoundRecovery& r, kq::RecoveryResult result) {
    std::string text;
    switch (result) {
        case kq::RecoveryResult::kept:
            if (run_.quiet) return;
            text = "Kept for repairs";
            break;
        case kq::RecoveryResult::alreadyKept:
            if (run_.quiet) return;
            text = "Kept before, section skipped";
            break;
        case kq::RecoveryResult::damagedHeader:
            text = "Damaged header, section skipped";
            break;
        case kq::RecoveryResult::invalidMode:
            text = "Invalid KQE mode, section skipped";
            break;
        case kq::RecoveryResult::crcFailed:
            text = "CRC check failed, section skipped";
            break;
    }
    std::string line = "Recovery section " + std::to_string(r.header.index) + "/" + std::to_string(r.header.recoveryCount) + " of " +
                       sys::consoleSafe(r.shortName);
    if (run_.mailPlace) line += " in " + placeText(run_);
    say(std::string(run_.showProgress ? "\r" : "") + line + ": " + text + "\n" + (run_.quiet ? "" : "\n"));
}

void ConsoleEvents::fileJudged(const kq::FileVerdict& verdict) {
    // Where no percentage shows, the lines are written some tens of KiB at a time: a run of
    // 10^5 small files would otherwise make a write for each.
    constexpr std::size_t heldAtMost = 1 << 16;
    const bool started = verdict.readBack && run_.showProgress;  // the line began before the read-back
    const std::string shown = verdict.anotherFile ? verdict.name + " (another file)" : verdict.name;
    if (!started) run_.reportHeld += reportLineStart(shown);
    run_.reportHeld += verdictText(verdict, run_.showProgress);
    if (run_.showProgress || run_.reportHeld.size() >= heldAtMost) sys::consoleWrite(std::exchange(run_.reportHeld, {}));
}

std::string reportLineStart(const std::string& name) {
    // Names are padded to one column; a long name that passes it keeps one blank before the "-".
    std::string line = "File: " + sys::consoleSafe(name);
    // Sizes are unsigned, so the comparison must guard the subtraction, which would otherwise wrap
    // to a huge count. A 5-character name gets 10 blanks; one of 15 or more gets 1.
    line.append(nameColumn > name.size() ? nameColumn - name.size() : 1, ' ');
    line.append("- ");
    return line;
}

std::string verdictText(const kq::FileVerdict& verdict, bool onTerminal) {
    std::string text;
    switch (verdict.verdict) {
        case kq::Verdict::ok:
            text = "OK";
            break;
        case kq::Verdict::crcError:
            text = "CRC error";
            break;
        case kq::Verdict::lastSectionMissing:
            text = "Last section not found, unable to check file's CRC";
            break;
        case kq::Verdict::keptAsItWas:
            text = "exists, not written (--add adds to it)";
            break;
        case kq::Verdict::nameTaken:
            text = "not written: the name is taken in this run";
            break;
        case kq::Verdict::notWritten:
            text = "not written: " + sys::consoleSafe(verdict.cause);
            break;
    }
    const kq::RepairOutcome& repair = verdict.repair;
    const bool rebuilt = verdict.verdict == kq::Verdict::ok && !repair.rebuilt.empty();
    if (rebuilt) text.append(" (").append(listText(repair.rebuilt).substr(1)).append(" rebuilt from recovery sections)");
    // After a read-back on a terminal the verdict steps back over the percentage; "OK " covers
    // its three characters.
    if (verdict.readBack && onTerminal) text = "\b\b\b" + (verdict.verdict == kq::Verdict::ok && !rebuilt ? text + " " : text);
    text.push_back('\n');
    if (verdict.withLists) {
        text.append("- missing sections   :").append(listText(verdict.missing)).append("\n");
        text.append("- corrupted sections :").append(listText(verdict.corrupted)).append("\n");
        // Sections whose bytes could not be written are no fault of the copies received: each
        // cause on a line of its own.
        for (const kq::NotWrittenList& list : verdict.notWritten) {
            text.append("- sections not written :").append(listText(list.numbers));
            text.append(" (").append(sys::consoleSafe(list.cause)).append(")\n");
        }
    }
    if (verdict.verdict != kq::Verdict::ok && repair.needed > 0) {
        text.append("- recovery : ").append(std::to_string(repair.needed)).append(repair.needed == 1 ? " more section" : " more sections");
        text.append(" needed (missing ones or recovery sections)\n");
    } else if (verdict.verdict != kq::Verdict::ok && !repair.rebuildable.empty()) {
        text.append("- recovery : ").append(listText(repair.rebuildable).substr(1)).append(" can be rebuilt (without --no-repair)\n");
    }
    return text;
}

}  // namespace dec
