#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Writes a release's software bill of materials, CycloneDX 1.5 JSON.

The document's subject is trevik (the program), which depends on solvane
(its library); each depends on what it binds when loaded (pcsc-lite's client
or WinSCard, the C library: provided by the system, not shipped) and holds
the compiler runtime linked into it statically (with the Debian package and
source package each part came from at build time). Every artefact of the
release is a file component with its SHA-256, and nested in it, each program
and library it ships with the SHA-256 of that file, so that a binary found
on a lane can be looked up. The tools that made the artefacts are named with
their Debian versions; Debian's .buildinfo files are listed; whether the
release is signed is stated.

The facts come from a manifest that script/release writes, a line each,
fields separated by tabs:
  source    FILE
  artefact  FILE       FAMILY
  binary    ARTEFACT   PATH_INSIDE  FILE          (ARTEFACT: the artefact's file name)
  static    FAMILY     PART   DEBIAN-PACKAGE  VERSION  ARCHITECTURE  SOURCE-PACKAGE  [DISTRO]
  loads     FAMILY     MODULE  NAME              (MODULE: trevik or solvane)
  requires  FAMILY     DEBIAN-PACKAGE  RANGE      (from the Debian packages' Depends)
  tool      DEBIAN-PACKAGE  VERSION  ARCHITECTURE  [DISTRO]
  buildinfo FILE
  signed    KIND       yes|no                    (KIND: authenticode, openpgp)
FILE is relative to the release folder, or (binary) a path on the build
machine. DISTRO (debian-13 and the like) is the Debian release the package
comes from, when not the build machine's own (the Windows toolchain's root).
The same manifest and files give the same bytes.

Usage: sbom.py MANIFEST RELEASE_DIR VERSION SOURCE_DATE_EPOCH OUTPUT
"""
import hashlib
import json
import os
import subprocess
import sys
import time
import urllib.parse
import uuid

DEBIAN = {"name": "Debian"}
MICROSOFT = {"name": "Microsoft Corporation"}
AUTHORS = {"name": "the trevik authors"}

# What each statically linked part is, and its licence.
STATIC_PARTS = {
    "libstdc++": ("the GNU C++ library", "GPL-3.0-or-later WITH GCC-exception-3.1"),
    "libgcc": ("GCC's low-level runtime", "GPL-3.0-or-later WITH GCC-exception-3.1"),
    "libssp": ("GCC's stack protector and checked string functions", "GPL-3.0-or-later WITH GCC-exception-3.1"),
    # glibc's start files and static parts: LGPL, with unlimited permission to link.
    "crt-linux": ("the GNU C library's start files and static parts", "LGPL-2.1-or-later WITH GCC-exception-2.0"),
    # mingw-w64's runtime: ZPL 2.1, and public domain for much of it.
    "crt-windows": ("mingw-w64's C runtime start files and static parts", "ZPL-2.1"),
}
# What is bound when loaded: the Debian package that provides a name on
# Linux; on Windows, the system's own DLLs.
LOADED_DEBIAN = {
    "libpcsclite.so.1": ("libpcsclite1", "pcsc-lite's client library (PC/SC on Linux)"),
    "libc.so.6": ("libc6", "the GNU C library"),
    "ld-linux-x86-64.so.2": ("libc6", "the GNU C library's dynamic loader"),
    "ld-linux-aarch64.so.1": ("libc6", "the GNU C library's dynamic loader"),
    "ld-linux-armhf.so.3": ("libc6", "the GNU C library's dynamic loader"),
}
LOADED_WINDOWS = {
    "winscard.dll": "WinSCard, Windows' PC/SC service interface",
    "kernel32.dll": "the Windows API",
    "advapi32.dll": "the Windows API (the stack guard's random seed)",
    "msvcrt.dll": "Windows' C runtime",
}
DEBIAN_ARCH = {"windows-x64": None, "windows-x86": None, "linux-amd64": "amd64",
               "linux-arm64": "arm64", "linux-armhf": "armhf"}


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def distro():
    """debian-12 and the like: the release the build machine runs."""
    fields = {}
    with open("/etc/os-release", encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            fields[key] = value.strip('"')
    return f"{fields.get('ID', 'debian')}-{fields.get('VERSION_ID', 'unknown')}"


def purl_deb(package, version, arch, dist):
    # An epoch's colon stays as it is; everything else that needs it is encoded.
    at = f"@{urllib.parse.quote(version, safe=':')}" if version else ""
    return f"pkg:deb/debian/{urllib.parse.quote(package, safe='')}{at}?arch={arch}&distro={dist}"


def strictest(a, b):
    """Of two ">= VERSION" ranges from the packages' Depends, the one both need."""
    if a is None or a == b:
        return b
    va, vb = a.split()[-1], b.split()[-1]
    newer = subprocess.run(["dpkg", "--compare-versions", va, "gt", vb], check=False).returncode == 0
    return a if newer else b


def prop(name, value):
    return {"name": f"trevik:{name}", "value": value}


def main(manifest, release_dir, version, epoch, output):
    with open(manifest, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    dist = distro()

    source = next(r[1] for r in rows if r[0] == "source")
    signed = {r[1]: r[2] == "yes" for r in rows if r[0] == "signed"}
    trevik_ref, solvane_ref = f"trevik@{version}", f"solvane@{version}"
    project = {
        "type": "application",
        "bom-ref": trevik_ref,
        "supplier": AUTHORS,
        "name": "trevik",
        "version": version,
        "description": "trevik, a smart-card reader diagnostic over PC/SC",
        "licenses": [{"license": {"id": "MIT"}}],
        "purl": f"pkg:generic/trevik@{version}",
        "hashes": [{"alg": "SHA-256", "content": sha256(os.path.join(release_dir, source))}],
        "properties": [prop("source-archive", source)],
    }
    solvane = {
        "type": "library",
        "bom-ref": solvane_ref,
        "supplier": AUTHORS,
        "name": "solvane",
        "version": version,
        "description": "solvane, trevik's PC/SC library: built from the same source archive, "
                       "shipped as solvane.dll and libsolvane.so.1",
        "licenses": [{"license": {"id": "MIT"}}],
        "purl": f"pkg:generic/solvane@{version}",
        "properties": [prop("source-archive", source)],
    }

    components = {}
    needs = {trevik_ref: {solvane_ref}, solvane_ref: set()}
    ranges = {}
    for r in (r for r in rows if r[0] == "requires"):
        ranges[(r[1], r[2])] = strictest(ranges.get((r[1], r[2])), r[3])
    for row in rows:
        if row[0] == "static":
            _, family, part, package, pkg_version, arch, source_package = row[:7]
            purl = purl_deb(package, pkg_version, arch, row[7] if len(row) > 7 else dist)
            ref = f"static:{family}:{part}"  # one package may give two parts (libgcc, libssp)
            kind = f"crt-{family.split('-')[0]}" if part == "crt" else part
            description, licence = STATIC_PARTS[kind]
            components[ref] = {
                "type": "library",
                "bom-ref": ref,
                "supplier": DEBIAN,
                "name": package,
                "version": pkg_version,
                "description": f"{description}, linked statically into trevik and solvane ({family})",
                "scope": "required",
                "licenses": [{"expression": licence}],
                "purl": purl,
                "properties": [prop("linkage", "static"), prop("part", part), prop("family", family),
                               prop("debian-source-package", source_package)],
            }
            needs[trevik_ref].add(ref)
            needs[solvane_ref].add(ref)
        elif row[0] == "loads":
            _, family, module, name = row
            arch = DEBIAN_ARCH[family]
            if arch is None:
                ref = f"windows:{name.lower()}"
                component = {
                    "type": "library",
                    "bom-ref": ref,
                    "supplier": MICROSOFT,
                    "name": name,
                    "description": f"{LOADED_WINDOWS.get(name.lower(), name)}: part of Windows, "
                                   "bound when loaded, not shipped",
                    "scope": "required",
                    "properties": [prop("linkage", "dynamic"), prop("file-name", name)],
                }
            else:
                package, description = LOADED_DEBIAN[name]
                ref = purl_deb(package, "", arch, dist)
                component = components.get(ref) or {
                    "type": "library",
                    "bom-ref": ref,
                    "supplier": DEBIAN,
                    "name": package,
                    "description": f"{description}: provided by the system, bound when loaded, not shipped",
                    "scope": "required",
                    "purl": ref,
                    "properties": [prop("linkage", "dynamic")],
                }
                names = {p["value"] for p in component["properties"] if p["name"] == "trevik:file-name"}
                if name not in names:
                    component["properties"].append(prop("file-name", name))
                if (family, package) in ranges and "version" not in component:
                    # The versions the Debian packages' dependencies allow.
                    component["version"] = ranges[(family, package)]
                    component["properties"].append(prop("version-range", ranges[(family, package)]))
            components[ref] = component
            needs[trevik_ref if module == "trevik" else solvane_ref].add(ref)
    for component in components.values():
        component["properties"].sort(key=lambda p: (p["name"], p["value"]))

    binaries = {}
    for row in rows:
        if row[0] == "binary":
            _, artefact, inside, path = row
            binaries.setdefault(artefact, []).append((inside, path))
    artefacts = []
    for row in rows:
        if row[0] != "artefact":
            continue
        _, path, family = row
        ref = f"artefact:{path}"
        artefact = {
            "type": "file",
            "bom-ref": ref,
            "name": path,
            "version": version,
            "hashes": [{"alg": "SHA-256", "content": sha256(os.path.join(release_dir, path))}],
            "properties": [prop("family", family)],
        }
        inside = []
        for name, local in sorted(binaries.get(os.path.basename(path), [])):
            module = "trevik" if os.path.basename(name).startswith("trevik") else "solvane"
            inside.append({
                "type": "file",
                "bom-ref": f"{ref}!{name}",
                "name": name,
                "version": version,
                "description": f"{module}, as {os.path.basename(path)} ships it",
                "hashes": [{"alg": "SHA-256", "content": sha256(local)}],
                "properties": [prop("module", trevik_ref if module == "trevik" else solvane_ref)],
            })
        if inside:
            artefact["components"] = inside
        artefacts.append(artefact)

    buildinfo = [r[1] for r in rows if r[0] == "buildinfo"]
    tools = [{
        "type": "application",
        "supplier": DEBIAN,
        "name": package,
        "version": pkg_version,
        "purl": purl_deb(package, pkg_version, arch, r[4] if len(r) > 4 else dist),
    } for r in rows if r[0] == "tool" for _, package, pkg_version, arch in [r[:4]]]
    tools.insert(0, {"type": "application", "name": "trevik release (script/release)", "version": version})

    dependencies = [{"ref": trevik_ref, "dependsOn": sorted(needs[trevik_ref])},
                    {"ref": solvane_ref, "dependsOn": sorted(needs[solvane_ref])}]
    dependencies += [{"ref": ref} for ref in sorted(components)]

    # The serial number is a choice for reproducibility: derived from what
    # the document says (a UUID v5 over its content), so that the same
    # release gives the same document, where a random one would differ.
    body = json.dumps([project, solvane, artefacts, sorted(components.items()), tools, buildinfo, signed],
                      sort_keys=True)
    serial = uuid.uuid5(uuid.NAMESPACE_URL, "trevik-sbom:" + hashlib.sha256(body.encode()).hexdigest())
    properties = [
        prop("serial-number", "derived from the document's content (UUID v5), for reproducible releases"),
        prop("signed-authenticode", "yes" if signed.get("authenticode") else "no"),
        prop("signed-openpgp", "yes" if signed.get("openpgp") else "no"),
        prop("build-distribution", dist),
    ] + [prop("debian-buildinfo", f) for f in sorted(buildinfo)]
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "serialNumber": f"urn:uuid:{serial}",
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch))),
            "tools": {"components": tools},
            "component": project,
            "supplier": AUTHORS,
            "properties": properties,
        },
        "components": [solvane] + artefacts + [components[ref] for ref in sorted(components)],
        "dependencies": dependencies,
    }
    with open(output, "w", encoding="utf-8") as f:
        json.dump(bom, f, indent=2, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__.strip().splitlines()[-1])
    main(*sys.argv[1:])
