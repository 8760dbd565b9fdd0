// SPDX-License-Identifier: MIT
// Recovery sections kept from one run to the next (see decode.h): beside a file that the
// decoder leaves unfinished, the recovery sections of it that the run held are written again,
// as kqencode writes them, into a companion file that the store records on the file; a later
// run that goes on with the file reads them back as it reads any input, and uses them with
// the sections it gets. A file proved whole takes them along with its mark.
//
// The companion's first line says which data sections the runs so far wrote into the file
// intact, "kqdecode intact 1-2,5" ("-" for none), so that a later run counts as lost only
// what no run wrote: the recovery sections are then enough for the sections it lacks. Then
// come the recovery sections.
#include <algorithm>
#include <charconv>

#include "kq/detail/decode_run.h"
#include "kq/detail/group_codec.h"

namespace kq {

namespace {

// The companion's recovery sections are read with nothing said of them.
class Unheard final : public DecodeEvents {
public:
    void foreignFormat(const SectionHeader&) override {}
    void sectionFound(const FoundSection&) override {}
    void sectionRefused(const FoundSection&) override {}
    void headerCheckFailed(const FoundSection&) override {}
    void invalidMode(const FoundSection&) override {}
    void decoding(std::int64_t, std::int64_t) override {}
    void sectionDecoded(const FoundSection&, SectionResult, const SectionFailure&) override {}
    void readBackBegins(const FileRecord&) override {}
    void readingBack(std::int64_t, std::int64_t) override {}
};

// Writes the kept recovery section again as its encoder wrote it (a new header CRC over the
// name as kept). An alphabet that names a letter twice is written as its letters say: such a
// section fails its data CRC when read back, and is not used.
void writeKept(ByteSink& out, const KeptRecovery& k, ByteSource& room, Kernels kernels) {
    LetterTable letters;
    const std::string_view pairs = std::string_view(k.modeBlock).substr(std::min(k.modeBlock.size(), modeBlockPrefixLength));
    if (buildLetterTable(pairs, letters) != k.mode.letterCount) return;
    const GroupEncoder encoder(k.mode, letters, kernels);
    room.seek(k.at);
    writeRecoverySection(out, k.shortName, k.header, k.modeBlock, encoder, room);
}

constexpr std::string_view intactPrefix = keptIntactPrefix;
constexpr std::size_t longestIntactLine = 16384;  // 999 sections as ranges need far less

// The intact line of the file's sections: every number not lost, as ranges.
std::string intactLine(const FileRecord& file) {
    const std::vector<unsigned> lost = lostSections(file);
    std::string line(intactPrefix);
    bool any = false;
    for (unsigned i = 0, l = 0; i < file.sectionCount;) {
        if (l < lost.size() && lost[l] == i) {
            ++l, ++i;
            continue;
        }
        unsigned last = i;
        while (last + 1 < file.sectionCount && (l >= lost.size() || lost[l] != last + 1)) ++last;
        line.append(any ? "," : "").append(std::to_string(i + 1));
        if (last != i) line.append("-").append(std::to_string(last + 1));
        any = true;
        i = last + 1;
    }
    return line.append(any ? "" : "-").append("\r\n");
}

// Reads the intact line at the companion's start into the file's record (numbers beyond its
// count are not its sections, and ranges must ascend) and returns it; empty, and nothing
// read, when the line is none of this form.
std::string readIntactLine(ByteSource& in, FileRecord& file) {
    const auto length = static_cast<std::size_t>(std::clamp<std::int64_t>(in.size(), 0, std::int64_t{longestIntactLine}));
    std::string line(length, '\0');
    in.seek(0);
    in.read(std::span(reinterpret_cast<std::uint8_t*>(line.data()), length));
    if (!in.ok()) return {};
    const std::size_t end = line.find("\r\n");
    if (!line.starts_with(intactPrefix) || end == std::string::npos) return {};
    std::string_view list = std::string_view(line).substr(intactPrefix.size(), end - intactPrefix.size());
    std::vector<unsigned> intact;
    while (list != "-" && !list.empty()) {
        unsigned first = 0, last = 0;
        const char* at = list.data();
        const char* const stop = list.data() + list.size();
        std::from_chars_result r = std::from_chars(at, stop, first);
        last = first;
        if (r.ec == std::errc{} && r.ptr != stop && *r.ptr == '-') r = std::from_chars(r.ptr + 1, stop, last);
        const char* const p = r.ptr;
        // Ranges ascend, as written: the work stays within the file's count.
        const unsigned after = intact.empty() ? 0 : intact.back();
        if (r.ec != std::errc{} || first <= after || last < first || (p != stop && *p != ',')) return {};
        for (unsigned n = first; n <= std::min<unsigned>(last, file.sectionCount); ++n) intact.push_back(n);
        list.remove_prefix(static_cast<std::size_t>(p - at) + (p != stop ? 1 : 0));
    }
    file.intactInEarlierRuns = std::move(intact);
    in.seek(static_cast<std::int64_t>(end + 2));
    line.resize(end + 2);
    return line;
}

}  // namespace

void claimRecoveryAlone(DecodeRun& run, FileRecord& file, FileStore& store) {
    ByteSink& out = store.openRebuilt(file.name);
    if (out.ok() && claimRebuilt(run, store, file)) {
        file.identity = store.rebuiltIdentity();
    } else if (out.ok()) {
        file.keptAsItWas = true;  // opened without cutting, closed without a byte written
    }
    store.closeRebuilt();
}

namespace {

// Reads a companion: its intact line into the file's record, then its recovery sections.
void readKept(DecodeRun& run, FileRecord& file, ByteSource& in, KeptEarlier& earlier) {
    earlier.intact = readIntactLine(in, file);
    earlier.read = !earlier.intact.empty();
    earlier.from = earlier.to = run.recovery.kept.size();
    if (!earlier.read) return;
    Unheard unheard;
    // It holds recovery sections only, which the finder reads and keeps as it meets them: a
    // data section there (none is written) ends the reading.
    (void)findNextSection(run, in, unheard);
    earlier.to = run.recovery.kept.size();
}

// The 8.3 name of a file of a long name, when it is the one file of that 8.3 name (as
// recovery sections of that 8.3 name are its); empty otherwise.
std::string shortNameOf(const FileRegistry& registry, const FileRecord& file) {
    for (const auto& [shortName, files] : registry.longNamedByShortName) {
        if (files.size() == 1 && files.front() == &file) return shortName;
    }
    return {};
}

}  // namespace

KeptEarlier takeKeptRecovery(DecodeRun& run, FileRecord& file, FileStore& store) {
    KeptEarlier earlier;
    if (!file.ours || !file.identity.valid || file.keptAsItWas) return earlier;
    const bool proven = verdictRoad(file) == VerdictRoad::proven;  // it needs none
    if (file.fromEarlierRun) {
        if (proven) return earlier;
        ByteSource* in = store.openKeptRecovery(file.name, file.identity);
        if (in != nullptr) readKept(run, file, *in, earlier);
        store.closeKeptRecovery();
        return earlier;
    }
    // A file this run made under its long name: recovery sections of it that came alone in an
    // earlier run wait beside an empty file of its 8.3 name (they carry no other), marked as
    // a file of its shape. (Proven whole, the file takes them away all the same.)
    if (!file.hasLongName) return earlier;
    const std::string shortName = shortNameOf(run.registry, file);
    const std::optional<FileStore::EmptyMarked> stub = shortName.empty() ? std::nullopt : store.emptyMarkedFile(shortName);
    const std::optional<FileShape> shape = stub ? markedShape(stub->mark, shortName) : std::nullopt;
    if (!shape || !shape->known || !sameFile(*shape, file.shape)) return earlier;
    earlier.emptyName = shortName;
    earlier.empty = stub->identity;
    if (proven) return earlier;
    ByteSource* in = store.openKeptRecovery(shortName, stub->identity);
    if (in != nullptr) readKept(run, file, *in, earlier);
    store.closeKeptRecovery();
    file.intactInEarlierRuns.clear();  // the empty file holds no section
    return earlier;
}

void keepRecovery(DecodeRun& run, FileRecord& file, FileStore& store, bool whole, const KeptEarlier& earlier) {
    if (!file.ours || !file.identity.valid) return;
    // The empty file of the 8.3 name goes, with its set, once the set is this file's.
    const auto dropEmpty = [&] {
        if (earlier.emptyName.empty()) return;
        store.dropKeptRecovery(earlier.emptyName, earlier.empty);
        store.removeEmptyFile(earlier.emptyName, earlier.empty);
    };
    if (whole) {
        if (file.fromEarlierRun) store.dropKeptRecovery(file.name, file.identity);
        dropEmpty();
        return;
    }
    const std::vector<KeptRecovery>& kept = run.recovery.kept;
    std::vector<const KeptRecovery*> ofFile;
    bool changed = false;  // the companion would hold other sections than it holds now
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const bool fromThere = earlier.read && i >= earlier.from && i < earlier.to;
        const bool ofIt = recoveryOfFile(run.registry, kept[i], file);
        if (ofIt) ofFile.push_back(&kept[i]);
        // A new one of the file, or one there of another file. (A copy of one it holds, kept
        // from this run's input first, counts as new: written again, nothing is lost.)
        changed = changed || ofIt != fromThere || (fromThere && !earlier.emptyName.empty());
    }
    if (!changed && !earlier.read) return;  // no recovery section of it, in this run or kept
    const std::string intact = intactLine(file);
    if (!changed && intact == earlier.intact) return;
    if (ofFile.empty()) {
        store.dropKeptRecovery(file.name, file.identity);
        return;
    }
    ByteSink* out = store.createKeptRecovery(file.name);
    if (out == nullptr) return;
    out->write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(intact.data()), intact.size()));
    ByteSource& room = run.recovery.roomToUse().reader();
    for (const KeptRecovery* k : ofFile) {
        if (!out->ok()) break;
        writeKept(*out, *k, room, run.kernels);
    }
    room.resetStatus();
    if (store.recordKeptRecovery(file.name, file.identity)) dropEmpty();
}

}  // namespace kq
