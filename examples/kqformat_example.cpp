// SPDX-License-Identifier: MIT
// A program of one's own on the library kqformat: the CRC-32 of a file, as the CRC fields of
// a section hold it, the header check of a section's header line, and the sections of text
// files decoded in memory.
//
//   kqformat_example crc FILE          prints the CRC-32 of FILE in hexadecimal
//   kqformat_example check NAME LINE   NAME as the BEGIN line gives it, LINE the line after it
//                                      (header block, mode block and "TN"): prints the check
//                                      the line holds and the one computed, and whether they agree
//   kqformat_example decode FILE...    finds the sections in the files, rebuilds the files they
//                                      carry in memory and prints each one's verdict and size
//
// Exit status: 0 (the CRC printed, the checks agree, every file rebuilt OK), 1 (they do not),
// 2 (usage, file or line not readable).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kq/crc32.h"
#include "kq/decode.h"
#include "kq/detail/letter_number.h"
#include "kq/memory_store.h"
#include "kq/detail/section_text.h"

namespace {

// The whole file, or false when it cannot be read.
bool readWhole(const char* path, std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::vector<std::uint8_t> buffer(1 << 16);
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) bytes.insert(bytes.end(), buffer.data(), buffer.data() + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

int printCrc(const char* path) {
    std::vector<std::uint8_t> bytes;
    if (!readWhole(path, bytes)) {
        std::fprintf(stderr, "kqformat_example: cannot read %s\n", path);
        return 2;
    }
    // Registers start at all ones; the value a header carries is the complement.
    const std::uint32_t crc = kq::updateCrc(kq::crcStart, std::span<const std::uint8_t>(bytes));
    std::printf("%08X\n", static_cast<unsigned>(~crc));
    return 0;
}

// The decoder's events, one line a section found.
class Lines final : public kq::DecodeEvents {
public:
    void foreignFormat(const kq::SectionHeader&) override { std::printf("a section of another format\n"); }
    void sectionFound(const kq::FoundSection& s) override {
        std::printf("%s [%u/%u]: ", s.name.c_str(), static_cast<unsigned>(s.header.sectionNumber),
                    static_cast<unsigned>(s.header.sectionCount));
    }
    void sectionRefused(const kq::FoundSection&) override { std::printf("refused\n"); }
    void headerCheckFailed(const kq::FoundSection&) override { std::printf("damaged header, "); }
    void invalidMode(const kq::FoundSection&) override { std::printf("invalid mode\n"); }
    void decoding(std::int64_t, std::int64_t) override {}
    void sectionDecoded(const kq::FoundSection&, kq::SectionResult result, const kq::SectionFailure&) override {
        std::printf("%s\n", result == kq::SectionResult::done || result == kq::SectionResult::alreadyIntact ? "decoded" : result == kq::SectionResult::crcFailed ? "damaged" : "cut short");
    }
    void readBackBegins(const kq::FileRecord&) override {}
    void readingBack(std::int64_t, std::int64_t) override {}
};

int decodeFiles(int count, char** paths) {
    kq::MemoryStore store;
    Lines events;
    kq::Decoder decoder(store, events);
    for (int i = 0; i < count; ++i) {
        std::vector<std::uint8_t> bytes;
        if (!readWhole(paths[i], bytes)) {
            std::fprintf(stderr, "kqformat_example: cannot read %s\n", paths[i]);
            return 2;
        }
        decoder.feed(std::span<const std::uint8_t>(bytes));
    }
    const std::vector<kq::FileVerdict> verdicts = decoder.finish();
    bool allOk = !verdicts.empty();
    for (auto it = verdicts.rbegin(); it != verdicts.rend(); ++it) {  // in the order the files came
        const auto& rebuilt = store.files().at(it->name).stream.bytes();
        std::printf("%s: %s, %zu bytes\n", it->name.c_str(), it->verdict == kq::Verdict::ok ? "OK" : "not whole", rebuilt.size());
        allOk = allOk && it->verdict == kq::Verdict::ok;
    }
    return allOk ? 0 : 1;
}

int checkHeader(std::string_view name, std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    if (line.size() < kq::headerLength + kq::modeBlockPrefixLength + kq::rangeTerminator.size()) {
        std::fprintf(stderr, "kqformat_example: a header line has at least %zu characters\n",
                     kq::headerLength + kq::modeBlockPrefixLength + kq::rangeTerminator.size());
        return 2;
    }
    const std::uint32_t stored =
        kq::readLetterNumber(std::span<const char>(line).subspan(kq::headerCheckField.at, kq::headerCheckField.width));
    // The check covers the line with its own field read as the placeholder.
    std::copy(kq::checkPlaceholder.begin(), kq::checkPlaceholder.end(), line.begin() + kq::headerCheckField.at);
    const std::uint16_t computed = kq::computeHeaderCheck(name, line);
    const bool agree = stored == computed;
    std::printf("header check of %.*s: stored %u, computed %u: %s\n", static_cast<int>(name.size()), name.data(),
                static_cast<unsigned>(stored), static_cast<unsigned>(computed), agree ? "agree" : "differ");
    return agree ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "crc" && argc == 3) {
        return printCrc(argv[2]);
    }
    if (command == "check" && argc == 4) {
        return checkHeader(argv[2], argv[3]);
    }
    if (command == "decode" && argc >= 3) {
        return decodeFiles(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "usage: kqformat_example crc FILE\n       kqformat_example check NAME LINE\n"
                         "       kqformat_example decode FILE...\n");
    return 2;
}
