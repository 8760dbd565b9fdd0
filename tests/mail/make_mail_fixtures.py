#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Mail fixtures for the decoder's mail tests, written by Python's email and mailbox modules.

  make_mail_fixtures.py ENCODER OUT_DIR [SEED]

ENCODER is a built kqencode (with KQENCODE.CFG beside it); it cuts random files into
sections, which the messages carry in every way mail stores text. OUT_DIR receives:

  mail.mbox       the messages, in random order
  Maildir/        the same messages, one file each (new/)
  expected.bin    what the walk over them must hand out, message by message

expected.bin is a list of records, each a line of words and, for a part, its bytes:
  message NUMBER MAILDIR_PATH SUBJECT_HEX|-   (SUBJECT_HEX: the Subject as shown, UTF-8 in hex)
  part LENGTH                                 (then LENGTH bytes and a line feed)
NUMBER counts from 1 in the mbox; the parts follow in the order of the message's structure.

Kinds of message: a plain body; a quoted-printable body whose long lines get soft breaks; a
base64 attachment of type application/octet-stream and one of type text/plain (the section
files' bytes, CR LF and all); format=flowed bodies with and without DelSp; multipart/alternative
with an HTML twin (only the text/plain part is read) and one with HTML alone (the HTML is
read); a forwarded message/rfc822; replies that quote the sections of a second file with
"> ", ">> ", "| " and "> > "; a message without a Subject and Subjects that need decoding or
hold control characters. Between them the messages carry every section of both files
(notes.tgz in 9 sections, report.pdf in 4). Python has no format=flowed writer, so flow() below is one, as a
mail program would write it.
"""

import email.header
import email.message
import email.policy
import mailbox
import os
import random
import subprocess
import sys
import tempfile

# 76 columns, as mutt writes quoted-printable: the 78-character header line gets a soft break.
POLICY = email.policy.default.clone(linesep="\n", max_line_length=76)


def sections(encoder, rng, name, size, lines):
    """The section texts kqencode writes for size random bytes, in section order."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, name), "wb") as f:
            f.write(rng.randbytes(size))
        subprocess.run([encoder, "--short-names", "-s", str(lines), name], cwd=work, check=True, stdout=subprocess.DEVNULL)
        files = sorted(n for n in os.listdir(work) if n != name)
        return [open(os.path.join(work, n), "rb").read() for n in files]


def as_text(section):
    """A section as a mail body holds it: LF line ends (the writer's line ends)."""
    return section.decode("ascii").replace("\r\n", "\n")


def flow(text, delsp, width=60):
    """RFC 3676 format=flowed: long lines broken with a trailing space (after a space, or with
    DelSp=yes anywhere, the space then being added), lines that begin with a space, ">" or
    "From " stuffed with a space."""
    out = []
    for line in text.split("\n")[:-1]:
        pieces = []
        while len(line) > width:
            cut = line.rfind(" ", 0, width) + 1 if not delsp else width
            if cut <= 0:
                cut = width if delsp else len(line)
            if cut >= len(line):
                break
            pieces.append(line[:cut] + (" " if delsp else ""))
            line = line[cut:]
        pieces.append(line.rstrip(" "))
        for p in pieces:
            out.append(" " + p if p.startswith((" ", ">", "From ")) else p)
    return "\n".join(out) + "\n"


def quote(text, prefix):
    """text quoted in a reply: prefix before every line, an empty line quoted as the prefix
    without its trailing blanks."""
    return "".join((prefix if line else prefix.rstrip()) + line + "\n" for line in text.split("\n")[:-1])


def shown(subject):
    return "".join("?" if ord(c) < 32 or ord(c) == 127 or 0x80 <= ord(c) <= 0x9F else c for c in subject)


def new_message(subject):
    msg = email.message.EmailMessage(policy=POLICY)
    msg["From"] = "Alice <alice@example.org>"
    msg["To"] = "Bob <bob@example.net>"
    if subject is not None:
        msg["Subject"] = subject
    return msg


def build(encoder, rng):
    """(message, subject as the walk shows it or None, [part bytes]) for every kind."""
    s = sections(encoder, rng, "notes.tgz", 4000, 8)
    messages = []

    msg = new_message("Notes, part 1")
    msg.set_content("Here is the first part.\n\n" + as_text(s[0]))
    messages.append((msg, "Notes, part 1", [("Here is the first part.\n\n" + as_text(s[0])).encode()]))

    # One non-ASCII character makes the writer choose quoted-printable, and its 76-column
    # limit breaks the 78-character header line with a soft break.
    body = "Grüße, the second part:\n" + as_text(s[1])
    msg = new_message("Grüße: part 2")
    msg.set_content(body, cte="quoted-printable")
    messages.append((msg, "Grüße: part 2", [body.encode()]))

    msg = new_message("part 3 attached")
    msg.set_content("The third part is attached.\n")
    msg.add_attachment(s[2], maintype="application", subtype="octet-stream", filename="NOTES.KQ3")
    messages.append((msg, "part 3 attached", [b"The third part is attached.\n", s[2]]))

    msg = new_message(None)
    msg.add_attachment(s[3], maintype="text", subtype="plain", filename="NOTES.KQ4")
    messages.append((msg, None, [s[3]]))

    for delsp, part, label in ((False, 4, "flowed"), (True, 5, "flowed, DelSp")):
        text = "A paragraph long enough to be broken by the writer into lines of sixty characters or less.\n" + as_text(s[part])
        msg = new_message("part %d, %s" % (part + 1, label))
        params = {"format": "flowed", "delsp": "yes"} if delsp else {"format": "flowed"}
        msg.set_content(flow(text, delsp), params=params)
        messages.append((msg, "part %d, %s" % (part + 1, label), [text.encode()]))

    msg = new_message("part 7 in two forms")
    msg.set_content(as_text(s[6]))
    msg.add_alternative("<html><body><pre>" + as_text(s[6]) + "</pre></body></html>\n", subtype="html")
    messages.append((msg, "part 7 in two forms", [as_text(s[6]).encode()]))

    html = "<html><body><p>Only HTML here.</p></body></html>\n"
    msg = new_message("HTML alone")
    msg.make_alternative()
    alternative = email.message.EmailMessage(policy=POLICY)
    alternative.set_content(html, subtype="html")
    msg.attach(alternative)
    messages.append((msg, "HTML alone", [html.encode()]))

    inner = new_message("part 8")
    inner_body = "Naïve forwarding of part 8:\n" + as_text(s[7])
    inner.set_content(inner_body, cte="quoted-printable")
    msg = new_message("Fwd: part 8")
    msg.set_content("Forwarded below.\n")
    msg.add_attachment(inner)
    messages.append((msg, "Fwd: part 8", [b"Forwarded below.\n", inner_body.encode()]))

    # A Subject with a control character, encoded by the older header API.
    msg = email.message.Message(policy=email.policy.compat32)
    msg["From"] = "Alice <alice@example.org>"
    msg["Subject"] = email.header.Header("bell\x07and\x9bnext", "utf-8")
    msg["MIME-Version"] = "1.0"
    msg["Content-Type"] = 'text/plain; charset="us-ascii"'
    msg.set_payload("no section here\n")
    messages.append((msg, shown("bell\x07and\x9bnext"), [b"no section here\n"]))

    # The last part of notes.tgz as a plain body, and a second file whose sections come quoted
    # in replies (sent as they stand, in 7bit, long lines and all).
    msg = new_message("Notes, the last part")
    msg.set_content(as_text(s[8]))
    messages.append((msg, "Notes, the last part", [as_text(s[8]).encode()]))
    r = sections(encoder, rng, "report.pdf", 1500, 8)
    for i, prefix in enumerate(("> ", ">> ", "| ", "> > ")):
        body = "On Monday, Alice wrote:\n" + quote(as_text(r[i]), prefix) + "\nThanks, got it.\n"
        msg = new_message("Re: report %d" % (i + 1))
        msg.set_content(body, cte="7bit")
        messages.append((msg, "Re: report %d" % (i + 1), [body.encode()]))

    # Parts larger than the walk's pieces of 64 KiB, so that decoding and unflowing carry
    # their state from piece to piece.
    big = rng.randbytes(300000)
    msg = new_message("a large attachment")
    msg.add_attachment(big, maintype="application", subtype="octet-stream", filename="big.bin")
    messages.append((msg, "a large attachment", [big]))
    words = "the sections arrive out of order which is fine and the decoder finds them all".split()
    text = "".join(" ".join(rng.choice(words) for _ in range(rng.randint(5, 60))) + "\n" for _ in range(8000))
    msg = new_message("a long flowed body")
    msg.set_content(flow(text, True), params={"format": "flowed", "delsp": "yes"})
    messages.append((msg, "a long flowed body", [text.encode()]))

    rng.shuffle(messages)
    return messages


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    encoder, out = os.path.abspath(argv[1]), argv[2]
    rng = random.Random(int(argv[3]) if len(argv) == 4 else 15)
    os.makedirs(out, exist_ok=True)
    messages = build(encoder, rng)

    box = mailbox.mbox(os.path.join(out, "mail.mbox"), create=True)
    maildir = mailbox.Maildir(os.path.join(out, "Maildir"), create=True)
    records = []
    for number, (msg, subject, parts) in enumerate(messages, 1):
        box.add(msg)
        key = maildir.add(msg)
        path = os.path.join("new", key)
        head = "-" if subject is None else subject.encode().hex()
        records.append(b"message %d %s %s\n" % (number, path.encode(), head.encode()))
        for p in parts:
            records.append(b"part %d\n" % len(p) + p + b"\n")
    box.flush()
    box.close()
    with open(os.path.join(out, "expected.bin"), "wb") as f:
        f.write(b"".join(records))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
