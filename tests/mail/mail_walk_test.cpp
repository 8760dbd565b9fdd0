// SPDX-License-Identifier: MIT
// The walk over mail: a mailbox and a Maildir written by Python's email and mailbox modules
// hand out every leaf part with its transfer encoding undone, flowed text unflowed, HTML
// twins passed over, forwarded messages opened, with each message's number and Subject; the
// input's kind is told from its first lines; mail that GMime cannot parse, a failing spool
// and a handler that stops are reported. And kqdecode over the same mail, end to end: every
// file whole, the console naming each section's message.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "decoder/mail_kind.h"
#include "section_kit.h"
#include "decoder/mail_walk.h"
#include "kqsys/file_stream.h"
#include "kqsys/spool.h"
#include "test_support.h"

namespace {

using dec::MailKind;
using dec::MailPart;
using dec::MailWalkStatus;
using kqtest::ScratchDir;

// Runs dec::walkMail over real files and compares what its handler receives with what was put into
// the mail. walkFile picks the mail's kind, walks it and copies each part into a SeenPart while
// the handler runs; expectParts then lines these up with the messages readExpected loads from the
// fixture script's list. MailFixtures makes that mail once for its tests and also runs kqdecode
// over it, while SmallMail writes short files for notes, failures and early stops. Table tests at
// the end cover the telling of kinds and the display of header text.
struct SeenPart {
    std::uint32_t messageNumber = 0;
    std::optional<std::string> subject;
    MailPart::Source source = MailPart::Source::input;
    std::string text;
};

// One message of the script's list. A missing subject differs from an empty one, and parts stand
// in the order in which the walk must hand them out.
struct ExpectedMessage {
    std::uint32_t number = 0;
    std::string maildirPath;
    std::optional<std::string> subject;
    std::vector<std::string> parts;
};

// Takes two digits at a time, so "4772" gives "Gr"; an odd last digit is dropped.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Reads text lines mixed with raw bytes: a "message" line opens a record, and a line with another
// first word gives a length, with that many bytes after it. A message line must come first, since
// parts are added to the last message.
std::vector<ExpectedMessage> readExpected(const std::string& path) {
    const std::string data = kqtest::readFile(path);
    std::vector<ExpectedMessage> messages;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t lineEnd = data.find('\n', at);
        std::istringstream line(data.substr(at, lineEnd - at));
        at = lineEnd + 1;
        std::string word;
        line >> word;
        if (word == "message") {
            ExpectedMessage m;
            std::string subject;
            line >> m.number >> m.maildirPath >> subject;
            // Subjects come in hex so that blanks and line ends in them cannot split the line; "-"
            // is no hex digit and can therefore stand for no Subject.
            if (subject != "-") m.subject = fromHex(subject);
            messages.push_back(m);
        } else {
            std::size_t length = 0;
            line >> length;
            messages.back().parts.push_back(data.substr(at, length));
            // Bytes are skipped by length and never searched for line ends, as a part holds its
            // own. For a length of 5, at moves on by 6: the part and the line end after it.
            at += length + 1;
        }
    }
    return messages;
}

// Reads the bytes from begin up to, but not including, end through a stream of its own. A failed
// read gives a text that matches no expected part, so the comparison in the caller fails.
std::string rangeText(int fd, std::int64_t begin, std::int64_t end) {
    sys::FileStream in;
    in.openReadDescriptor(fd);
    in.seek(begin);
    std::string text(static_cast<std::size_t>(end - begin), '\0');
    in.read(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    return in.ok() ? text : "<read failed>";
}

// The parts hold copies of their text, so they stay usable after walkFile has let go of its input
// and spool.
struct WalkResult {
    dec::MailWalkOutcome outcome;
    std::vector<SeenPart> parts;
};

// Walks the file as its first bytes say it should be walked (or as kind says).
WalkResult walkFile(const std::string& path, std::optional<MailKind> kind = std::nullopt) {
    sys::FileStream input;
    input.openRead(path);
    // Sized to the smaller of file and window, so a short file is judged by its own bytes, with no
    // zeros behind them.
    std::vector<std::uint8_t> start(static_cast<std::size_t>(std::min<std::int64_t>(input.size(), dec::mailKindWindow)));
    input.read(start);
    sys::Spool spool;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // WalkResult cannot do.
    EXPECT_TRUE(spool.open());
    WalkResult result;
    result.outcome = dec::walkMail(input.descriptor(), kind.value_or(dec::mailKindOf(start)), spool, [&](const MailPart& part) {
        SeenPart seen{part.messageNumber, part.subject, part.source, {}};
        // The text must be fetched here and not after the walk: a decoded part is read from offset
        // 0 to the spool's size, so the spool holds one part at a time and the next one takes its
        // place.
        seen.text = part.source == MailPart::Source::input ? rangeText(input.descriptor(), part.begin, part.end)
                                                           : rangeText(spool.descriptor(), 0, spool.size());
        // For a part in the spool, its end must be the spool's size; for a part in the input both
        // sides are 0 and nothing is checked.
        EXPECT_EQ(part.source == MailPart::Source::spool ? part.end : 0, part.source == MailPart::Source::spool ? spool.size() : 0);
        result.parts.push_back(seen);
        return true;
    });
    return result;
}

// Compares the flat list of seen parts with the parts grouped by message: i runs on across
// messages while p starts again in each. With numbered false the mail was a file of one message,
// whose number must be 1 whatever its place in the list.
void expectParts(const std::vector<SeenPart>& seen, const std::vector<ExpectedMessage>& expected, bool numbered) {
    std::size_t i = 0;
    for (const ExpectedMessage& m : expected) {
        for (std::size_t p = 0; p < m.parts.size(); ++p, ++i) {
            SCOPED_TRACE("message " + std::to_string(m.number) + " (" + m.subject.value_or("no Subject") + "), part " +
                         std::to_string(p + 1));
            // Guards the indexing below; it leaves only this helper, so the calling test goes on.
            ASSERT_LT(i, seen.size()) << "parts missing";
            EXPECT_EQ(seen[i].messageNumber, numbered ? m.number : 1u);
            EXPECT_EQ(seen[i].subject, m.subject);
            EXPECT_EQ(seen[i].text.size(), m.parts[p].size());
            // Compared as a bool so that a difference does not print whole bodies; the line above
            // already shows both sizes.
            EXPECT_TRUE(seen[i].text == m.parts[p]) << "the part's text differs from what Python put in";
        }
    }
    // i has counted the expected parts, so a larger list means that something was handed out which
    // should have been passed over.
    EXPECT_EQ(seen.size(), i) << "more parts than the messages hold";
}

// The mail and its list are static: made once before the first test and shared by all tests of the
// fixture, which must therefore leave the directory's files unchanged.
class MailFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<ScratchDir>();
        kqtest::RunOptions options;
        options.workDir = dir_->path();
        const kqtest::RunResult made =
            kqtest::runProgram(KQ_PYTHON, {KQ_MAIL_FIXTURE_SCRIPT, kqtest::encoderPath(), dir_->path()}, options);
        ASSERT_EQ(made.exitCode, 0) << made.out;
        expected_ = readExpected(*dir_ / "expected.bin");
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::unique_ptr<ScratchDir> dir_;
    static std::vector<ExpectedMessage> expected_;
};

std::unique_ptr<ScratchDir> MailFixtures::dir_;
std::vector<ExpectedMessage> MailFixtures::expected_;

// The floor of 10 keeps a short or empty list from passing, since expectParts would then have
// little to compare.
TEST_F(MailFixtures, MailboxHandsOutEveryPartAsPythonPutItIn) {
    ASSERT_GE(expected_.size(), 10u);
    const WalkResult walked = walkFile(*dir_ / "mail.mbox");
    EXPECT_EQ(walked.outcome.status, MailWalkStatus::done);
    EXPECT_EQ(walked.outcome.messages, expected_.size());
    expectParts(walked.parts, expected_, true);
}

TEST_F(MailFixtures, EachMaildirFileIsOneMessage) {
    for (const ExpectedMessage& m : expected_) {
        SCOPED_TRACE(m.maildirPath);
        const std::string path = *dir_ / ("Maildir/" + m.maildirPath);
        const std::string start = kqtest::readFile(path).substr(0, dec::mailKindWindow);
        // The kind is checked on its own first, from the same window of bytes that walkFile uses
        // to choose how to walk.
        EXPECT_EQ(dec::mailKindOf(std::span(reinterpret_cast<const std::uint8_t*>(start.data()), start.size())), MailKind::message);
        const WalkResult walked = walkFile(path);
        EXPECT_EQ(walked.outcome.status, MailWalkStatus::done);
        EXPECT_EQ(walked.outcome.messages, 1u);
        expectParts(walked.parts, {m}, false);
    }
}

// The report of both files, in either order (the messages come shuffled).
void expectBothOk(const kqtest::RunResult& result) {
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out == "File: REPORT.PDF     - OK\nFile: NOTES.TGZ      - OK\n" ||
                result.out == "File: NOTES.TGZ      - OK\nFile: REPORT.PDF     - OK\n")
        << result.out;
}

// Each run writes to a directory of its own, so the Maildir run cannot lean on files that the
// mailbox run rebuilt.
TEST_F(MailFixtures, TheDecoderRebuildsEveryFileFromTheMailboxAndTheMaildir) {
    ScratchDir out;
    expectBothOk(kqdec::decode(dir_->path(), {"-q", "-d", out.path(), "mail.mbox"}));
    ScratchDir fromMaildir;
    expectBothOk(kqdec::decode(dir_->path(), {"-q", "-d", fromMaildir.path(), "Maildir/new/*"}));
    EXPECT_EQ(kqtest::readFile(out / "NOTES.TGZ"), kqtest::readFile(fromMaildir / "NOTES.TGZ"));

    // Read as plain text, only the sections that stand as they were sent (quoted in replies) decode.
    ScratchDir raw;
    const kqtest::RunResult result = kqdec::decode(dir_->path(), {"-q", "--raw", "-d", raw.path(), "mail.mbox"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("File: REPORT.PDF     - OK\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("File: NOTES.TGZ      - OK\n"), std::string::npos) << result.out;
}

// Damages one character in a copy of the mailbox, then expects the console to name the section,
// the message's number and its decoded Subject.
TEST_F(MailFixtures, ADamagedQuotedPrintableSectionNamesItsMessage) {
    std::string mbox = kqtest::readFile(*dir_ / "mail.mbox");
    // One letter of a data line inside the quoted-printable body of part 2.
    const std::size_t body = mbox.find("Gr=C3=BC=C3=9Fe, the second part:");
    ASSERT_NE(body, std::string::npos);
    // The nearest "From " line before the body begins the message that holds it.
    const std::size_t message = mbox.rfind("\nFrom ", body);
    // The header line holds a soft break: its two pieces, then the first data line.
    const std::size_t header = mbox.find("TN200TN200", body);
    // The inner find gives the end of the header's first piece, the outer one the end of its
    // second piece; one further is the first byte of the data line.
    const std::size_t dataLine = mbox.find('\n', mbox.find('\n', header) + 1) + 1;
    // The new character always differs from the old one, and the length stays the same, so only
    // the content of the section is damaged.
    mbox[dataLine + 5] = mbox[dataLine + 5] == 'A' ? 'B' : 'A';
    ScratchDir work;
    kqtest::writeFile(work / "mail.mbox", mbox);
    std::size_t number = 1;  // the first message's "From " line begins the file
    // Counts each later "From " line up to and including the damaged message's own: for the third
    // message two are found, and number ends at 3.
    for (std::size_t at = mbox.find("\nFrom "); at <= message; at = mbox.find("\nFrom ", at + 1)) ++number;
    const auto result = kqdec::decode(work.path(), {"-q", "mail.mbox"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("NOTES.TGZ [2/9] in " + work.path() + "/mail.mbox, message #" + std::to_string(number) +
                              " \"Grüße: part 2\": CRC check failed\n"),
              std::string::npos)
        << result.out;
    // This #2 is the section's number, not the message's.
    EXPECT_NE(result.out.find("- corrupted sections : #2\n"), std::string::npos) << result.out;
}

// Small mail written out here: the cases are about the walk's reports, not about MIME.
class SmallMail : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the names start again at mail1 in a
    // new directory; within a test no file is written over.
    std::string write(const std::string& text) {
        const std::string path = dir_ / ("mail" + std::to_string(++count_));
        kqtest::writeFile(path, text);
        return path;
    }
    ScratchDir dir_;
    int count_ = 0;
};

// The first body needs no decoding and is a range of the input, without the blank line that parts
// it from the next message. In the second, "=" at a line's end joins the lines and "=3D" becomes
// "=", which gives "soft break =".
TEST_F(SmallMail, PlainPartsAreHandedInPlaceAndDecodedOnesThroughTheSpool) {
    const std::string mbox =
        "From a@example.org Mon Dec  7 12:00:00 2026\nSubject: one\nMIME-Version: 1.0\n\nplain body\n\n"
        "From a@example.org Mon Dec  7 12:00:00 2026\nSubject: two\nMIME-Version: 1.0\n"
        "Content-Transfer-Encoding: quoted-printable\n\nsoft=\n break =3D\n";
    const WalkResult walked = walkFile(write(mbox));
    ASSERT_EQ(walked.parts.size(), 2u);
    EXPECT_EQ(walked.parts[0].source, MailPart::Source::input);
    EXPECT_EQ(walked.parts[0].text, "plain body\n");
    EXPECT_EQ(walked.parts[1].source, MailPart::Source::spool);
    EXPECT_EQ(walked.parts[1].text, "soft break =\n");
    EXPECT_EQ(walked.parts[1].subject, "two");
}

// The second message has a header line without a colon. It is handed out whole, "From " line and
// last blank line included, gets a note under its number and still counts, so the next one is
// number 3.
TEST_F(SmallMail, AMessageThatDoesNotParseIsReadAsPlainTextAndTheNextAsMailAgain) {
    const std::string first = "From x@example.org Mon Dec  7 12:00:00 2026\nSubject: a\n\nbody\n\n";
    const std::string second = "From y@example.org Mon Dec  7 12:00:00 2026\nX: y\nthis is no header\n\nbody\n\n";
    const std::string third = "From z\nSubject: c\n\nthird\n";
    const WalkResult walked = walkFile(write(first + second + third));
    EXPECT_EQ(walked.outcome.status, MailWalkStatus::done);
    EXPECT_EQ(walked.outcome.messages, 3u);
    ASSERT_EQ(walked.outcome.notes.size(), 1u);
    EXPECT_EQ(walked.outcome.notes[0], std::pair(2u, dec::MailNote::unreadable));
    ASSERT_EQ(walked.parts.size(), 3u);
    EXPECT_EQ(walked.parts[0].text, "body\n");
    EXPECT_EQ(walked.parts[1].text, second) << "the whole message, as plain text";
    EXPECT_EQ(walked.parts[2].text, "third\n");
    EXPECT_EQ(walked.parts[2].messageNumber, 3u);
}

TEST_F(SmallMail, AFailedSpoolOrAStoppingHandlerEndsTheWalk) {
    const std::string path = write(
        "From a\nSubject: s\nMIME-Version: 1.0\nContent-Transfer-Encoding: base64\n\naGVsbG8=\n\n"
        "From b\nSubject: t\n\nsecond\n\nFrom c\nSubject: u\n\nthird\n");
    sys::FileStream input;
    input.openRead(path);
    // Never opened, so the base64 body of the first message has nowhere to go and the walk ends
    // before the handler is called.
    sys::Spool closed;
    int handed = 0;
    const auto count = [&](const MailPart&) { return ++handed, true; };
    const dec::MailWalkOutcome failed = dec::walkMail(input.descriptor(), MailKind::mailbox, closed, count);
    EXPECT_EQ(failed.status, MailWalkStatus::spoolFailure);
    EXPECT_EQ(handed, 0);

    sys::Spool spool;
    ASSERT_TRUE(spool.open());
    const dec::MailWalkOutcome stopped = dec::walkMail(input.descriptor(), MailKind::mailbox, spool, [&](const MailPart& part) {
        ++handed;
        // True for message 1 and false for message 2, so the third is never handed out. The
        // counter was still 0 after the failed walk, hence 2 calls, and the message that stopped
        // the walk is counted.
        return part.messageNumber < 2;
    });
    EXPECT_EQ(stopped.status, MailWalkStatus::stopped);
    EXPECT_EQ(handed, 2);
    EXPECT_EQ(stopped.messages, 2u);
}

TEST_F(SmallMail, TheWalkStartsAtTheInputsStartWhereverItsPositionStands) {
    const std::string path = write("Subject: s\nMIME-Version: 1.0\n\nthe body\n");
    sys::FileStream input;
    input.openRead(path);
    std::array<std::uint8_t, 8> skipped{};
    // Reads past the 8 bytes of "Subject:" with the system call, behind the stream's back; a walk
    // from the descriptor's current position would begin in the middle of the first header line.
    ASSERT_EQ(::read(input.descriptor(), skipped.data(), skipped.size()), 8) << "moves the shared file position";
    sys::Spool spool;
    ASSERT_TRUE(spool.open());
    std::string text;
    const auto outcome = dec::walkMail(input.descriptor(), MailKind::message, spool, [&](const MailPart& part) {
        text = rangeText(input.descriptor(), part.begin, part.end);
        return true;
    });
    EXPECT_EQ(outcome.status, MailWalkStatus::done);
    EXPECT_EQ(text, "the body\n");
}

struct KindCase {
    const char* what;
    std::string_view start;
    MailKind kind;
};

// A "From " line makes a mailbox only with a header field on the next line, and a message needs a
// MIME field inside its first header block. Blanks may stand before the colon but not inside a
// name, and a last line cut by the window does not count against the mail.
const KindCase kindCases[] = {
    {"an mbox", "From alice@example.org Mon Dec  7 12:00:00 2026\nSubject: hi\n\nbody\n", MailKind::mailbox},
    {"an mbox with CR LF", "From alice Mon Dec  7 12:00:00 2026\r\nReceived: by x\r\n", MailKind::mailbox},
    {"prose that begins with From", "From the desk of the editor\nwe have news.\n", MailKind::notMail},
    {"a From line alone", "From alice\n", MailKind::notMail},
    {"a message with MIME-Version", "Received: by mx\n  (folded)\nMIME-Version: 1.0\nSubject: x\n\nbody\n", MailKind::message},
    {"a message with Content-Type in lower case", "subject: x\ncontent-type: text/plain\n\nbody\n", MailKind::message},
    {"a message with CR LF", "Subject: x\r\nMIME-Version: 1.0\r\n\r\nbody\r\n", MailKind::message},
    {"blanks before the colon", "MIME-Version : 1.0\n\nbody\n", MailKind::message},
    {"a header block that the window cuts", "Subject: x\nMIME-Version: 1.0\nX-Long: aaaa", MailKind::message},
    {"headers without a MIME field", "Subject: x\nFrom: a@example.org\n\nbody\n", MailKind::notMail},
    {"a MIME field after the header block", "Subject: x\n\nMIME-Version: 1.0\n", MailKind::notMail},
    {"a line that is no field", "Subject: notes\nthe text begins here\nMIME-Version: 1.0\n\n", MailKind::notMail},
    {"a name with a blank", "Dear Bob: hello\nMIME-Version: 1.0\n\n", MailKind::notMail},
    {"a folded first line", " MIME-Version: 1.0\n\nbody\n", MailKind::notMail},
    {"an empty name", ": x\nMIME-Version: 1.0\n\n", MailKind::notMail},
    {"a section file", "KQencode BEGIN [NOTES.TGZ] [1/3] KQE 2.0.0\r\nTN200TN200SFB\r\n", MailKind::notMail},
    {"empty", "", MailKind::notMail},
};

TEST(MailKindOf, TellsMailboxesAndMessagesFromPlainText) {
    for (const KindCase& c : kindCases) {
        EXPECT_EQ(dec::mailKindOf(std::span(reinterpret_cast<const std::uint8_t*>(c.start.data()), c.start.size())), c.kind)
            << c.what;
    }
}

TEST(ShownHeaderText, ShowsControlCharactersAsQuestionMarks) {
    // A control character becomes one question mark, also when UTF-8 writes it in two bytes, as C2
    // 9B for U+009B; U+00A0 is just past that range and stays. Some literals are split because a
    // hex escape would take a following "e" or "3" as another digit.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Re: part 2/3", "Re: part 2/3"},
        {"tab\there", "tab?here"},
        {"bell\x07 esc\x1b[31m del\x7f", "bell? esc?[31m del?"},
        {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e"},  // a byte 0x9F inside a letter stays
        {"csi\xc2\x9b" "31m nel\xc2\x85", "csi?31m nel?"},      // U+009B and U+0085
        {"nbsp\xc2\xa0kept", "nbsp\xc2\xa0kept"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(dec::shownHeaderText(text), shown) << text;
}

}  // namespace
