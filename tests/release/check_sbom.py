#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Checks what a release's bill of materials says against the release: every
artefact that SHA256SUMS lists is named with the same SHA-256; each names the
release's source archive, the compiler runtime it holds (as the Debian
packages installed here), and what it binds when loaded.

Usage: check_sbom.py RELEASE_DIR VERSION
"""
import json
import os
import subprocess
import sys

release, version = sys.argv[1], sys.argv[2]
failures = []


def fail(message):
    failures.append(message)


with open(os.path.join(release, "SHA256SUMS"), encoding="utf-8") as f:
    sums = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in f)
with open(os.path.join(release, f"trevik-{version}.cdx.json"), encoding="utf-8") as f:
    bom = json.load(f)

project = bom["metadata"]["component"]
if (project["name"], project["version"]) != ("trevik", version):
    fail(f"the document is about {project['name']} {project['version']}")
source = f"trevik-{version}.tar.gz"
if project["hashes"] != [{"alg": "SHA-256", "content": sums[source]}]:
    fail(f"the project's hash is not that of {source}")

components = {c["bom-ref"]: c for c in bom["components"]}
depends = {d["ref"]: d.get("dependsOn", []) for d in bom["dependencies"]}
artefacts = [name for name in sums if name.endswith((".zip", ".msi", ".deb")) or
             (name.endswith(".tar.gz") and name != source)]


def installed_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                          capture_output=True, text=True, check=True).stdout


for name in artefacts:
    ref = f"artefact:{name}"
    component = components.get(ref)
    if component is None:
        fail(f"{name} is not named")
        continue
    if component["hashes"] != [{"alg": "SHA-256", "content": sums[name]}]:
        fail(f"{name}: the hash differs from SHA256SUMS")
    family = next(p["value"] for p in component["properties"] if p["name"] == "trevik:family")
    parts = [components[r] for r in depends.get(ref, []) if r in components]
    if project["bom-ref"] not in depends.get(ref, []):
        fail(f"{name} does not name the project")
    static = {next(p["value"] for p in c["properties"] if p["name"] == "trevik:part"): c
              for c in parts if {"name": "trevik:linkage", "value": "static"} in c["properties"]}
    loaded = sorted(c["name"].lower() for c in parts
                    if {"name": "trevik:linkage", "value": "dynamic"} in c["properties"])
    if family == "linux-all":
        # trevik-monitoring: scripts only, so nothing linked and nothing loaded.
        want_static, want_loaded = {}, []
    elif family.startswith("windows"):
        triple = "x86-64" if family.endswith("x64") else "i686"
        want_static = {"libstdc++": f"g++-mingw-w64-{triple}-win32",
                       "libgcc": f"gcc-mingw-w64-{triple}-win32", "crt": f"mingw-w64-{triple}-dev"}
        want_loaded = ["advapi32.dll", "kernel32.dll", "msvcrt.dll", "winscard.dll"]
    else:
        cross = {"linux-amd64": "", "linux-arm64": "-arm64-cross", "linux-armhf": "-armhf-cross"}[family]
        want_static = {"libstdc++": f"libstdc++-12-dev{cross}", "libgcc": f"libgcc-12-dev{cross}",
                       "crt": f"libc6-dev{cross}"}
        loader = {"linux-amd64": [], "linux-arm64": ["ld-linux-aarch64.so.1"],
                  "linux-armhf": ["ld-linux-armhf.so.3"]}[family]
        want_loaded = sorted(loader + ["libc.so.6", "libpcsclite.so.1"])
    for part, package in want_static.items():
        got = static.get(part)
        if got is None or got["name"] != package:
            fail(f"{name}: {part} should come from {package}, the document says {got and got['name']}")
        elif got["version"] != installed_version(package):
            fail(f"{name}: {package} {got['version']}, installed {installed_version(package)}")
    if loaded != want_loaded:
        fail(f"{name}: loads {loaded}, not {want_loaded}")

# Two zips, two installers, three archives, for each of three architectures
# three packages and two of debug symbols, and trevik-monitoring for all.
if len(artefacts) != 23:
    fail(f"{len(artefacts)} artefacts in SHA256SUMS, not 23")
for message in failures:
    print(f"FAIL: {message}")
if failures:
    sys.exit(1)
print(f"ok: the bill of materials names all {len(artefacts)} artefacts by hash, with their runtime and what they load")
