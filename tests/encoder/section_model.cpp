// SPDX-License-Identifier: MIT
// The independent model of kqencode's output (see section_model.h).
#include "section_model.h"

#include <algorithm>

namespace model {

// Works bit by bit with the reflected CRC-32 polynomial and applies neither the starting value nor
// the final inversion. The caller passes in the start value and gets the raw register back, so a
// checksum over several pieces can be chained by feeding one result into the next call.
std::uint32_t crcRegister(std::uint32_t crc, std::string_view bytes) {
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

std::uint32_t crc32(std::string_view bytes) { return ~crcRegister(0xFFFFFFFFu, bytes); }

// Writes base-16 digits as letters A to P, lowest digit first: 76 is 0x4C, so width 2 gives "ME".
// Bits beyond four times the width are dropped, and small values are filled up with "A".
std::string letterNumber(std::uint32_t value, std::size_t width) {
    std::string text;
    for (std::size_t i = 0; i < width; ++i) {
        text.push_back(static_cast<char>('A' + (value & 15u)));
        value >>= 4;
    }
    return text;
}

// Each pair is an inclusive range, so "AZaz" yields 52 letters in that order. A last odd character
// is ignored, and a pair whose end lies below its start adds nothing.
std::string alphabetOf(std::string_view pairs) {
    std::string letters;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const unsigned first = static_cast<unsigned char>(pairs[i]);
        const unsigned last = static_cast<unsigned char>(pairs[i + 1]);
        // The counter is wider than a byte, so a range that ends at 255 still terminates.
        for (unsigned c = first; c <= last; ++c) letters.push_back(static_cast<char>(c));
    }
    return letters;
}

namespace {

std::string encodeGroupOver(std::string_view bytes, const Mode& mode, const std::string& letters) {
    const auto m = static_cast<unsigned>(letters.size());
    // The group as a little-endian number, divided by M byte by byte from the top.
    std::vector<unsigned> number(mode.groupBytes, 0);
    // A short group leaves its high bytes zero. The input must not exceed groupBytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) number[i] = static_cast<unsigned char>(bytes[i]);
    std::string out;
    // Each pass divides the whole number by M and emits the remainder, so the lowest digit comes
    // first. With M = 85, bytes 1 and 2 form 513, which gives letters[3] and then letters[6].
    for (unsigned i = 0; i < mode.groupLetters; ++i) {
        unsigned remainder = 0;
        for (std::size_t j = number.size(); j-- > 0;) {
            const unsigned t = remainder * 256 + number[j];
            number[j] = t / m;
            remainder = t % m;
        }
        out.push_back(letters[remainder]);
    }
    return out;
}

// The number takes as many places as the section count needs: section 7 of 12 is "K07", section 7
// of 120 is "007". Three digits are all there is, so n must stay below 1000.
std::string extensionOf(unsigned n, unsigned count) {
    const char digits[3] = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                            static_cast<char>('0' + n % 10)};
    std::string extension;
    if (count == 1) {
        extension = "KQE";
    } else if (count < 10) {
        extension = "KQ";
        extension.push_back(digits[2]);
    } else if (count < 100) {
        extension = "K";
        extension.append(digits + 1, 2);
    } else {
        extension.assign(digits, 3);
    }
    return extension;
}

}  // namespace

std::string encodeGroup(std::string_view bytes, const Mode& mode) { return encodeGroupOver(bytes, mode, alphabetOf(mode.pairs)); }

std::vector<SectionFile> encodeRun(const std::string& shortName, const std::string& baseName, std::string_view data,
                                   const Mode& mode, std::int64_t linesPerSection) {
    // Only whole groups go on a line: 5 letters per group give 15 groups, or 75 letters.
    // groupLetters must lie between 1 and 79, otherwise the split below divides by zero or never
    // advances.
    const std::size_t groupsPerLine = 79 / mode.groupLetters;
    const std::size_t lineBytes = groupsPerLine * mode.groupBytes;
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < data.size(); at += lineBytes) lines.push_back(data.substr(at, lineBytes));
    std::vector<std::vector<std::string_view>> sections;
    for (std::size_t at = 0; at < lines.size(); at += static_cast<std::size_t>(linesPerSection)) {
        const std::size_t end = std::min(lines.size(), at + static_cast<std::size_t>(linesPerSection));
        sections.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.begin() + static_cast<std::ptrdiff_t>(end));
    }
    if (sections.empty()) sections.emplace_back();  // an empty source: one section without data

    const auto count = static_cast<unsigned>(sections.size());
    const std::string letters = alphabetOf(mode.pairs);
    const std::string modeBlock =
        letterNumber(mode.groupBytes, 2) + letterNumber(mode.groupLetters, 2) + mode.pairs + "TN";
    std::vector<SectionFile> files;
    std::size_t offset = 0;
    for (unsigned n = 1; n <= count; ++n) {
        std::string bytes;
        for (const std::string_view line : sections[n - 1]) bytes.append(line);
        const std::uint32_t sectionCrc = crc32(bytes);
        // Covers the source from its first byte to the end of this section, so the last section
        // carries the checksum of the whole source.
        const std::uint32_t fileCrc = crc32(data.substr(0, offset + bytes.size()));
        std::string header = "TN";
        header += count == 1 ? "100" : "200";
        header += "TN200";
        header += count == 1 ? "F" : "S";
        header += "FBAA";
        header += "AAAA";  // the header check, filled in below
        header += letterNumber(sectionCrc, 8);
        header += letterNumber(static_cast<std::uint32_t>(bytes.size()), 8);
        header += "Z";
        header += letterNumber(static_cast<std::uint32_t>(groupsPerLine * mode.groupLetters), 2);
        header += letterNumber(n, 3);
        header += letterNumber(count, 3);
        header += letterNumber(static_cast<std::uint32_t>(offset), 8);
        header += letterNumber(fileCrc, 8);
        header += "AA";
        // The check runs over the name, the header with "AAAA" still in place, and the mode block,
        // in that order. It uses the low 16 bits of the register without the final inversion.
        const std::uint32_t check = crcRegister(crcRegister(crcRegister(0xFFFFFFFFu, shortName), header), modeBlock);
        const std::string checkLetters = letterNumber(check & 0xFFFFu, 4);
        // The pieces before the placeholder add up to 15 characters (2 + 3 + 5 + 1 + 4), so a
        // change to their lengths must change this offset too.
        std::copy(checkLetters.begin(), checkLetters.end(), header.begin() + 15);

        SectionFile file;
        file.fileName = baseName + "." + extensionOf(n, count);
        std::string& t = file.text;
        t = beginMarker();
        t += shortName;
        t += "] [";
        t += std::to_string(n);
        t += "/";
        t += std::to_string(count);
        t += "] KQE 2.0.0 by Kestrelwinding\r\n";
        t += header;
        t += modeBlock;
        t += "\r\n";
        for (std::size_t i = 0; i < sections[n - 1].size(); ++i) {
            // Line breaks go between lines only, because the end marker brings its own. A section
            // without data therefore shows one blank line.
            if (i > 0) t += "\r\n";
            const std::string_view line = sections[n - 1][i];
            for (std::size_t at = 0; at < line.size(); at += mode.groupBytes)
                t += encodeGroupOver(line.substr(at, mode.groupBytes), mode, letters);
        }
        t += "\r\nKQencode END\r\n";
        files.push_back(std::move(file));
        // Advanced only after the header has used it as the start of this section.
        offset += bytes.size();
    }
    return files;
}

std::string consoleOfRun(std::int64_t dataSize, const Mode& mode, std::int64_t linesPerSection, unsigned tickStep) {
    const std::int64_t lineBytes = (79 / mode.groupLetters) * mode.groupBytes;
    // Rounds up, so a partial last line counts. An empty source has no lines, which also keeps the
    // percentage from dividing by zero.
    const std::int64_t lines = (dataSize + lineBytes - 1) / lineBytes;
    std::uint64_t clock = 0;
    auto readClock = [&] {
        // The clock wraps at 16 bits, and each reading returns the value before the step is added.
        const auto now = static_cast<std::uint16_t>(clock);
        clock += tickStep;
        return now;
    };
    std::uint16_t mark = readClock();
    std::string out;
    auto turn = [&](std::int64_t position) {
        const std::uint16_t now = readClock();
        // The unsigned 16-bit difference survives a wrap: from 65530 to 4 is 10 ticks. The mark
        // moves only when something is printed, so with a step of 4 the first output comes at
        // reading 12.
        if (static_cast<std::uint16_t>(now - mark) <= 9) return;
        const std::int64_t percent = position * 100 / dataSize;
        out += "\r";
        if (percent < 10) out += " ";
        out += std::to_string(percent) + "%";
        mark = now;
    };
    // The clock is read at the start of each block of lines: as many whole lines as 64 KiB of
    // source hold, fewer where the section ends first.
    const std::int64_t blockLines = 65536 / lineBytes;
    for (std::int64_t line = 0; line < lines;) {
        const std::int64_t sectionEnd = std::min(lines, (line / linesPerSection + 1) * linesPerSection);
        // The position reported is the start of a block, before it is processed, so 100% is never
        // printed.
        for (; line < sectionEnd; line += std::min(blockLines, sectionEnd - line)) turn(line * lineBytes);
    }
    out += "\r";
    return out;
}

// Ends with an open bracket, which encodeRun closes after the short name.
std::string beginMarker() {
    std::string marker = "K";
    marker.append("Qencode BEGIN [");
    return marker;
}

}  // namespace model
