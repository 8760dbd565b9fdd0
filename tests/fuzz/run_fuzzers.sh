#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs each libFuzzer target of a KQ_BUILD_FUZZ build side by side for a fixed time, each from a
# copy of its seed corpus (the committed corpus stays as it is). Fails when any target reports a
# crash, a hang (10 s for one input), a leak, running out of memory or a sanitizer report; the
# input that did it is kept under the work directory named in the message.
#
#   bash tests/fuzz/run_fuzzers.sh BUILD_DIR [SECONDS]
set -uo pipefail

build=$(cd "$1" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
targets=(decoder format mode_file paths mail recovery)
work=$(mktemp -d "${TMPDIR:-/tmp}/kqfuzz-ci.XXXXXX")

declare -A pids
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  cp "$here/corpus/$t/"* "$work/$t/corpus/"
  # One process each: the mode-file target writes KQENCODE.CFG next to its program. The log
  # is written by cat: the decoder target limits the size of the files it writes (its rebuilt
  # files), which would cut a log it wrote itself.
  # (pipefail: the pipe's status is the target's.)
  ("$build/tests/fuzz/$t/libfuzzer/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" "$work/$t/corpus" \
    2>&1 | cat > "$work/$t/log") &
  pids[$t]=$!
done

passed=0
failed=0
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    passed=$((passed + 1))
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$t/log" | grep -o '[0-9]*$')
    echo "fuzz_$t: ${runs:-?} inputs in ${seconds} s, nothing found"
  else
    failed=$((failed + 1))
    echo "fuzz_$t: FAILED (log and reproducer in $work/$t)"
    grep -E -m 20 'ERROR|SUMMARY|fuzz check failed|runtime error|Test unit written' "$work/$t/log" || tail -n 40 "$work/$t/log"
  fi
done
echo "fuzzing: $passed passed, $failed failed"
if [ "$failed" -eq 0 ]; then rm -rf "$work"; fi
[ "$failed" -eq 0 ]
