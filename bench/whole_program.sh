#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-program benchmark of kqencode and kqdecode: every comparison in one interleaved run
# (bench/interleave.py: the commands in turn, round after round, so that a change in the
# machine's speed touches every command alike), on files in the page cache, with every output
# deleted (untimed) before each run. Reports the medians, the lowest and highest of each
# command's runs, and each comparison as a ratio: of the medians, and the median and range of
# the ratios of the runs of one round.
#
#   bench/whole_program.sh BUILD_DIR [STEP...]     STEP: timing memory (default: both)
#
#   BUILD_DIR is the bench build (build/bench), whose programs read the bench switches.
#
#   timing  a random file (256 MiB): kqencode beside its floor (cat of a text of the same size
#           into a new file) and base64 -w 76; kqencode -s 5000 (942 sections) at -j 1, 4 and
#           8; kqdecode of one section and of the 942 sections in one input beside its floor
#           (cat of the rebuilt file into a new file); and the ways of writing and reading side
#           by side: no writer thread (KQ_WRITE_BEHIND=0), 1 MiB pieces (KQ_WRITE_PIECE_KIB=1024)
#           rather than 256 KiB (kqencode) or 64 KiB (kqdecode). Then two texts (1 GiB each) that
#           hold no section, mail-like text with a "K" in most lines and 76-column base64
#           lines: kqdecode beside LC_ALL=C grep -c -F of the marker on the same text.
#   memory  peak RSS (GNU time %M): kqencode on one thread and at -j 8, kqdecode of one
#           section and of 942, on the random file.
#
# MB/s is 10^6 bytes of the random file a second (of the text, when scanning). The inputs are
# made from fixed seeds by make_input.py beside this script.
#
# Environment: KQ_BENCH_RUNS (10), KQ_BENCH_WARMUP (2), KQ_BENCH_MIB (256), KQ_BENCH_MAIL_MIB
# (1024, the size of each scanned text), KQ_BENCH_DIR (scratch directory; default: a new one
# under /tmp), KQ_BENCH_KEEP=1 keeps the inputs (a later run with the same KQ_BENCH_DIR reuses
# them). The JSON export and summary.txt stay in the scratch directory's json/ either way.
# Needs: python3, GNU time (/usr/bin/time), coreutils, grep (apt-get install -y time).
set -euo pipefail

usage() {
    echo "usage: $0 BUILD_DIR [timing|memory]..." >&2
    exit 2
}
[[ $# -ge 1 ]] || usage
build=$(cd "$1" && pwd)
shift
steps=("$@")
[[ ${#steps[@]} -gt 0 ]] || steps=(timing memory)
for s in "${steps[@]}"; do
    case $s in timing | memory) ;; *) usage ;; esac
done

here=$(cd "$(dirname "$0")" && pwd)
enc=$build/encoder/kqencode
dec=$build/decoder/kqdecode
for p in "$enc" "$dec"; do [[ -x $p ]] || { echo "missing program: $p (build it first)" >&2; exit 1; }; done
# The ways of writing side by side (KQ_WRITE_BEHIND, KQ_WRITE_PIECE_KIB) are bench switches,
# which only a build with KQ_BENCH_SWITCHES (the bench preset) reads.
grep -qx 'KQ_BENCH_SWITCHES:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null ||
    { echo "$build has no bench switches: cmake --preset bench && cmake --build --preset bench, then use build/bench" >&2; exit 1; }
for t in python3 base64 grep cmp; do
    command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "missing GNU time: apt-get install -y time" >&2; exit 1; }

runs=${KQ_BENCH_RUNS:-10}
warmup=${KQ_BENCH_WARMUP:-2}
mib=${KQ_BENCH_MIB:-256}
mail_mib=${KQ_BENCH_MAIL_MIB:-1024}
size=$((mib << 20))
mail_size=$((mail_mib << 20))
(( size % 4 == 0 )) || { echo "KQ_BENCH_MIB must give a size that is a multiple of 4" >&2; exit 1; }

if [[ -n ${KQ_BENCH_DIR:-} ]]; then
    work=$KQ_BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/kq-whole-program.XXXXXX)
fi
work=$(cd "$work" && pwd)
json=$work/json
mkdir -p "$json"
summary=$json/summary.txt
: >"$summary"
cleanup() {
    rm -rf "$work/out" "$work/mem"
    if [[ ${KQ_BENCH_KEEP:-0} != 1 ]]; then
        rm -rf "$work/in"
        rm -f "$work/random.bin" "$work/mail.txt" "$work/base64.txt" "$work/peer.b64"
    fi
}
trap cleanup EXIT

# The marker in two pieces, so that this script holds no section's beginning either.
marker="K""Qencode BEGIN ["

say() { echo "$*" | tee -a "$summary"; }

# make_input KIND SIZE SEED OUT: made once, kept while its size is right.
make_input() {
    if [[ ! -f $4 || $(stat -c %s "$4") -ne $2 ]]; then
        echo "making $4 ($1, $2 bytes, seed $3)" >&2
        python3 "$here/make_input.py" "$1" "$2" "$3" "$4"
    fi
}

# The inputs: the random file, base64's text of it (the encoder's floor copies it: the same
# size as kqencode's), its sections (one, and the 942 of -s 5000 in one input), the texts.
make_inputs() {
    make_input random "$size" 1 "$work/random.bin"
    [[ $work/peer.b64 -nt $work/random.bin ]] || base64 -w 76 "$work/random.bin" >"$work/peer.b64"
    if [[ ! -f $work/in/many.txt || $work/in/many.txt -ot $work/random.bin || $work/in/many.txt -ot $enc ]]; then
        rm -rf "$work/in" && mkdir -p "$work/in/one" "$work/in/many"
        (cd "$work/in/one" && "$enc" --short-names -j 1 ../../random.bin >/dev/null)
        # Joined by writes of 1 MiB, as the encoder writes a file: one that cat makes (by
        # copy_file_range) reads from the page cache at about half the speed here, which would
        # count against the decoder.
        (cd "$work/in/many" && "$enc" --short-names -j 1 -s 5000 ../../random.bin >/dev/null &&
            cat RANDOM.* | dd of=../many.txt bs=1M iflag=fullblock status=none && rm -f RANDOM.*)
    fi
    make_input mail "$mail_size" 1 "$work/mail.txt"
    make_input base64 "$mail_size" 1 "$work/base64.txt"
    cat "$work/random.bin" "$work/peer.b64" "$work/in/one/RANDOM.KQE" "$work/in/many.txt" "$work/mail.txt" \
        "$work/base64.txt" >/dev/null  # into the page cache
    # Written out before any run is timed: the kernel writing 2 GiB of new inputs back to the
    # disk during the first rounds would slow every write in them.
    sync -f "$work/random.bin"
}

# Correctness first: what is timed must work.
check_inputs() {
    local out=$work/out/check
    rm -rf "$out" && mkdir -p "$out"
    (cd "$out" && "$enc" --short-names ../../random.bin >/dev/null && cmp -s RANDOM.KQE ../../in/one/RANDOM.KQE) ||
        { echo "kqencode wrote another RANDOM.KQE than -j 1 did" >&2; exit 1; }
    local input
    for input in "$work/in/one/RANDOM.KQE" "$work/in/many.txt"; do
        rm -f "$out/RANDOM.BIN"
        (cd "$out" && "$dec" "$input" | tr -d '\r' | grep -q "^File: RANDOM.BIN *- OK") || { echo "kqdecode $input: not OK" >&2; exit 1; }
        cmp -s "$out/RANDOM.BIN" "$work/random.bin" || { echo "kqdecode $input: wrong bytes" >&2; exit 1; }
    done
    local text found
    for text in mail base64; do
        found=$(LC_ALL=C grep -c -F "$marker" "$work/$text.txt" || true)
        [[ $found == 0 ]] || { echo "$text.txt holds $found markers" >&2; exit 1; }
        { "$dec" "$work/$text.txt" || true; } | grep -q "No KQencoded data found"  # it ends with 1 there
    done
    rm -rf "$out"
}

# header TITLE [NOTE]: the step's title, when it ran and how busy the machine was.
header() {
    say ""
    say "== $1 ($(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)${2:-})"
}

step_timing() {
    make_inputs
    check_inputs
    local o=$work/out
    local names=(floor-enc enc enc-nwb enc-1m b64 j1 j4 j8 dec1 dec1-nwb dec1-1m decmany floor-dec)
    # Each command runs in a directory of its own under out/, made anew (empty) before each run.
    local prepare="rm -rf $o && mkdir -p $(printf "$o/%s " "${names[@]}")"
    local r=$work/random.bin
    local sections
    sections=$(grep -c "^K""Qencode END" "$work/in/many.txt")
    header "timing: $mib MiB random file ($sections sections with -s 5000), $mail_mib MiB of each text" \
        ", $runs rounds after $warmup warm-up, every command in turn"
    # kqdecode ends with 1 on a text without a section ("No KQencoded data found"), grep -c with
    # 1 when it counts nothing.
    python3 "$here/interleave.py" --runs "$runs" --warmup "$warmup" --json "$json/timing.json" --allow-status 1 \
        --prepare "$prepare" \
        "floor: cat of a text as large=cat $work/peer.b64 > $o/floor-enc/floor.txt" \
        "kqencode=cd $o/enc && $enc $r" \
        "kqencode, no writer thread=cd $o/enc-nwb && KQ_WRITE_BEHIND=0 $enc $r" \
        "kqencode, 1 MiB pieces=cd $o/enc-1m && KQ_WRITE_PIECE_KIB=1024 $enc $r" \
        "base64 -w 76=base64 -w 76 $r > $o/b64/out.b64" \
        "kqencode -s 5000 -j 1=cd $o/j1 && $enc -s 5000 -j 1 $r" \
        "kqencode -s 5000 -j 4=cd $o/j4 && $enc -s 5000 -j 4 $r" \
        "kqencode -s 5000 -j 8=cd $o/j8 && $enc -s 5000 -j 8 $r" \
        "kqdecode, one section=cd $o/dec1 && $dec $work/in/one/RANDOM.KQE" \
        "kqdecode, no writer thread=cd $o/dec1-nwb && KQ_WRITE_BEHIND=0 $dec $work/in/one/RANDOM.KQE" \
        "kqdecode, 1 MiB pieces=cd $o/dec1-1m && KQ_WRITE_PIECE_KIB=1024 $dec $work/in/one/RANDOM.KQE" \
        "kqdecode, 942 sections=cd $o/decmany && $dec $work/in/many.txt" \
        "floor: cat of the file=cat $r > $o/floor-dec/floor.bin" \
        "kqdecode, mail text=$dec $work/mail.txt" \
        "grep -c -F, mail text=LC_ALL=C grep -c -F '$marker' $work/mail.txt" \
        "kqdecode, base64 text=$dec $work/base64.txt" \
        "grep -c -F, base64 text=LC_ALL=C grep -c -F '$marker' $work/base64.txt" >/dev/null
    python3 - "$json/timing.json" "$size" "$mail_size" <<'EOF' | tee -a "$summary"
import json, statistics, sys
export = json.load(open(sys.argv[1]))
size, text_size = int(sys.argv[2]), int(sys.argv[3])
results = {r["command"]: r for r in export["results"]}
width = max(len(n) for n in results)
print("  %-*s  %9s  %9s  %9s  %8s  %8s  %8s" % (width, "command", "median s", "min s", "max s", "MB/s", "user s", "system s"))
for r in export["results"]:
    bytes_ = text_size if r["command"].endswith(("mail text", "base64 text")) else size  # the scans
    print("  %-*s  %9.3f  %9.3f  %9.3f  %8.0f  %8.3f  %8.3f" % (width, r["command"], r["median"], r["min"], r["max"],
                                                               bytes_ / 1e6 / r["median"], r["user"], r["system"]))
# Each comparison: A over B, "<=" or ">=" an aim (none: for the record).
comparisons = [
    ("kqencode", "floor: cat of a text as large", "<=", 1.15),
    ("base64 -w 76", "kqencode", ">=", 3.5),
    ("kqencode -s 5000 -j 4", "kqencode -s 5000 -j 1", "<=", 0.45),
    ("kqencode -s 5000 -j 8", "kqencode -s 5000 -j 1", "<=", 0.3),
    ("kqencode -s 5000 -j 4", "floor: cat of a text as large", "<", 1.0),
    ("kqencode -s 5000 -j 8", "floor: cat of a text as large", "<", 1.0),
    ("kqdecode, one section", "floor: cat of the file", "<=", 1.25),
    ("kqdecode, 942 sections", "kqdecode, one section", "<=", 1.1),
    ("kqdecode, mail text", "grep -c -F, mail text", "<=", 1.0),
    ("kqdecode, base64 text", "grep -c -F, base64 text", "<=", 1.0),
    ("kqencode, no writer thread", "kqencode", None, None),
    ("kqencode, 1 MiB pieces", "kqencode", None, None),
    ("kqdecode, no writer thread", "kqdecode, one section", None, None),
    ("kqdecode, 1 MiB pieces", "kqdecode, one section", None, None),
]
print()
print("  %-60s  %7s  %24s  %s" % ("time of A / time of B", "medians", "rounds: median (range)", "aim"))
for a, b, op, bound in comparisons:
    value = results[a]["median"] / results[b]["median"]
    rounds = [x / y for x, y in zip(results[a]["times"], results[b]["times"])]
    spread = "%.2f (%.2f to %.2f)" % (statistics.median(rounds), min(rounds), max(rounds))
    aim = ""
    if op is not None:
        met = value <= bound if op == "<=" else value >= bound if op == ">=" else value < bound
        aim = "%s %.2f: %s" % (op, bound, "met" if met else "MISSED")
    print("  %-60s  %7.2f  %24s  %s" % (a + " / " + b, value, spread, aim))
EOF
}

# peak COMMAND...: the peak RSS in KiB of one run.
peak() {
    /usr/bin/time -f %M -o "$work/mem/time.out" "$@" >/dev/null || true
    cat "$work/mem/time.out"
}

step_memory() {
    make_inputs
    rm -rf "$work/mem" && mkdir -p "$work/mem/enc" "$work/mem/j8" "$work/mem/dec"
    header "memory: peak RSS (KiB, GNU time %M), $mib MiB random file" ", one run each"
    local e1 e8 j1 d1 dm
    e1=$(cd "$work/mem/enc" && peak "$enc" --short-names -j 1 ../../random.bin)
    j1=$(cd "$work/mem/enc" && rm -f RANDOM.* && peak "$enc" --short-names -j 1 -s 5000 ../../random.bin)
    e8=$(cd "$work/mem/j8" && peak "$enc" -j 8 -s 5000 ../../random.bin)
    d1=$(cd "$work/mem/dec" && peak "$dec" ../../in/one/RANDOM.KQE)
    dm=$(cd "$work/mem/dec" && rm -f RANDOM.BIN && peak "$dec" ../../in/many.txt)
    say "  kqencode, one section:           $e1   (aim < 16384: $( ((e1 < 16384)) && echo met || echo MISSED))"
    say "  kqencode -s 5000 -j 1:           $j1   (aim < 16384: $( ((j1 < 16384)) && echo met || echo MISSED))"
    say "  kqencode -s 5000 -j 8:           $e8   (aim < 49152: $( ((e8 < 49152)) && echo met || echo MISSED))"
    say "  kqdecode, one section:           $d1   (aim < 16384: $( ((d1 < 16384)) && echo met || echo MISSED))"
    say "  kqdecode, 942 sections:          $dm   (aim < 16384: $( ((dm < 16384)) && echo met || echo MISSED))"
    rm -rf "$work/mem"
}

say "kqencode/kqdecode whole-program benchmark: $build"
say "scratch: $work ($(df -T "$work" | awk 'NR==2 {print $2}'))"
for s in "${steps[@]}"; do
    "step_$s"
done
say ""
say "JSON export and this summary: $json"
