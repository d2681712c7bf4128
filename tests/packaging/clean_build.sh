#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The Debian packages built as a build daemon builds them: in the kept
# Debian 12 root that holds only the essential packages, build-essential and
# the Build-Depends (through a throwaway overlay); as a user who is not root;
# with no network. The build runs the tests that need none of those (ctest -L
# build-time), and they pass; with DEB_BUILD_OPTIONS=nocheck it builds no
# test at all.
# Usage: clean_build.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$1
needs_root "it mounts an overlay and changes root"
use_root root bookworm-build
work_dir work clean-build
version=$(cd "$src" && dpkg-parsechangelog -S Version)

# Builds a copy of the source in the root as nobody, in namespaces of this
# run's own with no network. $1: the source, $2: the value of DEB_BUILD_OPTIONS.
build() {
  local dir=/build/trevik-$3
  "$1/packaging/copy-source.sh" "$1" "$TREVIK_ROOT$dir"
  chown -R 65534:65534 "$TREVIK_ROOT/build"
  chroot --userspec=65534:65534 "$TREVIK_ROOT" env -i PATH=/usr/bin:/bin HOME=/build LANG=C.UTF-8 \
    DEB_BUILD_OPTIONS="$2" sh -c "cd $dir && dpkg-buildpackage -b -us -uc"
  ls "$TREVIK_ROOT"/build/trevik_"$3"_*.deb
}
export -f build

# Both builds at once, each in an overlay of its own, each with as many jobs
# as the machine has cores (a build daemon's parallel=N).
parallel=parallel=$(nproc)
with_root --net --overlay "$work/view" "$root" build "$src" "$parallel" "$version" >"$work/build.log" 2>&1 &
checked=$!
with_root --net --overlay "$work/nocheck" "$root" build "$src" "nocheck $parallel" "$version" \
  >"$work/nocheck.log" 2>&1 &
nocheck=$!
on_exit "stop_pids $checked $nocheck"
checked_code=0 nocheck_code=0
wait "$checked" || checked_code=$?
wait "$nocheck" || nocheck_code=$?

[ "$checked_code" = 0 ] || { tail -n 40 "$work/build.log"; fail "the build"; }
summary=$(grep -E '^[0-9]+% tests passed, 0 tests failed out of [0-9]+' "$work/build.log" || true)
[ -n "$summary" ] || { tail -n 40 "$work/build.log"; fail "the build ran no tests"; }
count=${summary##* }
[ "$count" -ge 100 ] || fail "the build ran only $count tests"
grep -q 'Label Time Summary' "$work/build.log" && grep -q 'build-time' "$work/build.log" ||
  fail "the tests run were not the build-time ones"
grep -q "trevik_${version}_.*\.deb" "$work/build.log" || fail "no packages built"
ok "built in a clean Debian 12 root as nobody without network; $summary"

[ "$nocheck_code" = 0 ] || { tail -n 40 "$work/nocheck.log"; fail "the nocheck build"; }
grep -q 'tests passed' "$work/nocheck.log" && fail "DEB_BUILD_OPTIONS=nocheck still ran tests"
grep -q -i 'gtest' "$work/nocheck.log" && fail "DEB_BUILD_OPTIONS=nocheck still built tests"
ok "DEB_BUILD_OPTIONS=nocheck builds and runs no test"
