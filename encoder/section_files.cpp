// The encoder's section sinks and its outcome (see section_files.h).
#include "encoder/section_files.h"

#include <algorithm>
#include <array>
#include <unistd.h>

#include "kq/section_text.h"
#include "sys/console.h"
#include "sys/spool_stream.h"
#include "sys/ticks.h"

namespace enc {

namespace {

// Standard output and the spool where a section is put together, as messages name them.
constexpr std::string_view standardOutputShown = "(standard output)";
constexpr std::string_view spoolShown = "(temporary file)";

// Each section into its section file in the run's directory: never through a link, never onto
// anything but a regular file of one name, and cut only once it passed those tests.
class DirectorySinks final : public kq::SectionSinks {
public:
    explicit DirectorySinks(EncoderRun& run) : run_(run) {}
    kq::ByteSink& openSection(unsigned /*n*/, unsigned /*count*/, const std::string& name) override {
        run_.sectionStream.openWriteIn(run_.directory.fd(), name, sys::FileStream::WriteOpen::replace);
        run_.failedSectionName = name;  // until the section is complete
        run_.failedSectionIdentity = run_.sectionStream.identity();
        if (run_.sectionStream.ok()) run_.written.push_back(name);
        return run_.sectionStream;
    }
    bool closeSection(kq::ByteSink& /*sink*/) override {
        run_.sectionStream.close();
        if (!run_.sectionStream.ok()) return false;
        run_.failedSectionName.clear();
        return true;
    }

private:
    EncoderRun& run_;
};

// Each section into a spool (its header is written over once its data are known), then from
// the spool to standard output: standard output gets exactly the bytes the section files would
// hold, one section after another.
class StandardOutputSinks final : public kq::SectionSinks {
public:
    explicit StandardOutputSinks(EncoderRun& run) : run_(run) {}
    kq::ByteSink& openSection(unsigned /*n*/, unsigned /*count*/, const std::string& /*name*/) override {
        run_.failedSectionName = spoolShown;
        return spool_.restart();
    }
    bool closeSection(kq::ByteSink& /*sink*/) override {
        sys::FileStream& section = spool_.stream();
        const std::int64_t length = section.size();
        section.close();
        if (!section.ok()) {
            run_.outputFailure = spool_.failureReason();
            return false;
        }
        run_.failedSectionName = standardOutputShown;
        run_.outputFailure = sys::copyOut(spool_.descriptor(), length, STDOUT_FILENO);
        if (!run_.outputFailure.empty()) return false;
        run_.failedSectionName.clear();
        return true;
    }

private:
    EncoderRun& run_;
    sys::SpoolStream spool_{sys::FileStream::bulkWriteBufferSize};
};

// The percentage at the start of each data line, on a terminal only (elsewhere the events are
// not even asked for, so the clock is never read).
class ProgressEvents final : public kq::EncodeEvents {
public:
    explicit ProgressEvents(EncoderRun& run) : run_(run) {}
    void lineStarting(std::int64_t position, std::int64_t size) override {
        if (sys::percentDue(run_.progressMark)) sys::showPercent("\r", position, size);
    }

private:
    EncoderRun& run_;
};

// Whether name is a section file name of base in any naming form: base, ".", then "KQE",
// "KQ" and a digit, "K" and two digits, or three digits.
bool isSectionFileName(std::string_view name, std::string_view base) {
    if (name.size() != base.size() + 4 || !name.starts_with(base) || name[base.size()] != '.') return false;
    const std::string_view ext = name.substr(base.size() + 1);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (ext == "KQE") return true;
    if (ext.starts_with("KQ")) return digit(ext[2]);
    if (ext.front() == 'K') return digit(ext[1]) && digit(ext[2]);
    return digit(ext[0]) && digit(ext[1]) && digit(ext[2]);
}

// Whether the file's first BEGIN line (in its first 4 KiB) names shortName.
bool beginLineNames(const sys::Directory& directory, const std::string& name, const std::string& shortName) {
    sys::FileStream file;
    file.openReadIn(directory.fd(), name);
    if (!file.ok()) return false;
    std::array<std::uint8_t, 4096> head{};
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(file.size(), head.size()));
    file.read(std::span(head.data(), length));
    if (!file.ok()) return false;
    const std::string_view text(reinterpret_cast<const char*>(head.data()), length);
    const std::size_t at = text.find(kq::beginMarker());
    if (at == std::string_view::npos) return false;
    const std::string_view named = text.substr(at + kq::beginMarkerLength);
    return named.starts_with(shortName) && named.substr(shortName.size()).starts_with(kq::nameSeparator);
}

}  // namespace

bool writeSections(EncoderRun& run) {
    const unsigned count = static_cast<unsigned>(kq::sectionCountOf(run.plan));
    if (!run.toStandardOutput) {
        // Creating a section file that is the source would cut the source before it is read.
        const sys::FileIdentity source = run.sourceStream.identity();
        for (unsigned n = 1; n <= count; ++n) {
            const std::string name = kq::sectionFileName(run.plan.baseName, n, count);
            if (run.directory.entry(name).identity == source) {
                sys::consoleLine("Unable to write " + name + ": it is the source file");
                return false;
            }
        }
    }
    DirectorySinks files(run);
    StandardOutputSinks standardOutput(run);
    ProgressEvents progress(run);
    kq::SectionSinks& sinks = run.toStandardOutput ? static_cast<kq::SectionSinks&>(standardOutput) : files;
    (void)kq::encodeSections(run.sourceStream, run.plan, sinks, run.kernels, run.showProgress ? &progress : nullptr);
    if (run.showProgress) sys::consoleWrite("\r");
    return true;
}

std::vector<std::string> leftoverSections(const EncoderRun& run) {
    std::vector<std::string> leftovers;
    for (const std::string& name : run.directory.names()) {
        if (!isSectionFileName(name, run.plan.baseName)) continue;
        if (std::find(run.written.begin(), run.written.end(), name) != run.written.end()) continue;
        if (!run.directory.entry(name).regular || !beginLineNames(run.directory, name, run.plan.shortName)) continue;
        leftovers.push_back(name);
    }
    std::sort(leftovers.begin(), leftovers.end());
    return leftovers;
}

sys::ExitStatus finishRun(EncoderRun& run) {
    run.sourceStream.close();
    const bool sectionsOk = run.toStandardOutput ? run.outputFailure.empty() : run.sectionStream.ok();
    if (run.sourceStream.ok() && sectionsOk) {
        sys::consoleLine("Done!");
        if (!run.toStandardOutput) {
            for (const std::string& name : leftoverSections(run)) sys::consoleLine("Left from an earlier run: " + sys::consoleSafe(name));
        }
        return sys::ExitStatus::success;
    }
    const bool sourceFailed = !run.sourceStream.ok();
    const std::string reason = sourceFailed          ? run.sourceStream.failureReason()
                               : run.toStandardOutput ? run.outputFailure
                                                      : run.sectionStream.failureReason();
    std::string line = "An I/O error occured";
    if (!reason.empty()) line += ": " + (sourceFailed ? run.sourcePath : run.failedSectionName) + ": " + reason;
    sys::consoleLine(line);
    // The section being written when the run failed is incomplete. It is removed only when the
    // name still stands for the file this run created.
    if (!run.toStandardOutput && !run.failedSectionName.empty() && run.failedSectionIdentity.valid &&
        run.directory.entry(run.failedSectionName).identity == run.failedSectionIdentity &&
        run.directory.remove(run.failedSectionName)) {
        sys::consoleLine("Removed the incomplete section file " + run.failedSectionName);
    }
    return sys::ExitStatus::failure;
}

}  // namespace enc
