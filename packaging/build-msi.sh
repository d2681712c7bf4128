#!/usr/bin/env bash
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
