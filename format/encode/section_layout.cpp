// SPDX-License-Identifier: MIT
// The names and sizes of a run's section files, worked out before any is written (see kq/detail/section_plan.h).
#include <algorithm>

#include "kq/detail/long_name.h"
#include "kq/detail/section_header.h"
#include "kq/detail/section_plan.h"
#include "kq/detail/section_text.h"

namespace kq {

namespace {

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

std::int64_t decimalDigits(std::int64_t n) { return static_cast<std::int64_t>(std::to_string(n).size()); }

std::int64_t sizeOf(std::string_view text) { return static_cast<std::int64_t>(text.size()); }

// The section file's bytes other than its data lines.
std::int64_t fixedBytes(const SectionLayout& layout, std::int64_t n) {
    const std::int64_t begin = static_cast<std::int64_t>(beginMarkerLength) + layout.nameLength + sizeOf(nameSeparator) +
                               decimalDigits(n) + 1 + decimalDigits(layout.sectionCount) + sizeOf(beginTail);
    const std::int64_t headerLine =
        static_cast<std::int64_t>(headerLength) + layout.modeBlockLength + sizeOf(rangeTerminator) + sizeOf(lineEnd);
    return layout.nameLinesLength + begin + headerLine + sizeOf(endText);
}

std::int64_t groupsPerLine(const SectionLayout& layout) { return static_cast<std::int64_t>(longestDataLine) / layout.groupLetters; }

}  // namespace

std::int64_t sectionsFor(std::int64_t size, const Mode& mode, std::int32_t linesPerSection) {
    const std::int64_t groups = ceilDiv(size, mode.groupBytes);
    const std::int64_t groupsPerLine = static_cast<std::int64_t>(longestDataLine) / mode.groupLetters;
    const std::int64_t lines = ceilDiv(groups, groupsPerLine);
    const std::int64_t sections = ceilDiv(lines, linesPerSection);
    return sections == 0 ? 1 : sections;
}

std::int64_t lineBytesOf(const Mode& mode) {
    return static_cast<std::int64_t>(longestDataLine / mode.groupLetters) * mode.groupBytes;
}

std::string sectionFileName(std::string_view baseName, unsigned n, unsigned count) {
    // n as three digits; "KQ" stands for the first two below 10 sections, "K" for the first below 100.
    const char digits[3] = {static_cast<char>('0' + n / 100 % 10), static_cast<char>('0' + n / 10 % 10),
                            static_cast<char>('0' + n % 10)};
    std::string name(baseName);
    name.push_back('.');
    if (count == 1) {
        name.append("KQE");
    } else if (count < 10) {
        name.append("KQ").push_back(digits[2]);
    } else if (count < 100) {
        name.append("K").append(digits + 1, 2);
    } else {
        name.append(digits, 3);
    }
    return name;
}

SectionLayout sectionLayout(const SectionPlan& plan) {
    SectionLayout layout;
    layout.sourceSize = plan.sourceSize;
    layout.groupBytes = plan.mode.mode.groupBytes;
    layout.groupLetters = plan.mode.mode.groupLetters;
    layout.linesPerSection = plan.linesPerSection;
    layout.nameLength = static_cast<std::int64_t>(plan.shortName.size());
    layout.nameLinesLength = plan.longName.empty() ? 0 : sizeOf(nameLines(plan.longName));
    layout.modeBlockLength = static_cast<std::int64_t>(plan.mode.modeBlock.size());
    layout.sectionCount = sectionCountOf(plan);
    return layout;
}

std::int64_t sectionFileBytes(const SectionLayout& layout, std::int64_t n) {
    const std::int64_t perLine = groupsPerLine(layout);
    const std::int64_t totalGroups = ceilDiv(layout.sourceSize, layout.groupBytes);
    const std::int64_t perSection = layout.linesPerSection * perLine;  // at most 2^31 * 79
    const std::int64_t groups = std::clamp<std::int64_t>(totalGroups - (n - 1) * perSection, 0, perSection);
    const std::int64_t lines = ceilDiv(groups, perLine);
    const std::int64_t lineBreaks = lines > 0 ? lines - 1 : 0;
    return fixedBytes(layout, n) + groups * layout.groupLetters + lineBreaks * sizeOf(lineEnd);
}

std::int64_t largestSectionFile(const SectionLayout& layout) {
    return std::max(sectionFileBytes(layout, 1), sectionFileBytes(layout, layout.sectionCount));
}

std::int64_t mostLinesThatFit(const SectionLayout& layout, std::int64_t limit) {
    // L lines take L * (lineLength + 2) - 2 bytes; the longest BEGIN line is the last section's.
    const std::int64_t lineLength = groupsPerLine(layout) * layout.groupLetters;
    return (limit - fixedBytes(layout, layout.sectionCount) + sizeOf(lineEnd)) / (lineLength + sizeOf(lineEnd));
}

std::int32_t linesForSectionBytes(const SectionPlan& plan, std::int64_t limit) {
    // More lines a section make the sections fewer and the first one longer, by a whole line
    // at a time against a digit or two of the BEGIN line: the largest file grows with the lines
    // until the source fits one section. The search keeps lo at a count that fits.
    SectionPlan trial = plan;
    const auto fits = [&](std::int64_t lines) {
        trial.linesPerSection = static_cast<std::int32_t>(lines);
        return largestSectionFile(sectionLayout(trial)) <= limit;
    };
    if (!fits(1)) return 0;
    std::int64_t lo = 1;
    std::int64_t hi = maxLinesPerSection;
    if (fits(hi)) return maxLinesPerSection;
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return static_cast<std::int32_t>(lo);
}

}  // namespace kq
