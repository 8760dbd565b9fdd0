#!/usr/bin/env python3
"""Times whole commands interleaved: run 1 of every command, then run 2 of every command, and
so on, with an untimed preparation (removing the outputs) before each run, so that no command
pays for another's files and a slow spell of the machine hits all of them alike.

    interleave.py [--runs N] [--warmup N] [--prepare CMD] [--json FILE] NAME=CMD [NAME=CMD ...]

Prints, per command, the median, the lowest and the highest wall time of the runs, and the
median's ratio to the first command's median. Commands run through /bin/sh with their output
to /dev/null; a command that fails stops the bench.
"""
import argparse
import json
import statistics
import subprocess
import sys
import time


def run(command, prepare):
    if prepare:
        subprocess.run(prepare, shell=True, check=True)
    start = time.perf_counter()
    done = subprocess.run(command, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    return elapsed, done.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--prepare", default="")
    parser.add_argument("--json", default="")
    parser.add_argument("--allow-status", type=int, action="append", default=[0],
                        help="an exit status that counts as success (0 always does)")
    parser.add_argument("commands", nargs="+", help="NAME=CMD")
    args = parser.parse_args()
    named = []
    for text in args.commands:
        name, sep, command = text.partition("=")
        if not sep:
            parser.error("a command is NAME=CMD: " + text)
        named.append((name, command))

    times = {name: [] for name, _ in named}
    for turn in range(args.warmup + args.runs):
        for name, command in named:
            elapsed, status = run(command, args.prepare)
            if status not in args.allow_status:
                sys.exit(f"{name} ended with status {status}: {command}")
            if turn >= args.warmup:
                times[name].append(elapsed)

    base = statistics.median(times[named[0][0]])
    rows = []
    for name, command in named:
        t = times[name]
        median = statistics.median(t)
        rows.append({"name": name, "command": command, "median": median, "min": min(t), "max": max(t),
                     "ratio": median / base, "runs": t})
        print(f"{name:28s} median {median * 1000:9.1f} ms  ({min(t) * 1000:.1f} to {max(t) * 1000:.1f})  "
              f"{median / base:6.2f} x {named[0][0]}")
    if args.json:
        with open(args.json, "w") as out:
            json.dump(rows, out, indent=1)


if __name__ == "__main__":
    main()
