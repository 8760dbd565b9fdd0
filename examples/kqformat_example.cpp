// A program of one's own on the library kqformat: the CRC-32 of a file, as the CRC fields of
// a section hold it, and the header check of a section's header line.
//
//   kqformat_example crc FILE          prints the CRC-32 of FILE in hexadecimal
//   kqformat_example check NAME LINE   NAME as the BEGIN line gives it, LINE the line after it
//                                      (header block, mode block and "TN"): prints the check
//                                      the line holds and the one computed, and whether they agree
//
// Exit status: 0 (the CRC printed, the checks agree), 1 (they do not), 2 (usage, file or line
// not readable).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kq/crc32.h"
#include "kq/letter_number.h"
#include "kq/section_text.h"

namespace {

int printCrc(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "kqformat_example: cannot open %s\n", path);
        return 2;
    }
    std::vector<std::uint8_t> buffer(1 << 16);
    std::uint32_t crc = 0xFFFFFFFFu;  // registers start at all ones; the result is complemented
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        crc = kq::updateCrc(crc, std::span<const std::uint8_t>(buffer.data(), got));
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "kqformat_example: cannot read %s\n", path);
        return 2;
    }
    std::printf("%08X\n", static_cast<unsigned>(~crc));
    return 0;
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
    const std::uint32_t stored = kq::readLetterNumber(kq::fieldOf(std::span<const char>(line), kq::headerCheckField));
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
    kq::buildCrcTable();
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "crc" && argc == 3) {
        return printCrc(argv[2]);
    }
    if (command == "check" && argc == 4) {
        return checkHeader(argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: kqformat_example crc FILE\n       kqformat_example check NAME LINE\n");
    return 2;
}
