#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Writes a release's software bill of materials, CycloneDX 1.5 JSON.

It names every artefact of the release by its SHA-256, and for each what it
holds: trevik and solvane built from the release's source archive, the C and
C++ runtime linked into it statically (with the Debian package each part came
from at build time), and what it binds when it is loaded (pcsc-lite's client
or WinSCard, the C library), which the system provides.

The facts come from a manifest that script/release writes, a line each,
fields separated by tabs:
  source    FILE
  artefact  FILE     FAMILY
  static    FAMILY   WHAT     DEBIAN-PACKAGE  VERSION  ARCHITECTURE
  loads     FAMILY   SONAME
FILE is relative to the release folder. The same manifest and files give the
same bytes.

Usage: sbom.py MANIFEST RELEASE_DIR VERSION SOURCE_DATE_EPOCH OUTPUT
"""
import hashlib
import json
import os
import sys
import time
import urllib.parse
import uuid

# What each runtime part is, and its licence where it is one licence.
STATIC_PARTS = {
    "libstdc++": ("the GNU C++ library", "GPL-3.0-or-later WITH GCC-exception-3.1"),
    "libgcc": ("GCC's low-level runtime", "GPL-3.0-or-later WITH GCC-exception-3.1"),
    "crt": ("the C library's start files and static parts", None),
}
LOADED = {
    "libpcsclite.so.1": "pcsc-lite's client library (PC/SC on Linux)",
    "libc.so.6": "the GNU C library",
    "ld-linux-aarch64.so.1": "the GNU C library's dynamic loader",
    "ld-linux-armhf.so.3": "the GNU C library's dynamic loader",
    "winscard.dll": "WinSCard, Windows' PC/SC service interface",
    "kernel32.dll": "the Windows API",
    "advapi32.dll": "the Windows API (the stack guard's random seed)",
    "msvcrt.dll": "Windows' C runtime",
}


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def purl_deb(package, version, arch):
    name = urllib.parse.quote(package, safe="")
    return f"pkg:deb/debian/{name}@{urllib.parse.quote(version, safe='')}?arch={arch}"


def main(manifest, release_dir, version, epoch, output):
    with open(manifest, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]

    source = next(r[1] for r in rows if r[0] == "source")
    project = {
        "type": "application",
        "bom-ref": f"trevik@{version}",
        "supplier": {"name": "the trevik authors"},
        "name": "trevik",
        "version": version,
        "description": "trevik, a smart-card reader diagnostic over PC/SC, and solvane, its library",
        "licenses": [{"license": {"id": "MIT"}}],
        "purl": f"pkg:generic/trevik@{version}",
        "hashes": [{"alg": "SHA-256", "content": sha256(os.path.join(release_dir, source))}],
        "properties": [{"name": "trevik:source-archive", "value": source}],
    }

    components = {}
    needs = {}  # family -> bom-refs
    for row in rows:
        if row[0] == "static":
            _, family, what, package, pkg_version, arch = row
            ref = purl_deb(package, pkg_version, arch)
            description, licence = STATIC_PARTS[what]
            component = {
                "type": "library",
                "bom-ref": ref,
                "name": package,
                "version": pkg_version,
                "description": f"{description}, linked statically",
                "purl": ref,
                "properties": [{"name": "trevik:linkage", "value": "static"},
                               {"name": "trevik:part", "value": what}],
            }
            if licence:
                component["licenses"] = [{"expression": licence}]
            components[ref] = component
            needs.setdefault(family, []).append(ref)
        elif row[0] == "loads":
            _, family, soname = row
            ref = f"loaded:{soname.lower()}"
            components[ref] = {
                "type": "library",
                "bom-ref": ref,
                "name": soname,
                "description": f"{LOADED.get(soname.lower(), soname)}, bound when loaded; "
                               "provided by the system, not shipped",
                "scope": "required",
                "properties": [{"name": "trevik:linkage", "value": "dynamic"}],
            }
            needs.setdefault(family, []).append(ref)

    artefacts = []
    dependencies = [{"ref": project["bom-ref"]}]
    for row in rows:
        if row[0] != "artefact":
            continue
        _, path, family = row
        ref = f"artefact:{path}"
        artefacts.append({
            "type": "file",
            "bom-ref": ref,
            "name": path,
            "version": version,
            "hashes": [{"alg": "SHA-256", "content": sha256(os.path.join(release_dir, path))}],
            "properties": [{"name": "trevik:family", "value": family}],
        })
        dependencies.append({"ref": ref,
                             "dependsOn": [project["bom-ref"]] + sorted(set(needs.get(family, [])))})
    for ref in sorted(components):
        dependencies.append({"ref": ref})

    # The serial number is derived from what the document says, so that the
    # same release gives the same document.
    body = json.dumps([project, artefacts, sorted(components.items())], sort_keys=True)
    serial = uuid.uuid5(uuid.NAMESPACE_URL, "trevik-sbom:" + hashlib.sha256(body.encode()).hexdigest())
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "serialNumber": f"urn:uuid:{serial}",
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch))),
            "tools": {"components": [{"type": "application", "name": "trevik release (script/release)",
                                      "version": version}]},
            "component": project,
            "supplier": {"name": "the trevik authors"},
        },
        "components": artefacts + [components[ref] for ref in sorted(components)],
        "dependencies": dependencies,
    }
    with open(output, "w", encoding="utf-8") as f:
        json.dump(bom, f, indent=2, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__.strip().splitlines()[-1])
    main(*sys.argv[1:])
