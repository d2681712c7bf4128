#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Debian's CI over the packages: autopkgtest runs debian/tests against the
# packages built from this tree (this machine's architecture, from a release
# of it), installed on this machine (the null backend; it needs root, as the
# service test does), and every test must pass (a skip fails too). The
# packages are purged afterwards.
# Usage: autopkgtest.sh SOURCE_DIR RELEASE_DIR
set -euo pipefail
src=$1 release=$2
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" = 0 ] || fail "autopkgtest's null backend installs the packages: it needs root"
work=$(mktemp -d /tmp/trevik-autopkgtest-XXXXXX)
packages=(trevik libsolvane-dev libsolvane1)
cleanup() {
  dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

arch=$(dpkg --print-architecture)
debs=()
for p in "${packages[@]}"; do
  debs+=("$(ls "$release"/apt/pool/main/t/trevik/"${p}"_*_"$arch".deb)") || fail "no $p for $arch in $release"
done
code=0
autopkgtest --no-built-binaries "${debs[@]}" "$src" -- null >"$work/autopkgtest.log" 2>&1 || code=$?
summary=$(sed -n '/@@@@@@@@@@@@@@@@@@@@ summary/,$p' "$work/autopkgtest.log" | grep -E '^[a-z0-9-]+ +(PASS|FAIL|SKIP|FLAKY)' || true)
echo "$summary"
[ "$code" = 0 ] || { tail -n 60 "$work/autopkgtest.log"; fail "autopkgtest exited with $code"; }
for t in service build; do
  grep -qE "^$t +PASS" <<<"$summary" || fail "autopkgtest: $t did not pass"
done
echo "ok: autopkgtest (null backend): every test of debian/tests passed"
