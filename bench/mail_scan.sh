#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Mail-scan benchmark: kqdecode over a mailbox of plain-text messages that holds no section,
# beside grep -c -F of the marker on the same file; and the mail walk's steps apart, to show
# what parsing such a mailbox would cost.
#
#   bench/mail_scan.sh BUILD_DIR
#
#   kqdecode  kqdecode -q of the mailbox: the quick look finds no marker and no part to decode,
#           so the mailbox is not cut or parsed (the aim: at most grep's time)
#   walk    mail_scan walk: GMime parses each message, every part is searched as the finder does
#   parse   mail_scan parse: the walk alone
#   plain   mail_scan plain: the search over the whole file, no walk (what a plain input costs)
#   grep    LC_ALL=C grep -c -F of the marker
#   parse, large messages   the walk alone over the same bytes as 20 times fewer messages (19 of
#           every 20 "From " lines escaped as ">From "): the parser's cost a byte, apart from
#           its cost a message
#
# The commands run interleaved (one run of each in turn, the order turned by one every round)
# after one warm-up round, on a file in the page cache; none writes a file (their standard
# output goes to a pipe that is read and dropped). Figures are the median, lowest and highest
# of the runs; peak RSS comes from one more run of each under /usr/bin/time -v.
#
# Environment: KQ_BENCH_RUNS (10), KQ_BENCH_MAIL_MIB (1024), KQ_BENCH_DIR (where the mailbox is
# made and kept; default: a new scratch directory, removed at the end unless KQ_BENCH_KEEP=1).
# Needs: python3, GNU time (/usr/bin/time; apt-get install -y time), grep.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scan=$build/bench/mail_scan
decoder=$build/decoder/kqdecode
[[ -x $scan ]] || { echo "missing $scan (cmake --build --preset release --target mail_scan)" >&2; exit 1; }
[[ -x $decoder ]] || { echo "missing $decoder" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "missing GNU time: apt-get install -y time" >&2; exit 1; }
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 1; }

runs=${KQ_BENCH_RUNS:-10}
mib=${KQ_BENCH_MAIL_MIB:-1024}
if [[ -n ${KQ_BENCH_DIR:-} ]]; then
    work=$KQ_BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/kq-mail-scan.XXXXXX)
    [[ ${KQ_BENCH_KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
fi
mbox=$work/plain-$mib.mbox
if [[ ! -s $mbox ]]; then
    echo "making $mbox ($mib MiB of plain-text messages)" >&2
    python3 "$here/make_mbox.py" $((mib << 20)) 1 "$mbox"
fi
large=$work/plain-$mib-large.mbox
if [[ ! -s $large || $large -ot $mbox ]]; then
    python3 - "$mbox" "$large" <<'ESCAPE'
import sys
count = 0
with open(sys.argv[1], "rb") as src, open(sys.argv[2], "wb") as out:
    for line in src:
        if line.startswith(b"From "):
            count += 1
            if count % 20 != 1:
                line = b">" + line
        out.write(line)
ESCAPE
fi
cat "$mbox" "$large" >/dev/null  # into the page cache

# The marker in two pieces, so that this script holds no section's beginning either.
marker="K""Qencode BEGIN ["
found=$(LC_ALL=C grep -c -F "$marker" "$mbox" || true)
[[ $found == 0 ]] || { echo "the mailbox holds $found markers" >&2; exit 1; }
"$scan" walk "$mbox" | grep -q " markers 0$" || { echo "mail_scan walk failed" >&2; exit 1; }

echo "== mail scan: $(stat -c %s "$mbox") bytes, $(grep -c '^From ' "$mbox") messages;" \
    "$(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $runs runs interleaved"

python3 - "$runs" "$scan" "$mbox" "$marker" "$large" "$decoder" <<'EOF'
import os, statistics, subprocess, sys, time
runs, scan, mbox, marker, large, decoder = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
env = dict(os.environ, LC_ALL="C")
commands = [
    ("kqdecode -q", [decoder, "-q", mbox]),
    ("walk", [scan, "walk", mbox]),
    ("parse", [scan, "parse", mbox]),
    ("plain", [scan, "plain", mbox]),
    ("grep -c -F", ["grep", "-c", "-F", marker, mbox]),
    ("parse, large messages", [scan, "parse", large]),
]

def timed(argv):
    start = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, env=env)
    p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        sys.exit("%s failed with %d" % (argv, code))
    return elapsed, usage.ru_utime, usage.ru_stime

times = {name: [] for name, _ in commands}
for round_ in range(runs + 1):
    turn = round_ % len(commands)
    for name, argv in commands[turn:] + commands[:turn]:
        result = timed(argv)
        if round_ > 0:  # round 0 warms up
            times[name].append(result)

grep = statistics.median(t[0] for t in times["grep -c -F"])
print("  %-21s %9s %9s %9s %9s %9s %8s" % ("command", "median s", "min s", "max s", "user s", "sys s", "/ grep"))
for name, _ in commands:
    wall = [t[0] for t in times[name]]
    m = statistics.median(wall)
    print("  %-21s %9.3f %9.3f %9.3f %9.3f %9.3f %8.2f" % (
        name, m, min(wall), max(wall), statistics.median(t[1] for t in times[name]),
        statistics.median(t[2] for t in times[name]), m / grep))
ours = statistics.median(t[0] for t in times["kqdecode -q"])
print("  time kqdecode / time grep = %.2f   (aim <= 1: %s)" % (ours / grep, "met" if ours / grep <= 1 else "MISSED"))
EOF

rss=$( { /usr/bin/time -v "$decoder" -q "$mbox" >/dev/null || true; } 2>&1 | awk -F': ' '/Maximum resident set size/ {print $2}')
echo "  peak RSS, kqdecode -q: $rss KiB$( (( rss < 32768 )) && echo "   (aim < 32 MiB: met)" || echo "   (aim < 32 MiB: MISSED)")"
for mode in walk plain; do
    rss=$( { /usr/bin/time -v "$scan" "$mode" "$mbox" >/dev/null; } 2>&1 | awk -F': ' '/Maximum resident set size/ {print $2}')
    echo "  peak RSS, mail_scan $mode: $rss KiB"
done
rss=$( { LC_ALL=C /usr/bin/time -v grep -c -F "$marker" "$mbox" >/dev/null || true; } 2>&1 | awk -F': ' '/Maximum resident set size/ {print $2}')
echo "  peak RSS, grep -c -F: $rss KiB"
