#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""The rules file with one rule broken, for proving that its tests notice:
  break_rule.py names RULES             the name of every rule, one a line
                                        (NAME#2, NAME#3... where rules share one)
  break_rule.py break RULES NAME OUT    RULES with NAME's expression replaced
                                        by one that never has a result
Text in, text out (no YAML library): a rule starts at "- alert: NAME" or
"- record: NAME", and its "expr:" is one line or a "|" block below it."""

import re
import sys

START = re.compile(r"^(\s*)- (alert|record): (\S+)\s*$")
NEVER = "vector(0) > 1"


def names(lines):
    """Each rule's name, the second and later of a shared one numbered."""
    seen, out = {}, []
    for m in filter(None, map(START.match, lines)):
        n = seen[m.group(3)] = seen.get(m.group(3), 0) + 1
        out.append(m.group(3) if n == 1 else f"{m.group(3)}#{n}")
    return out


def broken(lines, name):
    out, inside, skipping, indent, done = [], False, False, 0, False
    rules = iter(names(lines))
    for line in lines:
        m = START.match(line)
        if m:
            inside, skipping = next(rules) == name, False
        if skipping:
            if line.strip() and len(line) - len(line.lstrip()) > indent:
                continue
            skipping = False
        expr = re.match(r"^(\s*)expr:(.*)$", line)
        if inside and expr and not done:
            indent = len(expr.group(1))
            out.append(f"{expr.group(1)}expr: {NEVER}\n")
            skipping = expr.group(2).strip() in ("|", ">", "|-", ">-")
            done = True
            continue
        out.append(line)
    if not done:
        raise SystemExit(f"break_rule.py: no rule {name}")
    return out


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        lines = f.readlines()
    if argv[0] == "names" and len(argv) == 2:
        print("\n".join(names(lines)))
    elif argv[0] == "break" and len(argv) == 4:
        with open(argv[3], "w", encoding="utf-8") as f:
            f.writelines(broken(lines, argv[2]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
