#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Mail-reading benchmark: kqdecode over mailboxes that must be read as mail, beside
# kqdecode --raw over the same file (the read floor: the file searched as plain text), and
# the memory of one message of a million parts.
#
#   bench/mail_read.sh BUILD_DIR
#
#   attachments  1 GiB mbox: 5/8 of it base64 attachments (pictures, PDFs, archives, unknown
#                files), 982 sections in 7bit bodies, quoted-printable bodies and base64
#                attachments, plain messages between (aim: at most 3 times --raw)
#   messages     10^6 short messages, one in ten with an attachment of 2 to 6 KB, 100 sections
#                among them (aim: at most 4 times --raw)
#   parts        peak RSS of kqdecode over one message of 10^6 parts (32 MB; aim: at most 64 MiB)
#
# kqdecode runs with its default threads (the processors, at most 8); kqdecode -j 1 is shown
# beside it.
#
# Each pair runs interleaved (one run of each in turn) after one warm-up round, 10 rounds, on
# files in the page cache, through bench/interleave.py; the rebuilt files are removed before
# every run (untimed) and the last run's file is compared with the original. Figures are the
# median, lowest and highest wall times. Peak RSS is GNU time's.
#
# Environment: KQ_BENCH_RUNS (10), KQ_BENCH_DIR (where the mailboxes are made and kept;
# default: a new scratch directory, removed at the end unless KQ_BENCH_KEEP=1).
# Needs: python3, GNU time (/usr/bin/time; apt-get install -y time).
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
decoder=$build/decoder/kqdecode
encoder=$build/encoder/kqencode
[[ -x $decoder && -x $encoder ]] || { echo "missing $decoder or $encoder" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "missing GNU time: apt-get install -y time" >&2; exit 1; }
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 1; }

runs=${KQ_BENCH_RUNS:-10}
if [[ -n ${KQ_BENCH_DIR:-} ]]; then
    work=$KQ_BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/kq-mail-read.XXXXXX)
    [[ ${KQ_BENCH_KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
fi
make() {  # make NAME ARGS...: the mailbox NAME.mbox, unless it is there
    local name=$1
    shift
    [[ -s $work/$name.mbox ]] || python3 "$here/make_attached_mbox.py" "$@" "$work/$name.mbox" > "$work/$name.sections"
}
make attachments attachments "$encoder" $((1 << 30))
make messages messages "$encoder" 1000000
make parts parts
cat "$work"/*.mbox > /dev/null  # into the page cache

echo "== mail read: $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $runs runs interleaved"
for name in attachments messages; do
    mbox=$work/$name.mbox
    out=$work/out-$name
    echo "-- $name: $(stat -c %s "$mbox") bytes, $(grep -c '^From ' "$mbox") messages, $(cat "$work/$name.sections") sections"
    python3 "$here/interleave.py" --runs "$runs" --allow-status 1 --prepare "rm -rf '$out' && mkdir '$out'" \
        "kqdecode --raw=$decoder -q --raw -d '$out' '$mbox'" \
        "kqdecode=$decoder -q -d '$out' '$mbox'" \
        "kqdecode -j 1=$decoder -q -j 1 -d '$out' '$mbox'"
    rm -rf "$out" && mkdir "$out"
    "$decoder" -q -d "$out" "$mbox" > "$work/$name.report"
    if cmp -s "$out/BENCH.BIN" "$mbox.bin" && [[ $(cat "$work/$name.report") == "File: BENCH.BIN      - OK" ]]; then
        echo "   rebuilt file: OK"
    else
        echo "   rebuilt file: WRONG"; cat "$work/$name.report"
    fi
done
rss=$( { /usr/bin/time -v "$decoder" -q "$work/parts.mbox" > /dev/null || true; } 2>&1 | awk -F': ' '/Maximum resident set size/ {print $2}')
echo "-- parts: peak RSS of kqdecode -q over one message of 10^6 parts: $rss KiB$( (( rss <= 65536 )) && echo "   (aim <= 64 MiB: met)" || echo "   (aim <= 64 MiB: MISSED)")"
