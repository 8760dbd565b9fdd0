// SPDX-License-Identifier: MIT
// The quick look at mail before it is parsed: mail is parsed only when it holds a BEGIN marker
// or a part to decode or unflow, whatever the case of the fields and wherever the pieces end.
#include <gtest/gtest.h>

#include "decoder/mail_signals.h"
#include "kq/memory_stream.h"
#include "kq/detail/section_text.h"

namespace {

// Feeds mail written out as strings to dec::mailMayHoldSections and checks its yes or no. mayHold
// copies the text into a memory stream and lends the look a window of the given size: the table
// test runs short mail through 64 KiB, the other test puts longer mail than fits through 4096
// bytes. Both build on head, which by itself asks for no decoding.
bool mayHold(const std::string& text, std::size_t windowSize = 1 << 16) {
    kq::MemoryStream input(std::vector<std::uint8_t>(text.begin(), text.end()));
    std::vector<std::uint8_t> window(windowSize);
    return dec::mailMayHoldSections(input, window, kq::bestKernels());
}

const std::string head = "From a@example.org Mon Dec  7 12:00:00 2026\nSubject: s\nMIME-Version: 1.0\n";

TEST(MailSignals, FieldsThatAskForDecodingOrUnflowing) {
    struct Case {
        const char* what;
        std::string fields;
        bool parse;
    };
    const Case cases[] = {
        {"no MIME fields", "", false},
        {"7bit", "Content-Transfer-Encoding: 7bit\n", false},
        {"8bit with a comment", "Content-Transfer-Encoding: 8bit (as sent)\n", false},
        {"binary in capitals", "CONTENT-TRANSFER-ENCODING: BINARY\n", false},
        {"plain text", "Content-Type: text/plain; charset=utf-8\n", false},
        {"quoted-printable", "Content-Transfer-Encoding: quoted-printable\n", true},
        {"base64 in lower case", "content-transfer-encoding: base64\n", true},
        {"base64, folded", "Content-Transfer-Encoding:\n base64\n", true},
        {"x-uuencode", "Content-Transfer-Encoding: x-uuencode\n", true},
        {"format=flowed", "Content-Type: text/plain; format=flowed\n", true},
        {"format=flowed on a folded line", "Content-Type: text/plain;\n\tformat=FLOWED; delsp=yes\n", true},
        {"a field name in the text, not at a line start", "X: see Content-Transfer-Encoding: base64\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mayHold(head + c.fields + "\nthe body, no section\n"), c.parse) << c.what;
    }
    // head names no transfer encoding, so the marker alone gives the yes, even behind a reply's
    // quote mark.
    EXPECT_TRUE(mayHold(head + "\n> " + kq::beginMarker() + "X] [1/1]\n")) << "a marker anywhere";
    EXPECT_FALSE(mayHold("")) << "nothing";
}

TEST(MailSignals, AFieldIsSeenWholeWhereverThePiecesEnd) {
    const std::string field = "Content-Transfer-Encoding: base64\n";
    const std::string filler = std::string(60, 'x') + "\n";
    // Whole 61-byte lines follow the 73-byte head until before is reached, so the field begins at
    // 2025, 2086, 2147 or 2208, at a line start each time; from 2025 its 34 bytes run over offset
    // 2048, half the window.
    for (std::size_t before = 2000; before < 2200; before += 7) {
        std::string text = head;
        while (text.size() < before) text += filler;
        const std::string withField = text + field + std::string(3000, 'y');
        EXPECT_TRUE(mayHold(withField, 4096)) << "field at " << text.size();
        // The same layout with 7bit must give no: the value decides, not the field's name.
        EXPECT_FALSE(mayHold(text + "Content-Transfer-Encoding: 7bit\n" + std::string(3000, 'y'), 4096)) << text.size();
    }
}

}  // namespace
