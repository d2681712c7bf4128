#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Compares a signed release with an unsigned one of the same sources: every
artefact the same bytes, but where a signature goes. The zips and MSIs may
differ only in their programs and PowerShell files, each the same once
osslsigncode has removed its signature (a program's PE checksum aside,
which signing rewrites); the NuGet package only by its signature file; the
MSI codes and the bill of materials only because they hash signed files;
and the signed release alone has its signature files. Prints what it found;
exit 1 at the first other difference.
Usage: same_but_signatures.py SIGNED_RELEASE UNSIGNED_RELEASE"""
import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile

SIGNED_ONLY = ("SHA256SUMS.asc", "apt/dists/stable/InRelease", "apt/dists/stable/Release.gpg")
HASHING_SIGNED = ("-msi-codes.tsv", ".cdx.json", "SHA256SUMS")


def sums(release):
    with open(os.path.join(release, "SHA256SUMS")) as listing:
        return {line[66:].strip(): line[:64] for line in listing if line.strip()}


def without_signature(data, name, work):
    """The bytes as they were before signing, for a program or a script."""
    if not name.lower().endswith((".exe", ".dll", ".ps1", ".psm1", ".psd1")):
        return data
    # osslsigncode tells a script's kind by its extension.
    extension = os.path.splitext(name)[1]
    signed, plain = os.path.join(work, "signed" + extension), os.path.join(work, "plain" + extension)
    with open(signed, "wb") as out:
        out.write(data)
    if os.path.exists(plain):
        os.remove(plain)
    done = subprocess.run(["osslsigncode", "remove-signature", "-in", signed, "-out", plain], capture_output=True)
    if done.returncode != 0:
        return data  # not signed: compared as it is
    with open(plain, "rb") as back:
        data = back.read()
    if data[:2] == b"MZ":  # the PE checksum, which signing and its removal rewrite
        at = int.from_bytes(data[0x3C:0x40], "little") + 88
        data = data[:at] + b"\0\0\0\0" + data[at + 4:]
    return data


def same_files(signed, unsigned, where, work):
    """(names compared, names that differed only by a signature), or raises."""
    if sorted(signed) != sorted(unsigned):
        raise ValueError(f"{where}: other files: {sorted(set(signed) ^ set(unsigned))}")
    differing = 0
    for name in signed:
        if signed[name] == unsigned[name]:
            continue
        plain_signed = without_signature(signed[name], name, work)
        plain_unsigned = without_signature(unsigned[name], name, work)
        if plain_signed != plain_unsigned:
            raise ValueError(f"{where}: {name} differs beyond its signature")
        differing += 1
    return len(signed), differing


def zip_files(path):
    with zipfile.ZipFile(path) as archive:
        return {n: archive.read(n) for n in archive.namelist() if not n.endswith("/")}


def msi_files(path, work):
    into = tempfile.mkdtemp(dir=work)
    subprocess.run(["msiextract", "-C", into, path], check=True, capture_output=True)
    found = {}
    for root, _, files in os.walk(into):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                found[os.path.relpath(os.path.join(root, name), into)] = f.read()
    return found


def main(signed_release, unsigned_release):
    signed, unsigned = sums(signed_release), sums(unsigned_release)
    only_signed = sorted(set(signed) - set(unsigned))
    if set(unsigned) - set(signed) or any(not n.endswith(SIGNED_ONLY) and "keyring" not in n for n in only_signed):
        print(f"other artefacts: {sorted(set(signed) ^ set(unsigned))}")
        return 1
    same = inside = kept = 0
    with tempfile.TemporaryDirectory() as work:
        for name in sorted(set(signed) & set(unsigned)):
            if signed[name] == unsigned[name]:
                same += 1
                continue
            a, b = os.path.join(signed_release, name), os.path.join(unsigned_release, name)
            try:
                if name.endswith(".zip"):
                    compared, differing = same_files(zip_files(a), zip_files(b), name, work)
                elif name.endswith(".msi"):
                    compared, differing = same_files(msi_files(a, work), msi_files(b, work), name, work)
                elif name.endswith(".nupkg"):
                    files = zip_files(a)
                    if ".signature.p7s" not in files:
                        raise ValueError(f"{name}: no signature")
                    del files[".signature.p7s"]
                    compared, differing = same_files(files, zip_files(b), name, work)
                elif name.endswith(HASHING_SIGNED):
                    kept += 1
                    continue
                else:
                    raise ValueError(f"{name} differs")
            except ValueError as fault:
                print(fault)
                return 1
            print(f"{name}: {compared} files, {differing} the same but for their signatures")
            inside += 1
    print(f"{same} artefacts the same bytes, {inside} (zips, MSIs, the NuGet package) the same but for signatures, "
          f"{kept} that hash signed files, {len(only_signed)} signature files of its own")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
