#!/usr/bin/env bash
# The decoder of commit d742b95, built from the history, reads the sections today's kqencode
# writes: the files come back under their 8.3 names with the same bytes, reported "OK".
#
#   bash tests/compat/old_decoder_reads.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
old=$(bash "$top/scripts/old_decoder.sh" "$build")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/sections" "$work/out"

# A file of every byte value in several sections, and one in a single section.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 20)' > "$work/src/notes.tar.gz"
printf 'a one-section file\r\n' > "$work/src/Quarterly.Report.2025.Q4.pdf"
cd "$work/sections"
"$build/encoder/kqencode" -s 20 "$work/src/notes.tar.gz" > /dev/null
"$build/encoder/kqencode" "$work/src/Quarterly.Report.2025.Q4.pdf" > /dev/null
ls "$work/sections" | grep -q '^NOTES\.KQ[2-9]$' || { echo "expected several sections of notes.tar.gz"; exit 1; }

cd "$work/out"
status=0
"$old" "$work/sections/*" > "$work/console" || status=$?
fail=0
[ "$status" -eq 0 ] || { echo "the old decoder exited with $status"; fail=1; }
for pair in "NOTES.TAR notes.tar.gz" "QUARTERL.REP Quarterly.Report.2025.Q4.pdf"; do
  set -- $pair
  if ! cmp -s "$work/out/$1" "$work/src/$2"; then
    echo "$1 is not the bytes of $2"
    fail=1
  fi
  # The old decoder ends its lines with CR LF; the verdict follows the name and its padding.
  if ! tr -d '\r' < "$work/console" | grep -Eq "^File: ${1//./\\.} +- (.*$(printf '\b'))?OK ?$"; then
    echo "no \"OK\" for $1"
    fail=1
  fi
done
[ "$(ls "$work/out" | wc -l)" -eq 2 ] || { echo "other files rebuilt: $(ls "$work/out")"; fail=1; }
if [ "$fail" -ne 0 ]; then
  tr -d '\r' < "$work/console"
  exit 1
fi
echo "the decoder of d742b95 rebuilt NOTES.TAR and QUARTERL.REP: OK"
