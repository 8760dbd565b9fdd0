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

// One pass over the sections, then one over the numbers: a count of up to 65535 and many
// received sections must not multiply.
std::string sectionLists(const FileRecord& file) {
    std::vector<unsigned> received(std::size_t{file.sectionCount} + 1);
    std::vector<unsigned> failed(std::size_t{file.sectionCount} + 1);
    for (const SectionRecord& r : file.sections) {
        if (r.number < 1 || r.number > file.sectionCount) continue;
        ++received[r.number];
        // A copy that named no data check is a suspect of a file that failed: it is listed too,
        // so that a failed file always names a section (whose copy it should ask for again).
        if (!r.crcOk || !r.dataChecked) ++failed[r.number];
    }
    std::vector<unsigned> missing;
    std::vector<unsigned> corrupted;
    for (unsigned j = 1; j <= file.sectionCount; ++j) {
        if (received[j] == 0) missing.push_back(j);
        corrupted.insert(corrupted.end(), failed[j], j);  // once for each failed copy
    }
    std::string text = "- missing sections   :" + listText(missing) + "\r\n";
    text.append("- corrupted sections :").append(listText(corrupted)).append("\r\n");
    return text;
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
        file->sectionCount = section.sectionCount;
        file->sectionCountFromIntactHeader = headerOk;
    } else if (headerOk && !file->sectionCountFromIntactHeader) {
        // A damaged header may carry any count (1 would hide the lists of the report).
        file->sectionCount = section.sectionCount;
        file->sectionCountFromIntactHeader = true;
    }
    if (headerOk && section.sectionNumber == section.sectionCount) {
        file->expectedCrc = section.fileCrc;
        file->lastSectionSeen = true;
    }
    file->sections.push_back(SectionRecord{section.sectionNumber, false, headerOk, kq::dataCheckMethod(section.flags) == 1});
    return Registration{file, file->sections.size() - 1};
}

void verifyRebuiltFile(DecoderRun& run, FileRecord& file) {
    file.runningCrc = 0xFFFFFFFFu;
    sys::FileStream& in = run.inputStream;
    in.openRead(file.name);
    std::vector<std::uint8_t> buffer(32768);
    sys::consoleWrite(" 0%");
    for (;;) {
        const std::int32_t position = in.position();
        const std::int32_t size = in.size();
        if (!in.ok() || position >= size) break;
        if (sys::percentDue(run.progressMark)) sys::showPercent("\b\b\b", position, size);
        const auto count = static_cast<std::size_t>(std::min<std::int32_t>(size - position, 32768));
        in.read(std::span(buffer.data(), count));
        if (!in.ok()) break;
        file.runningCrc = kq::updateCrc(file.runningCrc, std::span<const std::uint8_t>(buffer.data(), count));
    }
    in.close();
}

void printReport(DecoderRun& run) {
    for (auto it = run.registry.files.rbegin(); it != run.registry.files.rend(); ++it) {
        FileRecord& file = **it;
        std::string line = "File: " + sys::consoleSafe(file.name);
        line.append(nameColumn > file.name.size() ? nameColumn - file.name.size() : 0, ' ');
        line.append("- ");
        if (provenByRunningCrc(file)) {
            sys::consoleLine(line + "OK");
            continue;
        }
        if (file.sectionCount == 1 && !oneSectionFileNeedsReadBack(file)) {
            sys::consoleLine(line + "CRC error");
            continue;
        }
        if (file.sectionCount == 1 || file.lastSectionSeen) {
            sys::consoleWrite(line);
            verifyRebuiltFile(run, file);
            const bool whole = ~file.runningCrc == file.expectedCrc;
            std::string verdict = whole ? "\b\b\bOK \r\n" : "\b\b\bCRC error\r\n";
            if (!whole && file.sectionCount != 1) verdict.append(sectionLists(file));
            sys::consoleWrite(verdict);
            continue;
        }
        sys::consoleWrite(line + "Last section not found, unable to check file's CRC\r\n" + sectionLists(file));
    }
}

}  // namespace dec
