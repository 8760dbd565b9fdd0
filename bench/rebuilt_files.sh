#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What keeping a rebuilt file's intact bytes and waiting without spinning cost: kqdecode of
# 942 sections beside one section and beside the same run with every tenth section received
# twice (the copy is found intact and not decoded again), the processor time of one large
# section against its wall time, by default (with the writer thread) and at -j 1 (one thread
# in all), encode and decode, and 10^5 one-section files beside tar -x of the same files, made
# in the same order. Each command runs into an empty directory (emptied, untimed, before every
# run); the commands run in turn, round after round (interleave.py).
#
#   bench/rebuilt_files.sh BUILD_DIR        (the bench build, build/bench; KQ_BENCH_RUNS: 10, KQ_BENCH_MIB: 64)
#
# Inputs, made from fixed seeds: a random file of KQ_BENCH_MIB MiB, its one section and its 942
# sections (-s 5000 * 64 / KQ_BENCH_MIB lines) in one input, the same with every tenth section
# twice; names-100000 (make_sections.py: 10^5 one-section files of one byte, each its own name)
# and a tar of the 10^5 files it rebuilds, in the order of their names (the decoder's order).
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
enc=$build/encoder/kqencode
dec=$build/decoder/kqdecode
for p in "$enc" "$dec"; do [[ -x $p ]] || { echo "missing program: $p (build it first)" >&2; exit 1; }; done
# The ways of writing side by side (KQ_WRITE_BEHIND, KQ_WRITE_PIECE_KIB) are bench switches,
# which only a build with KQ_BENCH_SWITCHES (the bench preset) reads.
grep -qx 'KQ_BENCH_SWITCHES:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null ||
    { echo "$build has no bench switches: cmake --preset bench && cmake --build --preset bench, then use build/bench" >&2; exit 1; }
for t in python3 tar cmp; do command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }; done
here=$(cd "$(dirname "$0")" && pwd)
runs=${KQ_BENCH_RUNS:-10}
mib=${KQ_BENCH_MIB:-64}
lines=$((5000 * mib / 256))

work=$(mktemp -d /tmp/kq-rebuilt.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/many" "$work/out"
cd "$work/src"
python3 "$here/make_input.py" random $((mib << 20)) 1 random.bin
"$enc" --short-names -j 1 random.bin > /dev/null
(cd many && "$enc" --short-names -j 1 -s "$lines" ../random.bin > /dev/null)
python3 - "$work/src/many" "$work/src/many.txt" "$work/src/twice.txt" <<'PY'
import os, sys
names = sorted(n for n in os.listdir(sys.argv[1]) if n.startswith("RANDOM."))
with open(sys.argv[2], "wb") as once, open(sys.argv[3], "wb") as twice:
    for i, name in enumerate(names):
        text = open(os.path.join(sys.argv[1], name), "rb").read()
        once.write(text)
        twice.write(text * (2 if i % 10 == 9 else 1))
PY
sections=$(ls many | wc -l)
rm -rf many
printf x > one.bin && "$enc" --short-names one.bin > /dev/null
python3 "$here/make_sections.py" names ONE.KQE 100000 "$work/src/names-100000"
mkdir files && (cd files && "$dec" -q ../names-100000 > /dev/null)
(cd files && ls | LC_ALL=C sort > ../files.list) && tar -cf files.tar -C files -T files.list && rm -rf files files.list

# What is timed must work.
for input in RANDOM.KQE many.txt twice.txt; do
    rm -rf "$work/out" && mkdir "$work/out"
    (cd "$work/out" && "$dec" -q "$work/src/$input" | tr -d '\r' | grep -q "^File: RANDOM.BIN *- OK") ||
        { echo "kqdecode $input: not OK" >&2; exit 1; }
    cmp -s "$work/out/RANDOM.BIN" random.bin || { echo "kqdecode $input: wrong bytes" >&2; exit 1; }
done

echo "kqdecode and kqencode, $runs rounds after 2 warm-up, in turn ($(nproc) processors; load $(cut -d' ' -f1-3 /proc/loadavg))"
echo "$mib MiB random file, $sections sections; $(stat -c %s names-100000) bytes of 10^5 one-section files"
o=$work/out
python3 "$here/interleave.py" --runs "$runs" --warmup 2 --json "$work/rebuilt.json" \
    --prepare "rm -rf '$o' && mkdir -p '$o/enc' '$o/dec' '$o/many' '$o/twice' '$o/small' '$o/tar'" \
    "kqencode, one section=cd '$o/enc' && '$enc' --short-names '$work/src/random.bin'" \
    "kqencode -j 1, one section=cd '$o/enc' && '$enc' --short-names -j 1 '$work/src/random.bin'" \
    "kqdecode, one section=cd '$o/dec' && '$dec' -q '$work/src/RANDOM.KQE'" \
    "kqdecode -j 1, one section=cd '$o/dec' && '$dec' -q -j 1 '$work/src/RANDOM.KQE'" \
    "kqdecode, $sections sections=cd '$o/many' && '$dec' -q '$work/src/many.txt'" \
    "kqdecode, every tenth twice=cd '$o/twice' && '$dec' -q '$work/src/twice.txt'" \
    "kqdecode, 10^5 files=cd '$o/small' && '$dec' -q '$work/src/names-100000'" \
    "tar -x, 10^5 files=cd '$o/tar' && tar -xf '$work/src/files.tar'" > /dev/null
python3 - "$work/rebuilt.json" "$sections" <<'PY'
import json, statistics, sys
export = json.load(open(sys.argv[1]))
sections = sys.argv[2]
results = {r["command"]: r for r in export["results"]}
width = max(len(n) for n in results)
print("  %-*s  %9s  %9s  %9s  %8s  %8s  %11s" % (width, "command", "median s", "min s", "max s", "user s", "system s", "cpu / wall"))
for r in export["results"]:
    print("  %-*s  %9.3f  %9.3f  %9.3f  %8.3f  %8.3f  %11.2f" % (width, r["command"], r["median"], r["min"], r["max"], r["user"],
                                                             r["system"], (r["user"] + r["system"]) / r["median"]))
comparisons = [
    ("kqdecode, %s sections" % sections, "kqdecode, one section", "<=", 1.1),
    ("kqdecode, every tenth twice", "kqdecode, %s sections" % sections, "<=", 1.0),
    ("kqdecode, 10^5 files", "tar -x, 10^5 files", "<=", 1.0),
]
print()
print("  %-60s  %7s  %24s  %s" % ("time of A / time of B", "medians", "rounds: median (range)", "aim"))
for a, b, op, bound in comparisons:
    value = results[a]["median"] / results[b]["median"]
    rounds = [x / y for x, y in zip(results[a]["times"], results[b]["times"])]
    print("  %-60s  %7.2f  %24s  %s %.2f: %s" % (a + " / " + b, value, "%.2f (%.2f to %.2f)" % (statistics.median(rounds), min(rounds), max(rounds)),
                                                op, bound, "met" if value <= bound else "MISSED"))
# Processor time against wall time: at -j 1 (one thread) the aim; by default (the writer thread
# beside the work), what the overlap costs, and the same against the one thread's processor time.
cpu = lambda r: r["user"] + r["system"]
for program in ("kqencode", "kqdecode"):
    alone = results[program + " -j 1, one section"]
    ratio = cpu(alone) / alone["median"]
    print("  %-60s  %7.2f  %24s  <= 1.20: %s" % ("cpu / wall, " + program + " -j 1, one section", ratio, "", "met" if ratio <= 1.2 else "MISSED"))
    both = results[program + ", one section"]
    print("  %-60s  %7.2f" % ("cpu / wall, " + program + ", one section (default)", cpu(both) / both["median"]))
    print("  %-60s  %7.2f" % ("cpu, " + program + ", default / -j 1", cpu(both) / cpu(alone)))
    print("  %-60s  %7.2f" % ("time, " + program + ", -j 1 / default", alone["median"] / both["median"]))
PY
