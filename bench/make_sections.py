#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes inputs for the decoder's scale benchmark from sections that kqencode wrote, by changing
their names (and so their header checks), or the numbers of a section of no bytes.

    make_sections.py names TEMPLATE COUNT OUT   COUNT copies of the one-section file TEMPLATE,
                                                each under a name of its own (N0000001.BIN ...)
    make_sections.py clone COUNT OUT SECTION... the sections (of one file) COUNT times over,
                                                each time under another name, as mail messages
    make_sections.py far TEMPLATE COUNT OUT     COUNT sections 2/2 of no bytes (TEMPLATE: the
                                                section of an empty file), each of its own name,
                                                claiming offsets just below 2^31

The header check is the low 16 bits of a CRC-32 register (started at all ones, not
complemented) over the name as the BEGIN line holds it, the 62-character header block with
"AAAA" in place of the check, and the mode block with its terminating "TN".
"""
import sys
import zlib

MARKER = b"K" + b"Qencode BEGIN ["  # in two pieces: this script holds no section's beginning


def letters(value, width):
    return bytes(65 + ((value >> (4 * i)) & 15) for i in range(width))


def split(section):
    """The name, the header block and the mode block (through "TN") of a section as written."""
    begin_end = section.index(b"\r\n")
    name = section[len(MARKER):section.index(b"]", len(MARKER))]
    header_line_end = section.index(b"\r\n", begin_end + 2)
    line = section[begin_end + 2:header_line_end]
    return name, line[:62], line[62:], begin_end, header_line_end


def with_check(name, header, mode):
    text = name + header[:15] + b"AAAA" + header[19:] + mode
    register = zlib.crc32(text) ^ 0xFFFFFFFF
    return header[:15] + letters(register & 0xFFFF, 4) + header[19:]


def renamed(section, new_name, header=None):
    name, old_header, mode, begin_end, header_line_end = split(section)
    header = with_check(new_name, header if header is not None else old_header, mode)
    begin = MARKER + new_name + section[len(MARKER) + len(name):begin_end + 2]
    return begin + header + mode + section[header_line_end:]


def main(argv):
    what = argv[1]
    if what == "names":
        template = open(argv[2], "rb").read()
        count, out = int(argv[3]), argv[4]
        with open(out, "wb") as f:
            for i in range(count):
                f.write(renamed(template, b"N%07d.BIN" % i))
    elif what == "clone":
        count, out = int(argv[2]), argv[3]
        sections = [open(p, "rb").read() for p in argv[4:]]
        with open(out, "wb") as f:
            for i in range(count):
                for n, s in enumerate(sections):
                    f.write(b"From: sender@example.org\nSubject: part %d\n\n" % (n + 1))
                    f.write(renamed(s, b"C%07d.BIN" % i) + b"\n")
    elif what == "far":
        base = open(argv[2], "rb").read()
        count, out = int(argv[3]), argv[4]
        with open(out, "wb") as f:
            for i in range(count):
                _, header, _, _, _ = split(base)
                h = bytearray(header)
                h[2:5] = b"200"
                h[10:11] = b"S"
                h[38:41] = letters(2, 3)
                h[41:44] = letters(2, 3)
                h[44:52] = letters(2147483000 + i, 8)
                f.write(renamed(base, b"FAR%d.BIN" % i, bytes(h)))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
