// SPDX-License-Identifier: MIT
// The decoder program's run-wide state: the library's decoder, the input being read, where
// rebuilt files go, how the console is used, and what the run did.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decoder/behind_store.h"
#include "decoder/console_events.h"
#include "kq/decode.h"
#include "kqsys/directory.h"
#include "kqsys/directory_store.h"
#include "kqsys/file_stream.h"
#include "kqsys/part_threads.h"
#include "kqsys/process.h"
#include "kqsys/spool_stream.h"

namespace dec {

// What a run of the decoder did, worked out as data before (or while) it is printed.
struct RunOutcome {
    enum class Kind {
        report,       // inputs were read and the report given
        usage,        // the run ended on the usage line
        information,  // --help or --version
    };
    Kind kind = Kind::report;
    std::vector<kq::FileVerdict> files;           // in the report's order
    std::vector<std::string> unreadInputs;        // full paths of inputs that could not be read
    std::vector<std::string> unmatchedArguments;  // arguments that matched nothing
    bool noMatchingFiles = true;  // no argument matched a file
    bool noDataFound = true;      // no input held a BEGIN marker
    unsigned refusedSections = 0;  // "Permission denied, section skipped"
    unsigned skippedSections = 0;  // "Invalid KQE mode, section skipped"
    unsigned failedSections = 0;   // a CRC check that failed, an I/O error

    // 0 when at least one file was reported, every file is OK, every input was read and no
    // section was refused; 2 for the usage line; 1 otherwise. Sections that failed do not count
    // when their files still came out OK.
    [[nodiscard]] sys::ExitStatus exitStatus() const;
};

// Quoted sections without their quoting, in a spool: memory stays flat whatever their size.
class SpooledUnquotedText final : public kq::UnquotedText {
public:
    kq::ByteSink& restart() override { return spool_.restart(); }
    kq::ByteSource& text() override {
        sys::FileStream& stream = spool_.stream();
        stream.seek(0);
        return stream;
    }

private:
    sys::SpoolStream spool_;
};

// Where in mail the text being scanned stands: named with every section found there.
struct MailPlace {
    std::uint32_t messageNumber = 0;     // from 1, in the order of the mailbox
    std::optional<std::string> subject;  // as the console may show it
    bool inMailbox = false;              // the input holds many messages: the number is shown
};

// The data of the recovery sections kept, in a spool: memory stays flat whatever their size.
class SpooledRecovery final : public kq::RecoveryRoom {
public:
    kq::ByteSource& reader() override { return stream(); }
    kq::ByteSink& writer() override { return stream(); }

private:
    sys::FileStream& stream() {
        if (!started_) {
            started_ = true;
            return spool_.restart();
        }
        return spool_.stream();
    }
    sys::SpoolStream spool_;
    bool started_ = false;
};

struct DecoderRun {
    DecoderRun() {
        behind.onSettled([this](const std::optional<std::string>& failure) { events.bytesOut(failure); });
    }
    DecoderRun(const DecoderRun&) = delete;
    DecoderRun& operator=(const DecoderRun&) = delete;

    sys::FileStream inputStream{4096};
    std::string inputPath;
    bool raw = false;                     // --raw: mail is read as plain text
    unsigned mailThreads = 1;             // -j: threads that plan the messages of a mailbox
    std::optional<MailPlace> mailPlace;   // the message of the part being scanned, in mail
    sys::FileStream partStream{4096};     // a part of a mail input: its range, or the spool
    sys::Spool mailSpool;                 // parts whose text is decoded or unflowed first
    std::vector<std::uint8_t> mailWindow; // the start of an input, to tell mail by
    sys::Directory directory;  // where rebuilt files go: the current directory
    sys::DirectoryStore store{directory};
    BehindStore behind{store};  // the decoder's store: the directory's, written behind it
    bool quiet = false;         // -q: no banner, header display or "Done!"
    bool showProgress = false;  // the console is a terminal, and not quiet: percentages are shown
    std::uint16_t progressMark = 0;
    ConsoleEvents events{*this};
    SpooledUnquotedText unquoted;  // the decoder's room for quoted sections
    std::string reportHeld;        // report lines not yet written (see ConsoleEvents::fileJudged)
    SpooledRecovery recoveryRoom;  // the decoder's room for recovery sections
    sys::PartThreads partThreads{sys::processorCount()};  // for rebuilding from recovery sections
    kq::Kernels kernels = kq::bestKernels();  // the decoder's, and the mail reader's
    std::unique_ptr<kq::Decoder> decoder;     // see startDecoder
    RunOutcome outcome;
};

// Makes the run's decoder, decoding into store (the run's own is behind) with the run's rooms,
// threads and kernels: --add, and --no-repair (repair false).
void startDecoder(DecoderRun& run, kq::FileStore& store, bool addToExisting = false, bool repair = true);
// The run's decoder; made into the run's own store on first use where none was started.
[[nodiscard]] kq::Decoder& decoderOf(DecoderRun& run);

}  // namespace dec
