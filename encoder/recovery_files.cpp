// SPDX-License-Identifier: MIT
// The encoder's recovery sections (see recovery_files.h).
#include "encoder/recovery_files.h"


#include "kq/detail/group_codec.h"
#include "kq/detail/recovery.h"
#include "kq/detail/section_text.h"
#include "kq/detail/text_sink.h"
#include "kqsys/bulk_writing.h"
#include "kqsys/part_threads.h"
#include "kqsys/process.h"
#include "kqsys/spool_stream.h"
#include "kqsys/temporary_file.h"

namespace enc {

namespace {

// Works in two passes over temporary storage: one computes the data of all recovery sections from
// the source into a spool, the next reads that spool back piece by piece and wraps each piece in a
// header and encoded lines. The shape worked out from the run's plan fixes the piece size used by
// both passes, and the checksums gathered in the first fill the headers of the second. The first
// failure is stored in run.failure and ends the work; sections already delivered stay.
constexpr std::string_view spoolShown = "(temporary file)";
constexpr std::string_view standardOutputShown = "(standard output)";

// The shape of the run's code: every data section but the last holds linesPerSection lines.
kq::RecoveryShape shapeOf(const EncoderRun& run) {
    const kq::Mode& mode = run.plan.mode.mode;
    const auto sections = static_cast<unsigned>(kq::sectionCountOf(run.plan));
    const std::int64_t lineBytes = static_cast<std::int64_t>(kq::longestDataLine / mode.groupLetters) * mode.groupBytes;
    // A lone section is measured by the source itself, since it may be far shorter than
    // linesPerSection allows. Otherwise, with 100 lines of 60 bytes, full is 6000.
    const std::int64_t full = sections == 1 ? run.plan.sourceSize : std::int64_t{run.plan.linesPerSection} * lineBytes;
    return kq::RecoveryShape{sections, run.recoveryCount, full, run.plan.sourceSize};
}

}  // namespace

void writeRecoverySections(EncoderRun& run, std::vector<kq::EncodedSection>* inMemory) {
    // A failure from the data sections is left as it is, so finishRun reports that first cause.
    if (run.recoveryCount == 0 || run.failure.failed) return;
    const kq::RecoveryShape shape = shapeOf(run);
    sys::SpoolStream pieces;
    sys::FileStream& spool = pieces.restart();
    if (!spool.ok()) {
        run.failure = {true, std::string(spoolShown), pieces.failureReason(), {}};
        return;
    }
    kq::RecoveryCrcs crcs;
    sys::PartThreads threads(run.jobs);
    if (!kq::makeRecoveryData(run.sourceStream, shape, spool, crcs, threads)) {
        // A source that went bad is blamed before the spool. No section file has been opened yet,
        // so the last field stays empty.
        run.failure = run.sourceStream.ok() ? EncoderRun::Failure{true, std::string(spoolShown), spool.failureReason(), {}}
                                            : EncoderRun::Failure{true, run.sourcePath, run.sourceStream.failureReason(), {}};
        return;
    }
    const kq::GroupEncoder encoder(run.plan.mode.mode, run.plan.mode.letterTable, run.kernels);
    kq::RecoveryHeader header;
    header.sectionCount = static_cast<std::uint16_t>(shape.dataCount);
    header.recoveryCount = static_cast<std::uint16_t>(shape.recoveryCount);
    header.fullSize = static_cast<std::uint32_t>(shape.fullSize);
    header.fileSize = static_cast<std::uint32_t>(shape.fileSize);
    header.fileCrc = crcs.file;
    header.lineLength = static_cast<std::uint16_t>(kq::lineLengthFor(run.plan.mode.mode.groupLetters));
    sys::SpoolStream outSpool;
    for (unsigned j = 1; j <= shape.recoveryCount; ++j) {
        header.index = static_cast<std::uint16_t>(j);
        header.dataCrc = crcs.data[j - 1];
        // Sections count from 1 but pieces and their checksums from 0: with pieces of 6000 bytes,
        // section 3 starts at 12000.
        spool.seek(std::int64_t{j - 1} * shape.piece());
        const std::string name = kq::recoveryFileName(run.plan.baseName, j, shape.recoveryCount);
        // Memory takes precedence over standard output and files when a vector is given.
        if (inMemory != nullptr) {
            kq::TextSink out;
            kq::writeRecoverySection(out, run.plan.shortName, header, run.plan.mode.modeBlock, encoder, spool);
            if (!out.ok() || !spool.ok()) {
                run.failure = {true, std::string(spoolShown), spool.ok() ? out.failureReason() : spool.failureReason(), {}};
                return;
            }
            inMemory->push_back({name, out.take()});
            continue;
        }
        if (run.toStandardOutput) {
            sys::FileStream& out = outSpool.restart();
            kq::writeRecoverySection(out, run.plan.shortName, header, run.plan.mode.modeBlock, encoder, spool);
            // Buffered bytes must reach the descriptor before copyOut reads from it, and a write
            // error must show in the check below.
            out.flush();
            if (!out.ok() || !spool.ok()) {
                run.failure = {true, std::string(spoolShown), out.ok() ? spool.failureReason() : out.failureReason(), {}};
                return;
            }
            const std::string reason = sys::copyOut(outSpool.descriptor(), out.size(), sys::standardOutput);
            if (!reason.empty()) {
                run.failure = {true, std::string(standardOutputShown), reason, {}};
                return;
            }
            continue;
        }
        sys::TemporaryFile file(sys::bulkWriting().bufferSize);
        sys::FileStream& out = file.stream();
        file.open(run.directory.fd(), name);
        // Taken before writing, because a later write error also clears ok(); finishRun needs to
        // know whether an incomplete file existed.
        const bool created = out.ok();
        kq::writeRecoverySection(out, run.plan.shortName, header, run.plan.mode.modeBlock, encoder, spool);
        // Checked before closeInto gives the file its name: unreadable pieces would leave a wrong
        // section even though its own stream is fine.
        if (!spool.ok()) {
            file.remove();
            run.failure = {true, std::string(spoolShown), spool.failureReason(), created ? name : std::string()};
            return;
        }
        file.closeInto();
        // Covers opening, writing and naming together, so it has to follow closeInto.
        if (!out.ok()) {
            run.failure = {true, name, out.failureReason(), created ? name : std::string()};
            return;
        }
        // leftoverSections skips the names listed here; without this the new file would be
        // reported as left from an earlier run.
        run.written.push_back(name);
    }
}

}  // namespace enc
