#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Mailboxes as real mail programs leave them, for the decoder's mailbox tests.

  make_mailboxes.py ENCODER OUT_DIR

ENCODER is a built kqencode; it cuts random files into sections that the messages carry.
Messages are written by Python's email package; the mailboxes around them are put together
here byte by byte, the way each writer lays them out. OUT_DIR receives, each beside a file
NAME.expect that lists the files it rebuilds (a name a line), whose bytes are in files/:

  mutt.mbox      mutt's record: a Content-Length field in every message, body lines that begin
                 "From " left as they are (in every body, one after an empty line and before a line
                 that looks like a header field: only the Content-Length tells it from a message); 60
                 messages, sections in 7bit and quoted-printable bodies and in base64 attachments
  plain.mbox     no Content-Length, "From " body lines unescaped after an empty line and before
                 prose, ">From " lines as mboxrd writers quote them, CR LF line ends in part
  refused.mbox   a message that GMime reads only in part (a header line that is no field),
                 holding a section, between two messages with sections
  types.mbox     the same section file attached as mutt, s-nail, mailutils and Python's email
                 type it (text/plain 7bit; application/octet-stream base64; text/x-... and the
                 like), and once with a misleading image type but a section file's name
  deep.mbox      multipart nested 100 deep with a section at the bottom (and a quoted-printable
                 part, so that the message must be parsed); a message/rfc822
                 nested 5 deep, each level base64-encoded, with a section inside
  parts.mbox     one message of 10100 parts, a section in its last part (a quoted-printable
                 part first, so that the message must be parsed)
  header.mbox    a message whose header block is over 1 MiB, a section in its body
  parthead.mbox  a parsed message with a part whose header block is over 1 MiB, a section in
                 the part after it
  passed.mbox    a section base64-encoded in an image/png part (passed over: not rebuilt)
"""

import base64
import email.generator
import email.message
import email.policy
import io
import os
import random
import subprocess
import sys
import tempfile

POLICY = email.policy.default.clone(linesep="\n", max_line_length=76)
FROM_LINE = b"From alice@example.org Mon Dec  7 12:00:00 2026\n"


def sections(encoder, rng, name, size, lines):
    """(the section texts in order, the file's bytes)."""
    data = rng.randbytes(size)
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
        subprocess.run([encoder, "--short-names", "-s", str(lines), name], cwd=work, check=True, stdout=subprocess.DEVNULL)
        files = sorted(n for n in os.listdir(work) if n != name)
        return [open(os.path.join(work, n), "rb").read() for n in files], data


def text(section):
    return section.decode("ascii").replace("\r\n", "\n")


def message(subject):
    msg = email.message.EmailMessage(policy=POLICY)
    msg["From"] = "Alice <alice@example.org>"
    msg["To"] = "Bob <bob@example.net>"
    msg["Subject"] = subject
    return msg


def flat(msg):
    out = io.BytesIO()
    email.generator.BytesGenerator(out, mangle_from_=False, policy=POLICY).flatten(msg)
    return out.getvalue()


def mutt_record(messages):
    """mutt's record: headers, Content-Length of the body, the body as it is, an empty line."""
    out = b""
    for raw in messages:
        head, _, body = raw.partition(b"\n\n")
        out += FROM_LINE + head + b"\nContent-Length: %d\n\n" % len(body) + body + b"\n"
    return out


def plain_mbox(messages):
    out = b""
    for raw in messages:
        out += FROM_LINE + raw + (b"" if raw.endswith(b"\n") else b"\n") + b"\n"
    return out


def expect(path, files):
    with open(path + ".expect", "w") as f:
        for name, data in files:
            f.write("%s\n" % name)
            with open(os.path.join(os.path.dirname(path), "files", name), "wb") as g:
                g.write(data)


def write(out, name, data, files):
    path = os.path.join(out, name)
    with open(path, "wb") as f:
        f.write(data)
    expect(path, files)


def build_mutt(encoder, rng, out):
    s, data = sections(encoder, rng, "letters.bin", 15000, 12)
    a, adata = sections(encoder, rng, "attach.bin", 20000, 40)
    msgs = []
    desk = "Notes below.\n\nFrom the desk of the editor: all is well.\nDate: tomorrow, as agreed\n\n"
    for i in range(60):
        msg = message("message %d" % (i + 1))
        # Every body holds the line that only the Content-Length tells from a message, so that
        # a mailbox cut in pieces side by side meets it wherever a piece begins.
        body = "Note %d.\n" % (i + 1) + desk
        if i % 4 == 1 and s:
            msg.set_content(body + "Grüße:\n" + text(s.pop(0)), cte="quoted-printable")
        elif i % 4 == 2 and a:
            msg.set_content(body)
            msg.add_attachment(a.pop(0), maintype="application", subtype="octet-stream", filename="ATTACH.K%02d" % (i,))
        elif i % 4 == 3 and s:
            msg.set_content(body + text(s.pop(0)), cte="7bit")
        else:
            msg.set_content(body, cte="7bit")
        msgs.append(flat(msg))
    assert not s and not a, "every section placed"
    write(out, "mutt.mbox", mutt_record(msgs), [("LETTERS.BIN", data), ("ATTACH.BIN", adata)])


def build_plain(encoder, rng, out):
    s, data = sections(encoder, rng, "plain.bin", 6000, 10)
    raws = []
    for i, sec in enumerate(s):
        msg = message("plain %d" % (i + 1))
        body = "Hello.\n\nFrom the start it was clear.\n>From an escaped line.\n" + text(sec)
        if i % 2:
            msg.set_content(body, cte="quoted-printable")
        else:
            msg.set_content(body, cte="7bit")
        raw = flat(msg)
        if i == 1:
            raw = raw.replace(b"\n", b"\r\n")
        raws.append(raw)
    write(out, "plain.mbox", plain_mbox(raws), [("PLAIN.BIN", data)])


def build_refused(encoder, rng, out):
    s, data = sections(encoder, rng, "refused.bin", 1500, 10)
    assert len(s) == 3
    first = message("first")
    first.set_content("one\n" + text(s[0]), cte="quoted-printable")
    third = message("third")
    third.set_content("three\n")
    third.add_attachment(s[2], maintype="application", subtype="octet-stream", filename="REFUSED.KQ3")
    second = (b"From: Alice <alice@example.org>\nSubject: second\nthis line is no header field\n"
              b"MIME-Version: 1.0\nContent-Transfer-Encoding: quoted-printable\n\n" + s[1].replace(b"\r\n", b"\n"))
    write(out, "refused.mbox", plain_mbox([flat(first), second, flat(third)]), [("REFUSED.BIN", data)])


def build_types(encoder, rng, out):
    s, data = sections(encoder, rng, "typed.bin", 6000, 8)
    assert len(s) >= 6, len(s)
    raws = []
    # mutt: a text file is text/plain (us-ascii, 7bit), its name in the disposition.
    m = message("mutt")
    m.set_content("attached\n")
    m.add_attachment(text(s[0]), subtype="plain", filename="TYPED.K01", cte="7bit")
    raws.append(flat(m))
    # s-nail: a file of unknown extension is typed by its content: text/plain, or, with the
    # CR LF that the encoder writes, application/octet-stream in base64.
    m = message("s-nail")
    m.set_content("attached\n")
    m.add_attachment(s[1], maintype="application", subtype="octet-stream", filename="TYPED.K02")
    raws.append(flat(m))
    # mailutils' mail -A: application/octet-stream, base64, the name in both fields.
    m = message("mailutils")
    m.set_content("attached\n")
    m.add_attachment(s[2], maintype="application", subtype="octet-stream", filename="TYPED.K03",
                     params={"name": "TYPED.K03"})
    raws.append(flat(m))
    # Python's email with mimetypes.guess_type: no type known, so application/octet-stream.
    m = message("python")
    m.add_attachment(s[3], maintype="application", subtype="octet-stream", filename="TYPED.K04")
    raws.append(flat(m))
    # A type of the writer's own, and a misleading image type with a section file's name.
    m = message("own type")
    m.add_attachment(s[4], maintype="application", subtype="x-kqencode", filename="section")
    raws.append(flat(m))
    m = message("image named like a section")
    m.add_attachment(s[5], maintype="image", subtype="jpeg", filename="TYPED.K06")
    raws.append(flat(m))
    for i, sec in enumerate(s[6:], 7):
        m = message("rest %d" % i)
        m.set_content(text(sec), cte="quoted-printable")
        raws.append(flat(m))
    write(out, "types.mbox", plain_mbox(raws), [("TYPED.BIN", data)])


def build_deep(encoder, rng, out):
    s, data = sections(encoder, rng, "deep.bin", 1500, 20)
    assert len(s) == 2, len(s)
    depth = 100
    head = b"From: a@example.org\nSubject: deep\nMIME-Version: 1.0\n"
    # A quoted-printable part first: the message must be parsed.
    body = b"Content-Type: multipart/mixed; boundary=top\n\n--top\nContent-Transfer-Encoding: quoted-printable\n\nfirst=\n\n--top\n"
    for i in range(depth):
        body += b"Content-Type: multipart/mixed; boundary=b%d\n\n--b%d\n" % (i, i)
    body += b"Content-Type: text/plain\n\n" + s[0].replace(b"\r\n", b"\n")
    for i in reversed(range(depth)):
        body += b"--b%d--\n" % i
    body += b"--top--\n"
    deep = head + body
    inner = message("innermost")
    inner.set_content(text(s[1]), cte="quoted-printable")
    raw = flat(inner)
    for level in range(5):
        raw = (b"From: a@example.org\nSubject: level %d\nMIME-Version: 1.0\n"
               b"Content-Type: multipart/mixed; boundary=L%d\n\n--L%d\nContent-Type: text/plain\n\nlevel\n"
               b"--L%d\nContent-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n" % (level, level, level, level)
               + base64.encodebytes(raw) + b"--L%d--\n" % level)
    write(out, "deep.mbox", plain_mbox([deep, raw]), [("DEEP.BIN", data)])


def build_parts(encoder, rng, out):
    s, data = sections(encoder, rng, "parts.bin", 300, 40)
    body = b"From: a@example.org\nSubject: many parts\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=p\n\n"
    # A quoted-printable part first: the message must be parsed.
    body += b"--p\nContent-Transfer-Encoding: quoted-printable\n\nfirst=\n\n"
    for i in range(10100):
        body += b"--p\nContent-Type: text/plain\n\npart %d\n" % i
    body += b"--p\nContent-Type: text/plain\n\n" + s[0].replace(b"\r\n", b"\n") + b"--p--\n"
    write(out, "parts.mbox", plain_mbox([body]), [("PARTS.BIN", data)])


def build_header(encoder, rng, out):
    s, data = sections(encoder, rng, "header.bin", 300, 40)
    fields = b"".join(b"X-Filler-%d: %s\n" % (i, b"x" * 60) for i in range(16000))
    msg = (b"From: a@example.org\nSubject: long header\nMIME-Version: 1.0\n" + fields +
           b"Content-Transfer-Encoding: quoted-printable\n\n" + s[0].replace(b"\r\n", b"\n"))
    write(out, "header.mbox", plain_mbox([msg]), [("HEADER.BIN", data)])


def build_part_header(encoder, rng, out):
    s, data = sections(encoder, rng, "parthead.bin", 300, 40)
    fields = b"".join(b"X-Filler-%d: %s\n" % (i, b"x" * 60) for i in range(16000))
    msg = (b"From: a@example.org\nSubject: long part header\nMIME-Version: 1.0\n"
           b"Content-Type: multipart/mixed; boundary=h\n\n"
           b"--h\nContent-Transfer-Encoding: quoted-printable\n\nfirst=\n\n"
           b"--h\n" + fields + b"Content-Type: text/plain\n\nthe long one\n"
           b"--h\nContent-Type: text/plain\n\n" + s[0].replace(b"\r\n", b"\n") + b"--h--\n")
    write(out, "parthead.mbox", plain_mbox([msg]), [("PARTHEAD.BIN", data)])


def build_passed(encoder, rng, out):
    s, _ = sections(encoder, rng, "passed.bin", 300, 40)
    m = message("a picture")
    m.set_content("see the picture\n")
    m.add_attachment(s[0], maintype="image", subtype="png", filename="picture.png")
    write(out, "passed.mbox", plain_mbox([flat(m)]), [])


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    encoder, out = os.path.abspath(argv[1]), argv[2]
    os.makedirs(os.path.join(out, "files"), exist_ok=True)
    rng = random.Random(25)
    for build in (build_mutt, build_plain, build_refused, build_types, build_deep, build_parts, build_header, build_part_header,
                  build_passed):
        build(encoder, rng, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
