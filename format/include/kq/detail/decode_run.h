// SPDX-License-Identifier: MIT
// The decoder's engine (see kq/decode.h): its run-wide record and the steps over it, for the
// library's own files, the programs and the tests; kq::Decoder keeps one and runs the steps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kq/decode.h"
#include "kq/detail/file_registry.h"
#include "kq/detail/group_stream.h"
#include "kq/detail/kernels.h"
#include "kq/detail/recovery_decode.h"
#include "kq/detail/section_header.h"

namespace kq {

// What became of a decoded section, once its bytes are out.
struct SectionOutcome {
    SectionResult result = SectionResult::done;
    SectionFailure failure;
    // The section's data were read to its end and matched its CRC-32, whether or not its
    // bytes could be written (a kept section counts too: its data are not the question).
    bool dataPassed = false;
    // Its data were read (else it was not written before a byte of them was: nothing is known of them).
    bool dataRead = true;
    // Its whole range already held intact bytes (of an earlier copy, or found on disk): none of
    // its bytes were written, and none fed the running CRC.
    bool heldIntact = false;
    // Part of its range held intact bytes, which were not written over.
    bool partlyHeld = false;
};

// The decoder's run-wide state.
struct DecodeRun {
    explicit DecodeRun(const DecodeOptions& options = {})
        : addToExisting(options.addToExisting), kernels(options.kernels), unquoted(options.unquoted),
          repair(options.repair), runner(options.runner) {
        recovery.room = options.recoveryRoom;
    }
    // The finder reads pieces of up to 256 KiB into it, with room before them for the 15
    // characters kept from the last piece and for aligning the reads.
    std::vector<std::uint8_t> searchWindow = std::vector<std::uint8_t>((1 << 18) + 128);
    FoundSection section;  // the section found last
    FileRegistry registry;
    // The furthest position of the current input that a section whose data were not verified
    // read as its data before the search went back over it; -1 when there is none.
    std::int64_t reReadUntil = -1;
    bool noDataFound = true;       // no input held a BEGIN marker
    unsigned refusedSections = 0;  // refused for their names
    unsigned skippedSections = 0;  // skipped for their modes
    unsigned failedSections = 0;   // a CRC check that failed, an I/O error
    // --add: sections are added to any regular file that stood at their name before the run.
    // Otherwise such a file is written only when the decoder's mark says that it left it there
    // unfinished, as this very file (so that a file can be put together over several runs);
    // every other file is kept as it was, its sections skipped.
    bool addToExisting = false;
    Kernels kernels = bestKernels();  // the road of the marker search, the group codec and CRC-32
    DecodeScratch scratch;            // the section decoder's read-ahead and bytes
    // The group decoder of the section decoded last, kept for the sections after it that have
    // the same mode and alphabet: making one builds its tables, a cost per section.
    struct KeptDecoder {
        Mode mode;
        DigitTable table;
        Kernels kernels;
        GroupDecoder decoder;
    };
    std::optional<KeptDecoder> keptDecoder;
    UnquotedText* unquoted = nullptr;  // the caller's room for quoted sections; none: in memory
    std::unique_ptr<UnquotedText> unquotedInMemory;  // the library's own, made when first needed
    // The section whose bytes were handed to the store last, told as written: a store that
    // writes behind the decoder may yet answer that they were not (FileStore::failedBehind).
    struct Handed {
        FileRecord* file = nullptr;  // none: no section's bytes wait for an answer
        std::size_t index = 0;       // its record in file->sections
        std::int64_t from = 0, to = 0;
        std::uint32_t crc = 0;       // of its range, noted intact (unless intact is false)
        bool intact = false;
    };
    Handed handed;
    // The recovery sections kept so far, and whether the report rebuilds lost sections from
    // them (else it only says what they could rebuild); the caller's threads for the work.
    RecoveryStore recovery;
    bool repair = true;
    PartRunner* runner = nullptr;  // none: one thread
};

// The decoder's limits on a section's mode: 1 <= N <= K <= 80, 2 <= M <= 223.
[[nodiscard]] bool isModeValid(const Mode& mode);

// Searches the input from its position. Returns the stream that holds the section found, with
// run.section filled (its long name read from the name lines directly before its BEGIN line,
// see long_name.h) and that stream just after the header line's line end: the input, or for
// a quoted section (a BEGIN marker after a quoting prefix, with the next line quoted alike) the
// run's unquoted text, which holds the section's lines without their prefix; the input then
// stands just after the marker, where the search goes on. Null when the input holds no further
// section of this format (or failed). Markers of foreign formats are reported and passed over.
[[nodiscard]] ByteSource* findNextSection(DecodeRun& run, ByteSource& input, DecodeEvents& events);

// Handles the section found last: refuses unsafe names, registers it, warns about a failed
// header check, skips invalid modes, else decodes it into its rebuilt file and checks it.
void decodeSection(DecodeRun& run, ByteSource& input, FileStore& store, DecodeEvents& events);

// Whether the run may write its file that the store has just opened, decided once a run (see
// DecodeRun::addToExisting): the file is then the decoder's own (file.ours) or not.
[[nodiscard]] bool claimRebuilt(const DecodeRun& run, FileStore& store, FileRecord& file);

// Every section of one input, from its position to its end.
void scanInput(DecodeRun& run, ByteSource& input, FileStore& store, DecodeEvents& events);

// Reads the recovery section whose marker ends at markerEnd of the input and keeps its data
// when they pass their CRC; the input is left after its data, or after its header line when
// they did not pass. Called by the finder, which goes on searching from there.
void readRecoverySection(DecodeRun& run, ByteSource& input, std::int64_t markerEnd, DecodeEvents& events);

// When the file is not whole and recovery sections of it were kept (and run.repair): rebuilds
// its lost sections from them, proves the rebuild by the file's CRC-32 before it writes a
// byte, and writes them into the file; the verdict then comes from reading the file back.
[[nodiscard]] RepairOutcome repairFile(DecodeRun& run, FileRecord& file, FileStore& store);
// Registers, for the report, each file of which no data section came but enough recovery
// sections to rebuild all of them (R as large as the section count): repairFile then writes
// it whole. Names are refused as the section decoder refuses them.
void registerFilesOfRecoveryAlone(DecodeRun& run, FileStore& store);
// Data sections (from 0) of the file with no intact copy standing: its newest copy in this run
// failed, or none was received in this run nor written intact by an earlier one. (An intact
// copy that a later failed one was written over is lost too.)
[[nodiscard]] std::vector<unsigned> lostSections(const FileRecord& file);
// Whether a kept recovery section can be of the file: of its name, its section count, mode
// and alphabet, and where its last section came, its size and CRC-32.
[[nodiscard]] bool recoveryOfFile(const FileRegistry& registry, const KeptRecovery& kept, const FileRecord& file);

// Recovery sections across runs, where the store keeps them (FileStore::keepsAcrossRuns).
// A file of recovery sections alone is claimed at the report (made empty where nothing stands
// at its name), so that it can carry the decoder's mark while it is not whole.
void claimRecoveryAlone(DecodeRun& run, FileRecord& file, FileStore& store);
// The recovery sections kept beside a file that the decoder goes on with from an earlier run,
// read into run.recovery before its repair (unless it is proven whole without them): those of
// run.recovery.kept from `from` to `to` came from there.
struct KeptEarlier {
    bool read = false;
    std::size_t from = 0, to = 0;
    std::string intact;  // the intact line as read (see recovery_kept.cpp)
    // Read from beside an empty file of the file's 8.3 name (see FileStore::emptyMarkedFile).
    std::string emptyName;
    FileIdentity empty;
};
[[nodiscard]] KeptEarlier takeKeptRecovery(DecodeRun& run, FileRecord& file, FileStore& store);
// After the verdict: a file proved whole takes its kept recovery sections along with its mark;
// a file of the decoder's own left unfinished keeps every recovery section of it that the run
// holds (those kept from earlier runs and the new ones) beside it, for the next run.
void keepRecovery(DecodeRun& run, FileRecord& file, FileStore& store, bool whole, const KeptEarlier& earlier);

// The verdict of a file: its recovery sections kept from earlier runs taken, repairFile, the
// verdict, and its recovery sections kept for the next run.
[[nodiscard]] FileVerdict judgeFile(DecodeRun& run, FileRecord& file, FileStore& store, DecodeEvents& events);

// The verdict of one file, reading it back through the store where its running CRC cannot
// prove it (the file must still be the one its sections were written into).
[[nodiscard]] FileVerdict judgeFile(FileRecord& file, FileStore& store, DecodeEvents& events);

// A bytes-handed section that the store answered for: not written, for reason.
void noteFailedBehind(DecodeRun& run, std::string reason);
// Asks the store for every byte it writes behind, waiting for them, and notes a failure.
void askBehind(DecodeRun& run, FileStore& store);

struct Decoder::State {
    State(FileStore& s, DecodeEvents* e, const DecodeOptions& options)
        : run(options), store(s), events(e != nullptr ? *e : silent) {}
    DecodeEvents silent;  // the events of a decoder made without any
    DecodeRun run;
    FileStore& store;
    DecodeEvents& events;
    bool finished = false;
};

}  // namespace kq
