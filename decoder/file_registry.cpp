// The registry of rebuilt files and the final report (see file_registry.h).
#include "decoder/file_registry.h"

#include <algorithm>
#include <vector>

#include "kq/crc32.h"
#include "sys/console.h"
#include "sys/ticks.h"

namespace dec {

namespace {

constexpr std::size_t nameColumn = 15;

// " #a,b,c" for the numbers listed, " None" when there are none.
std::string listText(const std::vector<unsigned>& numbers) {
    if (numbers.empty()) return " None";
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        text.append(i == 0 ? " #" : ",");
        text.append(std::to_string(numbers[i]));
    }
    return text;
}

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
    return ~file.runningCrc == file.expectedCrc && allGood;
}

// A one-section file is read back only when the running CRC could be wrong about an intact
// file: it saw the section more than once, or a copy with a damaged header besides the intact last one.
bool oneSectionFileNeedsReadBack(const FileRecord& file) {
    const bool damagedHeader = std::any_of(file.sections.begin(), file.sections.end(), [](const SectionRecord& r) { return !r.headerOk; });
    return file.sections.size() > 1 || (damagedHeader && file.lastSectionSeen);
}

}  // namespace

Registration registerSection(FileRegistry& registry, const CurrentSection& section, bool headerOk) {
    FileRecord* file = nullptr;
    for (auto it = registry.files.rbegin(); it != registry.files.rend(); ++it) {
        if ((*it)->name == section.name) {
            file = it->get();
            break;
        }
    }
    if (file == nullptr) {
        registry.files.push_back(std::make_unique<FileRecord>());
        file = registry.files.back().get();
        file->name = section.name;
        file->sectionCount = section.header.sectionCount;
        file->sectionCountFromIntactHeader = headerOk;
    } else if (headerOk && !file->sectionCountFromIntactHeader) {
        // A damaged header may carry any count (1 would hide the lists of the report).
        file->sectionCount = section.header.sectionCount;
        file->sectionCountFromIntactHeader = true;
    }
    if (headerOk && section.header.sectionNumber == section.header.sectionCount) {
        file->expectedCrc = section.header.fileCrc;
        file->lastSectionSeen = true;
    }
    file->sections.push_back(SectionRecord{section.header.sectionNumber, false, headerOk, kq::dataCheckMethod(section.header.flags) == 1});
    return Registration{file, file->sections.size() - 1};
}

void verifyRebuiltFile(DecoderRun& run, FileRecord& file) {
    file.runningCrc = 0xFFFFFFFFu;
    sys::FileStream& in = run.inputStream;
    in.openRead(file.name);
    std::vector<std::uint8_t> buffer(32768);
    if (run.showProgress) sys::consoleWrite(" 0%");
    for (;;) {
        const std::int64_t position = in.position();
        const std::int64_t size = in.size();
        if (!in.ok() || position >= size) break;
        if (run.showProgress && sys::percentDue(run.progressMark)) sys::showPercent("\b\b\b", position, size);
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(size - position, 32768));
        in.read(std::span(buffer.data(), count));
        if (!in.ok()) break;
        file.runningCrc = kq::updateCrc(file.runningCrc, std::span<const std::uint8_t>(buffer.data(), count));
    }
    in.close();
}

FileVerdict judgeFile(DecoderRun& run, FileRecord& file, std::string_view lineStart) {
    FileVerdict verdict;
    verdict.name = file.name;
    if (provenByRunningCrc(file)) return verdict;
    if (file.sectionCount == 1 && !oneSectionFileNeedsReadBack(file)) {
        verdict.verdict = Verdict::crcError;  // a one-section file has no lists
        return verdict;
    }
    if (file.sectionCount == 1 || file.lastSectionSeen) {
        // On a terminal the line starts now, so that the read-back's percentage shows on it.
        if (run.showProgress) sys::consoleWrite(lineStart);
        verifyRebuiltFile(run, file);
        verdict.readBack = true;
        if (~file.runningCrc == file.expectedCrc) return verdict;
        verdict.verdict = Verdict::crcError;
        if (file.sectionCount != 1) fillSectionLists(file, verdict);
        return verdict;
    }
    verdict.verdict = Verdict::lastSectionMissing;
    fillSectionLists(file, verdict);
    return verdict;
}

std::string verdictText(const FileVerdict& verdict, bool onTerminal) {
    std::string text;
    switch (verdict.verdict) {
        case Verdict::ok:
            text = "OK";
            break;
        case Verdict::crcError:
            text = "CRC error";
            break;
        case Verdict::lastSectionMissing:
            text = "Last section not found, unable to check file's CRC";
            break;
    }
    // After a read-back on a terminal the verdict steps back over the percentage; "OK " covers
    // its three characters.
    if (verdict.readBack && onTerminal) text = "\b\b\b" + (verdict.verdict == Verdict::ok ? text + " " : text);
    text.push_back('\n');
    if (verdict.withLists) {
        text.append("- missing sections   :").append(listText(verdict.missing)).append("\n");
        text.append("- corrupted sections :").append(listText(verdict.corrupted)).append("\n");
    }
    return text;
}

std::string reportLineStart(const std::string& name) {
    std::string line = "File: " + sys::consoleSafe(name);
    line.append(nameColumn > name.size() ? nameColumn - name.size() : 0, ' ');
    line.append("- ");
    return line;
}

void printReport(DecoderRun& run) {
    for (auto it = run.registry.files.rbegin(); it != run.registry.files.rend(); ++it) {
        const std::string lineStart = reportLineStart((*it)->name);
        FileVerdict verdict = judgeFile(run, **it, lineStart);
        const bool started = verdict.readBack && run.showProgress;
        sys::consoleWrite((started ? std::string{} : lineStart) + verdictText(verdict, run.showProgress));
        run.outcome.files.push_back(std::move(verdict));
    }
}

}  // namespace dec
