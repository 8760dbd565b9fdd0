// SPDX-License-Identifier: MIT
// The encoder's section files, written by one thread or several, and its outcome (see
// section_files.h).
#include "encoder/section_files.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>
#if KQ_THREADS
#include <thread>
#endif

#include "kq/crc32.h"
#include "kq/detail/recovery.h"
#include "kq/detail/section_text.h"
#include "kqsys/bulk_writing.h"
#include "kqsys/console.h"
#include "kqsys/process.h"
#include "kqsys/spool_stream.h"
#include "kqsys/temporary_file.h"
#include "kqsys/ticks.h"

namespace enc {

namespace {

// Standard output and the spool where a section is put together, as messages name them.
constexpr std::string_view standardOutputShown = "(standard output)";
constexpr std::string_view spoolShown = "(temporary file)";
constexpr std::string_view sourceChanged = "the file changed while it was read";

// The percentage at the start of each block of data lines, on a terminal only (elsewhere the
// events are not even asked for, so the clock is never read). With sections written at once
// it counts the bytes of every thread: each thread's events add what its sections have done
// since their last block, and the clock is read once per block of any thread.
class ProgressEvents final : public kq::EncodeEvents {
public:
    ProgressEvents(EncoderRun& run, std::mutex* shared, std::int64_t* done) : run_(run), shared_(shared), done_(done) {}
    void startSection(std::int64_t sourceStart) { last_ = sourceStart; }
    void linesStarting(std::int64_t position, std::int64_t size) override {
        if (shared_ == nullptr) {
            if (sys::percentDue(run_.progressMark)) sys::showPercent("\r", position, size);
            return;
        }
        const std::lock_guard<std::mutex> held(*shared_);
        *done_ += position - last_;
        last_ = position;
        if (sys::percentDue(run_.progressMark)) sys::showPercent("\r", *done_, size);
    }
    void endSection(std::int64_t sourceEnd) {
        if (shared_ == nullptr) return;
        const std::lock_guard<std::mutex> held(*shared_);
        *done_ += sourceEnd - last_;
    }

private:
    EncoderRun& run_;
    std::mutex* shared_;  // null: one thread, the position is the bytes done
    std::int64_t* done_;
    std::int64_t last_ = 0;
};

// Where one section is put together: a temporary file in the run's directory, given the
// section file's name once complete, or with -o - a spool copied to standard output; and, for
// a thread of its own, its own view of the source.
struct SectionSlot {
    sys::TemporaryFile file{sys::bulkWriting().bufferSize};
    sys::FileStream& stream = file.stream();  // the temporary file's, or the spool's
    sys::Spool spool;
    sys::FileStream ownSource;
    kq::ByteSource* source = nullptr;
    bool created = false;  // a temporary file was made for the section
    EncoderRun::Failure failure;
};

// A section drafted and waiting to be kept, with the slot that holds it.
struct DraftedSection {
    SectionSlot* slot = nullptr;
    kq::SectionDraft draft;
    std::uint32_t fileCrcBefore = kq::crcStart;  // the file register of the sections before it
    bool closing = false;  // its header is being written and its file written out, by the thread that took them
    bool closed = false;   // its final header written and its file written out: ready to be kept
};

// What every thread shares: the run's encoder, the slots, and the sections drafted so far,
// which are finished and kept strictly in section order by whichever thread finds the next
// one ready (no thread waits for its own section's turn).
struct SectionWork {
    SectionWork(EncoderRun& r, unsigned sections)
        : run(r), encoder(r.encoder), count(sections), drafted(sections + 1) {}
    EncoderRun& run;
    const kq::Encoder& encoder;
    unsigned count;
    std::mutex lock;
    std::condition_variable slotFreed;
    std::vector<SectionSlot*> freeSlots;
    std::vector<DraftedSection> drafted;  // by section number; slot null until drafted
    unsigned nextToDraft = 1;
    unsigned nextHeader = 1;  // the next section whose final header is to be worked out
    unsigned nextToKeep = 1;
    bool keeping = false;  // a thread is keeping sections: the others leave it to it
    bool stopped = false;  // a section failed: no later one is kept
    std::uint32_t fileCrc = kq::crcStart;  // after the sections whose header is worked out
    std::mutex progressLock;
    std::int64_t bytesDone = 0;
};

// Opens the section's temporary file (or spool), set aside to the section's final size, and
// writes it all but its final header block; the slot's failure says what went wrong.
kq::SectionDraft draftSection(SectionWork& work, SectionSlot& slot, unsigned n, ProgressEvents* events) {
    EncoderRun& run = work.run;
    const std::string name = work.encoder.sectionFileName(n);
    slot.failure = {};
    slot.created = false;
    if (run.toStandardOutput) {
        if (!sys::restartSpool(slot.spool, slot.stream)) {
            slot.failure = {true, std::string(spoolShown), slot.spool.failureReason(), {}};
        }
    } else {
        slot.file.open(run.directory.fd(), name);
        slot.created = slot.stream.ok();
        slot.stream.preallocate(work.encoder.sectionFileBytes(n));
    }
    if (events != nullptr) events->startSection(work.encoder.sectionSourceStart(n));
    const kq::SectionDraft draft = work.encoder.draftSection(n, *slot.source, slot.stream, events);
    if (events != nullptr) events->endSection(draft.sourceStart + draft.sourceBytes);
    if (!slot.failure.failed && !slot.source->ok()) {
        slot.failure = {true, run.sourcePath, slot.source->failureReason(), slot.created ? name : std::string()};
    }
    return draft;
}

// The failure of a section file's stream.
EncoderRun::Failure streamFailure(const SectionSlot& slot, const std::string& name) {
    return {true, name, slot.stream.failureReason(), slot.created ? name : std::string()};
}

// Writes the final header block of a drafted section (it needs the file register of every
// section before it, so the registers are joined in section order) and writes the file out:
// a few bytes, on the thread that gets there first, beside the others.
void closeSection(SectionWork& work, SectionSlot& slot, const kq::SectionDraft& draft, std::uint32_t fileCrcBefore) {
    if (slot.failure.failed) return;
    if (slot.stream.ok()) work.encoder.finishSection(slot.stream, draft, fileCrcBefore);
    // A section file stays open until it is kept: a file without a name yet goes with its
    // descriptor.
    if (work.run.toStandardOutput) {
        slot.stream.close();
    } else {
        slot.stream.finishWrites();
    }
}

// Keeps a written section once every section before it is kept: its name (or the copy to
// standard output), the one step that goes strictly one section after another. False,
// with the slot's failure set, when it cannot be kept.
bool keepSection(SectionWork& work, SectionSlot& slot, unsigned n) {
    EncoderRun& run = work.run;
    const std::string name = work.encoder.sectionFileName(n);
    // Every byte of this section was read before this look at the source: a source written,
    // grown or cut since it was opened would give a section of a file that never was whole.
    if (run.sourceStream.changedSinceOpen()) {
        slot.failure = {true, run.sourcePath, std::string(sourceChanged), slot.created ? name : std::string()};
        run.sourceChanged = true;
        return false;
    }
    if (slot.failure.failed) return false;
    if (run.toStandardOutput) {
        if (!slot.stream.ok()) {
            slot.failure = {true, std::string(spoolShown), slot.stream.failureReason(), {}};
            return false;
        }
        // The spool holds the bytes its stream wrote, and the closed stream still tells their count.
        const std::string reason = sys::copyOut(slot.spool.descriptor(), slot.stream.size(), sys::standardOutput);
        if (!reason.empty()) slot.failure = {true, std::string(standardOutputShown), reason, {}};
        return reason.empty();
    }
    slot.file.closeInto();  // written out already: the name alone
    if (!slot.stream.ok()) {
        slot.failure = streamFailure(slot, name);
        return false;
    }
    run.written.push_back(name);
    return true;
}

// Drops a section that will not be kept: its temporary file removed, its slot freed.
void dropSection(SectionWork& work, DraftedSection& d) {
    d.slot->file.remove();
    work.freeSlots.push_back(d.slot);
    d = DraftedSection{};
}

// After a section was drafted (the caller holds the lock, which is let go around writes): the
// headers of the drafted sections that are next in order are worked out and their files
// written out, on this thread; then, unless another thread is at it, the closed sections that are
// next in order are kept, one after another. A failure ends the run: its section and every
// later one are dropped, their slots freed.
void advanceSections(SectionWork& work, std::unique_lock<std::mutex>& held) {
    const unsigned firstToClose = work.nextHeader;
    while (work.nextHeader <= work.count && work.drafted[work.nextHeader].slot != nullptr) {
        DraftedSection& d = work.drafted[work.nextHeader++];
        d.fileCrcBefore = work.fileCrc;
        d.closing = true;
        work.fileCrc = kq::Encoder::fileCrcAfter(work.fileCrc, d.draft);
    }
    const unsigned endToClose = work.nextHeader;
    if (firstToClose != endToClose) {
        held.unlock();
        for (unsigned n = firstToClose; n < endToClose; ++n) {
            DraftedSection& d = work.drafted[n];
            closeSection(work, *d.slot, d.draft, d.fileCrcBefore);
        }
        held.lock();
        for (unsigned n = firstToClose; n < endToClose; ++n) {
            work.drafted[n].closing = false;
            work.drafted[n].closed = true;
        }
    }
    if (!work.keeping) {
        work.keeping = true;
        while (!work.stopped && work.nextToKeep <= work.count && work.drafted[work.nextToKeep].closed) {
            DraftedSection& next = work.drafted[work.nextToKeep];
            held.unlock();
            const bool kept = keepSection(work, *next.slot, work.nextToKeep);
            held.lock();
            if (!kept) {
                work.run.failure = next.slot->failure;  // the first failure in section order
                work.stopped = true;
                break;
            }
            work.freeSlots.push_back(next.slot);
            // One waiting thread for each slot freed: waking them all for every section kept
            // made them queue on the lock only to wait again (see bench/RESULTS.md for the
            // numbers).
            work.slotFreed.notify_one();
            next = DraftedSection{};
            ++work.nextToKeep;
        }
        work.keeping = false;
    }
    if (work.stopped) {
        // Sections that another thread is closing are dropped by that thread when it is done.
        for (DraftedSection& left : work.drafted) {
            if (left.slot != nullptr && !left.closing) dropSection(work, left);
        }
        work.slotFreed.notify_all();  // the run ends: every waiting thread sees it
    }
}

// A thread's work: take a free slot and the next section, draft it, hand it over to be kept
// in order, and again, until every section is drafted or one failed.
void draftSections(SectionWork& work, ProgressEvents* events) {
    std::unique_lock<std::mutex> held(work.lock);
    for (;;) {
        work.slotFreed.wait(held, [&] { return work.stopped || work.nextToDraft > work.count || !work.freeSlots.empty(); });
        if (work.stopped || work.nextToDraft > work.count) break;
        SectionSlot* slot = work.freeSlots.back();
        work.freeSlots.pop_back();
        const unsigned n = work.nextToDraft++;
        held.unlock();
        const kq::SectionDraft draft = draftSection(work, *slot, n, events);
        slot->stream.flush();  // the data go out here, on this thread, not while sections are kept
        held.lock();
        if (work.stopped) {
            slot->file.remove();
            work.freeSlots.push_back(slot);
            continue;
        }
        work.drafted[n] = DraftedSection{slot, draft};
        advanceSections(work, held);
    }
    work.slotFreed.notify_all();  // the threads still waiting for a slot see the end too
}

// Whether name is a section file name of base in any naming form: base, ".", then "KQE",
// "KQ" and a digit, "K" and two digits, or three digits; or a recovery section's, "R" and two
// or three digits.
bool isSectionFileName(std::string_view name, std::string_view base) {
    if (name.size() < base.size() + 4 || !name.starts_with(base) || name[base.size()] != '.') return false;
    const std::string_view ext = name.substr(base.size() + 1);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (ext.front() == 'R') return (ext.size() == 3 || ext.size() == 4) && std::all_of(ext.begin() + 1, ext.end(), digit);
    if (ext.size() != 3) return false;
    if (ext == "KQE") return true;
    if (ext.starts_with("KQ")) return digit(ext[2]);
    if (ext.front() == 'K') return digit(ext[1]) && digit(ext[2]);
    return digit(ext[0]) && digit(ext[1]) && digit(ext[2]);
}

// Whether the file's first BEGIN line, or a recovery section's marker line (in its first 4 KiB),
// names shortName.
bool beginLineNames(const sys::Directory& directory, const std::string& name, const std::string& shortName) {
    sys::FileStream file;
    file.openReadIn(directory.fd(), name);
    if (!file.ok()) return false;
    std::array<std::uint8_t, 4096> head{};
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(file.size(), head.size()));
    file.read(std::span(head.data(), length));
    if (!file.ok()) return false;
    const std::string_view text(reinterpret_cast<const char*>(head.data()), length);
    std::size_t at = text.find(kq::beginMarker());
    if (at == std::string_view::npos) at = text.find(kq::recoveryMarker());
    if (at == std::string_view::npos) return false;
    const std::string_view named = text.substr(at + kq::beginMarkerLength);
    return named.starts_with(shortName) && named.substr(shortName.size()).starts_with(kq::nameSeparator);
}

}  // namespace

bool writeSections(EncoderRun& run) {
    const unsigned count = run.encoder.sectionCount();
    if (!run.toStandardOutput) {
        // Creating a section file that is the source would cut the source before it is read, and
        // a recovery section file would replace it.
        const sys::FileIdentity source = run.sourceStream.identity();
        for (unsigned n = 1; n <= count + run.recoveryCount; ++n) {
            const std::string name = n <= count ? run.encoder.sectionFileName(n)
                                                : kq::recoveryFileName(run.plan.baseName, n - count, run.recoveryCount);
            if (run.directory.entry(name).identity == source) {
                sys::consoleLine("Unable to write " + name + ": it is the source file");
                return false;
            }
        }
    }
    SectionWork work(run, count);
    const unsigned threads = std::min(run.jobs, count);
    if (threads <= 1) {
        // One thread encodes: its buffers are written behind it while it encodes the next ones
        // (the stream writes the first few of each section itself: short sections never wait
        // for the thread), unless -j 1 asked for one thread in all.
        SectionSlot slot;
        slot.source = &run.sourceStream;
        slot.stream.writeBehind(sys::bulkWriting().writeBehind && run.jobs > 1);
        work.freeSlots.push_back(&slot);
        ProgressEvents progress(run, nullptr, nullptr);
        draftSections(work, run.showProgress ? &progress : nullptr);
    } else {
#if KQ_THREADS
        // Two slots for each thread and two more, so that a thread seldom waits for one while
        // the sections before its own are kept: the section files are named one after another,
        // and with one slot for each thread and two more the threads at -j 8 spent a good part
        // of their time waiting for a slot (see bench/RESULTS.md for the numbers).
        std::vector<std::unique_ptr<SectionSlot>> slots;
        for (unsigned t = 0; t < 2 * threads + 2; ++t) {
            SectionSlot& slot = *slots.emplace_back(std::make_unique<SectionSlot>());
            slot.ownSource.openReadLike(run.sourceStream);
            slot.source = &slot.ownSource;
            work.freeSlots.push_back(&slot);
        }
        std::vector<std::unique_ptr<ProgressEvents>> progress;
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            progress.push_back(std::make_unique<ProgressEvents>(run, &work.progressLock, &work.bytesDone));
            ProgressEvents* events = run.showProgress ? progress.back().get() : nullptr;
            workers.emplace_back([&work, events] { draftSections(work, events); });
        }
        for (std::thread& worker : workers) worker.join();
#endif
    }
    if (run.showProgress) sys::consoleWrite("\r");
    return true;
}

std::vector<std::string> leftoverSections(const EncoderRun& run) {
    std::vector<std::string> leftovers;
    // Up to 999 names written, each looked up once for every name in the directory.
    const std::unordered_set<std::string_view> written(run.written.begin(), run.written.end());
    for (const std::string& name : run.directory.names()) {
        if (!isSectionFileName(name, run.plan.baseName)) continue;
        if (written.contains(name)) continue;
        if (!run.directory.entry(name).regular || !beginLineNames(run.directory, name, run.plan.shortName)) continue;
        leftovers.push_back(name);
    }
    std::sort(leftovers.begin(), leftovers.end());
    return leftovers;
}

sys::ExitStatus finishRun(EncoderRun& run) {
    run.sourceStream.close();
    const EncoderRun::Failure& failure = run.failure;
    if (!failure.failed) {
        sys::consoleLine("Done!");
        if (!run.toStandardOutput) {
            for (const std::string& name : leftoverSections(run)) sys::consoleLine("Left from an earlier run: " + sys::consoleSafe(name));
        }
        return sys::ExitStatus::success;
    }
    std::string line = "An I/O error occured";
    if (!failure.reason.empty()) line += ": " + sys::consoleSafe(failure.where) + ": " + failure.reason;
    sys::consoleLine(line);
    // The section being written when the run failed was incomplete: it never took its name,
    // and its temporary file is gone. A file of that name from before the run is still there.
    if (!failure.removedSection.empty()) {
        if (!run.toStandardOutput && run.directory.entry(failure.removedSection).exists) {
            sys::consoleLine(failure.removedSection + " not written; the file there before is kept");
        } else {
            sys::consoleLine("Removed the incomplete section file " + failure.removedSection);
        }
    }
    // Sections of a source that changed are pieces of no one file: the ones already named go too.
    if (run.sourceChanged && !run.written.empty()) {
        std::size_t removed = 0;
        for (const std::string& name : run.written) if (run.directory.remove(name)) ++removed;
        sys::consoleLine(removed == 1 ? "Removed the section file written before the change: " + run.written.front()
                                      : "Removed the " + std::to_string(removed) + " section files written before the change");
    }
    return sys::ExitStatus::failure;
}

}  // namespace enc
