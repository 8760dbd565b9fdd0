#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Recovery sections against par2, in one interleaved run (bench/interleave.py: the commands in
# turn, round after round, every output deleted, untimed, before each run), on a random file
# in the page cache cut into 100 sections:
#
#   kqencode          the 100 data sections alone
#   kqencode -r 10    with 10 recovery sections
#   par2 create       par2 create -r10 -b100 of the same file (100 blocks, 10 recovery blocks)
#   kqdecode repair   kqdecode of the 90 data sections left and the 10 recovery sections: 10
#                     sections rebuilt, written and the file read back
#   par2 repair       par2 repair of the same file with one byte of 10 of its 100 blocks changed
#
# and the peak RSS (GNU time %M) of kqencode -r 10, of kqencode -r 100 (as many recovery
# sections as data sections) and of kqdecode rebuilding 10 and 100 sections. Both programs
# use every processor (kqencode -j of the processors; par2 its default threads).
#
#   bench/recovery.sh BUILD_DIR
#
# Environment: KQ_BENCH_RUNS (10), KQ_BENCH_WARMUP (1), KQ_BENCH_MIB (256), KQ_BENCH_DIR
# (scratch directory; default: a new one under /tmp, removed at the end). Needs python3, par2,
# GNU time.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
enc=$build/encoder/kqencode
dec=$build/decoder/kqdecode
for p in "$enc" "$dec"; do [[ -x $p ]] || { echo "missing program: $p (build it first)" >&2; exit 1; }; done
for t in python3 par2; do command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }; done
[[ -x /usr/bin/time ]] || { echo "missing GNU time: apt-get install -y time" >&2; exit 1; }

runs=${KQ_BENCH_RUNS:-10}
warmup=${KQ_BENCH_WARMUP:-1}
mib=${KQ_BENCH_MIB:-256}
size=$((mib << 20))
jobs=$(nproc)
dir=${KQ_BENCH_DIR:-$(mktemp -d /tmp/kqbench-recovery.XXXXXX)}
[[ -n ${KQ_BENCH_DIR:-} ]] || trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir"
cd "$dir"

python3 "$here/make_input.py" random "$size" 27 file.bin
# 100 sections of the default mode (57 bytes a line): lines a section, rounded up.
lines=$(( (size / 100 + 56) / 57 ))
full=$((lines * 57))
mkdir -p plain spare par2 repair out
(cd spare && "$enc" -j "$jobs" -s "$lines" -r 10 ../file.bin > /dev/null)
count=$(ls spare | grep -c -v '\.R')
[[ $count -eq 100 ]] || { echo "expected 100 sections, got $count" >&2; exit 1; }
# The set the decoder gets: 10 data sections lost of 100, every recovery section.
cp spare/* repair/
for n in 005 013 021 029 037 045 053 061 069 077; do rm repair/FILE.$n; done
# par2's set, and the file with one byte changed in the same 10 blocks (of size full).
mkdir -p par2create
ln file.bin par2/file.bin
ln file.bin par2create/file.bin
(cd par2 && par2 create -q -r10 -b100 file.bin.par2 file.bin > /dev/null)
python3 - "$full" <<'PY'
import sys
full = int(sys.argv[1])
data = bytearray(open("file.bin", "rb").read())
for n in (5, 13, 21, 29, 37, 45, 53, 61, 69, 77):
    data[(n - 1) * full + 100] ^= 0xFF
open("damaged.bin", "wb").write(data)
PY
rm par2/file.bin

cat > prepare.sh <<EOF
rm -f "$dir"/plain/* "$dir"/spare/* "$dir"/out/* "$dir"/par2/file.bin.1 "$dir"/par2create/*.par2
cp "$dir/damaged.bin" "$dir/par2/file.bin"
EOF

echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg) before the run"
python3 "$here/interleave.py" --runs "$runs" --warmup "$warmup" --prepare "sh $dir/prepare.sh" --json "$dir/recovery.json" \
    "kqencode=cd $dir/plain && $enc -j $jobs -s $lines ../file.bin" \
    "kqencode -r 10=cd $dir/spare && $enc -j $jobs -s $lines -r 10 ../file.bin" \
    "par2 create -r10 -b100=cd $dir/par2create && par2 create -q -q -r10 -b100 file.bin.par2 file.bin" \
    "kqdecode repair=cd $dir/out && $dec -q '../repair/*'" \
    "par2 repair=cd $dir/par2 && par2 repair -q -q file.bin.par2"
echo "machine: load $(cut -d' ' -f1-3 /proc/loadavg) after the run"
sh prepare.sh && (cd out && "$dec" -q '../repair/*' > /dev/null) && cmp out/FILE.BIN file.bin && echo "kqdecode rebuilt the file: same bytes"
sh prepare.sh && (cd par2 && par2 repair -q -q file.bin.par2 > /dev/null) && cmp par2/file.bin file.bin && echo "par2 repaired the file: same bytes"

peak() {  # NAME DIRECTORY COMMAND...
    local name=$1 where=$2
    shift 2
    sh prepare.sh
    local kib
    kib=$(cd "$where" && /usr/bin/time -o "$dir/rss" -f '%M' "$@" > /dev/null 2>&1; cat "$dir/rss")
    echo "peak RSS $name: $((kib / 1024)) MiB"
}
peak "kqencode -r 10" spare "$enc" -j "$jobs" -s "$lines" -r 10 ../file.bin
rm -f spare/*
peak "kqencode -r 100" spare "$enc" -j "$jobs" -s "$lines" -r 100 ../file.bin
# Every data section lost but one, and the 100 recovery sections: 99 rebuilt.
mkdir -p repair100
cp spare/FILE.001 spare/FILE.R* repair100/
peak "kqdecode rebuilding 10 of 100" out "$dec" -q '../repair/*'
peak "kqdecode rebuilding 99 of 100" out "$dec" -q '../repair100/*'
cmp out/FILE.BIN file.bin && echo "kqdecode rebuilt 99 sections: same bytes"
