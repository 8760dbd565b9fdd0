#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Mailboxes with attachments and sections, for the mail-reading benchmark (bench/mail_read.sh),
made from a fixed seed so that every run times the same bytes.

  make_attached_mbox.py attachments ENCODER SIZE OUT   about SIZE bytes: base64 attachments of
        random bytes (typed as a mail program types pictures, PDFs, archives and unknown files)
        making up 5/8 of the bytes, sections of a random file sent as 7bit bodies,
        quoted-printable bodies and base64 attachments (one section a message), and plain
        messages between them
  make_attached_mbox.py messages ENCODER COUNT OUT     COUNT short messages, one in ten with an
        attachment of 2 to 6 KB, and some with sections
  make_attached_mbox.py parts OUT                      one message of 10^6 tiny parts (32 MB)

Prints the number of sections placed; writes OUT.bin beside OUT with the bytes of the file
that the sections carry. ENCODER is a built kqencode. Messages are put together here as Python's
email package would write them (the same headers and line lengths), which is much faster for
a million messages than going through it.
"""

import base64
import os
import random
import subprocess
import sys
import tempfile

FROM = b"From kq-users@example.org Mon Dec  7 12:00:00 2026\n"
TYPES = [
    (b"image/jpeg", b"photo.jpg"),
    (b"application/pdf", b"report.pdf"),
    (b"application/zip", b"files.zip"),
    (b"application/octet-stream", b"data.bin"),
    (b"image/png", b"chart.png"),
]
WORDS = ("the sections arrive in any order and the decoder finds them all while mail between "
         "them holds prose quoted replies and attachments of every kind").split()


def prose(rng, lines):
    return b"".join((" ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 12))) + "\n").encode() for _ in range(lines))


def head(number, subject, extra=b""):
    return (FROM + b"From: Alice <alice@example.org>\nTo: kq-users@example.org\nSubject: " + subject +
            b"\nDate: Mon, 7 Dec 2026 12:00:00 +0100\nMessage-ID: <%d@example.org>\nMIME-Version: 1.0\n" % number + extra)


def plain(rng, number, lines=(5, 40)):
    return head(number, b"notes %d" % number, b"Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 7bit\n\n") + \
        prose(rng, rng.randint(*lines)) + b"\n"


def attached(rng, number, payload, ctype, name):
    boundary = b"===============%019d==" % number
    return (head(number, b"attached %d" % number, b"Content-Type: multipart/mixed; boundary=\"" + boundary + b"\"\n\n") +
            b"--" + boundary + b"\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 7bit\n\n" +
            prose(rng, 3) + b"\n--" + boundary + b"\nContent-Type: " + ctype + b"\nContent-Transfer-Encoding: base64\n"
            b"Content-Disposition: attachment; filename=\"" + name + b"\"\nMIME-Version: 1.0\n\n" +
            base64.encodebytes(payload) + b"\n--" + boundary + b"--\n\n")


def quoted_printable(text):
    """Quoted-printable as Python's email writes it for ASCII text: lines over 76 cut with "=".."""
    out = []
    for line in text.split(b"\n")[:-1]:
        line = line.replace(b"=", b"=3D")
        while len(line) > 76:
            out.append(line[:75] + b"=")
            line = line[75:]
        out.append(line)
    return b"\n".join(out) + b"\n"


def section_message(rng, number, section, how):
    text = section.replace(b"\r\n", b"\n")
    if how == 0:
        return head(number, b"section %d" % number, b"Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: 7bit\n\n") + text + b"\n"
    if how == 1:
        return head(number, b"section %d" % number,
                    b"Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n") + \
            quoted_printable(b"Gr=C3=BC=C3=9Fe:\n" + text) + b"\n"
    return attached(rng, number, section, b"application/octet-stream", b"SECTION.K%02d" % (number % 100))


def sections(encoder, rng, size, lines):
    data = rng.randbytes(size)
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "bench.bin"), "wb") as f:
            f.write(data)
        subprocess.run([encoder, "-s", str(lines), "bench.bin"], cwd=work, check=True, stdout=subprocess.DEVNULL)
        names = sorted(n for n in os.listdir(work) if n != "bench.bin")
        return [open(os.path.join(work, n), "rb").read() for n in names], data


def write_attachments(encoder, size, out):
    rng = random.Random(25)
    # 982 sections of 400 lines (57 bytes a line of the default mode).
    secs, data = sections(encoder, rng, (982 * 400 - 200) * 57, 400)
    attach_bytes = size * 5 // 8
    attachments = []
    while sum(attachments) < attach_bytes * 3 // 4:
        attachments.append(rng.randint(200000, 2000000))
    items = [("a", n) for n in attachments] + [("s", i) for i in range(len(secs))]
    rng.shuffle(items)
    written = 0
    number = 0
    with open(out, "wb") as f:
        for i, (kind, value) in enumerate(items, 1):
            number += 1
            if kind == "a":
                ctype, name = rng.choice(TYPES)
                msg = attached(rng, number, rng.randbytes(value), ctype, name)
            else:
                msg = section_message(rng, number, secs[value], value % 3)
            f.write(msg)
            written += len(msg)
            # Plain messages between, so that the mailbox grows evenly to its size.
            while written < size * i // len(items):
                number += 1
                msg = plain(rng, number)
                f.write(msg)
                written += len(msg)
    with open(out + ".bin", "wb") as f:
        f.write(data)
    print(len(secs))


def write_messages(encoder, count, out):
    rng = random.Random(26)
    secs, data = sections(encoder, rng, 100 * 60 * 57, 60)
    at = {rng.randrange(count): i for i in range(len(secs))}
    while len(at) < len(secs):
        at[rng.randrange(count)] = len(at)
    with open(out, "wb") as f:
        for number in range(1, count + 1):
            if number in at:
                msg = section_message(rng, number, secs[at[number]], at[number] % 3)
            elif number % 10 == 0:
                ctype, name = rng.choice(TYPES)
                msg = attached(rng, number, rng.randbytes(rng.randint(1500, 4500)), ctype, name)
            else:
                msg = plain(rng, number, (2, 8))
            f.write(msg)
    with open(out + ".bin", "wb") as f:
        f.write(data)
    print(len(secs))


def write_parts(out):
    with open(out, "wb") as f:
        f.write(head(1, b"a million parts", b"Content-Type: multipart/mixed; boundary=p\n\n") +
                b"--p\nContent-Transfer-Encoding: quoted-printable\n\nfirst=\n\n")
        f.write(b"--p\n\npart 0123456789abcdefghijk\n" * 1000000)
        f.write(b"--p--\n")
    print(0)


def main(argv):
    if len(argv) == 5 and argv[1] == "attachments":
        write_attachments(os.path.abspath(argv[2]), int(argv[3]), argv[4])
    elif len(argv) == 5 and argv[1] == "messages":
        write_messages(os.path.abspath(argv[2]), int(argv[3]), argv[4])
    elif len(argv) == 3 and argv[1] == "parts":
        write_parts(argv[2])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
