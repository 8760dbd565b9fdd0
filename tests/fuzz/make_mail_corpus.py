#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the seed corpus of the mail fuzz target: small messages written by Python's email
package, one file each, and a small mbox of several of them (mailbox module).

    python3 tests/fuzz/make_mail_corpus.py tests/fuzz/corpus/mail

Seeds: a plain body, quoted-printable with soft breaks, base64 and uuencode attachments,
format=flowed with and without DelSp and with quoting, multipart/alternative with an HTML
twin, a forwarded message/rfc822, an encoded Subject with a control character, and a reply
quoted with "> ". Every file is under 4096 bytes (the fuzzer's -max_len). Files written here
keep names starting with "seed-"; reproducers of faults are kept beside them under other names.
"""
import email.header
import email.message
import email.policy
import mailbox
import os
import sys
import tempfile

POLICY = email.policy.default.clone(linesep="\n", max_line_length=76)
SECTIONISH = ("KQencode BEGIN [NOTES.TXT] [1/2] KQE 2.0.0 by Kestrelwinding\n"
              "TN200TN200SFBAAEJKIIFILNGGBIMBAAAAAZMEHAAJAAALKAAAAANHODGEFMAADAEAAZaz09++--TN\n"
              "AJBb42FeSgD-oC0+F+l-3S+ARff3M+68oWujsTl+o0G7MGR2nY--UxIcvfqxWvjzOQx2+dpE8wwy\n"
              "KQencode END\n")


def message(subject):
    msg = email.message.EmailMessage(policy=POLICY)
    msg["From"] = "Alice <alice@example.org>"
    msg["To"] = "bob@example.net"
    msg["Subject"] = subject
    return msg


def seeds():
    out = {}
    m = message("plain")
    m.set_content("Here it is:\n" + SECTIONISH)
    out["plain"] = m
    m = message("Grüße")
    m.set_content("Grüße\n" + SECTIONISH, cte="quoted-printable")
    out["quoted-printable"] = m
    m = message("attached")
    m.set_content("see the attachment\n")
    m.add_attachment(SECTIONISH.encode(), maintype="application", subtype="octet-stream", filename="NOTES.KQ1")
    m.add_attachment(SECTIONISH.encode(), maintype="text", subtype="plain", filename="NOTES.KQ2")
    out["base64"] = m
    m = message("uuencoded")
    m.set_content("see below\n")
    m.add_attachment(SECTIONISH.encode(), maintype="application", subtype="octet-stream", filename="a.bin",
                     cte="base64")
    m.get_payload()[1].replace_header("Content-Transfer-Encoding", "x-uuencode")
    m.get_payload()[1].set_payload("begin 644 a.bin\n#86)C\n`\nend\n")
    out["uuencode"] = m
    for delsp in (False, True):
        m = message("flowed")
        params = {"format": "flowed", "delsp": "yes"} if delsp else {"format": "flowed"}
        text = ("A long line that the writer broke with a soft \nbreak, and " +
                ("more of it \n" if not delsp else "more of i \nt\n") +
                "> quoted and \n> flowed\n>> deeper\n -- \n-- \nsignature\n From stuffed\n")
        m.set_content(text, params=params)
        out["flowed-delsp" if delsp else "flowed"] = m
    m = message("two forms")
    m.set_content(SECTIONISH)
    m.add_alternative("<html><body><pre>" + SECTIONISH + "</pre></body></html>\n", subtype="html")
    out["alternative"] = m
    inner = message("inner")
    inner.set_content("Naïve\n" + SECTIONISH, cte="quoted-printable")
    m = message("Fwd: inner")
    m.set_content("forwarded\n")
    m.add_attachment(inner)
    out["rfc822"] = m
    m = email.message.Message(policy=email.policy.compat32)
    m["Subject"] = email.header.Header("bell\x07and\x9bcsi", "utf-8")
    m["MIME-Version"] = "1.0"
    m.set_payload("body\n")
    out["subject"] = m
    m = message("Re: the notes")
    m.set_content("On Monday Alice wrote:\n" + "".join("> " + line + "\n" for line in SECTIONISH.splitlines()))
    out["quoted-reply"] = m
    return out


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    made = seeds()
    for name, msg in made.items():
        data = msg.as_bytes(policy=msg.policy.clone(linesep="\n"))
        assert len(data) < 4096, name
        with open(os.path.join(out, "seed-" + name + ".eml"), "wb") as f:
            f.write(data)
    with tempfile.TemporaryDirectory() as work:
        box = mailbox.mbox(os.path.join(work, "box"))
        for name in ("plain", "quoted-printable", "flowed-delsp", "rfc822"):
            box.add(made[name])
        box.flush()
        box.close()
        data = open(os.path.join(work, "box"), "rb").read()
        assert len(data) < 4096
        with open(os.path.join(out, "seed-mbox.mbox"), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
