// SPDX-License-Identifier: MIT
// The registry of rebuilt files: one record per file, one per section received for it, and the
// verdict the report gives each file, as values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kq/crc32.h"
#include "kq/file_identity.h"
#include "kq/detail/file_shape.h"
#include "kq/detail/long_name.h"
#include "kq/detail/name_table.h"
#include "kq/detail/recovery_decode.h"
#include "kq/detail/section_header.h"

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
    // The column at which its lines look wrapped by a mail program (see wrapped_lines.h), or
    // 0; set by the section decoder, for what it says of a section that fails.
    std::uint16_t wrappedAt = 0;
};

// The name lines were there but are damaged (their check failed, a line is missing, ...):
// such a section cannot say which file it belongs to.
[[nodiscard]] bool nameLinesDamaged(const LongName& longName);

// One received section of a rebuilt file: how it came, and what became of its bytes.
struct SectionRecord {
    std::uint16_t number = 0;
    std::int64_t offset = 0;   // where its header says its bytes go
    bool crcOk = false;
    bool headerOk = true;      // its header check passed (or it named none)
    bool dataChecked = false;  // it names CRC-32: its bytes were checked and fed to the running CRC
    bool dataPassed = false;   // its data were read to their end and matched its CRC-32
    // Its bytes (or an intact copy of them it was not written over) are in the file as it stands.
    bool onDisk = false;
    // Why its bytes are not in the file although its data were read: they could not be written
    // (no space, no permission, ...), or the file they went into was removed or replaced during
    // the run. Empty otherwise. Such a section is listed as not written, with this cause, and as
    // corrupted only when its data failed too.
    std::string notWritten;
};

// A run of the file's bytes known to be a section's intact bytes, from its offset to end: a copy
// that passed both checks and was written there, or found there already. crc is the register
// of those bytes (the complement of the section's sectionCrc).
struct IntactRange {
    std::int64_t end = 0;
    std::uint32_t crc = 0;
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
    // What stood at its name before the run decides whether the run may write it: nothing, or
    // a file the decoder marked as this file unfinished (it is the decoder's own), or, with
    // --add, any regular file. A file of the user's is kept as it was.
    FileShape shape;                    // what the intact headers of its sections say of it
    bool claimed = false;               // the run has decided whether it may write the file
    bool ours = false;                  // the decoder's own: marked while not proved whole
    bool fromEarlierRun = false;        // ours since a mark of an earlier run said so
    std::string markWritten;            // the mark last set on it (empty: none)
    bool keptAsItWas = false;           // it stood at its name before the run and is not written
    bool rebuiltFromRecovery = false;   // lost sections were written from recovery sections: read it back
    // A file whose sections' headers disagree with the file that already holds its name in
    // this run: nothing of it is written.
    bool anotherFile = false;
    // The file may hold bytes this run did not write (it stood at its name before the run, or
    // another program changed it between two of its sections): a range that is not intact here
    // is looked at on disk before a copy that may fail is written over it.
    bool holdsOthersBytes = false;
    // The ranges known to hold intact bytes, by offset: a copy is never written over them, and
    // a copy that passes over one is not written again.
    std::map<std::int64_t, IntactRange> intact;
    // Ranges that were intact before someone else changed the file: no longer trusted to keep
    // a copy out, looked at again (with those above) when the file fails its read-back, so
    // that the sections whose bytes went are named.
    std::map<std::int64_t, IntactRange> unconfirmed;
    std::int64_t reservedEnd = 0;       // room set aside for the file up to here (a hint to its store)
    std::vector<SectionRecord> sections;     // in order of arrival
    // Sections (from 1) that earlier runs wrote intact, as kept with its recovery sections.
    std::vector<unsigned> intactInEarlierRuns;
};

// Rebuilt files in order of their first section (the report lists them newest first), found
// by name in constant time. Files are told apart by the name they are rebuilt under, so two
// files of one 8.3 name with different long names are two files.
struct FileRegistry {
    std::vector<std::unique_ptr<FileRecord>> files;
    NameTable<FileRecord*> byName;  // met at every section: a flat table (see name_table.h)
    // The files with a long name, by the 8.3 name of the section that first gave them one.
    std::unordered_map<std::string, std::vector<FileRecord*>> longNamedByShortName;
    // The files whose name was taken in this run by another file (see FileRecord::anotherFile).
    std::unordered_map<std::string, std::vector<FileRecord*>> othersByName;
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

// The file that holds the section's name in this run when the section's intact header says
// it is another file (its count, mode, full-section size or CRC disagree); null when it may join.
[[nodiscard]] const FileRecord* nameTakenBy(const FileRegistry& registry, const FoundSection& section, bool headerOk);

// Registers a section of another file than the one holding its name: with the other sections
// of that file, in a record of its own that is reported and never written.
[[nodiscard]] Registration registerAnotherFile(FileRegistry& registry, const FoundSection& section);

// The verdict the report gives a rebuilt file.
enum class Verdict {
    ok,                  // its CRC-32 matches the one its last section carries
    crcError,            // it does not
    lastSectionMissing,  // its last section never arrived, so it cannot be checked
    keptAsItWas,         // it stood at its name before the run and was not written
    nameTaken,           // another file of its name came first in the run: it was not written
    notWritten,          // none of its sections' bytes are in it: cause says why
};

// The sections of a file not written for one cause, ascending.
struct NotWrittenList {
    std::string cause;
    std::vector<unsigned> numbers;
};

// One rebuilt file's line (and lists) in the report.
struct FileVerdict {
    std::string name;
    Verdict verdict = Verdict::ok;
    bool anotherFile = false;         // not the file that holds the name (nameTaken)
    bool readBack = false;            // the verdict needed the file read back
    bool withLists = false;           // the report lists its missing and corrupted sections
    std::vector<unsigned> missing;    // section numbers never received, ascending
    std::vector<unsigned> corrupted;  // once for each failed copy, ascending
    std::vector<NotWrittenList> notWritten;  // by cause, in the order the causes first came
    std::string cause;                // of a file not written: why
    RepairOutcome repair;             // what its recovery sections did or could do
};

// How the verdict of a file is reached: its running CRC proves it; or it is a one-section file
// whose CRC failed (no read-back can help, no lists); or it must be read back; or its last
// section never arrived.
enum class VerdictRoad { proven, oneSectionFailed, readBack, lastSectionMissing, keptAsItWas, nameTaken, notWritten };
[[nodiscard]] VerdictRoad verdictRoad(const FileRecord& file);

// What the read-back found: the register over the file's bytes (its complement is compared)
// and their count (a file of another length than its last section says is not whole).
struct ReadBack {
    std::uint32_t crc = crcStart;
    std::int64_t size = -1;
};

// The causes given for the sections of a file that was removed or replaced, or whose bytes
// someone else changed (cut the file, wrote over them), during the run.
inline constexpr std::string_view fileReplacedCause = "the file was removed or replaced during the run";
inline constexpr std::string_view fileChangedCause = "the file was changed by another program during the run";

// The file its sections were written into is gone (removed, or replaced by another file at
// its name): what they wrote is lost, and listed as not written for that cause.
void noteFileLost(FileRecord& file);

// The intact ranges that meet from..to, cut to it, ascending.
[[nodiscard]] std::vector<std::pair<std::int64_t, std::int64_t>> intactWithin(const FileRecord& file, std::int64_t from,
                                                                              std::int64_t to);
// Someone else changed the file (another run or program wrote it since this run closed it):
// what this run knew intact is no longer trusted to keep a copy out (each later copy looks at
// its range on disk instead), and the running CRC no longer speaks for the file.
void noteChangedByOthers(FileRecord& file);
// The file failed its read-back: each range known intact, or intact before someone else
// changed the file, is looked at again through crcOnDisk (the register of the bytes from..to as
// the file holds them, none when they cannot be read); the sections whose bytes are no longer
// there are listed as not written, changed by another program.
void recheckIntact(FileRecord& file, const std::function<std::optional<std::uint32_t>(std::int64_t, std::int64_t)>& crcOnDisk);
// Notes from..to as intact (the ranges it meets are replaced).
void noteIntact(FileRecord& file, std::int64_t from, std::int64_t to, std::uint32_t crc);
// Forgets from..to as intact when it is noted so with that register (its bytes failed to go out).
void forgetIntact(FileRecord& file, std::int64_t from, std::int64_t to, std::uint32_t crc);

// The verdict for a road; readBack is used on the readBack road only.
[[nodiscard]] FileVerdict verdictOf(const FileRecord& file, VerdictRoad road, const ReadBack& readBack);

// Notes in the record the outcome of a section decoded into the file (for the proof by the
// running CRC): its place, and whether it passed with an intact header.
void noteDecodedSection(FileRecord& file, const SectionHeader& header, bool passed);

}  // namespace kq
