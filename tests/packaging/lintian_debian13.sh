#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The source package, and the binary packages as script/package-deb builds
# them from this tree (with their .changes and .buildinfo): the binary ones
# are the same bytes as the release's (built in other folders), and Debian
# 13's lintian, from the Debian 13 root, judges them all: pedantic, and not
# one tag. (Debian 12's lintian judges the release's packages in debian.sh.)
# Usage: lintian_debian13.sh SOURCE_DIR RELEASE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$1 release=$2
needs_root "it changes root"
use_root root debian13
work_dir work lintian13

version=$(cd "$src" && dpkg-parsechangelog -S Version)
"$src/packaging/copy-source.sh" "$src" "$work/source/trevik-$version"
(cd "$work/source/trevik-$version" && dpkg-buildpackage -S -us -uc -d >"$work/source.log" 2>&1) ||
  { tail -n 30 "$work/source.log"; fail "dpkg-buildpackage -S"; }
"$src/script/package-deb" "$work/binary" >/dev/null || fail "script/package-deb"

# Reproducible: the release's build, in other folders, gave the same bytes.
for d in "$work"/binary/*.deb; do
  cmp -s "$d" "$release/apt/pool/main/t/trevik/$(basename "$d")" || fail "$(basename "$d") differs from the release's"
done
ok "script/package-deb's packages are the same bytes as the release's"

lint() {
  mkdir "$TREVIK_ROOT/tmp/lint"
  cp "$1"/source/*.dsc "$1"/source/*.tar.* "$1"/binary/*.deb "$1"/binary/*.changes \
    "$1"/binary/*.buildinfo "$TREVIK_ROOT/tmp/lint/"
  in_root sh -c "cd /tmp/lint && lintian --pedantic --info --display-info *.dsc *.deb *.changes"
}
export -f lint
with_root "$root" lint "$work" >"$work/lintian.log" 2>&1 || true
if grep -E '^[EWIPX]: ' "$work/lintian.log"; then fail "Debian 13's lintian reports tags"; fi
if grep -q -v 'running with root privileges' "$work/lintian.log"; then
  cat "$work/lintian.log"
  fail "Debian 13's lintian said something"
fi
ok "Debian 13's lintian ($(chroot "$root" lintian --version)), pedantic, over the source and binary packages: no tag"
