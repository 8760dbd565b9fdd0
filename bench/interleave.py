#!/usr/bin/env python3
"""Times shell commands in turn, round after round (A B C A B C ...), so that a change in the
machine's speed touches every command alike, and writes the times as JSON.

  interleave.py RUNS WARMUP JSON NAME COMMAND [NAME COMMAND]...

Each command runs under /bin/sh -c, its output thrown away; WARMUP rounds come first and are
not counted. The JSON holds, for each command, its wall times in seconds (run i of every
command belongs to round i), their median, min and max, and the medians of user and system
time, in the shape of hyperfine's export ("results", "command", "median", "min", "max",
"times"), with "interleaved": true.
"""

import json
import os
import statistics
import subprocess
import sys
import time


def run_once(command):
    start = time.perf_counter()
    child = subprocess.Popen(["/bin/sh", "-c", command], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("command failed: " + command)
    return wall, usage.ru_utime, usage.ru_stime


def main(argv):
    if len(argv) < 6 or (len(argv) - 4) % 2 != 0:
        sys.stderr.write(__doc__)
        return 2
    runs, warmup, out = int(argv[1]), int(argv[2]), argv[3]
    commands = list(zip(argv[4::2], argv[5::2]))
    for _ in range(warmup):
        for _, command in commands:
            run_once(command)
    samples = {name: [] for name, _ in commands}
    for _ in range(runs):
        for name, command in commands:
            samples[name].append(run_once(command))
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
    with open(out, "w") as f:
        json.dump({"interleaved": True, "runs": runs, "warmup": warmup, "results": results}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
