#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The decoder of commit d742b95, built from the history, reads the sections today's kqencode
# writes, with and without -l and -r: the files come back under their 8.3 names with the same
# bytes, reported "OK" (name lines before a BEGIN line, and recovery sections, are text that
# such a reader passes over), and a set with recovery sections reads exactly as one without:
# the same console, line for line.
#
#   bash tests/compat/old_decoder_reads.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
old=$(bash "$top/scripts/old_decoder.sh" "$build")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"

# Each source and the 8.3 name it comes back under; most in several sections.
utf8=$(printf 'Pr\303\274fbericht \342\202\254.pdf')
long255=$(printf 'n%.0s' $(seq 251)).bin
sources=(
  "notes.tar.gz NOTES.TAR"
  "Quarterly.Report.2025.Q4.pdf QUARTERL.REP"
  "My Holiday Photos.zip MY_HOLID.ZIP"
  "$utf8 PR__FBER.PDF"
  ".bashrc BASHRC"
  "data.2024.csv DATA.202"
  "data.2025.csv DATA.202"
  "$long255 NNNNNNNN.BIN"
)
seed=1
for pair in "${sources[@]}"; do
  name=${pair% *}
  python3 -c 'import random, sys; r = random.Random(int(sys.argv[1])); sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(3000)))' \
    "$seed" > "$work/src/$name"
  seed=$((seed + 1))
done
printf 'a one-section file\r\n' > "$work/src/.bashrc"

fail=0
case_number=0
for options in "" "-l" "-r 1" "-l -r 1"; do
  source_number=0
  for pair in "${sources[@]}"; do
    source_number=$((source_number + 1))
    name=${pair% *}
    short=${pair##* }
    case_number=$((case_number + 1))
    sections=$work/sections$case_number
    out=$work/out$case_number
    mkdir "$sections" "$out"
    # shellcheck disable=SC2086 # the options are words
    (cd "$sections" && "$build/encoder/kqencode" $options -s 20 "$work/src/$name" > /dev/null)
    status=0
    (cd "$out" && "$old" "$sections/*") > "$work/console" || status=$?
    what="$name${options:+ with $options}"
    [ "$status" -eq 0 ] || { echo "$what: the old decoder exited with $status"; fail=1; }
    if ! cmp -s "$out/$short" "$work/src/$name"; then
      echo "$what: $short is not the bytes of the source"
      fail=1
    fi
    # The old decoder ends its lines with CR LF; the verdict follows the name and its padding.
    if ! tr -d '\r' < "$work/console" | grep -Eq "^File: ${short//./\\.} +- (.*$(printf '\b'))?OK ?$"; then
      echo "$what: no \"OK\" for $short"
      tr -d '\r' < "$work/console" | tail -n 5
      fail=1
    fi
    [ "$(ls "$out" | wc -l)" -eq 1 ] || { echo "$what: other files rebuilt: $(ls "$out")"; fail=1; }
    # With recovery sections: the console of the same set without them.
    without=$work/console-${options% -r 1}-$source_number
    without=${without/-r 1/}
    if [ "${options%-r 1}" = "$options" ]; then
      cp "$work/console" "$without"
    elif ! cmp -s "$work/console" "$without"; then
      echo "$what: the old decoder said other things than without recovery sections:"
      diff "$without" "$work/console" | head -n 10
      fail=1
    fi
  done
done
[ "$fail" -eq 0 ] || exit 1
echo "the decoder of d742b95 rebuilt every file under its 8.3 name, with and without -l and -r: OK"
