// The registry of rebuilt files: one record per file, one per section received for it, and the
// verdict the report gives each file, as values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kq/crc32.h"
#include "kq/file_identity.h"
#include "kq/section_header.h"

namespace kq {

// A section as the decoder found it: its start as read, and the name of its rebuilt file.
struct FoundSection : ParsedSection {
    std::string name;  // a-z of the name as read upper-cased: the rebuilt file's name
};

// One received section of a rebuilt file.
struct SectionRecord {
    std::uint16_t number = 0;
    bool crcOk = false;
    bool headerOk = true;      // its header check passed (or it named none)
    bool dataChecked = false;  // it names CRC-32: its bytes were checked and fed to the running CRC
};

// One rebuilt file.
struct FileRecord {
    std::string name;
    FileIdentity identity;                   // of the file as first opened; later sections must find it again
    std::uint32_t runningCrc = crcStart;     // over the bytes in the order they were decoded
    std::uint32_t expectedCrc = crcStart;    // fileCrc of the last section received
    std::int64_t expectedSize = -1;          // where the last section received ends: the file's size
    std::uint16_t sectionCount = 0;          // of the first section registered with an intact header
    bool sectionCountFromIntactHeader = false;  // else of the first section registered, until one arrives
    bool lastSectionSeen = false;
    // The running CRC proves the file only when the sections decoded into it ran from offset 0
    // to its end, each exactly once, in order, none failed: then it saw the file's bytes in order.
    std::int64_t nextOffset = 0;       // where the next section must begin for that
    bool decodedInOrder = true;        // every section so far began at nextOffset and passed
    bool endedWithLastSection = false;  // the section decoded last was the file's last
    bool keptAsItWas = false;           // it existed before the run, which was told to keep such files
    std::int64_t reservedEnd = 0;       // room set aside for the file up to here (a hint to its store)
    std::vector<SectionRecord> sections;     // in order of arrival
};

// Rebuilt files in order of their first section (the report lists them newest first), found
// by name in constant time.
struct FileRegistry {
    std::vector<std::unique_ptr<FileRecord>> files;
    std::unordered_map<std::string, FileRecord*> byName;
};

struct Registration {
    FileRecord* file;
    std::size_t section;  // index into file->sections
};

// Finds or creates the record of the section's file and adds a SectionRecord (crcOk false).
// A section whose header is damaged may carry any damaged field, so it never names the file's
// last section nor its expected CRC; when its header check failed, its section count stands
// only until a section with an intact header arrives, and when its numbers cannot be an
// encoder's it gives none.
[[nodiscard]] Registration registerSection(FileRegistry& registry, const FoundSection& section, bool headerOk);

// The verdict the report gives a rebuilt file.
enum class Verdict {
    ok,                  // its CRC-32 matches the one its last section carries
    crcError,            // it does not
    lastSectionMissing,  // its last section never arrived, so it cannot be checked
    keptAsItWas,         // it existed before the run and was not written (-k)
};

// One rebuilt file's line (and lists) in the report.
struct FileVerdict {
    std::string name;
    Verdict verdict = Verdict::ok;
    bool readBack = false;            // the verdict needed the file read back
    bool withLists = false;           // the report lists its missing and corrupted sections
    std::vector<unsigned> missing;    // section numbers never received, ascending
    std::vector<unsigned> corrupted;  // once for each failed copy, ascending
};

// How the verdict of a file is reached: its running CRC proves it; or it is a one-section file
// whose CRC failed (no read-back can help, no lists); or it must be read back; or its last
// section never arrived.
enum class VerdictRoad { proven, oneSectionFailed, readBack, lastSectionMissing, keptAsItWas };
[[nodiscard]] VerdictRoad verdictRoad(const FileRecord& file);

// What the read-back found: the register over the file's bytes (its complement is compared)
// and their count (a file of another length than its last section says is not whole).
struct ReadBack {
    std::uint32_t crc = crcStart;
    std::int64_t size = -1;
};

// The verdict for a road; readBack is used on the readBack road only.
[[nodiscard]] FileVerdict verdictOf(const FileRecord& file, VerdictRoad road, const ReadBack& readBack);

// Notes in the record the outcome of a section decoded into the file (for the proof by the
// running CRC): its place, and whether it passed with an intact header.
void noteDecodedSection(FileRecord& file, const SectionHeader& header, bool passed);

}  // namespace kq
