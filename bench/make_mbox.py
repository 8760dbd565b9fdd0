#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An mbox of plain-text messages that holds no section, for the mail-scan benchmark, made
from a fixed seed so that every run times the same bytes.

  make_mbox.py SIZE SEED OUT    about SIZE bytes (whole messages; the last one may pass SIZE)

A pool of messages is written by Python's email package (headers, MIME-Version, a text/plain
body in 7bit or 8bit, prose, quoted replies and the near-miss lines of make_input.py), then
drawn at random until the mailbox is large enough; each drawn message gets a "From " line and
a Message-ID of its own. Bodies are made with the same vocabulary as the mail text of the
whole-program benchmark.
"""

import email.generator
import email.message
import email.policy
import io
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_input import DOMAINS, NAMES, SUBJECTS, near_misses, prose  # noqa: E402

POOL = 1500
POLICY = email.policy.default.clone(linesep="\n", max_line_length=78)


def body(rng):
    lines = []
    for _ in range(rng.randint(5, 300)):
        r = rng.random()
        if r < 0.08:
            lines.append("")
        elif r < 0.30:
            lines.append("> " + prose(rng, rng.randint(20, 70)))
        elif r < 0.32:
            lines.extend(near_misses(rng)[: rng.randint(1, 4)])
        else:
            lines.append(prose(rng, rng.randint(30, 74)))
    if rng.random() < 0.3:  # some bodies hold 8-bit text
        lines.append("Grüße aus Köln, Kjell Ødegård")
    return "\n".join(lines) + "\n"


def pooled_message(rng):
    msg = email.message.EmailMessage(policy=POLICY)
    who, dom = rng.choice(NAMES), rng.choice(DOMAINS)
    msg["From"] = who + " <" + who.split()[0].lower() + "@" + dom + ">"
    msg["To"] = "kq-users@" + rng.choice(DOMAINS)
    msg["Subject"] = rng.choice(SUBJECTS)
    msg["Date"] = "Mon, 7 Dec 2026 12:%02d:%02d +0100" % (rng.randint(0, 59), rng.randint(0, 59))
    text = body(rng)
    msg.set_content(text, cte="8bit" if any(ord(c) > 127 for c in text) else "7bit")
    out = io.BytesIO()
    email.generator.BytesGenerator(out, mangle_from_=True, policy=POLICY).flatten(msg)
    return out.getvalue()


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    size, seed, path = int(argv[1]), int(argv[2]), argv[3]
    rng = random.Random(seed)
    pool = [pooled_message(rng) for _ in range(POOL)]
    written = 0
    number = 0
    with open(path, "wb") as f:
        while written < size:
            number += 1
            head = b"From kq-users@example.org Mon Dec  7 12:00:00 2026\nMessage-ID: <%d.%d@example.org>\n" % (
                number, seed)
            data = head + rng.choice(pool) + b"\n"
            f.write(data)
            written += len(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
