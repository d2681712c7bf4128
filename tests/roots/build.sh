#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Builds one root from its manifest: mmdebstrap installs the suite, variant,
# architectures and packages the manifest names, then each of its parts
# (parts.sh) is added, then every file it must hold is checked. The build
# happens in NAME.partial beside the kept root and replaces it only when it
# is complete, with the stamp written last: an interrupted build leaves the
# previous root (or none) and a .partial folder that the next build removes.
# Usage: build.sh NAME   (tests/roots/roots build runs it, under a lock)
set -euo pipefail
name=${1:?usage: build.sh NAME}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/harness.sh"
. "$here/parts.sh"
manifest=$(root_manifest "$name")
# shellcheck disable=SC1090
. "$manifest"

dir=$(root_dir "$name")
partial=$dir.partial
log=$dir.log
mirror=$(debian_mirror)
[ -n "$mirror" ] || { echo "roots: no Debian mirror in this machine's apt sources" >&2; exit 1; }
mkdir -p "$TREVIK_ROOTS_DIR"
rm -rf "$partial"

echo "roots: building $name ($suite, $variant) in $dir; log: $log"
include=$(IFS=,; echo "${packages[*]}")
architectures=$(IFS=,; echo "${architectures[*]}")
mmdebstrap --variant="$variant" --skip=output/mknod --architectures="$architectures" \
  ${include:+--include="$include"} "$suite" "$partial" "$mirror" >"$log" 2>&1 ||
  { tail -n 30 "$log" >&2; echo "roots: mmdebstrap failed for $name" >&2; exit 1; }
for part in "${parts[@]}"; do
  echo "roots: $name: adding $part" >>"$log"
  "part_$part" "$partial" >>"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; echo "roots: $name: the part $part failed" >&2; exit 1; }
done
missing=0
for f in "${holds[@]}"; do
  [ -e "$partial/$f" ] || { echo "roots: $name lacks /$f" >&2; missing=1; }
done
[ "$missing" = 0 ] || exit 1

root_wanted_stamp "$name" >"$partial/$TREVIK_ROOT_STAMP"
rm -rf "$dir"
mv "$partial" "$dir"
echo "roots: $name ready ($(du -sh "$dir" | cut -f1))"
