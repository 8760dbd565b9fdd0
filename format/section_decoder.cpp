// SPDX-License-Identifier: MIT
// The section decoder (see decode.h): one found section into its rebuilt file.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "kq/decode.h"
#include "kq/group_codec.h"
#include "kq/group_stream.h"
#include "kq/section_text.h"
#include "kq/text_search.h"

namespace kq {

namespace {

// The largest position a rebuilt file may reach: its end at most 2147483647.
constexpr std::int64_t maxRebuiltEnd = 2147483647;
constexpr std::string_view replacedFile = "another file stands at its name now";

// Names that could lead a write elsewhere (a path, a device, a link), and 8.3 names that no
// encoder writes and that a shell would take for something else: empty, or holding a blank, a
// control character or a wildcard ("*", "?", "[", "]"). The 8.3 form maps all of those to
// "_"; a leading "-" is one an encoder keeps, and bytes from 128 up are old code pages. A long
// name has rules of its own (longNameFault), checked when it was read: only what stands at
// the name is looked at then.
bool nameRefused(const FoundSection& s, FileStore& store) {
    if (s.nameIsLong) return !store.mayWrite(s.name);
    if (s.name.empty()) return true;
    const bool unwritable = std::any_of(s.name.begin(), s.name.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return isBlank(code) || code == 127 || std::string_view("\\/:*?[]").find(c) != std::string_view::npos;
    });
    return unwritable || !store.mayWrite(s.name);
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

struct Written {
    SectionResult result = SectionResult::done;
    SectionFailure failure;
    // The section's data were read to its end and matched its CRC-32, whether or not its
    // bytes could be written (a kept section counts too: its data are not the question).
    bool dataPassed = false;
    bool waits = false;  // its bytes are still being written: result is what it is if they are
};

// The closing steps of a section whose result is known: its record, the counts, its result.
void completeSection(DecodeRun& run, DecodeEvents& events, FileRecord& file, std::size_t index, const FoundSection& s,
                     bool headerOk, SectionResult result, const SectionFailure& failure) {
    const bool passed = result == SectionResult::done && headerOk;
    file.sections[index].crcOk = passed;
    noteDecodedSection(file, s.header, passed && dataCheckMethod(s.header.flags) == 1);
    if (result == SectionResult::ioError || result == SectionResult::crcFailed) ++run.failedSections;
    events.sectionDecoded(s, result, failure);
}

// Tells the waiting section's result once its bytes are out (waiting for them when wait),
// then what was said after it. False when it still waits.
bool settleWaiting(DecodeRun& run, FileStore& store, bool wait) {
    WaitingSection& w = run.waiting;
    if (!w.active) return true;
    if (!wait && !store.rebuiltBehindDone()) return false;
    const bool written = store.settleRebuiltBehind();
    w.active = false;
    const SectionFailure failure = written ? w.failureIfWritten : SectionFailure{false, store.failureReason()};
    completeSection(run, *w.events, *w.file, w.index, w.section, w.headerOk, written ? w.resultIfWritten : SectionResult::ioError,
                    failure);
    std::vector<std::function<void(DecodeEvents&)>> held = std::move(w.held);
    w.held.clear();
    for (const auto& said : held) said(*w.events);
    return true;
}

// The events of a scan whose results may wait: while a section waits, what is said is held
// back (with copies of what it concerns) and said after its result; else it is said at once.
class HoldingEvents final : public DecodeEvents {
public:
    HoldingEvents(WaitingSection& waiting, DecodeEvents& events) : waiting_(waiting), events_(events) {}
    void foreignFormat(const SectionHeader& header) override {
        sayOrHold([header](DecodeEvents& e) { e.foreignFormat(header); });
    }
    void sectionFound(const FoundSection& s) override { sayOrHold([s](DecodeEvents& e) { e.sectionFound(s); }); }
    void nameLinesIgnored(const FoundSection& s) override { sayOrHold([s](DecodeEvents& e) { e.nameLinesIgnored(s); }); }
    void recoveryFound(const FoundRecovery& r, RecoveryResult result) override {
        sayOrHold([r, result](DecodeEvents& e) { e.recoveryFound(r, result); });
    }
    void sectionRefused(const FoundSection& s) override { sayOrHold([s](DecodeEvents& e) { e.sectionRefused(s); }); }
    void headerCheckFailed(const FoundSection& s) override { sayOrHold([s](DecodeEvents& e) { e.headerCheckFailed(s); }); }
    void invalidMode(const FoundSection& s) override { sayOrHold([s](DecodeEvents& e) { e.invalidMode(s); }); }
    void decoding(std::int64_t inputPosition, std::int64_t inputSize) override { events_.decoding(inputPosition, inputSize); }
    void sectionDecoded(const FoundSection& s, SectionResult result, const SectionFailure& failure) override {
        sayOrHold([s, result, failure](DecodeEvents& e) { e.sectionDecoded(s, result, failure); });
    }
    void readBackBegins(const FileRecord& file) override { events_.readBackBegins(file); }
    void readingBack(std::int64_t position, std::int64_t size) override { events_.readingBack(position, size); }
    [[nodiscard]] bool resultsMayWait() const override { return events_.resultsMayWait(); }

private:
    // The call is made at once, or, while a section waits, kept (with its copies) for later.
    template <typename Call>
    void sayOrHold(Call call) {
        if (!waiting_.active) return call(events_);
        waiting_.held.emplace_back(std::move(call));
    }
    WaitingSection& waiting_;
    DecodeEvents& events_;
};

// The rebuilt file as the group steps see it: where the file fails (a full disk), the steps
// go on counting to the section's end with the bytes dropped, so that the section's data are
// still checked to their end and the search goes on after them.
class CountingSink final : public ByteSink {
public:
    explicit CountingSink(ByteSink& file) : file_(file), position_(file.position()) {}
    void write(std::span<const std::uint8_t> in) override {
        if (file_.ok()) file_.write(in);
        position_ += static_cast<std::int64_t>(in.size());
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
    ByteSink& file_;
    std::int64_t position_;
};

// The group decoder for the section's mode and alphabet: the run's kept one while they stay.
const GroupDecoder& decoderFor(DecodeRun& run, const FoundSection& s) {
    auto& kept = run.keptDecoder;
    if (!kept || kept->mode != s.mode || kept->table != s.digitTable || kept->kernels != run.kernels) {
        kept.emplace(DecodeRun::KeptDecoder{s.mode, s.digitTable, run.kernels, GroupDecoder(s.mode, s.digitTable, run.kernels)});
    }
    return kept->decoder;
}

// Decodes the section's data into its rebuilt file, which the store opens if it exists, else
// creates, never through a link and never anything but a regular file.
Written writeRebuiltFile(DecodeRun& run, ByteSource& input, FileStore& store, DecodeEvents& events, FileRecord& file,
                         bool headerOk) {
    const FoundSection& s = run.section;
    const std::int64_t end = std::int64_t{s.header.sectionOffset} + s.header.sectionSize;
    if (end > maxRebuiltEnd) return {SectionResult::ioError, {false, "File too large"}};

    if (file.keptAsItWas) return {SectionResult::kept, {}, true};
    const GroupDecoder& decoder = decoderFor(run, s);
    const bool crcData = dataCheckMethod(s.header.flags) == 1;
    DecodeState state{&decoder, crcData, crcStart, &file.runningCrc, end};
    // Only the file of the section waiting goes on while its bytes are written: another
    // file's section closes it first, so that the close's outcome is the waiting section's.
    if (run.waiting.active && run.waiting.section.name != s.name) {
        store.closeRebuilt();
        (void)settleWaiting(run, store, true);
    }
    ByteSink& output = store.openRebuilt(s.name);
    if (!output.ok()) {
        const std::string reason = store.failureReason();
        store.closeRebuilt();
        return {SectionResult::ioError, {false, reason}};
    }
    if (run.keepExisting && store.existedBeforeRun()) {
        store.closeRebuilt();  // opened without cutting, closed without a byte written
        file.keptAsItWas = true;
        return {SectionResult::kept, {}, true};
    }
    // Every section of a file goes into the file its first one was written into: a name that
    // now stands for another file (replaced between two sections) is not written.
    if (file.identity.valid && store.rebuiltIdentity() != file.identity) {
        store.closeRebuilt();
        return {SectionResult::ioError, {false, std::string(replacedFile)}};
    }
    file.identity = store.rebuiltIdentity();
    output.seek(s.header.sectionOffset);
    // Room for the bytes of this section and of the sections its header says follow it (as
    // large as this one), set aside at once rather than page by page as the file grows, and
    // once for a run of sections in order: never more than the rest of the input can carry
    // (its characters, N bytes for K), since the header's sizes are only claims.
    const std::int64_t carried = (input.size() - input.position()) / s.mode.groupLetters * s.mode.groupBytes;
    const std::int64_t sectionsLeft = std::max(1, s.header.sectionCount - s.header.sectionNumber + 1);
    const std::int64_t claimed = std::min(maxRebuiltEnd, s.header.sectionOffset + sectionsLeft * s.header.sectionSize);
    const std::int64_t reserveEnd = std::min(claimed, s.header.sectionOffset + carried);
    if (reserveEnd > file.reservedEnd) {
        output.reserve(std::max<std::int64_t>(s.header.sectionOffset, file.reservedEnd), reserveEnd);
        file.reservedEnd = reserveEnd;
    }
    // Text that a section whose data were not verified has read as its data may hold false or
    // cut sections, each of which could claim the rest of the input again: there a section stops
    // at the next marker, so that no text is decoded over and over.
    const std::int64_t dataStart = input.position();
    const std::int64_t limit = dataStart < run.reReadUntil ? nextMarkerAfter(run, input, dataStart) : -1;
    if (limit >= 0) state.inputEnd = limit;
    bool ranIntoMarker = false;
    CountingSink counted(output);
    while (input.ok() && counted.position() < end) {
        if (limit >= 0 && input.position() >= limit) {
            ranIntoMarker = true;  // the data went on into the next section: cut short
            break;
        }
        events.decoding(input.position(), input.size());
        decodeChunk(state, run.scratch, input, counted);
        if (run.waiting.active) (void)settleWaiting(run, store, false);
    }
    catchUpRunningCrc(state);
    // Only an intact header can say that this section ends the file, and the cut only ever
    // shortens it: a section that claims an end beyond the bytes written makes no file longer.
    if (headerOk && s.header.sectionNumber == s.header.sectionCount && output.ok() && output.position() < output.size()) {
        output.truncate();
    }
    // Where the results may wait, the bytes still to be written are left to the store: the
    // result is what follows if they are written, else an I/O error.
    // The store leaves one file's bytes at a time: the section before is told first (its
    // bytes are out by now, mostly).
    (void)settleWaiting(run, store, true);
    const bool waits = run.resultsMayWait && output.ok() && store.closeRebuiltBehind();
    if (!waits) store.closeRebuilt();
    const bool crcMatches = !crcData || ~state.sectionCrc == s.header.sectionCrc;
    const bool dataPassed = input.ok() && !ranIntoMarker && crcMatches;
    if (!output.ok()) return {SectionResult::ioError, {false, output.failureReason()}, dataPassed};
    if (!input.ok()) return {SectionResult::ioError, {true, input.failureReason()}, false, waits};
    if (ranIntoMarker) return {SectionResult::ioError, {}, false, waits};
    return {crcMatches ? SectionResult::done : SectionResult::crcFailed, {}, crcMatches, waits};
}

}  // namespace

bool isModeValid(const Mode& mode) {
    return mode.groupLetters >= mode.groupBytes && mode.groupBytes != 0 && mode.groupLetters <= maxGroupLetters &&
           mode.groupBytes <= maxGroupBytes && mode.letterCount >= 2 && mode.letterCount <= maxDecoderLetters;
}

void decodeSection(DecodeRun& run, ByteSource& input, FileStore& store, DecodeEvents& events) {
    FoundSection& s = run.section;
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
    const Registration registration = registerSection(run.registry, s, headerOk);
    if (s.headerDamaged()) events.headerCheckFailed(s);
    if (!isModeValid(s.mode)) {
        events.invalidMode(s);
        ++run.skippedSections;
        return;
    }

    const Written written = writeRebuiltFile(run, input, store, events, *registration.file, headerOk);
    (void)settleWaiting(run, store, true);  // the section before it is told first
    if (written.waits) {
        WaitingSection& w = run.waiting;
        w.active = true;
        w.section = s;
        w.file = registration.file;
        w.index = registration.section;
        w.headerOk = headerOk;
        w.resultIfWritten = written.result;
        w.failureIfWritten = written.failure;
    } else {
        completeSection(run, events, *registration.file, registration.section, s, headerOk, written.result, written.failure);
    }
    input.resetStatus();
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
    HoldingEvents holding(run.waiting, events);
    run.waiting.events = &events;
    run.resultsMayWait = events.resultsMayWait();
    DecodeEvents& said = run.resultsMayWait ? static_cast<DecodeEvents&>(holding) : events;
    bool waited = false;
    while (ByteSource* section = findNextSection(run, input, said)) {
        if (section == &input) {
            decodeSection(run, input, store, said);
        } else {
            // A quoted section stands alone in its unquoted text: none of it was read before.
            const std::int64_t reReadUntil = std::exchange(run.reReadUntil, -1);
            decodeSection(run, *section, store, said);
            run.reReadUntil = reReadUntil;
        }
        waited = waited || run.waiting.active;
    }
    // The file left open is closed, and everything told, before the scan ends.
    if (waited) store.closeRebuilt();
    (void)settleWaiting(run, store, true);
    run.resultsMayWait = false;
}

}  // namespace kq
