#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Builds the Windows installer of one architecture from a Windows build's
# binaries, with wixl (Debian package wixl), from packaging/trevik.wxs.
# Usage: build-msi.sh x64|x86 VERSION BIN_DIR OUTPUT.msi
set -euo pipefail
arch=$1 version=$2 bin=$3 out=$4
case $arch in x64|x86) ;; *) echo "build-msi.sh: x64 or x86, not $arch" >&2; exit 2 ;; esac
src=$(cd "$(dirname "$0")/.." && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/trevik-msi-XXXXXX")
trap 'rm -rf "$stage"' EXIT
# wixl takes the files' sources relative to the folder it runs in.
cp "$bin/trevik.exe" "$bin/solvane.dll" "$stage/"
cp "$src/LICENSE" "$stage/LICENSE.txt"
cp "$src/packaging/README-windows.txt" "$stage/README.txt"
out_abs=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
(cd "$stage" && wixl -a "$arch" -D Arch="$arch" -D Version="$version" -o "$out_abs" "$src/packaging/trevik.wxs")
# wixl 0.101 drops UpgradeVersion/@IncludeMaximum: without it a rebuild of
# the same version would install beside the one it should replace. Set the
# row's attributes as WiX would (0x100 minimum and 0x200 maximum inclusive)
# with msitools' own table import.
(cd "$stage" && msiinfo export "$out_abs" Upgrade >Upgrade.idt &&
  awk -F'\t' 'BEGIN { OFS = "\t" } $7 == "WIX_UPGRADE_DETECTED\r" { $5 = 768 } { print }' \
    Upgrade.idt >Upgrade-inclusive.idt &&
  mv Upgrade-inclusive.idt Upgrade.idt && msibuild "$out_abs" -i Upgrade.idt)
