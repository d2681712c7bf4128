#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Two clean builds of the same sources in different folders give byte-for-
# byte identical deliverables: libsolvane.so and trevik, and solvane.dll and
# trevik.exe (with their version resources) and the MSVC import library
# solvane.lib for both Windows architectures.
# Usage: reproducible.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d /tmp/trevik-repro-XXXXXX)
trap 'rm -rf "$work"' EXIT

copy() {  # the working tree as it is, without builds and history
  mkdir -p "$2"
  tar -C "$1" --exclude='./build*' --exclude=./.git --exclude=./out -cf - . | tar -C "$2" -xf -
}
build() {  # SOURCE BUILD [toolchain]
  local args=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF)
  [ -n "${3:-}" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$1/cmake/mingw-$3.cmake")
  cmake -S "$1" -B "$2" "${args[@]}" >/dev/null
  cmake --build "$2" >/dev/null
}

copy "$src" "$work/a/src"
copy "$src" "$work/second-place/source-tree"
status=0
for side in "$work/a/src" "$work/second-place/source-tree"; do
  build "$side" "$side/build-linux"
  build "$side" "$side/build-x86_64" x86_64
  build "$side" "$side/build-i686" i686
done
one=$work/a/src two=$work/second-place/source-tree
for f in build-linux/lib/libsolvane.so.1.0.0 build-linux/bin/trevik \
         build-x86_64/bin/solvane.dll build-x86_64/bin/trevik.exe build-x86_64/lib/solvane.lib \
         build-i686/bin/solvane.dll build-i686/bin/trevik.exe build-i686/lib/solvane.lib; do
  if cmp -s "$one/$f" "$two/$f"; then
    echo "identical: $f ($(sha256sum < "$one/$f" | cut -c1-16))"
  else
    echo "DIFFERENT: $f"
    status=1
  fi
done
exit $status
