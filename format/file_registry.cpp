// SPDX-License-Identifier: MIT
// The registry of rebuilt files and the verdicts (see file_registry.h and decode.h).
#include "kq/file_registry.h"

#include <algorithm>

#include "kq/decode.h"

namespace kq {

namespace {

// The size of the pieces a file is read back in.
constexpr std::size_t readBackPiece = 32768;

// The missing and corrupted lists of a file. One pass over the sections, then one over the
// numbers: a count of up to 65535 and many received sections must not multiply.
void fillSectionLists(const FileRecord& file, FileVerdict& verdict) {
    std::vector<unsigned> received(std::size_t{file.sectionCount} + 1);
    std::vector<unsigned> failed(std::size_t{file.sectionCount} + 1);
    for (const SectionRecord& r : file.sections) {
        if (r.number < 1 || r.number > file.sectionCount) continue;
        ++received[r.number];
        // A copy that named no data check is a suspect of a file that failed: it is listed too,
        // so that a failed file always names a section (whose copy it should ask for again).
        if (!r.crcOk || !r.dataChecked) ++failed[r.number];
    }
    verdict.withLists = true;
    for (unsigned j = 1; j <= file.sectionCount; ++j) {
        if (received[j] == 0) verdict.missing.push_back(j);
        verdict.corrupted.insert(verdict.corrupted.end(), failed[j], j);  // once for each failed copy
    }
}

// The running CRC covers only sections that name CRC-32: a section without a data check may
// have written anywhere (past the end too), so then only the file on disk can prove it.
bool provenByRunningCrc(const FileRecord& file) {
    const bool allGood = std::all_of(file.sections.begin(), file.sections.end(),
                                     [](const SectionRecord& r) { return r.crcOk && r.dataChecked; });
    return ~file.runningCrc == file.expectedCrc && allGood && file.decodedInOrder && file.endedWithLastSection &&
           file.nextOffset == file.expectedSize;
}

// A one-section file is read back only when the running CRC could be wrong about an intact
// file: it saw the section more than once, or a copy with a damaged header besides the intact last one.
bool oneSectionFileNeedsReadBack(const FileRecord& file) {
    const bool damagedHeader = std::any_of(file.sections.begin(), file.sections.end(), [](const SectionRecord& r) { return !r.headerOk; });
    return file.sections.size() > 1 || (damagedHeader && file.lastSectionSeen);
}

// The register over the whole rebuilt file as the store reads it back; crcStart (no bytes)
// when it cannot be read or is no longer the file its sections were written into.
ReadBack readBack(FileRecord& file, FileStore& store, DecodeEvents& events) {
    ReadBack found;
    std::uint32_t& crc = found.crc;
    ByteSource& in = store.openForReading(file.name);
    std::vector<std::uint8_t> buffer(readBackPiece);
    const bool sameFile = !file.identity.valid || store.readIdentity() == file.identity;
    for (; sameFile;) {
        const std::int64_t position = in.position();
        const std::int64_t size = in.size();
        if (!in.ok() || position >= size) break;
        events.readingBack(position, size);
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(size - position, std::int64_t{readBackPiece}));
        in.read(std::span(buffer.data(), count));
        if (!in.ok()) break;
        crc = updateCrc(crc, std::span<const std::uint8_t>(buffer.data(), count));
    }
    if (in.ok() && sameFile) found.size = in.size();
    store.closeForReading();
    return found;
}

}  // namespace

bool nameLinesDamaged(const LongName& longName) {
    switch (longName.status) {
        case LongNameStatus::none:
        case LongNameStatus::ok:
        case LongNameStatus::unsafe:
            return false;
        case LongNameStatus::checkFailed:
        case LongNameStatus::lineMissing:
        case LongNameStatus::outOfOrder:
        case LongNameStatus::linesDisagree:
        case LongNameStatus::malformedLine:
            return true;
    }
    return true;
}

RebuiltName rebuiltNameOf(const FileRegistry& registry, const FoundSection& section) {
    if (section.longName.status == LongNameStatus::ok) return {section.longName.name, true};
    if (section.longName.status != LongNameStatus::unsafe) {
        const auto found = registry.longNamedByShortName.find(section.shortName);
        if (found != registry.longNamedByShortName.end() && found->second.size() == 1) return {found->second.front()->name, true};
    }
    return {section.shortName, false};
}

Registration registerSection(FileRegistry& registry, const FoundSection& section, bool headerOk) {
    const SectionHeader& h = section.header;
    FileRecord*& slot = registry.byName[section.name];
    FileRecord* file = slot;
    if (file == nullptr) {
        registry.files.push_back(std::make_unique<FileRecord>());
        file = slot = registry.files.back().get();
        file->name = section.name;
        // Numbers that no encoder writes give no count at all (its lists could be endless).
        file->sectionCount = section.numbersDamaged ? 0 : h.sectionCount;
        file->sectionCountFromIntactHeader = headerOk;
    } else if (headerOk && !file->sectionCountFromIntactHeader) {
        // A damaged header may carry any count (1 would hide the lists of the report).
        file->sectionCount = h.sectionCount;
        file->sectionCountFromIntactHeader = true;
    }
    if (!file->hasLongName && section.nameIsLong && section.longName.status == LongNameStatus::ok) {
        file->hasLongName = true;
        registry.longNamedByShortName[section.shortName].push_back(file);
    }
    if (headerOk && h.sectionNumber == h.sectionCount) {
        file->expectedCrc = h.fileCrc;
        file->expectedSize = std::int64_t{h.sectionOffset} + h.sectionSize;
        file->lastSectionSeen = true;
    }
    file->sections.push_back(SectionRecord{h.sectionNumber, false, headerOk, dataCheckMethod(h.flags) == 1});
    return Registration{file, file->sections.size() - 1};
}

VerdictRoad verdictRoad(const FileRecord& file) {
    if (file.keptAsItWas) return VerdictRoad::keptAsItWas;
    if (file.rebuiltFromRecovery) return VerdictRoad::readBack;
    if (provenByRunningCrc(file)) return VerdictRoad::proven;
    if (file.sectionCount == 1 && !oneSectionFileNeedsReadBack(file)) return VerdictRoad::oneSectionFailed;
    if (file.sectionCount == 1 || file.lastSectionSeen) return VerdictRoad::readBack;
    return VerdictRoad::lastSectionMissing;
}

void noteDecodedSection(FileRecord& file, const SectionHeader& header, bool passed) {
    if (!passed || header.sectionOffset != file.nextOffset) file.decodedInOrder = false;
    file.nextOffset = std::int64_t{header.sectionOffset} + header.sectionSize;
    file.endedWithLastSection = passed && header.sectionNumber == header.sectionCount;
}

FileVerdict verdictOf(const FileRecord& file, VerdictRoad road, const ReadBack& back) {
    FileVerdict verdict;
    verdict.name = file.name;
    switch (road) {
        case VerdictRoad::proven:
            break;
        case VerdictRoad::oneSectionFailed:
            verdict.verdict = Verdict::crcError;  // a one-section file has no lists
            break;
        case VerdictRoad::readBack:
            verdict.readBack = true;
            if (~back.crc == file.expectedCrc && back.size == file.expectedSize) break;
            verdict.verdict = Verdict::crcError;
            if (file.sectionCount != 1) fillSectionLists(file, verdict);
            break;
        case VerdictRoad::lastSectionMissing:
            verdict.verdict = Verdict::lastSectionMissing;
            fillSectionLists(file, verdict);
            break;
        case VerdictRoad::keptAsItWas:
            verdict.verdict = Verdict::keptAsItWas;
            break;
    }
    return verdict;
}

FileVerdict judgeFile(FileRecord& file, FileStore& store, DecodeEvents& events) {
    const VerdictRoad road = verdictRoad(file);
    ReadBack back;
    if (road == VerdictRoad::readBack) {
        events.readBackBegins(file);
        back = readBack(file, store, events);
        file.runningCrc = back.crc;
    }
    return verdictOf(file, road, back);
}

}  // namespace kq
