// SPDX-License-Identifier: MIT
// kq::Decoder and kq::decodeText (see kq/decode.h): the engine's record kept private, its
// steps run over each input fed, and the report's verdicts at the end.
#include <algorithm>
#include <cstring>
#include <utility>

#include "kq/detail/decode_run.h"

namespace kq {

namespace {

// The caller's bytes read in place, with the rules of every kq stream.
class BytesInMemory final : public ByteSource {
public:
    explicit BytesInMemory(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    void read(std::span<std::uint8_t> out) override {
        // A read is all or nothing: with 10 bytes and position 8, a read of 4 would end at 12, so
        // all 4 output bytes become zero, the status turns to readPastEnd and the position moves
        // to 10.
        const auto size = static_cast<std::int64_t>(bytes_.size());
        const auto count = static_cast<std::int64_t>(out.size());
        if (status_ != StreamStatus::ok || position_ + count > size) {
            std::fill(out.begin(), out.end(), std::uint8_t{0});
            if (status_ == StreamStatus::ok) status_ = StreamStatus::readPastEnd;
            position_ = std::max(position_, size);
            return;
        }
        // An empty span may hold a null pointer, which memcpy must not be given even for a count
        // of zero.
        if (count > 0) std::memcpy(out.data(), bytes_.data() + position_, out.size());
        position_ += count;
    }
    // A negative target becomes 0, while one past the end is accepted here and fails at the next
    // read that asks for bytes. After a failure, seeks are ignored until resetStatus().
    void seek(std::int64_t position) override {
        if (status_ == StreamStatus::ok) position_ = std::max<std::int64_t>(position, 0);
    }
    [[nodiscard]] std::int64_t position() const override { return status_ == StreamStatus::ok ? position_ : -1; }
    [[nodiscard]] std::int64_t size() const override {
        return status_ == StreamStatus::ok ? static_cast<std::int64_t>(bytes_.size()) : -1;
    }
    [[nodiscard]] StreamStatus status() const override { return status_; }
    // The position stays where the failure left it, so a caller that wants to go on reading seeks
    // after this call.
    void resetStatus() override { status_ = StreamStatus::ok; }

private:
    std::span<const std::uint8_t> bytes_;
    std::int64_t position_ = 0;
    StreamStatus status_ = StreamStatus::ok;
};

}  // namespace

Decoder::Decoder(FileStore& store, DecodeEvents& events, const DecodeOptions& options)
    : state_(std::make_unique<State>(store, &events, options)) {}

Decoder::Decoder(FileStore& store, const DecodeOptions& options) : state_(std::make_unique<State>(store, nullptr, options)) {}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
Decoder::~Decoder() = default;

void Decoder::feed(ByteSource& input) { scanInput(state_->run, input, state_->store, state_->events); }

void Decoder::feed(std::span<const std::uint8_t> bytes) {
    BytesInMemory input(bytes);
    feed(static_cast<ByteSource&>(input));
}

void Decoder::feed(std::string_view text) {
    feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

DecodeCounts Decoder::counts() const {
    const DecodeRun& run = state_->run;
    // The first value is inverted: it is true once data has been found.
    return {!run.noDataFound, run.refusedSections, run.skippedSections, run.failedSections};
}

std::vector<FileVerdict> Decoder::finish() {
    State& s = *state_;
    std::vector<FileVerdict> verdicts;
    // Only the first call judges the files; later ones return an empty list, so no file is judged
    // or reported twice.
    if (std::exchange(s.finished, true)) return verdicts;
    askBehind(s.run, s.store);
    registerFilesOfRecoveryAlone(s.run, s.store);
    const auto& files = s.run.registry.files;
    verdicts.reserve(files.size());
    // The newest registration is judged first: files registered as A, B, C give verdicts C, B, A.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        verdicts.push_back(judgeFile(s.run, **it, s.store, s.events));
        s.events.fileJudged(verdicts.back());
    }
    return verdicts;
}

std::vector<FileVerdict> decodeText(std::string_view text, MemoryStore& store) {
    Decoder decoder(store);
    decoder.feed(text);
    return decoder.finish();
}

}  // namespace kq
