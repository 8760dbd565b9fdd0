// SPDX-License-Identifier: MIT
// kq::Encoder and kq::encodeBuffer (see kq/encode.h): the checks a run must pass before any
// section is written, the plan they give, and the sections written one after another.
#include <algorithm>
#include <optional>

#include "kq/encode.h"
#include "kq/name_rules.h"
#include "kq/detail/group_codec.h"
#include "kq/detail/kernels.h"
#include "kq/detail/section_plan.h"
#include "kq/detail/text_sink.h"

namespace kq {

// Turns a source of known size into a run of numbered section files. Encoder::plan checks the
// settings and stores the accepted plan, its layout, the section count and a group encoder in
// State, which the other members then read. Encoder::encode goes through the sections in order: it
// opens a sink, drafts the section, then finishes its header with the CRC register carried over
// from the sections before. encodeBuffer wraps the whole path for bytes in memory, with SpanSource
// as the source and TextSinks collecting the texts.
std::string_view encodeErrorText(EncodeError error) {
    switch (error) {
        case EncodeError::none: return "";
        case EncodeError::badShortName: return "not an 8.3 name (NAME.EXT in capitals, up to 8 and 3 characters)";
        case EncodeError::unsafeLongName: return "a name a decoder would not write a file under";
        case EncodeError::noMode: return "no mode (an alphabet of no letters)";
        case EncodeError::modeCharacterCount: return "invalid characters count";
        case EncodeError::modeCharacters: return "invalid characters";
        case EncodeError::invalidMode: return "invalid mode";
        case EncodeError::badLinesPerSection: return "fewer than one data line a section";
        case EncodeError::badSourceSize: return "file too large (at most 2147483647 bytes)";
        case EncodeError::sectionSizeTooSmall: return "section size too small for one data line";
        case EncodeError::tooManySections: return "too many sections, at most 999";
        case EncodeError::sectionFileTooLarge: return "section file too large, at most 2147483647 bytes";
        case EncodeError::notPlanned: return "no plan of sections";
        case EncodeError::sourceFailed: return "the source could not be read";
        case EncodeError::sinkFailed: return "a section could not be written";
    }
    return "";
}

struct Encoder::State {
    SectionPlan plan;
    // Kept apart from the plan, so a choice made through useKernels holds for later plans too.
    Kernels kernels = bestKernels();
    std::optional<GroupEncoder> encoder;  // set once a plan is accepted
    SectionLayout layout;
    // Zero unless a plan is accepted; an accepted plan has at least one section, even for an empty
    // source.
    unsigned count = 0;
};

Encoder::Encoder() : state_(std::make_unique<State>()) {}
// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it. A
// moved-from Encoder holds no State, so it must be assigned to before its other members are
// called.
Encoder::~Encoder() = default;
Encoder::Encoder(Encoder&&) noexcept = default;
Encoder& Encoder::operator=(Encoder&&) noexcept = default;

namespace {

EncodeError modeError(ModeFault fault) {
    switch (fault) {
        case ModeFault::none: break;
        case ModeFault::characterCount: return EncodeError::modeCharacterCount;
        case ModeFault::characters: return EncodeError::modeCharacters;
        case ModeFault::mode: return EncodeError::invalidMode;
    }
    return EncodeError::none;
}

// The checks, in the order a run meets them, and the plan they leave.
EncodeError planOf(const EncodeSettings& settings, SectionPlan& plan) {
    if (!isShortName(settings.shortName) || nameFault(settings.shortName, NameField::shortField) != NameFault::none) {
        return EncodeError::badShortName;
    }
    if (!settings.longName.empty() && nameFault(settings.longName, NameField::nameLines) != NameFault::none) {
        return EncodeError::unsafeLongName;
    }
    if (const EncodeError e = modeError(makeEncodeMode(settings.mode, settings.rangeText, plan.mode)); e != EncodeError::none) return e;
    // makeEncodeMode passes a mode of no letters without checking its group sizes, so it has to be
    // turned away here, before the line arithmetic divides by them.
    if (plan.mode.mode.letterCount == 0) return EncodeError::noMode;
    if (settings.sourceSize < 0 || settings.sourceSize > maxSourceBytes) return EncodeError::badSourceSize;
    plan.shortName = settings.shortName;
    // The part before the dot, to which the section extension is added: "DATA.BIN" gives "DATA",
    // and the second of five sections is "DATA.KQ2". Without a dot, find gives npos and the whole
    // name is kept.
    plan.baseName = plan.shortName.substr(0, plan.shortName.find('.'));
    plan.longName = settings.longName;
    plan.sourceSize = settings.sourceSize;
    plan.linesPerSection = settings.linesPerSection;
    // A positive section size overrides the given line count. The names, mode and source size must
    // already be in the plan, since linesForSectionBytes measures trial layouts made from a copy
    // of it. It returns 0 when not even one line a section fits.
    if (settings.sectionBytes > 0) {
        plan.linesPerSection = linesForSectionBytes(plan, std::min(settings.sectionBytes, maxSectionFileBytes));
        if (plan.linesPerSection == 0) return EncodeError::sectionSizeTooSmall;
    } else if (plan.linesPerSection < 1) {
        return EncodeError::badLinesPerSection;
    }
    if (sectionCountOf(plan) > maxSections) return EncodeError::tooManySections;
    // Needed for a line count the caller gave; one derived from a section size already keeps to
    // this limit.
    if (largestSectionFile(sectionLayout(plan)) > maxSectionFileBytes) return EncodeError::sectionFileTooLarge;
    return EncodeError::none;
}

// Each section's text into a sink of its own, kept as the section is done.
class TextSinks final : public SectionSinks {
public:
    explicit TextSinks(std::vector<EncodedSection>& out) : out_(out) {}
    // One sink serves all sections, so opening a section discards what the last one held; each
    // must be closed before the next is opened.
    ByteSink& openSection(unsigned /*n*/, unsigned /*count*/, const std::string& name) override {
        name_ = name;
        sink_ = TextSink();
        return sink_;
    }
    // Only a section whose sink is still ok is appended, so a failed one leaves no partial entry
    // in the list.
    bool closeSection(ByteSink& /*sink*/) override {
        if (!sink_.ok()) return false;
        out_.push_back({name_, sink_.take()});
        return true;
    }

private:
    std::vector<EncodedSection>& out_;
    std::string name_;
    TextSink sink_;
};

// A source over bytes the caller holds.
class SpanSource final : public ByteSource {
public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    void read(std::span<std::uint8_t> out) override {
        // A failure is sticky: until resetStatus, every read gives zeros and the position stays
        // put.
        if (status_ != StreamStatus::ok) return std::fill(out.begin(), out.end(), std::uint8_t{0});
        // All or nothing: with 10 bytes held and the position at 8, a read of 4 gives four zeros,
        // not two bytes and two zeros, and the position stays at 8.
        if (position_ + out.size() > bytes_.size()) {
            std::fill(out.begin(), out.end(), std::uint8_t{0});
            status_ = StreamStatus::readPastEnd;
            return;
        }
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), out.size(), out.begin());
        position_ += out.size();
    }
    void seek(std::int64_t position) override {
        // A negative position becomes 0. One past the end is accepted here and fails at the next
        // read that asks for bytes.
        if (status_ == StreamStatus::ok) position_ = static_cast<std::size_t>(std::max<std::int64_t>(position, 0));
    }
    [[nodiscard]] std::int64_t position() const override { return ok() ? static_cast<std::int64_t>(position_) : -1; }
    [[nodiscard]] std::int64_t size() const override { return ok() ? static_cast<std::int64_t>(bytes_.size()) : -1; }
    [[nodiscard]] StreamStatus status() const override { return status_; }
    void resetStatus() override { status_ = StreamStatus::ok; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    StreamStatus status_ = StreamStatus::ok;
};

}  // namespace

EncodeError Encoder::plan(const EncodeSettings& settings) {
    State& s = *state_;
    // The old plan is dropped before the new settings are checked, so a refused plan leaves
    // planned() false and the count 0, not the earlier run's values.
    s.encoder.reset();
    s.count = 0;
    s.plan = SectionPlan();
    if (const EncodeError e = planOf(settings, s.plan); e != EncodeError::none) return e;
    s.layout = sectionLayout(s.plan);
    s.count = static_cast<unsigned>(sectionCountOf(s.plan));
    // Built last, since its presence is what planned() reports.
    s.encoder.emplace(s.plan.mode.mode, s.plan.mode.letterTable, s.kernels);
    return EncodeError::none;
}

bool Encoder::planned() const { return state_->encoder.has_value(); }
unsigned Encoder::sectionCount() const { return state_->count; }
std::string Encoder::sectionFileName(unsigned n) const { return kq::sectionFileName(state_->plan.baseName, n, state_->count); }
std::int64_t Encoder::sectionFileBytes(unsigned n) const { return kq::sectionFileBytes(state_->layout, n); }
std::int32_t Encoder::linesPerSection() const { return state_->plan.linesPerSection; }
std::int64_t Encoder::sectionSourceStart(unsigned n) const {
    // n counts from 1. With 100 lines a section and 60 bytes a line, section 3 starts at 2 * 100 *
    // 60 = 12000. The product is taken in 64 bits from its first factor on.
    return std::int64_t{n - 1} * state_->plan.linesPerSection * lineBytesOf(state_->plan.mode.mode);
}
const SectionPlan& Encoder::sectionPlan() const { return state_->plan; }

void Encoder::useKernels(Kernels kernels) {
    State& s = *state_;
    s.kernels = kernels;
    // The group encoder was built with the old kernels, so an accepted plan gets a new one; the
    // plan itself is unchanged.
    if (s.encoder) s.encoder.emplace(s.plan.mode.mode, s.plan.mode.letterTable, s.kernels);
}

// Needs an accepted plan, as the group encoder is used unchecked. A draft depends on no other
// section: it seeks the source to its own start and leaves the header provisional.
SectionDraft Encoder::draftSection(unsigned n, ByteSource& source, ByteSink& sink, EncodeEvents* events) const {
    const State& s = *state_;
    return kq::draftSection(source, s.plan, n, s.count, *s.encoder, sink, events);
}

// fileCrc goes in as the register of all sections before this one and comes out with this one
// added, so sections are finished in ascending order, starting from crcStart. The sink must allow
// seeking back to the header.
void Encoder::finishSection(ByteSink& sink, const SectionDraft& draft, std::uint32_t& fileCrc) const {
    kq::finishSection(sink, state_->plan, draft, state_->count, fileCrc);
}

// The same step finishSection takes on the register, without writing anything: it gives the value
// the next section needs from the draft alone.
std::uint32_t Encoder::fileCrcAfter(std::uint32_t fileCrc, const SectionDraft& draft) {
    return combineCrc(fileCrc, draft.sectionCrc, static_cast<std::uint64_t>(draft.sourceBytes));
}

EncodeOutcome Encoder::encode(ByteSource& source, SectionSinks& sinks, EncodeEvents* events) const {
    EncodeOutcome outcome;
    if (!planned()) {
        outcome.error = EncodeError::notPlanned;
        return outcome;
    }
    // A source of another size than planned would give sections whose headers disagree with
    // their count: none is written.
    if (source.size() != state_->plan.sourceSize) {
        outcome.error = EncodeError::sourceFailed;
        return outcome;
    }
    std::uint32_t fileCrc = crcStart;
    for (unsigned n = 1; n <= state_->count; ++n) {
        ByteSink& sink = sinks.openSection(n, state_->count, sectionFileName(n));
        // The size is known exactly from the layout, so the sink can be told the full range before
        // the first write.
        sink.reserve(sink.position(), sink.position() + sectionFileBytes(n));
        const SectionDraft draft = draftSection(n, source, sink, events);
        finishSection(sink, draft, fileCrc);
        const bool written = sink.ok();  // asked before the sink is handed back
        // closeSection stands first so that it is called even after a failed write; the other
        // order would skip it.
        if (!sinks.closeSection(sink) || !written) {
            outcome.error = EncodeError::sinkFailed;
            break;
        }
        // Asked only after the section is closed, so a section cut short by a failed read has
        // reached the sinks but is not counted in sectionsDone.
        if (!source.ok()) {
            outcome.error = EncodeError::sourceFailed;
            break;
        }
        ++outcome.sectionsDone;
    }
    return outcome;
}

// Sections are appended to out, and those completed before a failure stay there.
EncodeOutcome Encoder::encode(ByteSource& source, std::vector<EncodedSection>& out, EncodeEvents* events) const {
    TextSinks sinks(out);
    return encode(source, sinks, events);
}

EncodedSections encodeBuffer(std::span<const std::uint8_t> bytes, std::string_view name, const ShippedMode& mode,
                             std::int64_t sectionBytes) {
    const std::string_view file = name.substr(name.rfind('/') + 1);  // npos + 1: the whole name
    EncodeSettings settings;
    settings.shortName = shortNameOf(file).name;
    // A long name that breaks the rules is left out here, so that plan() does not refuse the whole
    // run for it.
    if (file != settings.shortName && nameFault(file, NameField::nameLines) == NameFault::none) settings.longName = file;
    settings.mode = mode.mode;
    settings.rangeText = mode.rangeText;
    // Capped at one byte over the limit: a larger buffer still converts to a size that plan()
    // refuses, whatever its real length.
    settings.sourceSize = static_cast<std::int64_t>(std::min<std::size_t>(bytes.size(), maxSourceBytes + std::size_t{1}));
    settings.sectionBytes = sectionBytes;
    EncodedSections result;
    Encoder encoder;
    result.error = encoder.plan(settings);
    if (result.error != EncodeError::none) return result;
    SpanSource source(bytes);
    result.error = encoder.encode(source, result.sections).error;
    // The caller gets all sections or none.
    if (result.error != EncodeError::none) result.sections.clear();
    return result;
}

EncodedSections encodeBuffer(std::string_view bytes, std::string_view name, const ShippedMode& mode, std::int64_t sectionBytes) {
    return encodeBuffer(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), name, mode, sectionBytes);
}

}  // namespace kq
