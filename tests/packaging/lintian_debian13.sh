#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Debian 13's lintian, from the Debian 13 root, over the source package and
# the binary packages as this tree builds them: pedantic, and not one tag.
# (Debian 12's lintian judges the binary packages in debian.sh.)
# Usage: lintian_debian13.sh SOURCE_DIR ROOT
set -euo pipefail
src=$1 root=$2
work=$(mktemp -d /tmp/trevik-lintian13-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$root/usr/bin/lintian" ] || fail "no lintian in $root (tests/windows/make_debian13_root.sh adds it)"

version=$(cd "$src" && dpkg-parsechangelog -S Version)
"$src/packaging/copy-source.sh" "$src" "$work/source/trevik-$version"
(cd "$work/source/trevik-$version" && dpkg-buildpackage -S -us -uc -d >"$work/source.log" 2>&1) ||
  { tail -n 30 "$work/source.log"; fail "dpkg-buildpackage -S"; }
"$src/script/package-deb" "$work/binary" >/dev/null || fail "script/package-deb"

# Inside the root, in a mount namespace of this run's own, with a /tmp of its own.
unshare --mount --propagation private bash -c '
  set -e
  root=$1 work=$2
  mount --rbind /proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/tmp"
  mkdir "$root/tmp/lint"
  cp "$work"/source/*.dsc "$work"/source/*.tar.* "$work"/binary/*.deb "$work"/binary/*.changes \
    "$work"/binary/*.buildinfo "$root/tmp/lint/"
  chroot "$root" sh -c "cd /tmp/lint && lintian --pedantic --info --display-info *.dsc *.deb *.changes"
' lintian13 "$root" "$work" >"$work/lintian.log" 2>&1 || true
if grep -E '^[EWIPX]: ' "$work/lintian.log"; then fail "Debian 13's lintian reports tags"; fi
if grep -v 'running with root privileges' "$work/lintian.log" | grep -q .; then
  cat "$work/lintian.log"
  fail "Debian 13's lintian said something"
fi
echo "ok: Debian 13's lintian ($(chroot "$root" lintian --version)), pedantic, over the source and binary packages: no tag"
