// SPDX-License-Identifier: MIT
// The section decoder (see decode.h): one found section into its rebuilt file.
#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "kq/detail/decode_run.h"
#include "kq/detail/group_codec.h"
#include "kq/detail/group_stream.h"
#include "kq/name_rules.h"
#include "kq/detail/section_text.h"
#include "kq/detail/text_search.h"
#include "kq/detail/wrapped_lines.h"

namespace kq {

namespace {

// The largest position a rebuilt file may reach: its end at most 2147483647.
constexpr std::int64_t maxRebuiltEnd = 2147483647;
// Room set aside for less is not worth its call: a small file takes its pages as it is written.
constexpr std::int64_t minReserve = 1 << 20;

// Names the name rules refuse (a path, a hidden file, control characters, text that reads as
// another; a long name was checked when it was read, but may come from the registry), and names
// at which the store finds what must not be written (a link, a device, a directory).
bool nameRefused(const FoundSection& s, FileStore& store) {
    const NameField field = s.nameIsLong ? NameField::nameLines : NameField::shortField;
    return nameFault(s.name, field) != NameFault::none || !store.mayWrite(s.name);
}


// The decoder's mark on a file of its own while it is not proved whole, kept up with what
// its sections have told of it, and set before their bytes are written, so that a run cut
// short leaves it marked: from the second section of a file on, or at once on a file an
// earlier run left. A file that one section makes (the most common) costs nothing more then;
// the report marks it if it is not whole (see judgeFile).
void markRebuilt(FileStore& store, FileRecord& file) {
    if (!file.ours || (file.markWritten.empty() && file.sections.size() < 2)) return;
    std::string text = markText(file.shape, file.name);
    if (text == file.markWritten) return;
    (void)store.markRebuilt(text);
    file.markWritten = std::move(text);
}

// Closes the rebuilt file, and hears whether bytes the store wrote behind the decoder failed.
// A close after writes waits for the bytes handed over before: they are answered for then.
void closeRebuilt(DecodeRun& run, FileStore& store, bool wrote = false) {
    store.closeRebuilt();
    std::optional<std::string> failed = store.failedBehind(false);
    if (failed) noteFailedBehind(run, std::move(*failed));
    if (wrote) run.handed = {};
}

// Start of the next marker at or after from, or the input's size when there is none; the input
// is left at from. The windows grow from 2 KiB, since the next marker is mostly near.
std::int64_t nextMarkerAfter(DecodeRun& run, ByteSource& in, std::int64_t from) {
    const std::string& marker = beginMarker();
    const std::int64_t size = in.size();
    std::int64_t found = size;
    std::int64_t window = 2048;
    for (std::int64_t at = from; at < size; window = std::min<std::int64_t>(2 * window, std::int64_t(run.searchWindow.size()))) {
        const auto length = static_cast<std::size_t>(std::min(size - at, window));
        in.seek(at);
        in.read(std::span(run.searchWindow.data(), length));
        if (!in.ok()) break;
        const std::size_t p = findText(std::span<const std::uint8_t>(run.searchWindow.data(), length), 0, marker, run.kernels);
        if (p != textNotFound) {
            found = at + static_cast<std::int64_t>(p);
            break;
        }
        if (at + static_cast<std::int64_t>(length) >= size) break;
        at += static_cast<std::int64_t>(length) - static_cast<std::int64_t>(marker.size() - 1);  // windows overlap
    }
    in.resetStatus();
    in.seek(from);
    return found;
}

struct Written : SectionOutcome {
    bool handed = false;  // bytes of it were handed to the store (which may yet fail to write them)
};

// A section whose bytes could not be written; its data were read when dataRead.
Written notWritten(std::string reason, bool dataRead = false, bool dataPassed = false) {
    Written w;
    w.result = SectionResult::ioError;
    w.failure = SectionFailure{false, std::move(reason), true};
    w.dataRead = dataRead;
    w.dataPassed = dataPassed;
    return w;
}

// The closing steps of a section whose result is known: its record (what became of its bytes,
// and the range it leaves intact), the counts, its result.
void completeSection(DecodeRun& run, DecodeEvents& events, FileRecord& file, std::size_t index, const FoundSection& s,
                     bool headerOk, const Written& outcome) {
    const SectionResult result = outcome.result;
    const bool passed = (result == SectionResult::done || result == SectionResult::alreadyIntact) && headerOk;
    const bool crcData = dataCheckMethod(s.header.flags) == 1;
    SectionRecord& record = file.sections[index];
    record.crcOk = passed;
    record.dataPassed = outcome.dataPassed || !outcome.dataRead;  // no fault known of data never read
    if (outcome.failure.notWritten) {
        record.notWritten = outcome.failure.reason.empty() ? std::string("I/O error") : outcome.failure.reason;
    } else {
        record.onDisk = true;
    }
    const std::int64_t offset = s.header.sectionOffset;
    if (outcome.heldIntact) {
        // Its bytes were in the file already: the file's history is as if it never came.
    } else {
        noteDecodedSection(file, s.header, passed && crcData && !outcome.partlyHeld);
        if (outcome.partlyHeld) file.decodedInOrder = false;  // the running CRC saw bytes not written
        if (passed && crcData && !outcome.partlyHeld && !outcome.failure.notWritten) {
            noteIntact(file, offset, offset + s.header.sectionSize, ~s.header.sectionCrc);
        }
    }
    if (outcome.handed) {
        const bool intact = passed && crcData && !outcome.partlyHeld && !outcome.heldIntact;
        run.handed = {&file, index, offset, offset + s.header.sectionSize, ~s.header.sectionCrc, intact};
    }
    if (result == SectionResult::ioError || result == SectionResult::crcFailed) ++run.failedSections;
    events.sectionDecoded(s, result, outcome.failure);
}

// The rebuilt file as the group steps see it: where the file fails (a full disk), the steps
// go on counting to the section's end with the bytes dropped, so that the section's data are
// still checked to their end and the search goes on after them.
// Ranges to keep (intact bytes already in the file) are passed over: the bytes that fall
// there are dropped too.
class CountingSink final : public ByteSink {
public:
    using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
    CountingSink(ByteSink& file, const Ranges& keep) : file_(file), keep_(keep), position_(file.position()) {}
    void write(std::span<const std::uint8_t> in) override {
        const std::int64_t end = position_ + static_cast<std::int64_t>(in.size());
        if (keep_.empty()) {
            if (file_.ok()) file_.write(in);
        } else {
            std::int64_t at = position_;
            for (const auto& [from, to] : keep_) {
                if (to <= at || from >= end) continue;
                writeAt(at, std::min(from, end), in);
                at = std::max(at, to);
            }
            writeAt(at, end, in);
        }
        position_ = end;
    }
    void seek(std::int64_t position) override {
        if (file_.ok()) file_.seek(position);
        position_ = std::max<std::int64_t>(position, 0);
    }
    [[nodiscard]] std::int64_t position() const override { return position_; }
    [[nodiscard]] std::int64_t size() const override { return file_.ok() ? file_.size() : position_; }
    void truncate() override { file_.truncate(); }
    [[nodiscard]] StreamStatus status() const override { return StreamStatus::ok; }

private:
    // The bytes of in (written from position_) that go to from..to.
    void writeAt(std::int64_t from, std::int64_t to, std::span<const std::uint8_t> in) {
        if (from >= to || !file_.ok()) return;
        file_.seek(from);
        file_.write(in.subspan(static_cast<std::size_t>(from - position_), static_cast<std::size_t>(to - from)));
    }
    ByteSink& file_;
    const Ranges& keep_;
    std::int64_t position_;
};

// Total length of disjoint ranges.
std::int64_t lengthOf(const CountingSink::Ranges& ranges) {
    std::int64_t length = 0;
    for (const auto& [from, to] : ranges) length += to - from;
    return length;
}

// The group decoder for the section's mode and alphabet: the run's kept one while they stay.
const GroupDecoder& decoderFor(DecodeRun& run, const FoundSection& s) {
    auto& kept = run.keptDecoder;
    if (!kept || kept->mode != s.mode || kept->table != s.digitTable || kept->kernels != run.kernels) {
        kept.emplace(DecodeRun::KeptDecoder{s.mode, s.digitTable, run.kernels, GroupDecoder(s.mode, s.digitTable, run.kernels)});
    }
    return kept->decoder;
}

// Decodes the section's data into its rebuilt file, which the store opens if it exists, else
// creates, never through a link and never anything but a regular file. Intact bytes win: the
// bytes of ranges known intact (an earlier copy of this run that passed, or what the file
// holds already where its CRC-32 is the section's) are never written over, so a damaged copy
// changes nothing there and a good one is not written again.
Written writeRebuiltFile(DecodeRun& run, ByteSource& input, FileStore& store, DecodeEvents& events, FileRecord& file,
                         bool headerOk) {
    const FoundSection& s = run.section;
    const std::int64_t offset = s.header.sectionOffset;
    const std::int64_t end = offset + s.header.sectionSize;
    if (end > maxRebuiltEnd) return notWritten("File too large");

    if (file.keptAsItWas) {
        Written kept;
        kept.result = SectionResult::kept;
        kept.dataPassed = true;
        return kept;
    }
    const GroupDecoder& decoder = decoderFor(run, s);
    const bool crcData = dataCheckMethod(s.header.flags) == 1;
    DecodeState state{&decoder, crcData, crcStart, &file.runningCrc, end};
    ByteSink& output = store.openRebuilt(s.name);
    if (!output.ok()) {
        const std::string reason = store.failureReason();
        closeRebuilt(run, store);
        return notWritten(reason);
    }
    if (!file.claimed && !claimRebuilt(run, store, file)) {
        closeRebuilt(run, store);  // opened without cutting, closed without a byte written
        file.keptAsItWas = true;
        Written kept;
        kept.result = SectionResult::kept;
        kept.dataPassed = true;
        return kept;
    }
    // Every section of a file goes into the file its first one was written into: a name that
    // now stands for another file (the file removed or replaced between two sections) is not
    // written, and what the file held of the earlier sections is lost with it.
    if (file.identity.valid && store.rebuiltIdentity() != file.identity) {
        closeRebuilt(run, store);
        noteFileLost(file);
        return notWritten(std::string(fileReplacedCause));
    }
    file.identity = store.rebuiltIdentity();
    // Bytes this run did not write may stand anywhere in such a file; where someone else wrote
    // since this run did, what it knew intact no longer keeps a copy out (each copy's range is
    // looked at on disk instead, and all of it again at the verdict), and the running CRC no
    // longer speaks for the file.
    if (store.existedBeforeRun()) file.holdsOthersBytes = true;
    if (store.changedByOthers()) noteChangedByOthers(file);
    // The rest of the input can carry this many bytes at most (its characters, N bytes for K):
    // the header's sizes are only claims.
    const std::int64_t carried = (input.size() - input.position()) / s.mode.groupLetters * s.mode.groupBytes;
    CountingSink::Ranges keep = intactWithin(file, offset, end);
    if (keep.empty() && file.holdsOthersBytes && headerOk && crcData && offset < end && end <= output.size() &&
        s.header.sectionSize <= carried) {
        // What stands there may be an intact copy from before: its CRC-32 says so.
        const std::optional<std::uint32_t> onDisk = store.rebuiltRangeCrc(offset, end);
        if (onDisk && *onDisk == ~s.header.sectionCrc) {
            noteIntact(file, offset, end, *onDisk);
            keep = intactWithin(file, offset, end);
        }
    }
    const bool heldIntact = offset < end && lengthOf(keep) == end - offset;
    // A copy of a section the file holds intact already (the same range with the same CRC-32)
    // is not decoded at all: a run that received sections twice costs what it would without.
    const auto same = file.intact.find(offset);
    const bool skipData = heldIntact && headerOk && crcData && same != file.intact.end() && same->second.end == end &&
                          same->second.crc == ~s.header.sectionCrc;
    std::uint32_t unusedRunningCrc = crcStart;
    if (heldIntact) state.runningCrc = &unusedRunningCrc;
    markRebuilt(store, file);
    output.seek(offset);
    // Room for the bytes of this section and of the sections its header says follow it (as
    // large as this one), set aside at once rather than page by page as the file grows, and
    // once for a run of sections in order: never more than the rest of the input can carry.
    const std::int64_t sectionsLeft = std::max(1, s.header.sectionCount - s.header.sectionNumber + 1);
    const std::int64_t claimed = std::min(maxRebuiltEnd, offset + sectionsLeft * s.header.sectionSize);
    const std::int64_t reserveEnd = std::min(claimed, offset + carried);
    if (!heldIntact && reserveEnd - std::max<std::int64_t>(offset, file.reservedEnd) >= minReserve) {
        output.reserve(std::max<std::int64_t>(offset, file.reservedEnd), reserveEnd);
        file.reservedEnd = reserveEnd;
    }
    // Text that a section whose data were not verified has read as its data may hold false or
    // cut sections, each of which could claim the rest of the input again: there a section stops
    // at the next marker, so that no text is decoded over and over.
    const std::int64_t dataStart = input.position();
    const std::int64_t limit = dataStart < run.reReadUntil ? nextMarkerAfter(run, input, dataStart) : -1;
    if (limit >= 0) state.inputEnd = limit;
    bool ranIntoMarker = false;
    CountingSink counted(output, keep);
    while (!skipData && input.ok() && counted.position() < end) {
        if (limit >= 0 && input.position() >= limit) {
            ranIntoMarker = true;  // the data went on into the next section: cut short
            break;
        }
        events.decoding(input.position(), input.size());
        decodeChunk(state, run.scratch, input, counted);
    }
    catchUpRunningCrc(state);
    if (!keep.empty()) output.seek(skipData ? end : counted.position());  // the kept bytes were passed over
    // Only an intact header can say that this section ends the file, and the cut only ever
    // shortens it: a section that claims an end beyond the bytes written makes no file longer.
    if (headerOk && s.header.sectionNumber == s.header.sectionCount && output.ok() && output.position() < output.size()) {
        output.truncate();
    }
    closeRebuilt(run, store, !heldIntact && !skipData);
    const bool crcMatches = !crcData || ~state.sectionCrc == s.header.sectionCrc;
    const bool dataPassed = input.ok() && !ranIntoMarker && crcMatches;
    if (!output.ok()) return notWritten(output.failureReason(), true, dataPassed);
    Written written;
    written.handed = !heldIntact && !skipData;
    written.heldIntact = heldIntact;
    written.partlyHeld = !heldIntact && !keep.empty();
    if (skipData) {
        written.result = SectionResult::alreadyIntact;
        written.dataRead = false;
    } else if (!input.ok()) {
        written.result = SectionResult::ioError;
        written.failure = {true, input.failureReason()};
    } else if (ranIntoMarker) {
        written.result = SectionResult::ioError;
    } else {
        written.result = crcMatches ? SectionResult::done : SectionResult::crcFailed;
        written.dataPassed = crcMatches;
    }
    return written;
}

// Moves the input (standing just after the header line's CR or LF) to the END text of a section
// of intact header, when the END text stands where lines of lineLength letters put it with CR
// LF, LF or CR line ends; false (the input where it was) otherwise: then the data are searched.
bool skipToEndText(ByteSource& input, const FoundSection& s) {
    const SectionHeader& h = s.header;
    if (h.lineLength == 0 || s.mode.groupBytes == 0) return false;
    const std::int64_t groups = (std::int64_t{h.sectionSize} + s.mode.groupBytes - 1) / s.mode.groupBytes;
    const std::int64_t letters = groups * s.mode.groupLetters;
    const std::int64_t lines = (letters + h.lineLength - 1) / h.lineLength;
    const std::int64_t start = input.position();
    const std::string_view end = endText.substr(2, endText.size() - 4);  // "KQencode END"
    // The header line's line end is CR LF (its LF still to come), or one character.
    const std::pair<std::int64_t, std::int64_t> layouts[] = {{1 + letters + 2 * (lines - 1), 2}, {letters + (lines - 1), 1}};
    std::array<std::uint8_t, 16> seen{};
    for (const auto& [at, lineEnd] : layouts) {
        if (lines == 0 || start + at + lineEnd + std::int64_t(end.size()) > input.size()) continue;
        input.seek(start + at);
        input.read(std::span(seen.data(), static_cast<std::size_t>(lineEnd) + end.size()));
        if (!input.ok()) break;
        const bool lineEndThere = lineEnd == 2 ? seen[0] == '\r' && seen[1] == '\n' : seen[0] == '\n' || seen[0] == '\r';
        if (lineEndThere && std::equal(end.begin(), end.end(), seen.begin() + lineEnd)) {
            input.seek(start + at);
            return true;
        }
    }
    input.resetStatus();
    input.seek(start);
    return false;
}

}  // namespace

// A file the run created, a file the decoder marked as this very file unfinished (its count,
// mode, sizes and CRC agree), or with --add any file. What it learns from a mark stands for the rest of the run: where an earlier
// run had the last section, its CRC and size prove the file without it.
bool claimRebuilt(const DecodeRun& run, FileStore& store, FileRecord& file) {
    file.claimed = true;
    if (!store.existedBeforeRun()) {
        file.ours = true;
        return true;
    }
    const std::optional<FileShape> marked = markedShape(store.rebuiltMark(), file.name);
    if (marked && sameFile(*marked, file.shape)) {
        learnShape(file.shape, *marked);
        file.ours = true;
        file.fromEarlierRun = true;
        file.markWritten = store.rebuiltMark();
        if (!file.lastSectionSeen && marked->crcKnown) {
            file.expectedCrc = marked->fileCrc;
            file.expectedSize = marked->fileSize;
            file.lastSectionSeen = true;
        }
        return true;
    }
    return run.addToExisting;
}

bool isModeValid(const Mode& mode) {
    return mode.groupLetters >= mode.groupBytes && mode.groupBytes != 0 && mode.groupLetters <= maxGroupLetters &&
           mode.groupBytes <= maxGroupBytes && mode.letterCount >= 2 && mode.letterCount <= maxDecoderLetters;
}

void decodeSection(DecodeRun& run, ByteSource& input, FileStore& store, DecodeEvents& events) {
    FoundSection& s = run.section;
    s.wrappedAt = wrappedColumnAt(input, s.beginLineEnd);
    const bool nameLinesUnused = s.longName.status != LongNameStatus::none && s.longName.status != LongNameStatus::ok;
    if (nameLinesUnused) events.nameLinesIgnored(s);
    RebuiltName rebuilt = rebuiltNameOf(run.registry, s);
    s.name = std::move(rebuilt.name);
    s.nameIsLong = rebuilt.isLong;
    if (nameRefused(s, store)) {
        events.sectionRefused(s);
        ++run.refusedSections;
        return;
    }
    // Damaged name lines leave open which file the section is of: it counts as a section with
    // a damaged header, which never speaks for the file's size, CRC or count.
    const bool headerOk = !s.headerDamaged() && !nameLinesDamaged(s.longName);
    // One file a name in a run: a section of another file of the same name changes nothing.
    if (nameTakenBy(run.registry, s, headerOk) != nullptr) {
        (void)registerAnotherFile(run.registry, s);
        events.nameTaken(s);
        return;
    }
    const Registration registration = registerSection(run.registry, s, headerOk);
    if (s.headerDamaged()) events.headerCheckFailed(s);
    if (!isModeValid(s.mode)) {
        events.invalidMode(s);
        ++run.skippedSections;
        return;
    }

    const Written written = writeRebuiltFile(run, input, store, events, *registration.file, headerOk);
    completeSection(run, events, *registration.file, registration.section, s, headerOk, written);
    input.resetStatus();
    // A copy passed over unread: where its END text stands just where its intact header puts
    // it, the search goes on from there, with no look at its data lines.
    if (written.result == SectionResult::alreadyIntact && skipToEndText(input, s)) return;
    // Only data that passed both checks proves that the section ended where its size said; a
    // damaged or uncheckable size may have reached over the sections after it. Data lines hold
    // no marker, so searching them again costs a rescan and finds nothing of their own. Bytes
    // that could not be written say nothing of where the section ended.
    const bool verified = written.dataPassed && headerOk && headerCheckMethod(s.header.flags) == 1 &&
                          dataCheckMethod(s.header.flags) == 1;
    if (!verified) {
        run.reReadUntil = std::max<std::int64_t>(run.reReadUntil, input.position());
        input.seek(s.putBackPoint);
    }
}

void scanInput(DecodeRun& run, ByteSource& input, FileStore& store, DecodeEvents& events) {
    run.reReadUntil = -1;
    while (ByteSource* section = findNextSection(run, input, events)) {
        if (section == &input) {
            decodeSection(run, input, store, events);
        } else {
            // A quoted section stands alone in its unquoted text: none of it was read before.
            const std::int64_t reReadUntil = std::exchange(run.reReadUntil, -1);
            decodeSection(run, *section, store, events);
            run.reReadUntil = reReadUntil;
        }
    }
    // Every byte of the input's sections is answered for before the input is done.
    askBehind(run, store);
}

void noteFailedBehind(DecodeRun& run, std::string reason) {
    DecodeRun::Handed handed = std::exchange(run.handed, {});
    if (handed.file == nullptr) return;
    FileRecord& file = *handed.file;
    SectionRecord& record = file.sections[handed.index];
    // As if the close had failed: the section's data may be intact, its bytes are not there.
    record.crcOk = false;
    record.onDisk = false;
    record.notWritten = reason.empty() ? std::string("I/O error") : std::move(reason);
    file.decodedInOrder = false;
    file.endedWithLastSection = false;
    if (handed.intact) forgetIntact(file, handed.from, handed.to, handed.crc);
    ++run.failedSections;
}

void askBehind(DecodeRun& run, FileStore& store) {
    std::optional<std::string> failed = store.failedBehind(true);
    if (failed) noteFailedBehind(run, std::move(*failed));
    run.handed = {};
}

}  // namespace kq
