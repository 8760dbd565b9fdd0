// SPDX-License-Identifier: MIT
// The console: text as it stands, lines with LF, the two-column percentage, and text from
// input files made safe for a terminal. Standard output is caught in a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "kqsys/console.h"

namespace {

// What fn writes to standard output.
template <typename Fn>
std::string captured(Fn fn) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    fn();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    return out;
}

TEST(Console, TextAndLinesAsTheyStand) {
    EXPECT_EQ(captured([] { sys::consoleWrite("a\rb\b\x01"); }), "a\rb\b\x01");
    EXPECT_EQ(captured([] { sys::consoleLine("Done!"); }), "Done!\n");
    EXPECT_EQ(captured([] { sys::consoleLine(""); }), "\n");
}

TEST(Console, PercentageInTwoColumns) {
    struct Case {
        const char* prefix;
        std::int64_t position, size;
        const char* text;
    };
    const Case cases[] = {
        {"\r", 0, 100, "\r 0%"},
        {"\r", 5, 100, "\r 5%"},
        {"\r", 10, 100, "\r10%"},
        {"\r", 99, 100, "\r99%"},
        {"\r", 199, 200, "\r99%"},              // the whole part, never rounded up
        {"\r", 2147483646, 2147483647, "\r99%"},  // no overflow at the largest sizes
        {"\r", 1073741824, 2147483647, "\r50%"},
        {"\r", 285, 600, "\r47%"},
        {"\b\b\b", 3, 7, "\b\b\b42%"},
        {"\r", -1, 100, "\r 0%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(captured([&] { sys::showPercent(c.prefix, c.position, c.size); }), c.text)
            << c.position << " of " << c.size;
    }
}

TEST(Console, SafeTextHasNoControlCharacters) {
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    const std::string safe = sys::consoleSafe(all);
    ASSERT_EQ(safe.size(), 256u);
    for (int c = 0; c < 256; ++c) {
        const bool control = c < 32 || (c >= 127 && c < 160);
        EXPECT_EQ(safe[static_cast<std::size_t>(c)], control ? '?' : static_cast<char>(c)) << c;
    }
}

// UTF-8 stands as it is (names and subjects in other scripts), but for the C1 controls, which a
// terminal may obey as their 8-bit forms; broken sequences are bytes of their own.
TEST(Console, SafeTextKeepsUtf8ButNotC1Controls) {
    struct Case {
        const char* text;
        const char* safe;
    };
    const Case cases[] = {
        {"Pr\xc3\xbc" "fber.pdf", "Pr\xc3\xbc" "fber.pdf"},     // U+00FC
        {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},  // two CJK characters
        {"\xf0\x9f\x93\x8e", "\xf0\x9f\x93\x8e"},              // U+1F4CE, four bytes
        {"a\xc2\x9b" "2J", "a?2J"},                               // U+009B, a CSI
        {"\xc2\x85", "?"},                                        // U+0085
        {"\xc3", "\xc3"},                                         // cut short: a byte of its own
        {"\xc3(", "\xc3("},
        {"\xc0\xaf", "\xc0\xaf"},                                 // overlong "/": bytes of their own
        {"\xed\xa0\x80", "\xed\xa0?"},                            // a surrogate: 0x80 alone is a C1 byte
        {"\xe9t\xe9", "\xe9t\xe9"},                               // Latin-1 as it was
        {"\x1b[31m", "?[31m"},
    };
    for (const Case& c : cases) EXPECT_EQ(sys::consoleSafe(c.text), c.safe) << c.text;
}

}  // namespace
