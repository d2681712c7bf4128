#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""A mutation sample over trevik-reading (reading/, its POSIX side): faults
drawn at random with a fixed seed, each built alone and judged by the fast
layers (unit, process, docs, fuzz: nothing that needs a Debian root), to see
what those layers would let through. Run by hand, never in CI: it rewrites
the sources of SOURCE, which must be a clean git checkout of its own, and
puts each file back after its mutant.

    git worktree add /tmp/mutants HEAD
    cmake -S /tmp/mutants -B /tmp/mutants/build -G Ninja \\
      -DTREVIK_WINDOWS_BUILDS=OFF -DTREVIK_ARM_BUILDS=OFF
    ninja -C /tmp/mutants/build
    bench/mutants.py /tmp/mutants /tmp/mutants/build --seed 57 --count 20

Each mutant is one of: a comparison or logical operator turned, true and
false swapped, a number one higher, a string's first character changed, or
one statement left out. It is "killed" when a test of those layers fails,
"survived" when all pass (then either a gap in the tests or a mutant that
changes nothing; the diff is printed to tell which), "stillborn" when it
does not build.
"""
import argparse
import os
import random
import re
import signal
import subprocess
import sys

OPERATORS = [
    ("==", r" == ", " != "), ("!=", r" != ", " == "),
    ("<", r" < ", " <= "), ("<=", r" <= ", " < "), (">", r" > ", " >= "), (">=", r" >= ", " > "),
    ("&&", r" && ", " || "), ("||", r" \|\| ", " && "),
    ("true", r"\btrue\b", "false"), ("false", r"\bfalse\b", "true"),
    ("number", r"(?<![\w.])(\d+)(?![\w.])", None),
    ("string", r'"((?:[^"\\\n]|\\.)+)"', None),
]


def candidates(source):
    """Every (file, line number, operator, occurrence) the sample draws from."""
    found = []
    folder = os.path.join(source, "reading")
    for name in sorted(os.listdir(folder)):
        # Windows' side is judged under Wine, not by the fast layers.
        if not name.endswith(".cpp") or "windows" in name:
            continue
        path = os.path.join("reading", name)
        with open(os.path.join(source, path), encoding="utf-8") as f:
            lines = f.read().split("\n")
        for n, line in enumerate(lines):
            code = line.strip()
            if not code or code.startswith(("//", "#", "*")) or code.startswith("namespace"):
                continue
            for label, pattern, _ in OPERATORS:
                for k, _ in enumerate(re.finditer(pattern, line)):
                    found.append((path, n, label, k))
            # A whole statement left out: an expression, a call or an assignment on one line.
            if code.endswith(";") and not re.match(r"^(return|const |static |constexpr |struct |using |[\w:<>,]+ [\w*&]+( =|;|\[|\())", code):
                found.append((path, n, "delete", 0))
    return found


def mutate(line, label, k):
    if label == "delete":
        return re.match(r"^\s*", line).group(0) + ";  // mutant: statement left out"
    pattern, replacement = next((p, r) for lab, p, r in OPERATORS if lab == label)
    match = list(re.finditer(pattern, line))[k]
    if label == "number":
        new = str(int(match.group(1)) + 1)
    elif label == "string":
        text = match.group(1)
        new = '"' + ("X" + text if text.startswith("\\") else ("Y" if text[0] == "X" else "X") + text[1:]) + '"'
    else:
        new = replacement
    return line[:match.start()] + new + line[match.end():]


def run(command, cwd, timeout):
    try:
        return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        return subprocess.CompletedProcess(command, 124, e.stdout or "", e.stderr or "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source")
    parser.add_argument("build")
    parser.add_argument("--seed", type=int, default=57)
    parser.add_argument("--count", type=int, default=20)
    parser.add_argument("--labels", default="unit|process|docs|fuzz")
    args = parser.parse_args()
    # Stopped from outside, it still puts the file back.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("mutants.py: stopped"))
    if run(["git", "status", "--porcelain", "--untracked-files=no"], args.source, 60).stdout.strip():
        sys.exit("mutants.py: %s has changes; it needs a clean checkout of its own" % args.source)
    sample = random.Random(args.seed).sample(candidates(args.source), args.count)
    tally = {"killed": 0, "survived": 0, "stillborn": 0}
    for i, (path, n, label, k) in enumerate(sample, 1):
        full = os.path.join(args.source, path)
        with open(full, encoding="utf-8") as f:
            original = f.read()
        lines = original.split("\n")
        before, lines[n] = lines[n], mutate(lines[n], label, k)
        try:
            with open(full, "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
            built = run(["ninja", "-C", args.build], args.source, 900)
            if built.returncode != 0:
                result, by = "stillborn", ""
            else:
                tested = run(["ctest", "--test-dir", args.build, "-L", args.labels, "-j", str(os.cpu_count() or 2),
                              "--timeout", "300", "--stop-on-failure"], args.source, 1800)
                failed = re.findall(r"^\s*\d+ - (\S+) \(", tested.stdout, re.M)
                result = "killed" if tested.returncode != 0 else "survived"
                by = ", ".join(failed[:3])
        finally:
            with open(full, "w", encoding="utf-8") as f:
                f.write(original)
        tally[result] += 1
        print("%2d %-9s %s:%d %s%s" % (i, result, path, n + 1, label, (" (" + by + ")") if by else ""), flush=True)
        if result == "survived":
            print("     - " + before.strip() + "\n     + " + lines[n].strip(), flush=True)
    run(["ninja", "-C", args.build], args.source, 900)  # the sources as they were, built again
    print("seed %d: %d mutants, %d killed, %d survived, %d stillborn" %
          (args.seed, args.count, tally["killed"], tally["survived"], tally["stillborn"]))


if __name__ == "__main__":
    main()
