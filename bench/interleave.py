#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times whole shell commands in turn, round after round (A B C A B C ...), so that a change
in the machine's speed touches every command alike, with an untimed preparation (removing the
outputs) before each run, so that no command pays for another's files.

    interleave.py [--runs N] [--warmup N] [--prepare CMD] [--json FILE] [--allow-status S]
                  NAME=COMMAND [NAME=COMMAND ...]

Each command runs under /bin/sh -c, its output thrown away; the warm-up rounds come first and
are not counted; a command that ends with a status other than 0 (or one allowed) stops the
bench. Prints, per command, the median, the lowest and the highest wall time, and the median's
ratio to the first command's. The JSON holds, for each command, its wall times in seconds (run
i of every command belongs to round i), their median, min and max, and the medians of user and
system time, in the shape of hyperfine's export ("results", "command", "median", "min", "max",
"times"), with "interleaved": true.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time


def run_once(command, prepare, allowed):
    if prepare:
        subprocess.run(["/bin/sh", "-c", prepare], check=True)
    start = time.perf_counter()
    child = subprocess.Popen(["/bin/sh", "-c", command], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in allowed:
        sys.exit(f"command ended with status {code}: {command}")
    return wall, usage.ru_utime, usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--prepare", default="")
    parser.add_argument("--json", default="")
    parser.add_argument("--allow-status", type=int, action="append", default=[0],
                        help="an exit status that counts as a normal end (0 always does)")
    parser.add_argument("commands", nargs="+", metavar="NAME=COMMAND")
    args = parser.parse_args()
    commands = []
    for text in args.commands:
        name, sep, command = text.partition("=")
        if not sep:
            parser.error("a command is NAME=COMMAND: " + text)
        commands.append((name, command))

    for _ in range(args.warmup):
        for _, command in commands:
            run_once(command, args.prepare, args.allow_status)
    samples = {name: [] for name, _ in commands}
    for _ in range(args.runs):
        for name, command in commands:
            samples[name].append(run_once(command, args.prepare, args.allow_status))

    results = []
    for name, command in commands:
        walls = [s[0] for s in samples[name]]
        results.append({
            "command": name,
            "shell": command,
            "times": walls,
            "median": statistics.median(walls),
            "min": min(walls),
            "max": max(walls),
            "user": statistics.median(s[1] for s in samples[name]),
            "system": statistics.median(s[2] for s in samples[name]),
        })
    base = results[0]["median"]
    for r in results:
        print(f"{r['command']:28s} median {r['median'] * 1000:9.1f} ms  ({r['min'] * 1000:.1f} to {r['max'] * 1000:.1f})"
              f"  {r['median'] / base:6.2f} x {results[0]['command']}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"interleaved": True, "runs": args.runs, "warmup": args.warmup, "results": results}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
