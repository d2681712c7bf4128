#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Packs a Windows build's install into its release zip, the same bytes from
# the same files: OUT_DIR/NAME.zip (NAME: trevik-VERSION-win64 or -win32),
# one folder of that name holding bin/trevik.exe, bin/solvane.dll, the header, the import
# libraries, the CMake package, README.txt and LICENSE.txt. Every entry has
# the time SOURCE_DATE_EPOCH (default: the Debian changelog's newest entry),
# the same permissions, and no owner or extra attributes.
# Usage: windows-zip.sh BUILD_DIR NAME OUT_DIR
set -euo pipefail
build=$1 top=$2 out=$(realpath -m "$3")
src=$(cd "$(dirname "$0")/.." && pwd)
epoch=$("$src/packaging/source-date-epoch.sh")
stage=$(mktemp -d "${TMPDIR:-/tmp}/trevik-zip-XXXXXX")
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/$top" >/dev/null
find "$stage/$top" -type d -exec chmod 0755 {} + -o -type f -exec chmod 0644 {} +
find "$stage/$top" -exec touch -h -d "@$epoch" {} +
mkdir -p "$out"
rm -f "$out/$top.zip"
(cd "$stage" && find "$top" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -9 -q "$out/$top.zip" -@)
echo "$out/$top.zip"
