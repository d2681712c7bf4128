#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The Debian packages built as a build daemon builds them: in a minimal
# Debian 12 root (mmdebstrap's buildd variant) holding only the essential
# packages, build-essential and the Build-Depends; as a user who is not
# root; with no network. The build runs the tests that need none of those
# (ctest -L build-time), and they pass; with DEB_BUILD_OPTIONS=nocheck it
# builds no test at all.
# Usage: clean_build.sh SOURCE_DIR ROOT
set -euo pipefail
src=$1 root=$2
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d /tmp/trevik-clean-build-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The root is made once per set of Build-Depends, and kept.
wanted=$(sed -n '/^Build-Depends:/,/^[^ ]/p' "$src/debian/control" | sha256sum | cut -c1-16)
if [ "$(cat "$root/.trevik-build-depends" 2>/dev/null)" != "$wanted" ]; then
  mirror=$("$(dirname "$0")/debian_mirror.sh")
  [ -n "$mirror" ] || fail "no Debian mirror in the apt sources"
  rm -rf "$root"
  mkdir -p "$(dirname "$root")" "$work/control/debian"
  cp "$src/debian/control" "$work/control/debian/"
  # apt build-dep installs exactly the Build-Depends (nocheck ones included).
  mmdebstrap --variant=buildd --skip=output/mknod \
    --customize-hook="copy-in $work/control /tmp" \
    --customize-hook='chroot "$1" apt-get build-dep -y -q /tmp/control' \
    --customize-hook='rm -rf "$1/tmp/control"' \
    bookworm "$root" "$mirror" >"$work/mmdebstrap.log" 2>&1 ||
    { tail -n 30 "$work/mmdebstrap.log"; fail "mmdebstrap"; }
  echo "$wanted" >"$root/.trevik-build-depends"
fi

version=$(cd "$src" && dpkg-parsechangelog -S Version)
# Builds the source in the root as nobody, in namespaces of this run's own
# with no network. $1: the value of DEB_BUILD_OPTIONS.
build() {
  local options=$1 dir=$root/build
  rm -rf "$dir"
  "$src/packaging/copy-source.sh" "$src" "$dir/trevik-$version"
  chown -R 65534:65534 "$dir"
  unshare --mount --net --propagation private bash -c '
    root=$1 options=$2 dir=$3
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    chroot --userspec=65534:65534 "$root" env -i PATH=/usr/bin:/bin HOME=/build LANG=C.UTF-8 \
      DEB_BUILD_OPTIONS="$options" sh -c "cd $dir && dpkg-buildpackage -b -us -uc"
  ' clean_build "$root" "$options" "/build/trevik-$version"
}

build "" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; fail "the build"; }
summary=$(grep -E '^[0-9]+% tests passed, 0 tests failed out of [0-9]+' "$work/build.log" || true)
[ -n "$summary" ] || { tail -n 40 "$work/build.log"; fail "the build ran no tests"; }
count=${summary##* }
[ "$count" -ge 100 ] || fail "the build ran only $count tests"
grep -q 'Label Time Summary' "$work/build.log" && grep -q 'build-time' "$work/build.log" ||
  fail "the tests run were not the build-time ones"
ls "$root/build/trevik_${version}_"*.deb >/dev/null || fail "no packages built"
echo "ok: built in a clean Debian 12 root as nobody without network; $summary"

build nocheck >"$work/nocheck.log" 2>&1 || { tail -n 40 "$work/nocheck.log"; fail "the nocheck build"; }
grep -q 'tests passed' "$work/nocheck.log" && fail "DEB_BUILD_OPTIONS=nocheck still ran tests"
grep -q -i 'gtest' "$work/nocheck.log" && fail "DEB_BUILD_OPTIONS=nocheck still built tests"
echo "ok: DEB_BUILD_OPTIONS=nocheck builds and runs no test"
rm -rf "$root/build"
