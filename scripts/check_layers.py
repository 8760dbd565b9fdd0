#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Checks the include rules that README's "For developers" draws: each folder of the tree
# includes only the headers of the folders below it. Inside format/, each header of
# include/kq/ and include/kq/detail/ belongs to a layer (the table below; a header missing
# from it fails the check) and each source folder is a layer.
#
# Usage: scripts/check_layers.py [TOP]     (TOP: the tree this script stands in)
import pathlib
import re
import sys

top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)

# The library's layers, lowest first; a layer includes its own and those before it, but
# encode and decode (the two engines) not each other.
order = ["store", "codec", "recovery", "text", "encode", "decode"]
headers = {
    "store": "byte_stream file_identity file_store memory_store memory_stream name_table version",
    "codec": "alphabet crc32 group_codec group_stream kernels letter_number line_end mode",
    "recovery": "gf16 recovery",
    "text": "long_name name_rules quoted_text section_header section_text text_search utf8 wrapped_lines",
    "encode": "encode section_plan text_sink",
    "decode": "decode decode_run file_registry file_shape recovery_decode",
}
layer_of_header = {name: layer for layer, names in headers.items() for name in names.split()}


def may_include(layer, other):
    if {layer, other} == {"encode", "decode"}:
        return False
    return order.index(other) <= order.index(layer)


include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
faults = []


def includes(path):
    return include.findall(path.read_text(encoding="utf-8", errors="replace"))


def check_format_file(path, layer):
    for name in includes(path):
        m = re.fullmatch(r"kq/(?:detail/)?([a-z0-9_]+)\.h", name)
        if m:
            other = layer_of_header.get(m.group(1))
        elif re.fullmatch(r"[a-z0-9_]+\.h", name):
            continue  # a private header beside the source
        else:
            m = re.fullmatch(r"([a-z]+)/[a-z0-9_]+\.h", name)
            other = m.group(1) if m and m.group(1) in order else None
        if other is None:
            faults.append(f"{path.relative_to(top)}: includes \"{name}\", which is of no layer of the library")
        elif other != layer and not may_include(layer, other):
            faults.append(f"{path.relative_to(top)} ({layer}): includes \"{name}\" ({other})")


fmt = top / "format"
for path in sorted((fmt / "include" / "kq").rglob("*.h*")):
    stem = path.name.split(".")[0]
    layer = layer_of_header.get(stem)
    if layer is None:
        faults.append(f"{path.relative_to(top)}: a header of no layer (add it to the table of {pathlib.Path(__file__).name})")
        continue
    check_format_file(path, layer)
for layer in order:
    for path in sorted((fmt / layer).glob("*")):
        if path.suffix in (".cpp", ".h"):
            check_format_file(path, layer)
for path in sorted(fmt.glob("*.cpp")):
    check_format_file(path, "store")

# The rest of the tree: which folders' headers each may include.
tree = {
    "sys": {"kq", "kqsys"},
    "encoder": {"kq", "kqsys", "encoder"},
    "decoder": {"kq", "kqsys", "decoder"},
    "web": {"kq", "kqsys", "encoder", "decoder", "web"},
}
for folder, allowed in tree.items():
    for path in sorted((top / folder).rglob("*")):
        if path.suffix not in (".cpp", ".h") or "node_modules" in path.parts:
            continue
        for name in includes(path):
            first = name.split("/")[0] if "/" in name else None
            if first is not None and first not in allowed:
                faults.append(f"{path.relative_to(top)}: includes \"{name}\"")
for path in sorted((top / "examples").glob("*.cpp")):
    for name in includes(path):
        if not re.fullmatch(r"kq/[a-z0-9_]+\.h", name):
            faults.append(f"{path.relative_to(top)}: includes \"{name}\", not a public header")

for fault in faults:
    print(f"check_layers: {fault}", file=sys.stderr)
if faults:
    sys.exit(1)
print("ok: every include follows the layers")
