// SPDX-License-Identifier: MIT
// Recovery sections in the decoder (see kq/detail/recovery_decode.h and decode.h): read where the
// finder meets their marker, kept aside in the run's recovery room, and used at the report to
// rebuild a file's lost sections.
#include <algorithm>
#include <map>
#include <tuple>

#include "kq/detail/decode_run.h"
#include "text/header_reading.h"
#include "kq/detail/group_codec.h"
#include "kq/detail/group_stream.h"
#include "kq/memory_stream.h"
#include "kq/name_rules.h"
#include "kq/detail/section_text.h"

namespace kq {

namespace {

// The library's own room, in memory.
class RecoveryInMemory final : public RecoveryRoom {
public:
    ByteSource& reader() override { return stream_; }
    ByteSink& writer() override { return stream_; }

private:
    MemoryStream stream_;
};

using header_reading::firstNonBlank;
using header_reading::passLineEnd;
using header_reading::readByte;

// Reads the marker line's name, the header block and the mode block: false when the input
// ended inside them, or the block is none of this format.
bool readRecoveryStart(ByteSource& in, std::int64_t markerEnd, FoundRecovery& r) {
    std::array<char, maxNameLength + 1> nameText{};
    in.seek(markerEnd);
    in.read(std::span(reinterpret_cast<std::uint8_t*>(nameText.data()), nameText.size()));
    in.resetStatus();
    const auto close = std::find(nameText.begin(), nameText.end(), ']');
    r.nameAsRead.assign(nameText.begin(), close == nameText.end() ? nameText.begin() + maxNameLength : close);
    r.shortName = r.nameAsRead;
    for (char& c : r.shortName) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    in.seek(markerEnd);
    passLineEnd(in);
    RecoveryBlock block{};
    block[0] = static_cast<char>(firstNonBlank(in));
    in.read(std::span(reinterpret_cast<std::uint8_t*>(block.data()) + 1, block.size() - 1));
    if (!in.ok() || !readRecoveryBlock(block, r.header)) return false;
    std::fill_n(block.begin() + 11, 8, 'A');
    std::uint32_t crc = updateCrc(crcStart, std::span(r.nameAsRead.data(), r.nameAsRead.size()));
    crc = updateCrc(crc, std::span(block.data(), block.size()));

    std::array<std::uint8_t, modeBlockPrefixLength> mode{};
    mode[0] = firstNonBlank(in);
    in.read(std::span(mode.data() + 1, mode.size() - 1));
    if (!in.ok()) return false;
    crc = updateCrc(crc, std::span<const std::uint8_t>(mode));
    r.modeBlock.assign(mode.begin(), mode.end());
    const auto modeChars = std::span<const char>(reinterpret_cast<const char*>(mode.data()), mode.size());
    r.mode.groupBytes = static_cast<std::uint16_t>(readLetterNumber(modeChars.subspan(groupBytesField.at, groupBytesField.width)));
    r.mode.groupLetters = static_cast<std::uint16_t>(readLetterNumber(modeChars.subspan(groupLettersField.at, groupLettersField.width)));
    clearDigitTable(r.digitTable);
    for (bool more = true; more;) {
        std::array<std::uint8_t, 2> pair{};
        in.read(std::span(pair));
        if (!in.ok()) return false;
        crc = updateCrc(crc, std::span<const std::uint8_t>(pair));
        more = addDigitPair(r.digitTable, pair[0], pair[1]);
        // Each pair names a letter at least: more pairs than letters make the mode invalid.
        if (more && r.modeBlock.size() < modeBlockPrefixLength + 2 * maxLetters) r.modeBlock.append(pair.begin(), pair.end());
    }
    r.mode.letterCount = r.digitTable.letterCount;
    r.computedHeaderCrc = ~crc;
    const std::int64_t inputSize = in.size();  // a stream in error has no size
    passLineEnd(in);
    r.putBackPoint = in.ok() ? in.position() : inputSize;
    return true;
}

// The identity of a file's code: recovery sections of one file agree on all of it.
using CodeKey = std::tuple<std::string, unsigned, std::uint32_t, std::uint32_t, std::uint32_t>;
CodeKey keyOf(const KeptRecovery& k) {
    return {k.shortName, k.header.sectionCount, k.header.fullSize, k.header.fileSize, k.header.fileCrc};
}

// The name of the rebuilt file that recovery sections of shortName belong to: as for a
// section without name lines, the one long-named file of that 8.3 name, else the 8.3 name.
std::string fileNameFor(const FileRegistry& registry, const std::string& shortName) {
    const auto found = registry.longNamedByShortName.find(shortName);
    if (found != registry.longNamedByShortName.end() && found->second.size() == 1) return found->second.front()->name;
    return shortName;
}

}  // namespace

std::vector<unsigned> lostSections(const FileRecord& file) {
    std::vector<int> state(file.sectionCount, 0);  // 0 never received, 1 intact, 2 failed
    for (const unsigned n : file.intactInEarlierRuns) {
        if (n >= 1 && n <= file.sectionCount) state[n - 1u] = 1;
    }
    for (const SectionRecord& s : file.sections) {
        if (s.number < 1 || s.number > file.sectionCount) continue;
        state[s.number - 1u] = s.crcOk && s.headerOk && s.dataChecked ? 1 : 2;
    }
    std::vector<unsigned> lost;
    for (unsigned i = 0; i < file.sectionCount; ++i) {
        if (state[i] != 1) lost.push_back(i);
    }
    return lost;
}

namespace {

// What the recovery section's header and mode say of its file.
FileShape fileShapeOf(const FoundRecovery& r) {
    FileShape shape;
    shape.known = true;
    shape.sectionCount = r.header.sectionCount;
    shape.groupBytes = r.mode.groupBytes;
    shape.groupLetters = r.mode.groupLetters;
    shape.alphabet = ~updateCrc(crcStart, std::span<const std::uint8_t>(r.digitTable.digits));
    shape.fullSectionSize = r.header.fullSize;
    shape.crcKnown = true;
    shape.fileCrc = r.header.fileCrc;
    shape.fileSize = r.header.fileSize;
    return shape;
}

// Copies the rebuilt sections, proven, from the room into the file and cuts it at its size.
// A file of recovery sections alone is claimed here as its first section would claim it: one
// that stood at its name before the run is written only when it is the decoder's own.
bool writeRebuilt(const DecodeRun& run, FileRecord& file, FileStore& store, ByteSource& room, const RecoveryShape& shape,
                  std::span<const unsigned> lost, std::int64_t base) {
    ByteSink& out = store.openRebuilt(file.name);
    if (!out.ok() || (file.identity.valid && store.rebuiltIdentity() != file.identity)) {
        store.closeRebuilt();
        return false;
    }
    if (!file.claimed && !claimRebuilt(run, store, file)) {
        store.closeRebuilt();  // opened without cutting, closed without a byte written
        file.keptAsItWas = true;
        return false;
    }
    file.identity = store.rebuiltIdentity();
    if (file.ours) {
        // Marked before its bytes are written, so that a run cut short leaves it the decoder's.
        std::string mark = markText(file.shape, file.name);
        if (mark != file.markWritten && store.markRebuilt(mark)) file.markWritten = std::move(mark);
    }
    std::vector<std::uint8_t> buffer(65536);
    for (std::size_t b = 0; b < lost.size() && out.ok() && room.ok(); ++b) {
        const std::int64_t size = shape.sizeOf(lost[b]);
        for (std::int64_t done = 0; done < size && out.ok() && room.ok();) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - done, std::int64_t(buffer.size())));
            room.seek(base + static_cast<std::int64_t>(b) * shape.piece() + done);
            room.read(std::span(buffer.data(), n));
            out.seek(shape.offsetOf(lost[b]) + done);
            out.write(std::span<const std::uint8_t>(buffer.data(), n));
            done += static_cast<std::int64_t>(n);
        }
    }
    if (out.ok() && out.size() > shape.fileSize) {
        out.seek(shape.fileSize);
        out.truncate();
    }
    const bool written = out.ok() && room.ok();
    store.closeRebuilt();
    return written && out.ok();
}

}  // namespace

RecoveryRoom& RecoveryStore::roomToUse() {
    if (room == nullptr) {
        if (!inMemory) inMemory = std::make_unique<RecoveryInMemory>();
        room = inMemory.get();
    }
    return *room;
}

void readRecoverySection(DecodeRun& run, ByteSource& in, std::int64_t markerEnd, DecodeEvents& events) {
    FoundRecovery r;
    if (!readRecoveryStart(in, markerEnd, r)) {
        // Not a header of this format, or the input ended: the search goes on after the marker.
        const bool failed = !in.ok() && in.status() != StreamStatus::readPastEnd;
        in.resetStatus();
        events.recoveryFound(r, RecoveryResult::damagedHeader);
        in.seek(failed ? in.size() : markerEnd);  // a failed input is read no further
        return;
    }
    const RecoveryHeader& h = r.header;
    const auto passOver = [&](RecoveryResult result) {
        events.recoveryFound(r, result);
        in.resetStatus();
        in.seek(r.putBackPoint);
    };
    if (r.computedHeaderCrc != h.headerCrc || !recoveryHeaderPlausible(h)) return passOver(RecoveryResult::damagedHeader);
    if (!isModeValid(r.mode) || h.lineLength != lineLengthFor(r.mode.groupLetters)) return passOver(RecoveryResult::invalidMode);
    RecoveryStore& store = run.recovery;
    const bool copyKept = std::any_of(store.kept.begin(), store.kept.end(), [&](const KeptRecovery& k) {
        return k.shortName == r.shortName && k.header.index == h.index && keyOf(k) == keyOf(KeptRecovery{r.shortName, h, 0, {}, {}, {}});
    });
    if (copyKept) return passOver(RecoveryResult::alreadyKept);

    ByteSink& room = store.roomToUse().writer();
    const std::int64_t at = store.end;
    const std::int64_t end = at + pieceBytes(h.fullSize);
    const GroupDecoder decoder(r.mode, r.digitTable, run.kernels);
    DecodeState state{&decoder, true, crcStart, nullptr, end};
    room.seek(at);
    while (in.ok() && room.ok() && room.position() < end) {
        events.decoding(in.position(), in.size());
        decodeChunk(state, run.scratch, in, room);
    }
    if (!in.ok() || !room.ok() || ~state.sectionCrc != h.dataCrc) {
        // Cut short, damaged, or not kept: the text after its header line is searched again.
        return passOver(RecoveryResult::crcFailed);
    }
    store.end = end;
    store.kept.push_back(KeptRecovery{r.shortName, h, at, fileShapeOf(r), r.mode, r.modeBlock});
    events.recoveryFound(r, RecoveryResult::kept);
}

bool recoveryOfFile(const FileRegistry& registry, const KeptRecovery& kept, const FileRecord& file) {
    const RecoveryHeader& h = kept.header;
    if (fileNameFor(registry, kept.shortName) != file.name || h.sectionCount != file.sectionCount) return false;
    if (file.lastSectionSeen && (h.fileCrc != file.expectedCrc || std::int64_t{h.fileSize} != file.expectedSize)) return false;
    return sameFile(kept.file, file.shape);
}

RepairOutcome repairFile(DecodeRun& run, FileRecord& file, FileStore& store) {
    RepairOutcome outcome;
    RecoveryStore& recovery = run.recovery;
    std::vector<const KeptRecovery*> ofFile;
    for (const KeptRecovery& k : recovery.kept) {
        if (fileNameFor(run.registry, k.shortName) == file.name) ofFile.push_back(&k);
    }
    outcome.recoverySeen = !ofFile.empty();
    if (ofFile.empty() || file.keptAsItWas || verdictRoad(file) == VerdictRoad::proven || !file.sectionCountFromIntactHeader) return outcome;
    const std::vector<unsigned> lost = lostSections(file);
    if (lost.empty()) return outcome;

    // The pieces of each code that can be this file's, one of each index.
    std::map<CodeKey, std::vector<const KeptRecovery*>> codes;
    for (const KeptRecovery* k : ofFile) {
        const RecoveryHeader& h = k->header;
        if (!recoveryOfFile(run.registry, *k, file)) continue;
        std::vector<const KeptRecovery*>& pieces = codes[keyOf(*k)];
        const bool have = std::any_of(pieces.begin(), pieces.end(), [&](const KeptRecovery* p) { return p->header.index == h.index; });
        if (!have) pieces.push_back(k);
    }
    std::size_t most = 0;
    for (const auto& [key, pieces] : codes) most = std::max(most, pieces.size());
    if (most < lost.size()) {
        outcome.needed = static_cast<unsigned>(lost.size() - most);
        return outcome;
    }
    std::vector<unsigned> numbers;
    for (const unsigned i : lost) numbers.push_back(i + 1);
    if (!run.repair) {
        outcome.rebuildable = numbers;
        return outcome;
    }
    PartRunner oneThread;
    PartRunner& runner = run.runner != nullptr ? *run.runner : oneThread;
    RecoveryRoom& room = recovery.roomToUse();
    for (const auto& [key, kept] : codes) {
        if (kept.size() < lost.size()) continue;
        const RecoveryHeader& h = kept.front()->header;
        const RecoveryShape shape = shapeOf(h);
        std::vector<RecoveryPiece> pieces;
        for (std::size_t a = 0; a < lost.size(); ++a) pieces.push_back(RecoveryPiece{kept[a]->header.index - 1u, &room.reader(), kept[a]->at});
        // With every data section lost there is nothing to read (and maybe no file yet).
        const bool noneIntact = lost.size() == file.sectionCount;
        MemoryStream nothing;
        ByteSource& intact = noneIntact ? nothing : store.openForReading(file.name);
        const bool sameFile = noneIntact || (intact.ok() && (!file.identity.valid || store.readIdentity() == file.identity));
        // The rebuilt sections go after the kept pieces in the room until the CRC proves them.
        const std::int64_t base = recovery.end;
        RebuildOutcome rebuilt;
        if (sameFile) rebuilt = rebuildData(intact, shape, lost, pieces, room.writer(), base, runner);
        if (!noneIntact) store.closeForReading();
        room.reader().resetStatus();
        if (!rebuilt.read || rebuilt.fileCrc != h.fileCrc) continue;
        if (!writeRebuilt(run, file, store, room.reader(), shape, lost, base)) break;
        file.expectedCrc = h.fileCrc;
        file.expectedSize = h.fileSize;
        file.lastSectionSeen = true;
        file.rebuiltFromRecovery = true;
        outcome.rebuilt = numbers;
        return outcome;
    }
    return outcome;
}

void registerFilesOfRecoveryAlone(DecodeRun& run, FileStore& store) {
    std::map<CodeKey, std::vector<std::uint16_t>> indices;
    for (const KeptRecovery& k : run.recovery.kept) {
        std::vector<std::uint16_t>& of = indices[keyOf(k)];
        if (std::find(of.begin(), of.end(), k.header.index) == of.end()) of.push_back(k.header.index);
    }
    FileRegistry& registry = run.registry;
    std::map<CodeKey, FileShape> shapes;
    for (const KeptRecovery& k : run.recovery.kept) shapes.emplace(keyOf(k), k.file);
    for (const auto& [key, of] : indices) {
        const auto& [shortName, count, fullSize, fileSize, fileCrc] = key;
        // Too few to rebuild it: registered all the same where the store keeps them for a later
        // run (the file is made then, empty, to carry the decoder's mark; see keepRecovery).
        const bool enough = of.size() >= count;
        if (!enough && !store.keepsAcrossRuns()) continue;
        const std::string name = fileNameFor(registry, shortName);
        if (registry.byName.contains(name) || nameFault(shortName, NameField::shortField) != NameFault::none || !store.mayWrite(name)) continue;
        auto file = std::make_unique<FileRecord>();
        file->name = name;
        file->sectionCount = static_cast<std::uint16_t>(count);
        file->sectionCountFromIntactHeader = true;
        file->expectedCrc = fileCrc;
        file->expectedSize = fileSize;
        file->lastSectionSeen = enough;
        file->decodedInOrder = false;
        file->shape = shapes.at(key);
        registry.byName[name] = file.get();
        registry.files.push_back(std::move(file));
    }
}

FileVerdict judgeFile(DecodeRun& run, FileRecord& file, FileStore& store, DecodeEvents& events) {
    if (!file.claimed && file.sections.empty() && store.keepsAcrossRuns()) claimRecoveryAlone(run, file, store);
    const KeptEarlier earlier = takeKeptRecovery(run, file, store);
    RepairOutcome repair = repairFile(run, file, store);
    FileVerdict verdict = judgeFile(file, store, events);
    verdict.repair = std::move(repair);
    keepRecovery(run, file, store, verdict.verdict == Verdict::ok, earlier);
    return verdict;
}

}  // namespace kq
