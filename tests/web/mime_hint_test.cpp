// The page's scan for quoted-printable and base64 mail parts: a header field at the start of
// a line, any case, found wherever the input is cut into pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/mime_hint.h"

namespace {

bool scan(const std::string& text, std::size_t pieceSize) {
    web::EncodedPartScan s;
    for (std::size_t at = 0; at < text.size(); at += pieceSize) {
        const std::size_t n = std::min(pieceSize, text.size() - at);
        s.feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()) + at, n));
    }
    s.finish();
    return s.found();
}

struct Case {
    std::string text;
    bool found;
};

const std::string longLine(150, 'x');

const std::vector<Case> cases = {
    {"Content-Transfer-Encoding: base64\r\n\r\nS1E=\r\n", true},
    {"Subject: x\ncontent-transfer-encoding:QUOTED-PRINTABLE\n\nbody\n", true},
    {"Content-Transfer-Encoding: \t Base64; x-note\n", true},
    {"\nContent-Transfer-Encoding: base64 (" + longLine + ")\n", true},  // a line longer than what is kept
    {longLine + "\n" + longLine + "\nContent-Transfer-Encoding: quoted-printable", true},  // last line, no line end
    {"Content-Transfer-Encoding: 7bit\n", false},
    {"Content-Transfer-Encoding: 8bit\nContent-Type: text/plain; name=base64\n", false},
    {"Content-Transfer-Encoding: base64x\n", false},
    {"X-Content-Transfer-Encoding: base64\n", false},  // not this field
    {"> Content-Transfer-Encoding: base64\n", false},  // not at the start of its line
    {longLine + " Content-Transfer-Encoding: base64\n", false},
    {"Content-Transfer-Encoding\n: base64\n", false},
    {"", false},
};

TEST(EncodedPartScan, FindsTheFieldAtALineStartInAnyCase) {
    for (const Case& c : cases) EXPECT_EQ(scan(c.text, c.text.size() + 1), c.found) << c.text;
}

TEST(EncodedPartScan, GivesTheSameAnswerWhereverThePiecesEnd) {
    for (const Case& c : cases) {
        for (std::size_t piece = 1; piece <= 70; ++piece) EXPECT_EQ(scan(c.text, piece), c.found) << c.text << " in pieces of " << piece;
    }
}

}  // namespace
