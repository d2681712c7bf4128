#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The Debian packages as a distribution and an administrator meet them:
# built by script/package-deb (dpkg-buildpackage, debhelper), judged by
# lintian --pedantic (any error or warning fails), installed, used (the
# installed trevik against a private pcscd with a virtual reader and card; a
# pkg-config and a find_package consumer and the Python example against the
# multiarch layout), removed and purged, leaving nothing behind.
# Needs root: it installs into the system, and restores it on every path.
# Its build must give the bytes of the same packages in a release (built in
# another folder by script/release); the release's arm64 and armhf packages
# are judged by lintian and run under qemu.
# Usage: debian.sh SOURCE_DIR VIRTUAL_CARD_PROGRAM RELEASE_DIR
set -euo pipefail
src=$1 card_program=$2 release=$3
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root to install packages"; exit 77; }
work=$(mktemp -d /tmp/trevik-debian-XXXXXX)
packages=(trevik libsolvane-dev libsolvane1)
purge() { dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true; }
trap 'purge; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(cd "$src" && dpkg-parsechangelog -S Version)

purge  # what an earlier, interrupted run may have left
"$src/script/package-deb" "$work/out" >/dev/null || fail "script/package-deb"
debs=()
for p in libsolvane1 libsolvane-dev trevik; do debs+=("$work/out/${p}_${version}_$(dpkg --print-architecture).deb"); done
for d in "${debs[@]}"; do [ -f "$d" ] || fail "no $(basename "$d")"; done

# Reproducible: the release's build, in another folder, gave the same bytes.
pool=$release/apt/pool/main/t/trevik
for d in "$work"/out/*.deb; do
  cmp -s "$d" "$pool/$(basename "$d")" || fail "$(basename "$d") differs from the release's"
done
echo "ok: the release's packages are the same bytes as this build's"

# lintian, pedantic, over the packages, their debug symbols and the .changes.
lintian --pedantic --info --display-info "$work"/out/*.deb "$work"/out/*.changes >"$work/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian.log"; then fail "lintian reports errors or warnings"; fi
grep -E '^[IP]: ' "$work/lintian.log" || true  # kept informational tags, if any
echo "ok: lintian --pedantic: no error, no warning"

# The release's packages cross-built for arm64 and armhf: lintian-clean too,
# and the packaged trevik runs (under qemu) with the packaged library.
for cross in arm64:aarch64-linux-gnu:qemu-aarch64-static armhf:arm-linux-gnueabihf:qemu-arm-static; do
  IFS=: read -r arch triplet qemu <<<"$cross"
  mkdir -p "$work/$arch"
  cp "$pool"/*_"$arch".deb "$work/$arch/" || fail "no $arch packages in the release"
  lintian --pedantic --info --display-info "$work/$arch"/*.deb >"$work/lintian-$arch.log" 2>&1 || true
  if grep -E '^[EW]: ' "$work/lintian-$arch.log"; then fail "lintian reports errors or warnings ($arch)"; fi
  for p in trevik libsolvane1; do dpkg-deb -x "$work/$arch/${p}_${version}_$arch.deb" "$work/$arch-root"; done
  got=$("$qemu" -L "/usr/$triplet" -E LD_LIBRARY_PATH="$work/$arch-root/usr/lib/$triplet" \
    "$work/$arch-root/usr/bin/trevik" --self-test)
  [ "$got" = "PASS: 25 transitions, invalid states/events, amount boundaries, ABI and diagnostic argument guards. No payment made." ] ||
    fail "$arch trevik --self-test: $got"
  echo "ok: $arch packages: lintian --pedantic clean, the packaged trevik runs"
done

# Installed, as an administrator would.
dpkg -i "${debs[@]}" >/dev/null || fail "dpkg -i"
for f in /usr/bin/trevik "/usr/lib/$multiarch/libsolvane.so.1" /usr/include/solvane.h \
         "/usr/lib/$multiarch/libsolvane.so" "/usr/lib/$multiarch/pkgconfig/solvane.pc" \
         "/usr/lib/$multiarch/cmake/solvane/solvaneConfig.cmake" /usr/share/man/man1/trevik.1.gz \
         /usr/share/bash-completion/completions/trevik \
         /usr/share/doc/trevik/copyright; do
  [ -e "$f" ] || fail "installed packages lack $f"
done
# The guides beside the manual, and the examples beside the header (dh
# compresses a document past 4 KiB, so either name will do).
for f in /usr/share/doc/trevik/README.md /usr/share/doc/trevik/CHANGELOG.md \
         /usr/share/doc/trevik/fleet.md /usr/share/doc/trevik/changelog \
         /usr/share/doc/libsolvane-dev/examples/python/solvane_example.py \
         /usr/share/doc/libsolvane-dev/examples/csharp/SolvaneExample.cs; do
  [ -e "$f" ] || [ -e "$f.gz" ] || fail "installed packages lack $f"
done
zcat /usr/share/doc/trevik/changelog.gz | head -n 1 | grep -q '^trevik (' ||
  fail "/usr/share/doc/trevik/changelog.gz is not the Debian changelog"
[ -z "$(readelf -d /usr/bin/trevik | grep -E 'RUNPATH|RPATH')" ] || fail "the packaged trevik has a library search path"
got=$(env -u LD_LIBRARY_PATH /usr/bin/trevik --self-test)
[ "$got" = "PASS: 25 transitions, invalid states/events, amount boundaries, ABI and diagnostic argument guards. No payment made." ] ||
  fail "installed trevik --self-test: $got"
echo "ok: installed trevik --self-test"

# --discover and --probe against a private daemon, in a mount and network
# namespace of their own; every process started is stopped by its pid.
discover=$(unshare --mount --net --propagation private bash -euo pipefail -c '
  card_program=$1 work=$2
  mount -t tmpfs tmpfs /run/pcscd
  ip link set lo up
  mkdir -p "$work/pcscd/conf"
  cp /usr/lib/pcsc/drivers/serial/libifdvpcd.so "$work/pcscd/vpcd.so"
  printf "FRIENDLYNAME \"Packaged Reader\"\nDEVICENAME /dev/null:0x9B10\nLIBPATH %s\nCHANNELID 0x9B10\n" \
    "$work/pcscd/vpcd.so" >"$work/pcscd/conf/reader"
  /usr/sbin/pcscd --foreground --config "$work/pcscd/conf" >"$work/pcscd/log" 2>&1 & daemon=$!
  "$card_program" $((0x9B10)) 3B800181 & card=$!
  trap "kill \$card \$daemon 2>/dev/null; wait \$card \$daemon 2>/dev/null || true" EXIT
  for _ in $(seq 600); do
    /usr/bin/trevik --probe "Packaged Reader 00 00" | grep -q "PROTOCOL=2" && break
    sleep 0.2
  done
  /usr/bin/trevik --discover
  /usr/bin/trevik --probe "Packaged Reader 00 00"
' _ "$card_program" "$work")
want="Windows card reader diagnostics (PC/SC). Not payment authorization.
Reader: Packaged Reader 00 00 | Payment adapter not configured
Reader: Packaged Reader 00 01 | Payment adapter not configured
PCSC_RESULT=0x00000000 PROTOCOL=2 PAYMENT_AUTHORIZED=0"
[ "$discover" = "$want" ] || fail "installed trevik against the daemon printed:\n$discover"
echo "ok: installed trevik --discover and --probe against a private pcscd"

# Consumers against the multiarch layout, with nothing but the system's paths.
consumer=$src/tests/packaging/consumer
expected=$(printf '%s\n' "version 1" "transition 0 2 -> 1" "amount 99999999 -> 1" \
  "list guard 0x80100004" "probe guard 0x80100004 protocol 7")
flags=$(pkg-config --cflags --libs solvane)
cc -std=c11 -Wall -Werror -o "$work/pc-consumer" "$consumer/main.c" $flags || fail "pkg-config consumer build"
[ "$("$work/pc-consumer")" = "$expected" ] || fail "pkg-config consumer"
echo "ok: pkg-config consumer ($flags)"
cmake -S "$consumer" -B "$work/cmake-consumer" >/dev/null && cmake --build "$work/cmake-consumer" >/dev/null ||
  fail "find_package consumer build"
[ "$("$work/cmake-consumer/consumer")" = "$expected" ] || fail "find_package consumer"
echo "ok: find_package consumer"
py=$(/usr/bin/python3 "$src/examples/python/solvane_example.py") || fail "Python example: $py"
grep -q '^version 1$' <<<"$py" || fail "Python example printed:\n$py"
echo "ok: Python example through the installed library"

# Removed, then purged: nothing of ours is left, and dpkg knows nothing of it.
dpkg --remove "${packages[@]}" >/dev/null || fail "dpkg --remove"
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  case "$status" in ""|"un "*|"pn "*) ;; *) fail "$p after removal: '$status'" ;; esac
done
dpkg --purge "${packages[@]}" >/dev/null || fail "dpkg --purge"
left=$(ls -d /usr/bin/trevik /usr/include/solvane.h /usr/lib/"$multiarch"/libsolvane* \
  /usr/lib/"$multiarch"/pkgconfig/solvane.pc /usr/lib/"$multiarch"/cmake/solvane \
  /usr/share/man/man1/trevik.1.gz /usr/share/bash-completion/completions/trevik \
  /usr/share/doc/trevik /usr/share/doc/libsolvane1 \
  /usr/share/doc/libsolvane-dev 2>/dev/null || true)
[ -z "$left" ] || fail "left after purge:\n$left"
ldconfig -p | grep -q libsolvane && fail "the linker cache still names libsolvane"
echo "ok: removed and purged, nothing left"
