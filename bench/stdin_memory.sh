#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Memory of kqdecode on standard input: a mailbox of about 1 GiB piped in (`cat mbox |
# kqdecode -q -d out -`), with the sections of a 64 MiB file spread through it. Standard input
# from a pipe is copied into an unnamed temporary file and read from there, so the process's
# memory must stay flat whatever the size of the text: the aim is a peak RSS under 16 MiB.
# For comparison, the same mailbox named as a file, and `cat` alone into /dev/null.
#
#   bench/stdin_memory.sh BUILD_DIR
#
# Each command runs KQ_BENCH_RUNS times (3) under GNU time; the rebuilt file is removed
# (untimed) before each run and compared with the source after it. Prints, per command, the
# highest peak RSS and the median wall time of its runs.
#
# Environment: KQ_BENCH_RUNS (3), KQ_BENCH_MAIL_MIB (1024), KQ_BENCH_DIR (where the files are
# made and kept; default: a new scratch directory, removed at the end unless KQ_BENCH_KEEP=1).
# Needs: python3, GNU time (/usr/bin/time; apt-get install -y time).
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
encoder=$build/encoder/kqencode
decoder=$build/decoder/kqdecode
[[ -x $encoder && -x $decoder ]] || { echo "missing the programs in $build" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "missing GNU time: apt-get install -y time" >&2; exit 1; }
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 1; }

runs=${KQ_BENCH_RUNS:-3}
mib=${KQ_BENCH_MAIL_MIB:-1024}
if [[ -n ${KQ_BENCH_DIR:-} ]]; then
    work=$KQ_BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/kq-stdin-memory.XXXXXX)
    [[ ${KQ_BENCH_KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
fi
cd "$work"

# The mailbox: plain messages, then one message for each section of the file.
if [[ ! -s piped.mbox ]]; then
    head -c $((64 << 20)) /dev/urandom > payload.bin
    mkdir -p sections
    (cd sections && "$encoder" --short-names -n payload.bin -s 10000 ../payload.bin > /dev/null)
    python3 "$here/make_mbox.py" $(((mib - 90) << 20)) 7 plain.mbox
    {
        cat plain.mbox
        for f in sections/PAYLOAD.*; do
            printf 'From alice@example.org Mon Dec  1 09:00:00 2025\nSubject: %s\n\n' "${f##*/}"
            tr -d '\r' < "$f"
            printf '\n\n'
        done
    } > piped.mbox
    rm -f plain.mbox
fi
mkdir -p out
size=$(stat -c %s piped.mbox)
echo "mailbox: $size bytes, $(ls sections | wc -l) sections of a 64 MiB file"

measure() {  # NAME COMMAND
    local name=$1 cmd=$2 rss=0 times=()
    for ((i = 0; i < runs; i++)); do
        rm -f out/PAYLOAD.BIN
        /usr/bin/time -f '%M %e' -o time.txt bash -c "$cmd" > /dev/null
        read -r kib secs < time.txt
        (( kib > rss )) && rss=$kib
        times+=("$secs")
        if [[ $name != cat* ]]; then cmp -s out/PAYLOAD.BIN payload.bin || { echo "$name: the rebuilt file differs" >&2; exit 1; }; fi
    done
    local median
    median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
    printf '%-42s peak RSS %6.1f MiB   median %5.2f s\n' "$name" "$(echo "$rss / 1024" | bc -l)" "$median"
}

# GNU time measures the bash -c that it starts and the largest of its children.
measure "cat piped.mbox | kqdecode -q -d out -" "cat piped.mbox | '$decoder' -q -d out -"
measure "kqdecode -q -d out piped.mbox" "'$decoder' -q -d out piped.mbox"
measure "cat piped.mbox > /dev/null" "cat piped.mbox > /dev/null"
