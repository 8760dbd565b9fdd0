// SPDX-License-Identifier: MIT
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

struct Start {
    std::string text;
    bool mail;
};

TEST(StartsAsMail, IsAnMboxLineOrAHeaderBlockWithAMimeField) {
    const std::vector<Start> starts = {
        {"From alice@example.org Thu Jan  1 10:00:00 2026\nSubject: x\n\n", true},
        {"Received: by x;\r\n\tThu, 1 Jan 2026\r\nMIME-Version: 1.0\r\nSubject: x\r\n\r\nbody", true},
        {"Subject: x\ncontent-type: multipart/mixed;\n boundary=b\n\n", true},
        {"Subject: x\nFrom: Alice\n\nbody\n", false},  // no MIME field
        {"MIME-Version: 1.0\nSubject: x\n", false},      // the block does not end
        {"\nMIME-Version: 1.0\n\n", false},              // an empty line first
        {" MIME-Version: 1.0\n\n", false},               // a folded line first
        {"Dear Bob,\nMIME-Version: 1.0\n\n", false},     // prose is no field
        {"Bad Name: x\nMIME-Version: 1.0\n\n", false},
        {"KQencode BEGIN [X.TXT] 1/1\r\n", false},
        {"", false},
    };
    for (const Start& s : starts) {
        EXPECT_EQ(web::startsAsMail(std::span(reinterpret_cast<const std::uint8_t*>(s.text.data()), s.text.size())), s.mail) << s.text;
    }
}

}  // namespace
