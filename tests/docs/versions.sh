#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The project's version is written once, in CMakeLists.txt; what repeats it
# for its own readers must agree: the Debian changelog, CHANGELOG.md, and
# what an install shows (pkg-config, the CMake package, the manual's footer
# is checked with the manual).
# Usage: versions.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$1 build=$2 version=$3
work_dir work versions

debian=$(cd "$src" && dpkg-parsechangelog -S Version)
[ "${debian%%-*}" = "$version" ] || fail "debian/changelog says $debian, the project $version"
grep -qE "^## $version " "$src/CHANGELOG.md" || fail "CHANGELOG.md has no section for $version"
top=$(grep -m1 -E '^## [0-9]' "$src/CHANGELOG.md" | cut -d' ' -f2)
[ "$top" = "$version" ] || fail "CHANGELOG.md's newest section is $top, the project $version"

cmake --install "$build" --prefix "$work/prefix" >/dev/null
got=$(PKG_CONFIG_PATH=$(dirname "$(find "$work/prefix" -name solvane.pc)") pkg-config --modversion solvane)
[ "$got" = "$version" ] || fail "pkg-config --modversion solvane: $got"
config=$(find "$work/prefix" -name solvaneConfigVersion.cmake)
grep -q "set(PACKAGE_VERSION \"$version\")" "$config" || fail "CMake package version in $config"
ok "$version in CMakeLists.txt, debian/changelog ($debian), CHANGELOG.md, pkg-config and the CMake package"
