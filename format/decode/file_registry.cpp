// SPDX-License-Identifier: MIT
// The registry of rebuilt files and the verdicts (see file_registry.h and decode.h).
#include "kq/detail/file_registry.h"

#include <algorithm>

#include "kq/detail/decode_run.h"

namespace kq {

namespace {

// The size of the pieces a file is read back in.
constexpr std::size_t readBackPiece = 32768;

// The missing and corrupted lists of a file. One pass over the sections, then one over the
// numbers: a count of up to 65535 and many received sections must not multiply.
void fillSectionLists(const FileRecord& file, FileVerdict& verdict) {
    std::vector<unsigned> received(std::size_t{file.sectionCount} + 1);
    std::vector<unsigned> failed(std::size_t{file.sectionCount} + 1);
    // For each number, the causes of its copies not written (an index into verdict.notWritten
    // plus one), once per cause.
    std::vector<std::vector<std::size_t>> unwritten(std::size_t{file.sectionCount} + 1);
    for (const SectionRecord& r : file.sections) {
        if (r.number < 1 || r.number > file.sectionCount) continue;
        ++received[r.number];
        if (!r.notWritten.empty()) {
            // Bytes that could not be written are no fault of the copy: it is asked for again
            // only when its data failed too.
            if (!r.dataPassed) ++failed[r.number];
            auto cause = std::find_if(verdict.notWritten.begin(), verdict.notWritten.end(),
                                      [&](const NotWrittenList& l) { return l.cause == r.notWritten; });
            if (cause == verdict.notWritten.end()) cause = verdict.notWritten.insert(cause, NotWrittenList{r.notWritten, {}});
            const auto index = static_cast<std::size_t>(cause - verdict.notWritten.begin());
            auto& causes = unwritten[r.number];
            if (std::find(causes.begin(), causes.end(), index) == causes.end()) causes.push_back(index);
            continue;
        }
        // A copy that named no data check is a suspect of a file that failed: it is listed too,
        // so that a failed file always names a section (whose copy it should ask for again).
        if (!r.crcOk || !r.dataChecked) ++failed[r.number];
    }
    verdict.withLists = true;
    for (unsigned j = 1; j <= file.sectionCount; ++j) {
        if (received[j] == 0) verdict.missing.push_back(j);
        verdict.corrupted.insert(verdict.corrupted.end(), failed[j], j);  // once for each failed copy
        for (const std::size_t index : unwritten[j]) verdict.notWritten[index].numbers.push_back(j);
    }
}

// None of the file's sections left their bytes in it, and some could not: the cause of the
// first of them, else empty.
std::string nothingWrittenCause(const FileRecord& file) {
    const std::string* cause = nullptr;
    for (const SectionRecord& r : file.sections) {
        if (r.onDisk) return {};
        if (cause == nullptr && !r.notWritten.empty()) cause = &r.notWritten;
    }
    return cause != nullptr ? *cause : std::string{};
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
    if (in.ok() && !sameFile) noteFileLost(file);
    // Only the bytes the file holds are read: a hole reads as zeros, whose register is computed,
    // so a file of a claimed size costs what its written bytes cost.
    std::int64_t dataEnd = 0;
    for (; sameFile;) {
        const std::int64_t position = in.position();
        const std::int64_t size = in.size();
        if (!in.ok() || position >= size) break;
        if (position >= dataEnd) {
            const ByteSource::DataRun run = in.nextDataRun(position);
            const std::int64_t begin = std::clamp(run.begin, position, size);
            crc = shiftCrcDifference(crc, static_cast<std::uint64_t>(begin - position));  // the hole's zeros
            dataEnd = std::clamp(run.end, begin, size);
            in.seek(begin);
            if (begin == dataEnd) {
                in.seek(size);
                break;
            }
            continue;
        }
        events.readingBack(position, size);
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(dataEnd - position, std::int64_t{readBackPiece}));
        in.read(std::span(buffer.data(), count));
        if (!in.ok()) break;
        crc = updateCrc(crc, std::span<const std::uint8_t>(buffer.data(), count));
    }
    if (in.ok() && sameFile) found.size = in.size();
    // A file that fails although this run left intact bytes in it was changed by someone else:
    // the ranges they lost are named.
    if (sameFile && (~crc != file.expectedCrc || found.size != file.expectedSize) && (!file.intact.empty() || !file.unconfirmed.empty())) {
        recheckIntact(file, [&](std::int64_t from, std::int64_t to) -> std::optional<std::uint32_t> {
            in.resetStatus();
            in.seek(from);
            std::uint32_t register_ = crcStart;
            for (std::int64_t at = from; at < to;) {
                const auto count = static_cast<std::size_t>(std::min<std::int64_t>(to - at, std::int64_t{readBackPiece}));
                in.read(std::span(buffer.data(), count));
                if (!in.ok()) return std::nullopt;
                register_ = updateCrc(register_, std::span<const std::uint8_t>(buffer.data(), count));
                at += static_cast<std::int64_t>(count);
            }
            return register_;
        });
    }
    store.closeForReading();
    return found;
}

// Only a header that passed its check can say which file it is of: a damaged one may carry any
// count or size, one without a check proves none, and a mode no encoder writes is no file's.
bool saysItsShape(const FoundSection& section, bool headerOk) {
    return headerOk && headerCheckMethod(section.header.flags) == 1 && isModeValid(section.mode);
}

// A received section's record, its outcome still to come.
SectionRecord recordOf(const SectionHeader& h, bool headerOk) {
    SectionRecord record;
    record.number = h.sectionNumber;
    record.offset = h.sectionOffset;
    record.headerOk = headerOk;
    record.dataChecked = dataCheckMethod(h.flags) == 1;
    return record;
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
    if (saysItsShape(section, headerOk)) learnShape(file->shape, shapeOf(section));
    file->sections.push_back(recordOf(h, headerOk));
    return Registration{file, file->sections.size() - 1};
}

const FileRecord* nameTakenBy(const FileRegistry& registry, const FoundSection& section, bool headerOk) {
    if (!saysItsShape(section, headerOk)) return nullptr;
    FileRecord* const* held = registry.byName.find(section.name);
    if (held == nullptr || sameFile((*held)->shape, shapeOf(section))) return nullptr;
    return *held;
}

Registration registerAnotherFile(FileRegistry& registry, const FoundSection& section) {
    const FileShape shape = shapeOf(section);
    std::vector<FileRecord*>& others = registry.othersByName[section.name];
    const auto same = std::find_if(others.begin(), others.end(), [&](const FileRecord* f) { return sameFile(f->shape, shape); });
    FileRecord* file = same != others.end() ? *same : nullptr;
    if (file == nullptr) {
        registry.files.push_back(std::make_unique<FileRecord>());
        file = registry.files.back().get();
        others.push_back(file);
        file->name = section.name;
        file->anotherFile = true;
        file->sectionCount = section.header.sectionCount;
    }
    learnShape(file->shape, shape);
    file->sections.push_back(recordOf(section.header, true));
    return Registration{file, file->sections.size() - 1};
}

VerdictRoad verdictRoad(const FileRecord& file) {
    if (file.anotherFile) return VerdictRoad::nameTaken;
    if (file.keptAsItWas) return VerdictRoad::keptAsItWas;
    if (!nothingWrittenCause(file).empty()) return VerdictRoad::notWritten;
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
        case VerdictRoad::nameTaken:
            verdict.verdict = Verdict::nameTaken;
            verdict.anotherFile = true;
            break;
        case VerdictRoad::notWritten:
            verdict.verdict = Verdict::notWritten;
            verdict.cause = nothingWrittenCause(file);
            if (file.sectionCount != 1) fillSectionLists(file, verdict);
            break;
    }
    return verdict;
}

void noteFileLost(FileRecord& file) {
    for (SectionRecord& r : file.sections) {
        if (!r.onDisk) continue;
        r.onDisk = false;
        if (r.notWritten.empty()) r.notWritten = std::string(fileReplacedCause);
    }
    file.intact.clear();
    file.unconfirmed.clear();
    file.decodedInOrder = false;
}

namespace {

// Moves the intact ranges among the unconfirmed ones (a range in both: the intact one, newer).
void unconfirmIntact(FileRecord& file) {
    for (const auto& [from, range] : file.intact) file.unconfirmed.insert_or_assign(from, range);
    file.intact.clear();
}

}  // namespace

void noteChangedByOthers(FileRecord& file) {
    unconfirmIntact(file);
    file.holdsOthersBytes = true;
    file.decodedInOrder = false;
}

void recheckIntact(FileRecord& file, const std::function<std::optional<std::uint32_t>(std::int64_t, std::int64_t)>& crcOnDisk) {
    unconfirmIntact(file);
    for (const auto& [from, range] : file.unconfirmed) {
        const std::optional<std::uint32_t> found = crcOnDisk(from, range.end);
        const bool stands = found && *found == range.crc;
        if (stands) {
            file.intact.emplace(from, range);
            continue;
        }
        for (SectionRecord& r : file.sections) {
            if (!r.onDisk || r.offset < from || r.offset >= range.end) continue;
            r.onDisk = false;
            r.notWritten = std::string(fileChangedCause);
        }
    }
    file.unconfirmed.clear();
}

std::vector<std::pair<std::int64_t, std::int64_t>> intactWithin(const FileRecord& file, std::int64_t from, std::int64_t to) {
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    auto it = file.intact.upper_bound(from);
    if (it != file.intact.begin()) --it;
    for (; it != file.intact.end() && it->first < to; ++it) {
        const std::int64_t begin = std::max(it->first, from);
        const std::int64_t end = std::min(it->second.end, to);
        if (begin < end) found.emplace_back(begin, end);
    }
    return found;
}

void forgetIntact(FileRecord& file, std::int64_t from, std::int64_t to, std::uint32_t crc) {
    const auto found = file.intact.find(from);
    if (found != file.intact.end() && found->second.end == to && found->second.crc == crc) file.intact.erase(found);
}

void noteIntact(FileRecord& file, std::int64_t from, std::int64_t to, std::uint32_t crc) {
    if (to <= from) return;
    file.unconfirmed.erase(from);
    auto it = file.intact.upper_bound(from);
    if (it != file.intact.begin() && std::prev(it)->second.end > from) --it;
    while (it != file.intact.end() && it->first < to) it = file.intact.erase(it);
    file.intact.emplace(from, IntactRange{to, crc});
}

FileVerdict judgeFile(FileRecord& file, FileStore& store, DecodeEvents& events) {
    VerdictRoad road = verdictRoad(file);
    // The running CRC speaks for the bytes this run wrote: it proves the file only while the
    // file at the name is still the one this run's last write left.
    if (road == VerdictRoad::proven && !store.unchangedSinceWritten(file.name)) road = VerdictRoad::readBack;
    ReadBack back;
    const bool readIt = road == VerdictRoad::readBack;
    if (readIt) {
        events.readBackBegins(file);
        back = readBack(file, store, events);
        file.runningCrc = back.crc;
        // A file gone since its sections were written lost them all.
        if (verdictRoad(file) == VerdictRoad::notWritten) road = VerdictRoad::notWritten;
    }
    FileVerdict verdict = verdictOf(file, road, back);
    verdict.readBack = readIt;
    // The decoder's own file keeps its mark while it is not proved whole; one proved whole is
    // the user's from now on, and a later run does not change it.
    if (file.ours) {
        std::string mark = verdict.verdict == Verdict::ok ? std::string{} : markText(file.shape, file.name);
        if (mark != file.markWritten) store.markFile(file.name, file.identity, mark);
        file.markWritten = std::move(mark);
    }
    return verdict;
}

}  // namespace kq
