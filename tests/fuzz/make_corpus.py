#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the seed corpus of the fuzz targets with a built kqencode.

    python3 tests/fuzz/make_corpus.py BUILD/encoder/kqencode tests/fuzz/corpus

The encoder reads KQENCODE.CFG from its own directory (the build copies the shipped one there).
Seeds are small real sections: every shipped mode, one and several sections, CR LF and LF line
ends, mail text around them, sections out of order, recovery sections (-r) among their file's, and names of the decoder target's fixtures
(LINK.TXT, FIFO.TXT, DIR.TXT, KEEP.TXT, KQINPUT.TXT); for the paths target, small trees of
files, links and odd names with the arguments and patterns that look at them. Files written here keep names starting
with "seed-"; reproducers of faults found by fuzzing are kept beside them under other names.
"""
import os
import random
import subprocess
import sys
import tempfile

MODES = {  # name: (N, K, range text), as in config/KQENCODE.CFG
    "default": (3, 4, b"AZaz09++--"),
    "hex": (1, 2, b"09AF"),
    "base85": (4, 5, b"!u"),
    "alnum": (32, 43, b"AZaz09"),
    "ascii94": (9, 11, b"!~"),
}

MAIL_HEAD = (b"From: someone@example.org\r\nSubject: [part of] the files\r\n"
             b"Content-Type: text/plain\r\n\r\nHere they are:\r\n\r\n")
MAIL_TAIL = b"\r\n-- \r\nsent from a text-only channel\r\n"


def encode(encoder, work, name, content, mode=None, lines=None, recovery=None):
    """Sections of content, encoded as file name; returns them in section order (the recovery
    sections of -r last)."""
    for entry in os.listdir(work):
        os.remove(os.path.join(work, entry))
    with open(os.path.join(work, name), "wb") as f:
        f.write(content)
    args = [encoder]
    if lines is not None:
        args += ["-s", str(lines)]
    if mode is not None:
        args += ["-c", mode]
    if recovery is not None:
        args += ["-r", str(recovery)]
    args.append(name)
    subprocess.run(args, cwd=work, check=True, stdout=subprocess.DEVNULL)
    sections = sorted(e for e in os.listdir(work) if e != name)
    out = []
    for section in sections:
        with open(os.path.join(work, section), "rb") as f:
            out.append(f.read())
    return out


def lf(text):
    return text.replace(b"\r\n", b"\n")


def write(directory, name, data):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "seed-" + name), "wb") as f:
        f.write(data)


def decoder_seeds(encoder, work, out):
    rng = random.Random(7)
    text = b"".join(b"line %d of a small report\r\n" % i for i in range(12))
    binary = bytes(rng.randrange(256) for _ in range(300))
    for mode in MODES:
        [single] = encode(encoder, work, "REPORT.DOC", text, mode)
        write(out, "single-%s.txt" % mode, single)
        write(out, "single-%s-lf.txt" % mode, lf(single))
        parts = encode(encoder, work, "DATA.BIN", binary, mode, lines=2)
        write(out, "multi-%s.txt" % mode, b"".join(parts[:4]))
    parts = encode(encoder, work, "DATA.BIN", binary, None, lines=1)
    write(out, "mail-in-order.txt", MAIL_HEAD + b"".join(parts[:3]) + MAIL_TAIL)
    mixed = [parts[2], parts[0], parts[1], parts[0]]
    write(out, "mail-out-of-order.txt", MAIL_HEAD + b"".join(p + MAIL_TAIL for p in mixed))
    write(out, "mail-out-of-order-lf.txt", lf(MAIL_HEAD + b"".join(mixed) + MAIL_TAIL))
    quoted = b"".join(b"> " + line for line in parts[0].splitlines(keepends=True))
    write(out, "quoted.txt", MAIL_HEAD + quoted)
    [empty] = encode(encoder, work, "EMPTY.TXT", b"")
    write(out, "empty-source.txt", empty)
    for name in ("LINK.TXT", "FIFO.TXT", "DIR.TXT", "KEEP.TXT", "KQINPUT.TXT"):
        [section] = encode(encoder, work, name, b"hostile: " + name.encode() + b"\r\n")
        write(out, "name-%s" % name.lower(), section)
    two = encode(encoder, work, "LINK.TXT", binary, "hex", lines=3)
    write(out, "name-link-multi.txt", two[0] + two[-1])


def recovery_seeds(encoder, work, out):
    """Recovery sections among their file's data sections: enough, in any order, too few, in
    other modes, alone, and with a damaged data section."""
    rng = random.Random(11)
    binary = bytes(rng.randrange(256) for _ in range(400))
    parts = encode(encoder, work, "SMALL.BIN", binary, None, lines=1, recovery=2)  # 8 data, 2 recovery
    data, spare = parts[:8], parts[8:]
    write(out, "whole.txt", b"".join(data) + spare[0])
    write(out, "two-lost.txt", b"".join(data[i] for i in (0, 2, 3, 5, 6, 7)) + b"".join(spare))
    write(out, "recovery-first.txt", spare[1] + b"".join(reversed(data[1:])))
    write(out, "too-few.txt", b"".join(data[:2]) + b"".join(spare))
    hexparts = encode(encoder, work, "SMALL.BIN", binary, "hex", lines=2, recovery=1)
    write(out, "hex-first-lost.txt", b"".join(hexparts[1:]))
    [single, alone] = encode(encoder, work, "SMALL.BIN", binary, "base85", recovery=1)
    write(out, "one-section-alone.txt", alone)
    lines = single.split(b"\r\n")
    lines[2] = lines[2][:5] + (b"!" if lines[2][5:6] != b"!" else b"\"") + lines[2][6:]
    write(out, "one-section-damaged.txt", b"\r\n".join(lines) + alone)


def format_seeds(encoder, work, out):
    sample = bytes(range(256))
    for mode, (n, k, ranges) in MODES.items():
        [section] = encode(encoder, work, "SAMPLE.BIN", sample, mode)
        data = section.split(b"\r\n")[2:-2]  # the data lines
        letters = b"\r\n".join(data)[:600]
        head = bytes([n - 1, k - n, 1]) + ranges + b"TN"
        tail = bytes([3, 1, 0, 200, 0, 0])
        write(out, "mode-%s.bin" % mode, head + letters + tail)
        write(out, "mode-%s-blanks.bin" % mode, head + letters.replace(b"A", b" A")[:300] + tail)
    write(out, "letter-numbers.bin", bytes([0, 0, 0]) + b"TN" + b"QAAQPPPPPPPPBAAFBAAME")


def mode_file_seeds(out):
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "config", "KQENCODE.CFG"), "rb") as f:
        shipped = f.read()
    for mode in MODES:
        write(out, "shipped-%s.cfg" % mode, bytes([len(mode)]) + mode.encode() + shipped)
    cases = {
        "separate-lines": (b"wide", b"; comment\r\nwide\r\n9\r\n11\r\n94 !~\r\n"),
        "cr-only": (b"default", b"# c\rdefault\r3 4 64 AZaz09++--\r"),
        "lf-only": (b"default", b"default\n3 4 64 AZaz09++--\n"),
        "hex-numbers": (b"default", b"default\n$3 +4 $40 AZaz09++--\n"),
        "count-error": (b"bad", b";1\n;2\n;3\n;4\nbad\n3 4 65 AZaz09++--\n"),
        "no-blank": (b"x", b"x\n1 2 16;09AF\n"),
        "ctrl-z": (b"z", b"z\n1 2 16 09AF\x1a garbage"),
        "descending": (b"d", b"d\n1 2 16 ZA09AF\n"),
        "empty-name": (b"", b"\n1 2 16 09AF\n"),
        "zero-count": (b"none", b"none\n0 0 0\n"),
        "long-range": (b"r", b"r\n1 2 94 " + b"!!" * 50 + b"\n"),
        "missing": (b"absent", shipped),
    }
    for name, (mode, text) in cases.items():
        write(out, name + ".cfg", bytes([len(mode)]) + mode + text)


def paths_seeds(out):
    """Records of the paths target: kind byte (mod 8; never NUL), then a name; NUL between records."""
    FILE, DIR, SYMLINK, HARDLINK, FIFO, ARGUMENT, PATTERN, PATH = range(8)

    def records(*items):
        return b"\0".join(bytes([kind + 8]) + name for kind, name in items)

    cases = {
        "plain": records((FILE, b"notes.tar.gz"), (FILE, b"Report.DOC"), (FILE, b".hidden"), (DIR, b"sub"),
                         (FILE, b"sub/inner.txt"), (ARGUMENT, b"notes.tar.gz"), (PATTERN, b"*"),
                         (PATTERN, b"sub/*.txt"), (ARGUMENT, b"*.DOC"), (PATH, b"./sub/../x//y/")),
        "odd-bytes": records((FILE, b"a b*c?"), (FILE, b"[x]"), (FILE, b"\xff\xfe\x01\r\n"), (FILE, b"-rf"),
                             (ARGUMENT, b"a b*c?"), (ARGUMENT, b"[x]"), (PATTERN, b"[[]*"), (PATTERN, b"*\xff*"),
                             (PATH, b"\xc3\xa9t\xc3\xa9.tar.gz")),
        "links": records((FILE, b"target"), (SYMLINK, b"\x01out"), (SYMLINK, b"\x02outdir"), (SYMLINK, b"\x03self"),
                         (SYMLINK, b"\x04dangling"), (SYMLINK, b"\x05loop"), (SYMLINK, b"\x06totarget"),
                         (HARDLINK, b"\x08second"), (FIFO, b"fifo"), (ARGUMENT, b"out"), (ARGUMENT, b"outdir"),
                         (ARGUMENT, b"loop"), (ARGUMENT, b"fifo"), (ARGUMENT, b"dangling"), (PATTERN, b"*"),
                         (PATTERN, b"outdir/*"), (PATTERN, b"self/self/*"), (ARGUMENT, b"self/../target")),
        "rooted": records((FILE, b"x.txt"), (ARGUMENT, b"/work/x.txt"), (PATTERN, b"/sentinel/*"),
                          (PATTERN, b"/work/../work/*"), (PATH, b"/"), (PATH, b""), (PATH, b"..")),
    }
    for name, data in cases.items():
        write(out, name + ".bin", data)


def main():
    encoder = os.path.abspath(sys.argv[1])
    corpus = sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        decoder_seeds(encoder, work, os.path.join(corpus, "decoder"))
        format_seeds(encoder, work, os.path.join(corpus, "format"))
        recovery_seeds(encoder, work, os.path.join(corpus, "recovery"))
    mode_file_seeds(os.path.join(corpus, "mode_file"))
    paths_seeds(os.path.join(corpus, "paths"))


if __name__ == "__main__":
    main()
