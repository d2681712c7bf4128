#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Where script/test's time goes, from ctest's own timings.

  timings.py stamp LOG
      Copies standard input to standard output line by line, and appends to
      LOG each line with the moment it passed (seconds, monotonic). Put it
      behind ctest: a test's result line passes when the test ends.
  timings.py table BUILD_DIR:LOG... -- STAGE=SECONDS...
      The table script/test prints last: each stage's wall time, then for
      each layer of each ctest run its tests, their summed time (what the
      layer costs on one core), its wall time (from its first test's start
      to its last test's end, as the run overlapped them) and its longest
      test. A test's layers are its labels (build-time is no layer of its
      own: such tests are counted under their folder's layer).

It informs and never fails a run: a log it cannot read is named and left out.
"""
import json
import re
import subprocess
import sys
import time

# "  12/385 Test  #12: Name of the test .........   Passed    0.01 sec"
RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#(\d+): .* ([\d.]+) sec\s*$")
NOT_LAYERS = {"build-time"}


def stamp(log_path):
    with open(log_path, "a", encoding="utf-8", errors="replace") as log:
        for line in sys.stdin:
            sys.stdout.write(line)
            sys.stdout.flush()
            log.write("%.3f\t%s" % (time.monotonic(), line if line.endswith("\n") else line + "\n"))
            log.flush()
    return 0


def tests_by_index(build_dir):
    """Test number (as ctest counts them) to its name and labels."""
    shown = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                           capture_output=True, text=True, check=True).stdout
    result = {}
    for number, test in enumerate(json.loads(shown)["tests"], start=1):
        labels = []
        for prop in test.get("properties", []):
            if prop["name"] == "LABELS":
                labels = [label for label in prop["value"] if label not in NOT_LAYERS]
        result[number] = (test["name"], labels or ["(no label)"])
    return result


def layers_of_run(build_dir, log_path):
    tests = tests_by_index(build_dir)
    layers = {}
    with open(log_path, encoding="utf-8", errors="replace") as log:
        for entry in log:
            at, _, line = entry.rstrip("\n").partition("\t")
            match = RESULT.match(line)
            if not match:
                continue
            number, seconds = int(match.group(1)), float(match.group(2))
            name, labels = tests.get(number, ("#%d" % number, ["(no label)"]))
            end = float(at)
            for layer in labels:
                row = layers.setdefault(layer, {"tests": 0, "sum": 0.0, "start": end - seconds,
                                                "end": end, "longest": ("", -1.0)})
                row["tests"] += 1
                row["sum"] += seconds
                row["start"] = min(row["start"], end - seconds)
                row["end"] = max(row["end"], end)
                if seconds > row["longest"][1]:
                    row["longest"] = (name, seconds)
    return layers


def table(args):
    if "--" in args:
        split = args.index("--")
        runs, stages = args[:split], args[split + 1:]
    else:
        runs, stages = args, []
    print("Time per stage (wall, seconds):")
    for stage in stages:
        name, _, seconds = stage.rpartition("=")
        print("  %-58s %6s" % (name, seconds))
    for run in runs:
        build_dir, _, log_path = run.partition(":")
        try:
            layers = layers_of_run(build_dir, log_path)
        except (OSError, ValueError, KeyError, subprocess.CalledProcessError) as error:
            print("(%s: no timings: %s)" % (build_dir, error))
            continue
        print()
        print("Time per layer in %s (seconds; sum: the layer's tests one after another):" % build_dir)
        print("  %-14s %5s %8s %8s  %s" % ("layer", "tests", "sum", "wall", "longest test"))
        for layer, row in sorted(layers.items(), key=lambda item: -item[1]["sum"]):
            name, seconds = row["longest"]
            if len(name) > 60:
                name = name[:57] + "..."
            print("  %-14s %5d %8.1f %8.1f  %s (%.1f)" % (layer, row["tests"], row["sum"],
                                                         row["end"] - row["start"], name, seconds))
    return 0


def main(argv):
    if len(argv) >= 2 and argv[0] == "stamp":
        return stamp(argv[1])
    if len(argv) >= 1 and argv[0] == "table":
        return table(argv[1:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
