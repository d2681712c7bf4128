#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Checks what a release's bill of materials says against the release: every
artefact that SHA256SUMS lists is named with the same SHA-256, and each
program and library it ships with the SHA-256 of the file inside; trevik
depends on solvane, and each on the compiler runtime it holds (as the
Debian packages installed here, or for Windows in the toolchain's root, with
supplier, licence, source package and a purl naming that distribution) and
on what it binds when loaded (with the versions the Debian packages'
dependencies allow); the tools are named with their installed versions, each
where it ran; the .buildinfo files and the signatures are stated.

Usage: check_sbom.py RELEASE_DIR VERSION WINDOWS_TOOLCHAIN_ROOT
"""
import hashlib
import io
import json
import os
import subprocess
import sys
import tarfile
import tempfile
import urllib.parse
import zipfile

release, version, windows_root = sys.argv[1:4]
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
artefacts = [name for name in sums if name.endswith((".zip", ".msi", ".deb", ".nupkg")) or
             (name.endswith(".tar.gz") and name != source)]


def installed(package, field, root="/"):
    admin = os.path.join(root, "var/lib/dpkg")
    return subprocess.run(["dpkg-query", f"--admindir={admin}", "-W", f"-f=${{{field}}}", package],
                          capture_output=True, text=True, check=True).stdout


def distro_of(root):
    with open(os.path.join(root, "etc/os-release"), encoding="utf-8") as f:
        fields = dict(line.strip().split("=", 1) for line in f if "=" in line)
    return f"{fields['ID'].strip(chr(34))}-{fields['VERSION_ID'].strip(chr(34))}"


host_distro, windows_distro = distro_of("/"), distro_of(windows_root)
checked_binaries = 0


def extract(artefact, inside):
    """The bytes of one file inside an artefact, read the way a deployer would."""
    path = os.path.join(release, artefact)
    if artefact.endswith((".zip", ".nupkg")):
        with zipfile.ZipFile(path) as z:
            return z.read(inside)
    if artefact.endswith(".tar.gz"):
        with tarfile.open(path) as t:
            return t.extractfile(inside).read()
    if artefact.endswith(".deb"):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as t:
            return t.extractfile("./" + inside).read()
    with tempfile.TemporaryDirectory() as out:  # an MSI: its files, as msiextract installs them
        subprocess.run(["msiextract", "-C", out, path], capture_output=True, check=True)
        found = [os.path.join(d, inside) for d, _, files in os.walk(out) if inside in files]
        with open(found[0], "rb") as f:
            return f.read()


def prop(component, name):
    return [p["value"] for p in component.get("properties", []) if p["name"] == f"trevik:{name}"]


for name in artefacts:
    ref = f"artefact:{name}"
    component = components.get(ref)
    if component is None:
        fail(f"{name} is not named")
        continue
    if component["hashes"] != [{"alg": "SHA-256", "content": sums[name]}]:
        fail(f"{name}: the hash differs from SHA256SUMS")
    family = prop(component, "family")[0]
    if ref in depends:
        fail(f"{name}: an artefact is no dependency; it holds what it ships")

    # What it ships, by hash: the programs and libraries inside.
    base = os.path.basename(name)
    want_inside = 3 if base.endswith((".zip", ".msi", ".tar.gz")) else \
        5 if base.endswith(".nupkg") else \
        1 if base.startswith(("trevik_", "libsolvane1_", "trevik-monitoring_")) else 0
    inside = component.get("components", [])
    if len(inside) != want_inside:
        fail(f"{name}: {len(inside)} binaries named inside, not {want_inside}")
    for binary in inside:
        got = hashlib.sha256(extract(name, binary["name"])).hexdigest()
        if binary["hashes"] != [{"alg": "SHA-256", "content": got}]:
            fail(f"{name}: {binary['name']}: the document's SHA-256 is not the file's ({got})")
        if prop(binary, "module")[0] not in (project["bom-ref"], f"solvane@{version}"):
            fail(f"{name}: {binary['name']} names no module")
    checked_binaries += len(inside)
    if family == "linux-all":
        continue  # an architecture-independent package: files for a server, no program to link
    if family == "dotnet":
        continue  # the same native files as the zips and tarballs, whose runtime is checked there

    root, distro = (windows_root, windows_distro) if family.startswith("windows") else ("/", host_distro)
    if family.startswith("windows"):
        triple = "x86-64" if family.endswith("x64") else "i686"
        want_static = {"libstdc++": f"g++-mingw-w64-{triple}-win32",
                       "libgcc": f"gcc-mingw-w64-{triple}-win32", "libssp": f"gcc-mingw-w64-{triple}-win32",
                       "crt": f"mingw-w64-{triple}-dev"}
        want_loaded = {"trevik": {"windows:advapi32.dll", "windows:kernel32.dll", "windows:msvcrt.dll"},
                       "solvane": {"windows:advapi32.dll", "windows:kernel32.dll", "windows:msvcrt.dll",
                                   "windows:winscard.dll"}}
    else:
        arch = family.split("-")[1]
        cross = {"amd64": "", "arm64": "-arm64-cross", "armhf": "-armhf-cross"}[arch]
        want_static = {"libstdc++": f"libstdc++-12-dev{cross}", "libgcc": f"libgcc-12-dev{cross}",
                       "crt": f"libc6-dev{cross}"}
        loaded_purl = lambda package: f"pkg:deb/debian/{package}?arch={arch}&distro={distro}"
        want_loaded = {"trevik": {loaded_purl("libc6")},
                       "solvane": {loaded_purl("libc6"), loaded_purl("libpcsclite1")}}
    static = {prop(c, "part")[0]: c for c in components.values()
              if prop(c, "linkage") == ["static"] and prop(c, "family") == [family]}
    for part, package in want_static.items():
        got = static.get(part)
        if got is None or got["name"] != package:
            fail(f"{name}: {part} should come from {package}, the document says {got and got['name']}")
            continue
        if got["version"] != installed(package, "Version", root):
            fail(f"{name}: {package} {got['version']}, installed {installed(package, 'Version', root)}")
        if prop(got, "debian-source-package") != [installed(package, "source:Package", root)]:
            fail(f"{name}: {package}: source package {prop(got, 'debian-source-package')}")
        if got.get("supplier", {}).get("name") != "Debian" or not got.get("licenses"):
            fail(f"{name}: {package} has no supplier or no licence")
        if f"&distro={distro}" not in got["purl"]:
            fail(f"{name}: {package}: purl {got['purl']} names no distribution")
        for module in (project["bom-ref"], f"solvane@{version}"):
            if got["bom-ref"] not in depends.get(module, []):
                fail(f"{name}: {module} does not depend on {package}")
    for module, refs in want_loaded.items():
        module_ref = project["bom-ref"] if module == "trevik" else f"solvane@{version}"
        for loaded in refs:
            component = components.get(loaded)
            if component is None or loaded not in depends.get(module_ref, []):
                fail(f"{name}: {module} does not depend on {loaded}")
                continue
            supplier = "Microsoft Corporation" if family.startswith("windows") else "Debian"
            if component.get("scope") != "required" or component.get("supplier", {}).get("name") != supplier:
                fail(f"{name}: {loaded}: scope {component.get('scope')}, supplier {component.get('supplier')}")
            if not family.startswith("windows") and name.endswith(".deb") and base.startswith("libsolvane1_"):
                # The versions allowed: what the Depends of trevik, libsolvane1 and
                # trevik-monitoring all need.
                package, needed = component["name"], None
                for deb in (name, name.replace("libsolvane1_", "trevik_"),
                            name.replace("libsolvane1_", "trevik-monitoring_")):
                    depends_field = subprocess.run(["dpkg-deb", "-f", os.path.join(release, deb), "Depends"],
                                                   capture_output=True, text=True, check=True).stdout
                    for clause in depends_field.split(","):
                        if clause.strip().startswith(package + " ("):
                            allowed = clause.strip()[len(package) + 2:-1]
                            if needed is None or subprocess.run(
                                    ["dpkg", "--compare-versions", allowed.split()[-1], "gt",
                                     needed.split()[-1]], check=False).returncode == 0:
                                needed = allowed
                if prop(component, "version-range") != [needed]:
                    fail(f"{name}: {package}: range {prop(component, 'version-range')}, the packages need {needed}")

# The tools, the build records, the signatures.
tools = {(t["name"], t.get("purl", "").rpartition("distro=")[2]): t
         for t in bom["metadata"]["tools"]["components"]}
# The Windows toolchain in its root; the rest on this machine.
wanted_tools = [(p, windows_root, windows_distro) for p in ("clang-19", "lld-19", "gcc-mingw-w64-x86-64-win32",
                                                             "gcc-mingw-w64-i686-win32", "cmake")]
wanted_tools += [(p, "/", host_distro) for p in ("g++-12", "cmake", "wixl", "osslsigncode", "reprepro")]
for package, root, distro in wanted_tools:
    tool = tools.get((package, distro))
    if tool is None or tool.get("version") != installed(package, "Version", root):
        fail(f"the tools: {package} ({distro}) {tool and tool.get('version')}, "
             f"installed {installed(package, 'Version', root)}")
    elif f"@{urllib.parse.quote(tool['version'], safe=':')}?" not in tool["purl"]:
        fail(f"the tools: {package}: purl {tool['purl']} does not keep the version's epoch as it is")
properties = {}
for p in bom["metadata"].get("properties", []):
    properties.setdefault(p["name"], []).append(p["value"])
buildinfo = sorted(n for n in sums if n.startswith("buildinfo/") and n.endswith(".buildinfo"))
if len(buildinfo) != 3 or properties.get("trevik:debian-buildinfo") != buildinfo:
    fail(f"the build records: {buildinfo} in SHA256SUMS, {properties.get('trevik:debian-buildinfo')} named")
if properties.get("trevik:signed-authenticode") != ["yes"] or properties.get("trevik:signed-openpgp") != ["yes"]:
    fail("a signed release does not say that it is signed")
if not properties.get("trevik:serial-number"):
    fail("the document does not say how its serial number is made")

# Two zips, two installers, three archives, the NuGet package, and for each
# of three architectures four packages and three of debug symbols.
if len(artefacts) != 30:
    fail(f"{len(artefacts)} artefacts in SHA256SUMS, not 30")
for message in failures:
    print(f"FAIL: {message}")
if failures:
    sys.exit(1)
print(f"ok: the bill of materials names all {len(artefacts)} artefacts and the {checked_binaries} binaries "
      "they ship by hash, with the runtime each holds and loads, the tools, build records and signatures")
