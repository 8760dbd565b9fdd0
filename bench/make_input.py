#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Inputs of the whole-program benchmark, made from a fixed seed so that every run of the
benchmark (on any machine with Python 3.9 or later) times the same bytes.

  make_input.py random SIZE SEED OUT   SIZE random bytes
  make_input.py mail SIZE SEED OUT     SIZE bytes of mail-like text that holds no section
  make_input.py base64 SIZE SEED OUT   SIZE bytes of 76-column base64 lines of random bytes

The mail text is what a decoder meets when it scans a mailbox or a news spool: headers,
prose, quoted replies, base64 attachments, CR LF and LF line ends (a message at a time, and
some messages mixed), a "K" in most lines, "KQencode END" lines and lines that nearly hold
a BEGIN marker: the words without their bracket, the bracket one place off, other cases, and
lines where a "K" and a "[" stand exactly as far apart as in the marker. It never holds the
whole marker: the script checks that with grep. The marker is written here in two pieces
so that this file does not hold it either.

The base64 text is the other end: lines as base64 -w 76 writes them (LF line ends), where a
"K" stands in one place of 64 and a "[" nowhere, so that nothing but the search itself is
left to time.
"""

import base64

import random
import string
import sys

CHUNK = 1 << 22

MARKER_HEAD = "K"
MARKER_WORDS = "Qencode BEGIN"  # the marker is MARKER_HEAD + MARKER_WORDS + " ["

NAMES = ["Kim Kowalski", "Karen Kline", "Oskar Kent", "Kai Nakamura", "Mark Kelly", "Erika Koch",
         "Jakob Kranz", "Keith Parker", "Anna Berg", "Tom Hale", "Lena Vogt", "Nikos Karras"]
DOMAINS = ["kestrel.example", "mail.example.org", "news.example.net", "KQ-users.example",
           "uni-koeln.example", "kernel.example"]
WORDS = ("the file is OK and I sent it again as KQE sections to the list but the third one "
         "came back as an attachment of 42 KB from Kate so please check it with KQdecode "
         "before you post the next part Kind regards we need the backup of the Kernel tree "
         "by Kingston time on Monday and the ZIP of 3 MB was cut by the gateway at line 900 "
         "Key points are below see [1] and [2] for the old thread in comp.archives OK thanks "
         "Kiosk mode works Karl wrote that sections arrive out of order which is fine").split()
SUBJECTS = ["Re: KQencode of the backup", "Fwd: parts 3/5 missing", "KQE sections for Monday",
            "Re: [kq-users] lost line in section 2", "Kernel tree, 12 parts", "OK to repost?",
            "Re: Re: KQdecode says CRC check failed", "Key file (KQ1-KQ5)"]
B64 = string.ascii_letters + string.digits + "+/"


def near_misses(rng):
    """Lines that begin like a BEGIN marker and are not one."""
    name = rng.choice(["BACKUP.ZIP", "KERNEL.TGZ", "NOTES.TXT", "PHOTO.JPG"])
    begin = MARKER_HEAD + MARKER_WORDS
    return [
        begin,                                                # the words, no bracket
        begin + " " + name,                                   # no bracket before the name
        begin + "  [" + name + "] [1/3]",                     # the bracket one place off
        begin + "_[" + name + "]",                            # "K" and "[" as far apart as in the marker
        begin + "(" + name + ")",
        MARKER_HEAD + "Qencode Begin [" + name + "]",         # another case
        "kqencode BEGIN [" + name + "]",
        MARKER_HEAD + "Qencode BEGINS [" + name + "]",
        "> " + begin + " " + name + " was here",
        MARKER_HEAD + "Qencode END",
        MARKER_HEAD + "Qencode END [" + name + "]",
        "Kxxxxxxxxxxxxxx[" + name + "]",                      # first and last letters only
        "OK, KQencode " + name + " [2/3] is attached",
    ]


def prose(rng, width):
    words, length = [], 0
    while length < width:
        w = rng.choice(WORDS)
        words.append(w)
        length += len(w) + 1
    return " ".join(words)


def line_pool(rng):
    """A pool of distinct lines (without line ends) of every kind the text holds."""
    pool = []
    for _ in range(4000):
        pool.append(prose(rng, rng.randint(30, 74)))
        pool.append("> " + prose(rng, rng.randint(20, 70)))
        pool.append("".join(rng.choice(B64) for _ in range(76)))  # attachment lines
    for i in range(600):
        who, dom = rng.choice(NAMES), rng.choice(DOMAINS)
        pool.append("From: " + who + " <" + who.split()[0].lower() + "@" + dom + ">")
        pool.append("Subject: " + rng.choice(SUBJECTS))
        pool.append("Message-ID: <" + "".join(rng.choice(B64[:62]) for _ in range(20)) + "@" + dom + ">")
        pool.append("Received: from " + dom + " by mx.example.com; Mon, 7 Dec 2026 12:%02d:%02d +0100"
                    % (rng.randint(0, 59), rng.randint(0, 59)))
        if i % 15 == 0:  # about one line in fifty nearly holds a marker
            pool.extend(near_misses(rng))
    pool.extend([""] * 2000)  # blank lines between paragraphs
    return pool


def make_random(size, seed, out):
    rng = random.Random(seed)
    with open(out, "wb") as f:
        left = size
        while left > 0:
            n = min(CHUNK, left)
            f.write(rng.randbytes(n))
            left -= n


def make_mail(size, seed, out):
    rng = random.Random(seed)
    pool = line_pool(rng)
    written = 0
    with open(out, "wb") as f:
        while written < size:
            lines = rng.choices(pool, k=rng.randint(40, 400))
            kind = rng.random()
            if kind < 0.45:
                text = "\r\n".join(lines) + "\r\n"
            elif kind < 0.9:
                text = "\n".join(lines) + "\n"
            else:  # a message whose line ends were mixed on the way
                text = "".join(l + rng.choice(("\r\n", "\n")) for l in lines)
            data = text.encode("ascii")
            data = data[: size - written]
            f.write(data)
            written += len(data)


def make_base64(size, seed, out):
    rng = random.Random(seed)
    written = 0
    with open(out, "wb") as f:
        while written < size:
            data = base64.encodebytes(rng.randbytes(57 * (CHUNK // 77)))  # whole lines of 76 letters
            data = data[: size - written]
            f.write(data)
            written += len(data)


def main(argv):
    makers = {"random": make_random, "mail": make_mail, "base64": make_base64}
    if len(argv) != 5 or argv[1] not in makers:
        sys.stderr.write(__doc__)
        return 2
    size, seed, out = int(argv[2]), int(argv[3]), argv[4]
    makers[argv[1]](size, seed, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
