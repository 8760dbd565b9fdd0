// SPDX-License-Identifier: MIT
// kqdecode over mailboxes as mail programs leave them (made by make_mailboxes.py): mutt's
// record with Content-Length and unescaped "From " lines, mboxrd quoting and CR LF, a message
// that GMime reads only in part, attachments typed as each writer types them, and the limits
// on nesting, parts and header blocks. Every file comes out whole, and each limit or refusal
// says its line; the messages are cut as a mail reader cuts them.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "decoder/mail_kind.h"
#include "decoder/mail_split.h"
#include "kq/memory_stream.h"
#include "section_kit.h"
#include "test_support.h"

namespace {

using kqtest::ScratchDir;

class Mailboxes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<ScratchDir>();
        kqtest::RunOptions options;
        options.workDir = dir_->path();
        const kqtest::RunResult made =
            kqtest::runProgram(KQ_PYTHON, {KQ_MAILBOX_SCRIPT, kqtest::encoderPath(), dir_->path()}, options);
        ASSERT_EQ(made.exitCode, 0) << made.out;
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::vector<std::string> expectedFiles(const std::string& mailbox) {
        std::istringstream lines(kqtest::readFile(*dir_ / (mailbox + ".expect")));
        std::vector<std::string> names;
        for (std::string name; std::getline(lines, name);) names.push_back(name);
        return names;
    }

    static std::unique_ptr<ScratchDir> dir_;
};

std::unique_ptr<ScratchDir> Mailboxes::dir_;

struct MailboxCase {
    const char* mailbox;
    std::vector<std::string> lines;  // said beside the report (PATH stands for the mailbox's path)
    int exitCode = 0;
};

const MailboxCase mailboxCases[] = {
    {"mutt.mbox", {}},
    {"plain.mbox", {}},
    {"refused.mbox", {"PATH, message #2: not readable as mail, read as plain text"}},
    {"types.mbox", {}},
    {"deep.mbox", {"PATH, message #1: parts nested deeper than 64 levels, read as plain text from byte 203"}},
    {"parts.mbox", {"PATH, message #1: more than 10000 parts, read as plain text from byte 399055"}},
    {"header.mbox", {"PATH, message #1: a header block over 1 MiB, read as plain text"}},
    {"parthead.mbox", {"PATH, message #1: a part's header block over 1 MiB, read as plain text from byte 212"}},
    {"passed.mbox", {"No KQencoded data found"}, 1},
};

TEST_F(Mailboxes, EveryFileComesOutWholeAndEveryLimitSaysItsLine) {
    for (const MailboxCase& c : mailboxCases) {
        SCOPED_TRACE(c.mailbox);
        ScratchDir out;
        const std::string path = *dir_ / c.mailbox;
        const kqtest::RunResult result = kqdec::decode(dir_->path(), {"-q", "-d", out.path(), path});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
        std::string expected;
        for (const std::string& line : c.lines) {
            std::string text = line;
            if (text.starts_with("PATH")) text.replace(0, 4, path);
            expected += text + "\n";
        }
        for (const std::string& name : expectedFiles(c.mailbox)) {
            EXPECT_NE(result.out.find(kqdec::reportOk(name)), std::string::npos) << name << "\n" << result.out;
            EXPECT_TRUE(kqtest::readFile(out / name) == kqtest::readFile(*dir_ / ("files/" + name))) << name;
        }
        EXPECT_TRUE(result.out.starts_with(expected)) << result.out;
    }
}

TEST_F(Mailboxes, MuttsRecordIsCutAtItsContentLengths) {
    const std::string mbox = kqtest::readFile(*dir_ / "mutt.mbox");
    kq::MemoryStream input(std::vector<std::uint8_t>(mbox.begin(), mbox.end()));
    dec::MailSplitter splitter(input, dec::MailKind::mailbox, kq::bestKernels());
    dec::MailMessage message;
    std::uint32_t count = 0;
    std::int64_t at = 0;
    while (splitter.next(message)) {
        ++count;
        EXPECT_EQ(message.begin, at) << "messages follow one another";
        EXPECT_TRUE(mbox.compare(static_cast<std::size_t>(message.begin), 5, "From ") == 0) << count;
        EXPECT_NE(mbox.find("Subject: message " + std::to_string(count) + "\n", static_cast<std::size_t>(message.begin)),
                  std::string::npos);
        at = message.end;
    }
    EXPECT_FALSE(splitter.failed());
    EXPECT_EQ(count, 60u) << "a body line that begins \"From \" splits nothing";
    EXPECT_EQ(at, static_cast<std::int64_t>(mbox.size()));
}

struct SplitCase {
    const char* what;
    std::string mbox;
    std::vector<std::string> firstFields;  // the first header line of each message found, in order
};

const std::string from = "From a@example.org Mon Dec  7 12:00:00 2026\n";
// A body whose "From " line after an empty line is followed by a line like a header field:
// only its Content-Length keeps it whole.
const std::string trickyBody = "\nFrom x\nDate: y\n\n";
const std::string withLength = "Content-Length: " + std::to_string(trickyBody.size()) + "\n\n" + trickyBody;

const SplitCase splitCases[] = {
    {"a From line after an empty line and before a field", from + "Subject: 1\n\nx\n\n" + from + "Subject: 2\n\ny\n", {"Subject: 1", "Subject: 2"}},
    {"a From line in the body, not after an empty line", from + "Subject: 1\n\nx\n" + from + "Subject: 2\n\ny\n", {"Subject: 1"}},
    {"a From line in the body, before prose", from + "Subject: 1\n\nx\n\nFrom the desk of\nthe editor\n\n" + from + "Subject: 2\n\n",
     {"Subject: 1", "Subject: 2"}},
    {"an escaped From line", from + "Subject: 1\n\n>From a@example.org Mon Dec  7 12:00:00 2026\nSubject: no\n", {"Subject: 1"}},
    {"a Content-Length that ends at a message", from + "Subject: 1\n" + withLength + "\n" + from + "Subject: 2\n\n", {"Subject: 1", "Subject: 2"}},
    {"a Content-Length that ends at the input's end", from + "Subject: 1\n" + withLength, {"Subject: 1"}},
    {"no Content-Length", from + "Subject: 1\n\n" + trickyBody, {"Subject: 1", "Date: y"}},
    {"a Content-Length that does not fit", from + "Subject: 1\nContent-Length: 3\n\nabcdef\n\n" + from + "Subject: 2\n\n", {"Subject: 1", "Subject: 2"}},
    {"CR LF line ends", "From a\r\nSubject: 1\r\n\r\nx\r\n\r\nFrom b\r\nSubject: 2\r\n\r\ny\r\n", {"Subject: 1", "Subject: 2"}},
    {"an empty body", from + "Subject: 1\n\n" + from + "Subject: 2\n\n", {"Subject: 1", "Subject: 2"}},
};

TEST(MailSplitter, CutsWhereAMailReaderCuts) {
    for (const SplitCase& c : splitCases) {
        kq::MemoryStream input(std::vector<std::uint8_t>(c.mbox.begin(), c.mbox.end()));
        dec::MailSplitter splitter(input, dec::MailKind::mailbox, kq::bestKernels());
        dec::MailMessage message;
        std::vector<std::string> subjects;
        std::int64_t at = 0;
        while (splitter.next(message)) {
            EXPECT_EQ(message.begin, at) << c.what;
            const auto line = static_cast<std::size_t>(message.headerBegin);
            subjects.push_back(c.mbox.substr(line, c.mbox.find_first_of("\r\n", line) - line));
            at = message.end;
        }
        EXPECT_EQ(subjects, c.firstFields) << c.what;
        EXPECT_EQ(at, static_cast<std::int64_t>(c.mbox.size())) << c.what;
    }
}

}  // namespace

namespace {

// Sections attached by mutt, s-nail and mailutils' mail, with the types they pick (text/plain
// as it stands; application/octet-stream in base64), each message alone and all three in a
// mailbox: the messages made by make_program_mail.sh and kept in fixtures/, and, where the
// programs are installed, made anew by them.
void expectProgramMailRead(const std::string& dir) {
    const std::vector<std::string> names = {"mutt.eml", "s-nail.eml", "mailutils.eml"};
    kqtest::ScratchDir out;
    std::vector<std::string> arguments = {"-q", "-d", out.path()};
    std::string mbox;
    for (const std::string& name : names) {
        arguments.push_back(dir + "/" + name);
        mbox += "From alice@example.org Mon Jan  4 22:35:10 2027\n" + kqtest::readFile(dir + "/" + name) + "\n";
    }
    const kqtest::RunResult messages = kqdec::decode(out.path(), arguments);
    EXPECT_EQ(messages.out, kqdec::reportOk("NOTES.BIN")) << dir;
    kqtest::ScratchDir box;
    kqtest::writeFile(box / "sent", mbox);
    const kqtest::RunResult mailbox = kqdec::decode(box.path(), {"-q", "sent"});
    EXPECT_EQ(mailbox.out, kqdec::reportOk("NOTES.BIN")) << dir;
}

TEST(MailPrograms, SectionsThatMuttSNailAndMailutilsAttachAreFound) { expectProgramMailRead(KQ_PROGRAM_MAIL_FIXTURES); }

TEST(MailPrograms, SectionsThatTheInstalledProgramsAttachNowAreFound) {
    kqtest::ScratchDir made;
    const kqtest::RunResult run = kqtest::runProgram("/bin/bash", {KQ_PROGRAM_MAIL_SCRIPT, kqtest::encoderPath(), made.path()}, {});
    if (run.exitCode == 77) GTEST_SKIP() << "mutt, s-nail or mailutils is not installed";
    ASSERT_EQ(run.exitCode, 0) << run.out;
    expectProgramMailRead(made.path());
}

}  // namespace
