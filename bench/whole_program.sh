#!/usr/bin/env bash
# Whole-program benchmark of kqencode and kqdecode, timed with hyperfine on files in the page
# cache beside the system's own encoders (base64, basenc) on the same bytes.
#
#   bench/whole_program.sh BUILD_DIR [STEP...]     STEP: encode scan decode memory (default: all four)
#
#   encode  a random file (256 MiB) with "default" and "base85", beside base64 -w 76 and
#           basenc --z85, and the floor: cat of base64's text into a new file.
#   scan    two texts (1 GiB each) that hold no section, mail-like text with a "K" in most lines
#           and 76-column base64 lines: kqdecode beside LC_ALL=C grep -c -F of the marker on the
#           same text, the four commands in turn round after round (interleave.py beside this
#           script), with the ratio of each pair of runs.
#   decode  the random file's sections ("default" as one section and as the 942 sections of
#           -s 5000 in one input, "base85") beside base64 -d and basenc --z85 -d of their own text.
#   memory  peak RSS (GNU time %M) of every program on 4 MiB, on the random file and on the mail text.
#
# Every timed command writes a file (none to /dev/null but the scanners, which write nothing);
# hyperfine's --prepare removes that file before each run, so no command pays for another's
# writes. Figures are medians; MB/s is 10^6 bytes of source (of the rebuilt file when decoding)
# a second. The inputs are made from fixed seeds by make_input.py beside this script.
#
# Environment: KQ_BENCH_RUNS (10), KQ_BENCH_WARMUP (2), KQ_BENCH_MIB (256), KQ_BENCH_MAIL_MIB (1024,
# the size of each scanned text),
# KQ_BENCH_DIR (scratch directory, on the file system of /tmp; default: a new one), KQ_BENCH_KEEP=1
# keeps the inputs and outputs (a later run with the same KQ_BENCH_DIR reuses the inputs). The
# JSON exports and summary.txt stay in the scratch directory's json/ either way.
# Needs: hyperfine, GNU time (/usr/bin/time), python3, coreutils (apt-get install -y hyperfine time).
set -euo pipefail

usage() {
    echo "usage: $0 BUILD_DIR [encode|scan|decode|memory]..." >&2
    exit 2
}
[[ $# -ge 1 ]] || usage
build=$(cd "$1" && pwd)
shift
steps=("$@")
[[ ${#steps[@]} -gt 0 ]] || steps=(encode scan decode memory)
for s in "${steps[@]}"; do
    case $s in encode | scan | decode | memory) ;; *) usage ;; esac
done

here=$(cd "$(dirname "$0")" && pwd)
enc=$build/encoder/kqencode
dec=$build/decoder/kqdecode
for p in "$enc" "$dec"; do [[ -x $p ]] || { echo "missing program: $p (build it first)" >&2; exit 1; }; done
[[ -f $build/encoder/KQENCODE.CFG ]] || { echo "missing $build/encoder/KQENCODE.CFG" >&2; exit 1; }
for t in hyperfine python3 base64 basenc grep cmp; do
    command -v "$t" >/dev/null || { echo "missing tool: $t (apt-get install -y hyperfine time)" >&2; exit 1; }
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
    if [[ ${KQ_BENCH_KEEP:-0} != 1 ]]; then
        rm -rf "$work/enc" "$work/scan" "$work/dec" "$work/mem"
        rm -f "$work/random.bin" "$work/mail.txt" "$work/base64.txt" "$work/peer.b64" "$work/peer.z85"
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
    cat "$4" >/dev/null  # into the page cache
}

# summarize JSON BYTES AIMS...: medians, MB/s, and each aim "A/B<=X" or "A/B>=X" on the
# commands' names (A/B is the ratio of A's median time to B's; for commands timed in turn,
# also the median and range of the ratios of the runs of one round).
summarize() {
    python3 - "$@" <<'EOF' | tee -a "$summary"
import json, statistics, sys
path, size, aims = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
export = json.load(open(path))
results = export["results"]
median = {r["command"]: r["median"] for r in results}
times = {r["command"]: r["times"] for r in results}
width = max(len(n) for n in median)
cpu = export.get("interleaved", False)  # then the medians of user and system time too
print("  %-*s  %9s  %9s  %9s  %9s" % (width, "command", "median s", "min s", "max s", "MB/s") +
      ("  %9s  %9s" % ("user s", "system s") if cpu else ""))
for r in results:
    print("  %-*s  %9.3f  %9.3f  %9.3f  %9.0f" % (width, r["command"], r["median"], r["min"], r["max"],
                                                 size / 1e6 / r["median"]) +
          ("  %9.3f  %9.3f" % (r["user"], r["system"]) if cpu else ""))
for aim in aims:
    ratio, op, bound = (aim.partition("<=") if "<=" in aim else aim.partition(">="))
    a, b = ratio.split("/")
    value = median[a] / median[b]
    met = value <= float(bound) if op == "<=" else value >= float(bound)
    print("  time %s / time %s = %.2f   (aim %s %s: %s)" % (a, b, value, op, bound, "met" if met else "MISSED"))
    if export.get("interleaved"):
        pairs = [x / y for x, y in zip(times[a], times[b])]
        print("    the %d rounds' ratios: median %.2f, from %.2f to %.2f" % (len(pairs), statistics.median(pairs),
                                                                         min(pairs), max(pairs)))
EOF
}

# bench NAME COMMAND OUTPUT [NAME COMMAND OUTPUT]...: one hyperfine run over the commands, each
# with its output removed before every run; the JSON goes to $json/$step.json.
bench() {
    local step=$1
    shift
    local args=()
    while [[ $# -gt 0 ]]; do
        args+=(--prepare "rm -f $3" --command-name "$1" "$2")
        shift 3
    done
    if ! hyperfine --style basic --warmup "$warmup" --runs "$runs" --export-json "$json/$step.json" "${args[@]}" \
        >"$json/$step.log" 2>&1; then
        cat "$json/$step.log" >&2
        exit 1
    fi
}

# header TITLE [NOTE]: the step's title, when it ran and how busy the machine was.
header() {
    say ""
    say "== $1 ($(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)${2:-, $runs runs after $warmup warm-up})"
}

make_random_input() { make_input random "$size" 1 "$work/random.bin"; }

# The peers' own texts of the random file, kept beside it: the floor copies one, the decode
# step decodes them.
make_peer_texts() {
    [[ $work/peer.b64 -nt $work/random.bin ]] || base64 -w 76 "$work/random.bin" >"$work/peer.b64"
    [[ $work/peer.z85 -nt $work/random.bin ]] || basenc --z85 "$work/random.bin" >"$work/peer.z85"
    cat "$work/peer.b64" "$work/peer.z85" >/dev/null
}

step_encode() {
    make_random_input
    make_peer_texts
    rm -rf "$work/enc" && mkdir -p "$work/enc" && cd "$work/enc"
    ln -sf ../random.bin random.bin
    # Correctness first: what is timed must work.
    "$enc" random.bin >/dev/null && grep -q '^KQencode END' RANDOM.KQE
    header "encode: $mib MiB random file"
    bench encode \
        "kqencode default" "$enc random.bin" RANDOM.KQE \
        "kqencode -c base85" "$enc -c base85 random.bin" RANDOM.KQE \
        "base64 -w 76" "base64 -w 76 random.bin > out.b64" out.b64 \
        "basenc --z85" "basenc --z85 random.bin > out.z85" out.z85 \
        "floor: cat of base64 text" "cat ../peer.b64 > floor.txt" floor.txt
    summarize "$json/encode.json" "$size" \
        "base64 -w 76/kqencode default>=3" \
        "kqencode default/floor: cat of base64 text<=1.5" \
        "basenc --z85/kqencode -c base85>=5"
    rm -f RANDOM.KQE out.b64 out.z85 floor.txt
}

step_scan() {
    make_input mail "$mail_size" 1 "$work/mail.txt"
    make_input base64 "$mail_size" 1 "$work/base64.txt"
    rm -rf "$work/scan" && mkdir -p "$work/scan" && cd "$work/scan"
    local text found
    for text in mail base64; do
        ln -sf "../$text.txt" "$text.txt"
        found=$(LC_ALL=C grep -c -F "$marker" "$text.txt" || true)
        [[ $found == 0 ]] || { echo "$text.txt holds $found markers" >&2; exit 1; }
        { "$dec" "$text.txt" || true; } | grep -q "No KQencoded data found"  # it ends with 1 there
    done
    header "scan: $mail_mib MiB of mail-like text and $mail_mib MiB of base64 lines, without a section" \
        ", $runs rounds after $warmup warm-up, the four commands in turn"
    # grep -c exits 1 when it counts nothing, hence || true (a shell builtin: no cost).
    # kqdecode ends with 1 there ("No KQencoded data found"), grep -c with 1 (it counts nothing).
    python3 "$here/interleave.py" --runs "$runs" --warmup "$warmup" --json "$json/scan.json" --allow-status 1 \
        "kqdecode, mail=$dec mail.txt" \
        "grep -c -F, mail=LC_ALL=C grep -c -F '$marker' mail.txt" \
        "kqdecode, base64=$dec base64.txt" \
        "grep -c -F, base64=LC_ALL=C grep -c -F '$marker' base64.txt" > /dev/null
    summarize "$json/scan.json" "$mail_size" "kqdecode, mail/grep -c -F, mail<=1" "kqdecode, base64/grep -c -F, base64<=1"
}

step_decode() {
    make_random_input
    make_peer_texts
    rm -rf "$work/dec" && mkdir -p "$work/dec/in/one" "$work/dec/in/many" "$work/dec/in/base85" "$work/dec/out"
    cd "$work/dec/in/one" && "$enc" ../../../random.bin >/dev/null
    cd "$work/dec/in/base85" && "$enc" -c base85 ../../../random.bin >/dev/null
    cd "$work/dec/in/many" && "$enc" -s 5000 ../../../random.bin >/dev/null
    local count
    count=$(ls RANDOM.* | wc -l)
    cat RANDOM.* >../many.txt && rm -f RANDOM.*
    cd "$work/dec/out"
    # Correctness first.
    local input
    for input in ../in/one/RANDOM.KQE ../in/many.txt ../in/base85/RANDOM.KQE; do
        rm -f RANDOM.BIN
        "$dec" "$input" | tr -d '\r' | grep -q "^File: RANDOM.BIN *- OK" || { echo "kqdecode $input: not OK" >&2; exit 1; }
        cmp -s RANDOM.BIN ../../random.bin || { echo "kqdecode $input: wrong bytes" >&2; exit 1; }
    done
    base64 -d ../../peer.b64 | cmp -s - ../../random.bin
    basenc --z85 -d ../../peer.z85 | cmp -s - ../../random.bin
    rm -f RANDOM.BIN
    header "decode: $mib MiB random file ($count sections with -s 5000)"
    bench decode \
        "kqdecode default" "$dec ../in/one/RANDOM.KQE" RANDOM.BIN \
        "kqdecode default, $count sections" "$dec ../in/many.txt" RANDOM.BIN \
        "kqdecode base85" "$dec ../in/base85/RANDOM.KQE" RANDOM.BIN \
        "base64 -d" "base64 -d ../../peer.b64 > out.b64d" out.b64d \
        "basenc --z85 -d" "basenc --z85 -d ../../peer.z85 > out.z85d" out.z85d \
        "floor: cat of the file" "cat ../../random.bin > floor.bin" floor.bin
    summarize "$json/decode.json" "$size" \
        "base64 -d/kqdecode default>=3" \
        "base64 -d/kqdecode default, $count sections>=3" \
        "basenc --z85 -d/kqdecode base85>=3"
    rm -f RANDOM.BIN out.b64d out.z85d floor.bin
}

# peak COMMAND...: the peak RSS in KiB of one run.
peak() {
    /usr/bin/time -f %M -o "$work/mem/time.out" "$@" >/dev/null
    cat "$work/mem/time.out"
}

# measure_memory KIND SOURCE: every program once on SOURCE (a regular file), in $work/mem/KIND;
# fills kib[PROGRAM,KIND]. The multi-section run uses about 900 sections whatever the size.
measure_memory() {
    local kind=$1 source=$2
    local dir=$work/mem/$kind
    mkdir -p "$dir/enc" "$dir/out"
    ln -sf "$source" "$dir/source.dat"
    local lines=$(( ($(stat -L -c %s "$source") + 56) / 57 ))
    cd "$dir/enc"
    kib[enc,$kind]=$(peak "$enc" ../source.dat)
    cd "$dir/out" && kib[dec,$kind]=$(peak "$dec" ../enc/SOURCE.KQE) && rm -f SOURCE.DAT
    cd "$dir/enc" && kib[enc85,$kind]=$(peak "$enc" -c base85 ../source.dat)
    cd "$dir/out" && kib[dec85,$kind]=$(peak "$dec" ../enc/SOURCE.KQE) && rm -f SOURCE.DAT
    cd "$dir/enc" && rm -f SOURCE.KQE && "$enc" -s $(( (lines + 899) / 900 )) ../source.dat >/dev/null
    cat SOURCE.* >../many.txt && rm -f SOURCE.*
    cd "$dir/out" && kib[decmany,$kind]=$(peak "$dec" ../many.txt) && rm -f SOURCE.DAT ../many.txt
    kib[b64,$kind]=$(peak sh -c "base64 -w 76 ../source.dat > out.b64")
    kib[b64d,$kind]=$(peak sh -c "base64 -d out.b64 > out.bin")
    kib[z85,$kind]=$(peak sh -c "basenc --z85 ../source.dat > out.z85")
    kib[z85d,$kind]=$(peak sh -c "basenc --z85 -d out.z85 > out.bin")
    cd "$work"
    rm -rf "$dir"
}

step_memory() {
    make_random_input
    make_input mail "$mail_size" 1 "$work/mail.txt"
    rm -rf "$work/mem" && mkdir -p "$work/mem"
    head -c $((4 << 20)) "$work/random.bin" >"$work/mem/small.bin"
    header "memory: peak RSS (KiB, GNU time %M) on 4 MiB and $mib MiB of random bytes, $mail_mib MiB of mail text" ", one run each"
    declare -A kib
    measure_memory small "$work/mem/small.bin"
    measure_memory large "$work/random.bin"
    measure_memory mail "$work/mail.txt"
    say "  $(printf '%-30s %10s %10s %10s' command '4 MiB' "$mib MiB" "$mail_mib MiB")"
    local row k kind worst=0
    for row in "enc:kqencode default" "enc85:kqencode -c base85" "dec:kqdecode default" \
        "decmany:kqdecode default, ~900 sections" "dec85:kqdecode base85" "b64:base64 -w 76" "b64d:base64 -d" \
        "z85:basenc --z85" "z85d:basenc --z85 -d"; do
        k=${row%%:*}
        say "  $(printf '%-30s %10s %10s %10s' "${row#*:}" "${kib[$k,small]}" "${kib[$k,large]}" "${kib[$k,mail]}")"
    done
    for k in enc enc85 dec decmany dec85; do
        for kind in small large mail; do (( kib[$k,$kind] > worst )) && worst=${kib[$k,$kind]}; done
    done
    say "  largest kqencode/kqdecode peak: $worst KiB (aim < 16384 KiB: $( (( worst < 16384 )) && echo met || echo MISSED))"
    rm -rf "$work/mem"
}

say "kqencode/kqdecode whole-program benchmark: $build"
say "scratch: $work ($(df -T "$work" | awk 'NR==2 {print $2}'))"
for s in "${steps[@]}"; do
    "step_$s"
done
say ""
say "JSON exports and this summary: $json"
