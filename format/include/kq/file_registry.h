// SPDX-License-Identifier: MIT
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
#include "kq/long_name.h"
#include "kq/recovery_decode.h"
#include "kq/section_header.h"

namespace kq {

// A section as the decoder found it: its start as read, its names, and the name of its
// rebuilt file.
struct FoundSection : ParsedSection {
    std::string shortName;  // a-z of the 8.3 name as read upper-cased
    LongName longName;      // what the name lines directly before its BEGIN line came to
    // The rebuilt file's name: the long name where it is used, else the 8.3 name. The finder
    // sets it from the section alone; the section decoder may give a section without a usable
    // long name the long name of the one file of its 8.3 name that has one (see
    // rebuiltNameOf).
    std::string name;
    bool nameIsLong = false;  // name is a long name (long-name rules apply, not the 8.3 ones)
};

// The name lines were there but are damaged (their check failed, a line is missing, ...):
// such a section cannot say which file it belongs to.
[[nodiscard]] bool nameLinesDamaged(const LongName& longName);

// One received section of a rebuilt file.
struct SectionRecord {
    std::uint16_t number = 0;
    bool crcOk = false;
    bool headerOk = true;      // its header check passed (or it named none)
    bool dataChecked = false;  // it names CRC-32: its bytes were checked and fed to the running CRC
};

// One rebuilt file.
struct FileRecord {
    std::string name;                        // the rebuilt file's: a long name or an 8.3 name
    bool hasLongName = false;                // a section registered under a checked long name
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
    bool rebuiltFromRecovery = false;   // lost sections were written from recovery sections: read it back
    std::int64_t reservedEnd = 0;       // room set aside for the file up to here (a hint to its store)
    std::vector<SectionRecord> sections;     // in order of arrival
};

// Rebuilt files in order of their first section (the report lists them newest first), found
// by name in constant time. Files are told apart by the name they are rebuilt under, so two
// files of one 8.3 name with different long names are two files.
struct FileRegistry {
    std::vector<std::unique_ptr<FileRecord>> files;
    std::unordered_map<std::string, FileRecord*> byName;
    // The files with a long name, by the 8.3 name of the section that first gave them one.
    std::unordered_map<std::string, std::vector<FileRecord*>> longNamedByShortName;
};

struct RebuiltName {
    std::string name;
    bool isLong = false;
};

// The name a found section's file is rebuilt under: its long name when the name lines gave a
// checked, safe one; its 8.3 name when they gave an unsafe one. A section without name lines,
// or whose name lines are damaged, joins the file of its 8.3 name that has a long name when
// exactly one such file is registered so far, else it takes its 8.3 name.
[[nodiscard]] RebuiltName rebuiltNameOf(const FileRegistry& registry, const FoundSection& section);

struct Registration {
    FileRecord* file;
    std::size_t section;  // index into file->sections
};

// Finds or creates the record of the section's file (by section.name) and adds a SectionRecord
// (crcOk false); a section with a checked long name that it is rebuilt under gives the file
// its long name.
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
    RepairOutcome repair;             // what its recovery sections did or could do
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
