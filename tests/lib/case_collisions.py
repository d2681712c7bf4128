#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Fails when two files of one Windows layout differ only by case, which on
Windows' file systems are one file: the later overwrites the earlier, or a
publish stops. Each argument is a layout:
  --zip FILE    a zip (a release's zip, a NuGet package): its entries
  --msi FILE    an MSI: its File table, each file in its directory as the
                Directory table nests them (msiinfo, from msitools)
  --dir DIR     a folder as it lies (a publish folder)
Windows compares names with its own upcase table; str.casefold is close
enough for these names, which are ASCII. Prints each layout's count;
exit 1 with the colliding names.
Usage: case_collisions.py (--zip FILE | --msi FILE | --dir DIR)..."""
import os
import subprocess
import sys
import zipfile


def msi_table(msi, table):
    out = subprocess.run(["msiinfo", "export", msi, table], check=True, capture_output=True, text=True).stdout
    rows = [line.split("\t") for line in out.splitlines()[3:] if line]
    return rows


def long_name(field):
    """The long name of a 'short|long' field (or the only one)."""
    return field.split("|")[-1]


def msi_paths(msi):
    parents, names = {}, {}
    for directory, parent, default in msi_table(msi, "Directory"):
        target = default.split(":")[0]
        names[directory] = "" if target == "." else long_name(target)
        parents[directory] = parent

    def path(directory, depth=0):
        if not directory or depth > 64:
            return ""
        above = path(parents.get(directory, ""), depth + 1)
        return f"{above}/{names.get(directory, directory)}" if names.get(directory, directory) else above

    component_dir = {row[0]: row[2] for row in msi_table(msi, "Component")}
    return [f"{path(component_dir[row[1]])}/{long_name(row[2])}" for row in msi_table(msi, "File")]


def layout(kind, where):
    if kind == "--zip":
        with zipfile.ZipFile(where) as archive:
            return [name for name in archive.namelist() if not name.endswith("/")]
    if kind == "--msi":
        return msi_paths(where)
    if kind == "--dir":
        return [os.path.relpath(os.path.join(root, name), where)
                for root, dirs, files in os.walk(where) for name in files + dirs]
    raise SystemExit(f"case_collisions.py: unknown kind {kind}\n{__doc__}")


def main(args):
    if not args or len(args) % 2:
        print(__doc__, file=sys.stderr)
        return 2
    failed = False
    for kind, where in zip(args[0::2], args[1::2]):
        paths = layout(kind, where)
        seen = {}
        for path in paths:
            seen.setdefault(path.replace("\\", "/").casefold(), []).append(path)
        clashes = [names for names in seen.values() if len(names) > 1]
        for names in clashes:
            print(f"{where}: one file on Windows: {' and '.join(sorted(names))}")
        failed |= bool(clashes)
        print(f"{where}: {len(paths)} names, {len(clashes)} differing only by case")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
