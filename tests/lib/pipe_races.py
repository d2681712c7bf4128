#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Finds pipelines whose reader may stop before their writer is done.

`producer | grep -q x` under `set -o pipefail`: grep exits at its first
match, the producer's next write gets SIGPIPE (exit 141), and the pipeline
fails although grep found what it looked for. Whether it fails depends on
how the two processes are scheduled, so such a line makes a test fail now
and then without a fault. The readers that stop early are grep with -q,
-m or -l, head, read, sed with a q command and awk with exit. The sound forms
read a file, a capture (`out=$(producer)` then `grep -q x <<<"$out"`) or a
process substitution (`grep -q x < <(producer)`).

Usage: pipe_races.py [FILE...]
With no file, every shell script git tracks under tests/ and script/.
Prints one line a finding (FILE:LINE: ...); exits 1 when there is one.
"""
import re
import shlex
import subprocess
import sys
from pathlib import Path

SHELL_NAMES = re.compile(r"\.(sh|bash)$")
SHEBANG = re.compile(rb"^#!.*\b(ba)?sh\b")


def tracked_files(root):
    """The files of tests/ and script/ as git tracks them; in a copy of the
    tree that is no checkout, every file there."""
    try:
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "tests", "script"],
                                check=True, capture_output=True).stdout.decode().split("\0")
        return [name for name in listed if name]
    except (OSError, subprocess.CalledProcessError):
        return sorted(str(p.relative_to(root)) for top in ("tests", "script") for p in (root / top).rglob("*"))


def shell_files(root):
    for name in tracked_files(root):
        path = root / name
        if not path.is_file():
            continue
        with path.open("rb") as f:
            head = f.read(256)
        if SHELL_NAMES.search(name) or SHEBANG.match(head) or b"shellcheck shell=bash" in head:
            yield path


def logical_lines(text):
    """(first line number, text) for each command line: continuations joined,
    a line ending in a pipe carried on to the next."""
    pending, start = "", 0
    for number, line in enumerate(text.splitlines(), 1):
        if not pending:
            start = number
        stripped = strip_comment(line)
        if stripped.endswith("\\"):
            pending += stripped[:-1] + " "
            continue
        pending += stripped
        if re.search(r"(^|[^|])\|\s*$", pending):
            pending += " "
            continue
        yield start, pending
        pending = ""
    if pending:
        yield start, pending


def strip_comment(line):
    """The line without a trailing comment (a # that starts a word outside quotes)."""
    quote = None
    for i, c in enumerate(line):
        if quote:
            if c == quote:
                quote = None
            elif c == "\\" and quote == '"':
                continue
        elif c in "'\"":
            quote = c
        elif c == "#" and (i == 0 or line[i - 1] in " \t;|&("):
            return line[:i].rstrip()
    return line.rstrip()


def split_commands(text):
    """The pipelines of a command line, and separately the bodies of its
    command and process substitutions (pipefail reaches into both).
    Each pipeline is a list of its commands' texts."""
    pipelines, nested = [], []
    current, segment = [], []
    quote = None
    i = 0
    while i < len(text):
        c = text[i]
        if quote == "'":
            segment.append(c)
            if c == "'":
                quote = None
            i += 1
            continue
        if c == "\\":
            segment.append(text[i:i + 2])
            i += 2
            continue
        if text.startswith("$(", i) and not text.startswith("$((", i) or \
                (quote is None and text[i:i + 2] in ("<(", ">(")):
            end = matching_paren(text, i + 1)
            nested.append(text[i + 2:end])
            segment.append("_")
            i = end + 1
            continue
        if c == '"':
            quote = None if quote == '"' else '"'
        elif quote is None and c == "'":
            quote = "'"
        elif quote is None:
            if c == "|" and text.startswith("||", i):
                current.append("".join(segment))
                pipelines.append(current)
                current, segment = [], []
                i += 2
                continue
            if c == "|":
                current.append("".join(segment))
                segment = []
                i += 2 if text.startswith("|&", i) else 1
                continue
            redirection = c == "&" and (text[i - 1:i] in (">", "<") or text.startswith("&>", i))
            if (c in ";&\n" and not redirection) or text.startswith("&&", i):
                current.append("".join(segment))
                pipelines.append(current)
                current, segment = [], []
                i += 2 if text.startswith("&&", i) else 1
                continue
        segment.append(c)
        i += 1
    current.append("".join(segment))
    pipelines.append(current)
    return pipelines, nested


def matching_paren(text, open_at):
    depth, quote, i = 0, None, open_at
    while i < len(text):
        c = text[i]
        if quote:
            if c == quote:
                quote = None
            elif c == "\\" and quote == '"':
                i += 1
        elif c in "'\"":
            quote = c
        elif c == "\\":
            i += 1
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return len(text) - 1


def words(command):
    try:
        lexer = shlex.shlex(command, posix=True, punctuation_chars=False)
        lexer.whitespace_split = True
        return list(lexer)
    except ValueError:
        return command.split()


def early_reader(command):
    """The reader's name when this command may stop reading before its input ends."""
    ws = words(command)
    while ws and (ws[0] in ("!", "{", "(", "time", "command", "exec", "builtin")
                  or re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", ws[0])):
        ws = ws[1:]
    if not ws or ws[0].endswith(")"):  # a case pattern such as a|b)
        return None
    name, args = Path(ws[0]).name, ws[1:]
    if name in ("head", "read"):
        return name
    if name in ("grep", "egrep", "fgrep"):
        for a in args:
            if a == "--":
                break
            if a in ("--quiet", "--silent", "--files-with-matches") or \
                    a.startswith("--max-count"):
                return name + " " + a
            if re.match(r"^-[A-Za-z]*[qlm]", a) and not a.startswith("--"):
                return name + " " + a
        return None
    if name == "sed":
        scripts = [a for a in args if not a.startswith("-") or a in ("-e",)]
        if any(re.search(r"(^|[;{}\s\d/$])[qQ]\s*\d*\s*($|[;}])", s) for s in scripts):
            return "sed with q"
        return None
    if name in ("awk", "gawk", "mawk") and any(re.search(r"\bexit\b", a) for a in args):
        return "awk with exit"
    return None


def findings(path):
    text = path.read_text(encoding="utf-8", errors="replace")
    for number, line in logical_lines(text):
        todo = [line]
        while todo:
            pipelines, nested = split_commands(todo.pop())
            todo.extend(nested)
            for pipeline in pipelines:
                for producer, reader in zip(pipeline, pipeline[1:]):
                    name = early_reader(reader)
                    if name and producer.strip():
                        yield number, name, producer.strip()


def main(argv):
    root = Path(__file__).resolve().parents[2]
    paths = [Path(a) for a in argv] if argv else list(shell_files(root))
    found = 0
    for path in paths:
        for number, name, producer in findings(path):
            found += 1
            shown = path.relative_to(root) if path.is_absolute() and root in path.parents else path
            print(f"{shown}:{number}: '{name}' may stop reading while '{producer}' still writes: "
                  "under pipefail its SIGPIPE fails the pipeline (capture first, or read a file "
                  "or a process substitution)")
    if found:
        print(f"pipe races: {found}")
        return 1
    print(f"pipe races: none in {len(paths)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
