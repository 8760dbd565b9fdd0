// SPDX-License-Identifier: MIT
// Quoted sections: which texts are quoting prefixes, the prefix before a marker on its line,
// lines read against a prefix (a stripped prefix is an empty line), and whole quoted texts
// copied without their prefix whatever pieces they come in.
#include <gtest/gtest.h>

#include "kq/detail/quoted_text.h"

namespace {

TEST(QuotedText, TellsQuotingPrefixes) {
    const std::pair<std::string_view, bool> cases[] = {
        {"> ", true}, {">> ", true}, {"> > ", true}, {"| ", true}, {">", true}, {"\t> |\t", true},
        {"", false},  {"   ", false}, {"\t", false}, {"a> ", false}, {">:", false}, {"-> ", false}, {"> \r", false},
    };
    for (const auto& [text, quoting] : cases) EXPECT_EQ(kq::isQuotingPrefix(text), quoting) << '"' << text << '"';
}

TEST(QuotedText, FindsThePrefixBeforeAMarkerOnItsLine) {
    struct Case {
        std::string_view text;
        std::size_t markerAt;
        std::optional<std::string_view> prefix;
    };
    const Case cases[] = {
        {"> KQencode", 2, "> "},
        {"earlier text\n>> KQencode", 16, ">> "},
        {"a\r\n> > KQencode", 7, "> > "},
        {"old Mac\r| KQencode", 10, "| "},
        {"KQencode", 0, std::nullopt},               // the marker begins its line
        {"text\nKQencode", 5, std::nullopt},
        {"Fwd: KQencode", 5, std::nullopt},          // a marker after other text is no quoted one
        {"   KQencode", 3, std::nullopt},            // blanks alone quote nothing
        {"x\n x > KQencode", 6, std::nullopt},
        {"> ab", 9, std::nullopt},                   // a place beyond the text
    };
    for (const Case& c : cases) EXPECT_EQ(kq::quotingPrefixBefore(c.text, c.markerAt), c.prefix) << '"' << c.text << '"';
}

TEST(QuotedText, ReadsALineAgainstThePrefix) {
    struct Case {
        std::string_view prefix, line;
        std::optional<std::string_view> rest;
    };
    const Case cases[] = {
        {"> ", "> TN200TN200SF", "TN200TN200SF"},
        {"> ", ">  two spaces", " two spaces"},
        {"> ", "> ", ""},
        {"> ", ">", ""},                  // the prefix with its trailing space stripped
        {"> ", "", std::nullopt},         // an unquoted empty line ends the quote
        {"> ", "plain", std::nullopt},
        {"> ", ">>deeper", std::nullopt},
        {">> ", ">>", ""},
        {">> ", ">", std::nullopt},
        {"> > ", "> >", ""},
        {"> > ", "> ", std::nullopt},     // shorter than the prefix's marks
        {"> \t ", ">", ""},
        {"> \t ", "> \t", ""},
        {"| ", "| data", "data"},
        {"| ", "|", ""},
        {"\t> ", "\t>", ""},
        {"\t> ", "> x", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kq::unquotedLine(c.line, c.prefix), c.rest) << "prefix \"" << c.prefix << "\", line \"" << c.line << '"';
    }
}

struct TextCase {
    const char* what;
    std::string_view prefix, text;
    std::string_view out;
    std::size_t consumed;  // of the whole text
    bool ended;
};

const TextCase textCases[] = {
    {"CR LF lines up to one without the prefix", "> ", "> a\r\n> b\r\n>\r\nnot quoted\r\n> c\r\n", "a\r\nb\r\n\r\n", 13, true},
    {"LF lines to the end", ">> ", ">> a\n>>\n>> b\n", "a\n\nb\n", 13, false},
    {"lone CR line ends", "| ", "| a\r| b\r", "a\rb\r", 8, false},
    {"a last line without a line end", "> ", "> a\n> KQencode END", "a\nKQencode END", 18, false},
    {"the first line lacks the prefix", "> ", "no\n> a\n", "", 0, true},
    {"empty text", "> ", "", "", 0, false},
};

// Feeds text in two pieces cut at split, as a reader with a buffer would: what the first call
// leaves is put before the second piece.
std::string unquotePieces(const TextCase& c, std::size_t split, std::size_t& consumed, bool& ended) {
    std::string out;
    const kq::UnquoteProgress first = kq::unquoteLines(c.text.substr(0, split), c.prefix, false, out);
    consumed = first.consumed;
    ended = first.ended;
    if (ended) return out;
    const std::string rest = std::string(c.text.substr(first.consumed));
    const kq::UnquoteProgress second = kq::unquoteLines(rest, c.prefix, true, out);
    consumed += second.consumed;
    ended = second.ended;
    return out;
}

TEST(QuotedText, CopiesQuotedLinesWithoutThePrefixInAnyPieces) {
    for (const TextCase& c : textCases) {
        SCOPED_TRACE(c.what);
        for (std::size_t split = 0; split <= c.text.size(); ++split) {
            std::size_t consumed = 0;
            bool ended = false;
            EXPECT_EQ(unquotePieces(c, split, consumed, ended), c.out) << "split at " << split;
            EXPECT_EQ(consumed, c.consumed) << "split at " << split;
            EXPECT_EQ(ended, c.ended) << "split at " << split;
        }
    }
}

TEST(QuotedText, LeavesAnUnendedLineOrACrForTheNextPiece) {
    std::string out;
    const kq::UnquoteProgress open = kq::unquoteLines("> a\r\n> b", "> ", false, out);
    EXPECT_EQ(open.consumed, 5u);
    EXPECT_EQ(out, "a\r\n");
    out.clear();
    const kq::UnquoteProgress cr = kq::unquoteLines("> a\r", "> ", false, out);
    EXPECT_EQ(cr.consumed, 0u) << "the CR may be the first half of a CR LF";
    EXPECT_EQ(out, "");
}

}  // namespace
