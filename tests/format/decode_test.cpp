// SPDX-License-Identifier: MIT
// The library's decoder as a user of its public header drives it: decodeText in one call, a
// Decoder fed inputs one after another, events that show nothing, and a store that writes
// behind the decoder and finds only later that a section's bytes could not be written.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kq/decode.h"
#include "kq/memory_store.h"
#include "section_kit.h"
#include "test_support.h"
#include "forwarding_store.h"

namespace {

std::string bytesIn(const kq::MemoryStore& store, const std::string& name) {
    const auto found = store.files().find(name);
    if (found == store.files().end()) return "(none)";
    const std::vector<std::uint8_t>& bytes = found->second.stream.bytes();
    return {bytes.begin(), bytes.end()};
}

std::string joined(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) text += parts[i];
    return text;
}

TEST(DecodeText, AStringOfSectionsRebuildsItsFiles) {
    const std::string report = kqtest::randomBytes(3000, 61);
    const std::string note = "a short note\n";
    const std::vector<std::string> sections = kqdec::encodeSections("REPORT.DOC", report, {"-s", "10"});
    ASSERT_GE(sections.size(), 3u);
    // Text around and between the sections, as a mail program or a web page leaves it.
    const std::string text = "Hello,\r\n\r\n" + joined(sections, 0, sections.size()) + "\r\nbye\r\n" +
                             kqdec::encodeSections("NOTE.TXT", note, {})[0];
    kq::MemoryStore store;
    const std::vector<kq::FileVerdict> verdicts = kq::decodeText(text, store);
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0].name, "NOTE.TXT");  // newest first
    EXPECT_EQ(verdicts[1].name, "REPORT.DOC");
    for (const kq::FileVerdict& v : verdicts) EXPECT_EQ(v.verdict, kq::Verdict::ok) << v.name;
    EXPECT_TRUE(bytesIn(store, "REPORT.DOC") == report);
    EXPECT_EQ(bytesIn(store, "NOTE.TXT"), note);
}

TEST(DecodeText, ADamagedOrMissingSectionIsNotOk) {
    const std::string bytes = kqtest::randomBytes(2000, 62);
    const std::vector<std::string> sections = kqdec::encodeSections("DATA.BIN", bytes, {"-s", "10"});
    ASSERT_GE(sections.size(), 3u);
    struct Case {
        std::string title;
        std::string text;
        kq::Verdict verdict;
    };
    const Case cases[] = {
        {"one section damaged", sections[0] + kqdec::withDataDamaged(sections[1]) + joined(sections, 2, sections.size()),
         kq::Verdict::crcError},
        {"the last section missing", joined(sections, 0, sections.size() - 1), kq::Verdict::lastSectionMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        kq::MemoryStore store;
        const std::vector<kq::FileVerdict> verdicts = kq::decodeText(c.text, store);
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(verdicts[0].verdict, c.verdict);
    }
    kq::MemoryStore store;
    EXPECT_TRUE(kq::decodeText("no sections here\n", store).empty());
}

// Events that override nothing compile, and hear everything without a word.
class NoEvents final : public kq::DecodeEvents {};

// Counts what it hears; the rest is left to the defaults.
class FewEvents final : public kq::DecodeEvents {
public:
    void sectionDecoded(const kq::FoundSection& /*section*/, kq::SectionResult result, const kq::SectionFailure& /*failure*/) override {
        results.push_back(result);
    }
    void fileJudged(const kq::FileVerdict& verdict) override { judged.push_back(verdict.name); }
    std::vector<kq::SectionResult> results;
    std::vector<std::string> judged;
};

// A file whose sections come in two inputs, each fed in its turn (one as a source, one as bytes).
TEST(Decoder, AFileFromSectionsInTwoInputs) {
    const std::string bytes = kqtest::randomBytes(5000, 63);
    const std::vector<std::string> sections = kqdec::encodeSections("SPLIT.BIN", bytes, {"-s", "10"});
    ASSERT_GE(sections.size(), 4u);
    const std::string first = "part one\n" + joined(sections, 0, 2);
    const std::string second = joined(sections, 2, sections.size()) + "part two\n";
    {
        kq::MemoryStore store;
        NoEvents events;
        kq::Decoder decoder(store, events);
        kq::MemoryStream firstInput(std::vector<std::uint8_t>(first.begin(), first.end()));
        decoder.feed(firstInput);
        EXPECT_TRUE(decoder.counts().dataFound);
        decoder.feed(second);
        const std::vector<kq::FileVerdict> verdicts = decoder.finish();
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(verdicts[0].verdict, kq::Verdict::ok);
        EXPECT_TRUE(bytesIn(store, "SPLIT.BIN") == bytes);
        EXPECT_TRUE(decoder.finish().empty()) << "the verdicts are given once";
    }
    {
        // The first input alone: the file is not whole, and the report lists what is missing.
        kq::MemoryStore store;
        FewEvents events;
        kq::Decoder decoder(store, events);
        decoder.feed(first);
        const std::vector<kq::FileVerdict> verdicts = decoder.finish();
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(verdicts[0].verdict, kq::Verdict::lastSectionMissing);
        EXPECT_EQ(events.results, (std::vector<kq::SectionResult>{kq::SectionResult::done, kq::SectionResult::done}));
        EXPECT_EQ(events.judged, std::vector<std::string>{"SPLIT.BIN"});
    }
}

// A sink whose writes go nowhere, as bytes that a full disk refused.
class DroppingSink final : public kq::ByteSink {
public:
    explicit DroppingSink(kq::ByteSink& inner) : inner_(inner) {}
    void write(std::span<const std::uint8_t> in) override { inner_.seek(inner_.position() + static_cast<std::int64_t>(in.size())); }
    void seek(std::int64_t position) override { inner_.seek(position); }
    [[nodiscard]] std::int64_t position() const override { return inner_.position(); }
    [[nodiscard]] std::int64_t size() const override { return inner_.size(); }
    void truncate() override { inner_.truncate(); }
    [[nodiscard]] kq::StreamStatus status() const override { return inner_.status(); }

private:
    kq::ByteSink& inner_;
};

// A store that writes behind the decoder: the bytes of the close numbered failingClose turn out
// not written, which the store says the next time it is asked.
class BehindMemoryStore final : public kqtest::ForwardingStore {
public:
    BehindMemoryStore(kq::FileStore& inner, int failingClose) : ForwardingStore(inner), failingClose_(failingClose) {}
    kq::ByteSink& openRebuilt(std::string_view name) override {
        kq::ByteSink& sink = ForwardingStore::openRebuilt(name);
        if (closes_ + 1 != failingClose_) return sink;
        dropping_.emplace(sink);
        return *dropping_;
    }
    void closeRebuilt() override {
        ForwardingStore::closeRebuilt();
        if (++closes_ == failingClose_) failed_ = "No space left on device";
        answered_ = closes_ == failingClose_ ? closes_ - 1 : closes_;  // the failing close's bytes are still out
    }
    std::optional<std::string> failedBehind(bool all) override {
        if (!failed_ || (!all && answered_ < failingClose_)) return std::nullopt;
        return std::exchange(failed_, std::nullopt);
    }

private:
    int failingClose_;
    int closes_ = 0;
    int answered_ = 0;
    std::optional<std::string> failed_;
    std::optional<DroppingSink> dropping_;
};

TEST(Decoder, BytesThatFailBehindTheDecoderAreNotWritten) {
    const std::string bytes = kqtest::randomBytes(1500, 64);
    const std::vector<std::string> sections = kqdec::encodeSections("LATE.BIN", bytes, {"-s", "10"});
    ASSERT_EQ(sections.size(), 3u);
    // The failure is heard at the next close (the second section's), or at the input's end (the last's).
    for (const int failing : {2, 3}) {
        SCOPED_TRACE("section " + std::to_string(failing));
        kq::MemoryStore memory;
        BehindMemoryStore store(memory, failing);
        FewEvents events;
        kq::Decoder decoder(store, events);
        decoder.feed(joined(sections, 0, sections.size()));
        // Each result was told as its bytes were handed over.
        EXPECT_EQ(events.results, std::vector<kq::SectionResult>(3, kq::SectionResult::done));
        const std::vector<kq::FileVerdict> verdicts = decoder.finish();
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(verdicts[0].verdict, kq::Verdict::crcError);
        EXPECT_TRUE(verdicts[0].corrupted.empty() && verdicts[0].missing.empty());
        ASSERT_EQ(verdicts[0].notWritten.size(), 1u);
        EXPECT_EQ(verdicts[0].notWritten[0].numbers, std::vector<unsigned>{static_cast<unsigned>(failing)});
        EXPECT_EQ(verdicts[0].notWritten[0].cause, "No space left on device");
        EXPECT_EQ(decoder.counts().failed, 1u);
    }
}

}  // namespace
