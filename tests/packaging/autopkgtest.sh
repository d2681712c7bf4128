#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Debian's CI over the packages: autopkgtest runs debian/tests against the
# packages of a release of this tree (this machine's architecture), on a
# Debian 12 testbed that is the kept root seen through a throwaway overlay
# (the chroot backend; nothing is installed on this machine). Every test must
# pass (a skip fails too).
# Usage: autopkgtest.sh SOURCE_DIR RELEASE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$1 release=$2
needs_root "autopkgtest's testbed is a chroot"
use_root root bookworm
work_dir work autopkgtest

arch=$(dpkg --print-architecture)
debs=()
for p in trevik:$arch libsolvane-dev:$arch libsolvane1:$arch trevik-monitoring:$arch; do
  debs+=("$(ls "$release"/apt/pool/main/t/trevik/"${p%:*}"_*_"${p#*:}".deb)") || fail "no $p in $release"
done
# The daemon's socket folder, as a booted system with pcscd has it.
testbed() {
  mkdir -p "$TREVIK_ROOT/run/pcscd"
  autopkgtest --no-built-binaries "$@" -- chroot "$TREVIK_ROOT"
}
export -f testbed
code=0
with_root --overlay "$work/testbed" "$root" testbed "${debs[@]}" "$src" >"$work/autopkgtest.log" 2>&1 || code=$?
summary=$(sed -n '/@@@@@@@@@@@@@@@@@@@@ summary/,$p' "$work/autopkgtest.log" | grep -E '^[a-z0-9-]+ +(PASS|FAIL|SKIP|FLAKY)' || true)
echo "$summary"
[ "$code" = 0 ] || { tail -n 60 "$work/autopkgtest.log"; fail "autopkgtest exited with $code"; }
for t in service build monitoring; do
  grep -qE "^$t +PASS" <<<"$summary" || fail "autopkgtest: $t did not pass"
done
ok "autopkgtest (chroot testbed, Debian 12): every test of debian/tests passed"
