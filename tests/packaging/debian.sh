#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The Debian packages of a release as a distribution and an administrator
# meet them: judged by lintian --pedantic (any error or warning fails), the
# arm64 and armhf ones run under qemu; then on a Debian 12 host (the kept
# root, through a throwaway overlay: nothing is installed on this machine)
# installed with dpkg, used (the installed trevik against a private pcscd with
# a virtual reader and card; a pkg-config and a find_package consumer and the
# Python example against the multiarch layout), removed and purged, leaving
# nothing behind. That these packages are the bytes script/package-deb makes
# from the source tree is checked by lintian_debian13.sh, which builds them.
# Usage: debian.sh SOURCE_DIR VIRTUAL_CARD_PROGRAM RELEASE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$1 card_program=$2 release=$3
needs_root "it mounts an overlay and changes root"
use_root root bookworm
work_dir work debian
version=$(cd "$src" && dpkg-parsechangelog -S Version)
pool=$release/apt/pool/main/t/trevik
arch=$(dpkg --print-architecture)
debs=()
for p in libsolvane1 libsolvane-dev trevik trevik-monitoring; do debs+=("$pool/${p}_${version}_$arch.deb"); done
for d in "${debs[@]}"; do [ -f "$d" ] || fail "no $(basename "$d") in the release"; done

# lintian, pedantic, over the packages and their debug symbols, each
# architecture's; the packaged trevik runs (ARM under qemu) with the packaged
# library.
for cross in "$arch::" arm64:aarch64-linux-gnu:qemu-aarch64-static armhf:arm-linux-gnueabihf:qemu-arm-static; do
  IFS=: read -r deb_arch triplet qemu <<<"$cross"
  mkdir -p "$work/$deb_arch"
  cp "$pool"/*_"$deb_arch".deb "$work/$deb_arch/" || fail "no $deb_arch packages in the release"
  # The architecture-independent package once, with the native build's.
  [ -n "$qemu" ] || cp "$pool/trevik-monitoring-server_${version}_all.deb" "$work/$deb_arch/" ||
    fail "no trevik-monitoring-server in the release"
  [ -f "$work/$deb_arch/trevik-monitoring_${version}_$deb_arch.deb" ] || fail "no $deb_arch trevik-monitoring in the release"
  lintian --pedantic --info --display-info "$work/$deb_arch"/*.deb >"$work/lintian-$deb_arch.log" 2>&1 || true
  if grep -E '^[EW]: ' "$work/lintian-$deb_arch.log"; then fail "lintian reports errors or warnings ($deb_arch)"; fi
  grep -E '^[IP]: ' "$work/lintian-$deb_arch.log" || true  # kept informational tags, if any
  [ -n "$qemu" ] || continue
  for p in trevik libsolvane1 trevik-monitoring; do
    dpkg-deb -x "$work/$deb_arch/${p}_${version}_$deb_arch.deb" "$work/$deb_arch-root"
  done
  got=$("$qemu" -L "/usr/$triplet" -E LD_LIBRARY_PATH="$work/$deb_arch-root/usr/lib/$triplet" \
    "$work/$deb_arch-root/usr/bin/trevik" --self-test)
  [ "$got" = "$EXPECTED_SELF_TEST_PASS" ] || fail "$deb_arch trevik --self-test: $got"
  got=$("$qemu" -L "/usr/$triplet" "$work/$deb_arch-root/usr/bin/trevik-reading" --version)
  [ "$got" = "trevik-reading $version" ] || fail "$deb_arch trevik-reading --version: $got"
  ok "$deb_arch packages: lintian --pedantic clean, the packaged trevik and trevik-reading run"
done
ok "lintian --pedantic ($arch): no error, no warning"

# The collector's units as Debian 12's systemd reads them (this machine's
# own, systemd 252): the package unpacked beside systemd's units, verified,
# and the service's exposure rated.
command -v systemd-analyze >/dev/null || skip_or_fail "no systemd-analyze (Debian: systemd)"
units=$work/units-root
mkdir -p "$units/usr/lib/systemd/system"
cp -a /usr/lib/systemd/system/. "$units/usr/lib/systemd/system/"
dpkg-deb -x "$pool/trevik-monitoring_${version}_$arch.deb" "$units"
collector=/usr/lib/systemd/system/trevik-textfile-collector
out=$(systemd-analyze verify --man=no --root="$units" "$collector.service" "$collector.timer" 2>&1) ||
  fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify warns: $out"
exposure=$(systemd-analyze security --offline=yes --root="$units" "$collector.service" 2>&1 |
  sed -n 's/^→ Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p')
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' || fail "the collector's exposure under systemd 252: '$exposure'"
ok "the collector's units under systemd $(systemd-analyze --version | sed -n '1s/^systemd \([0-9]*\).*/\1/p'): verified, exposure $exposure"

# On the Debian 12 host, in the order an administrator goes.
mkdir -p "$work/in"
cp "${debs[@]}" "$work/in/"
cp -r "$src/tests/packaging/consumer" "$src/examples/python/solvane_example.py" "$work/in/"
chmod -R a+rX "$work/in"

host_steps() {
  set -euo pipefail
  local in=/tmp/in version=$1 card=$2 multiarch
  mkdir -p "$TREVIK_ROOT$in"
  cp -r "$3"/* "$TREVIK_ROOT$in/"
  multiarch=$(in_root dpkg-architecture -qDEB_HOST_MULTIARCH)

  in_root sh -c "dpkg -i $in/libsolvane1_*.deb $in/libsolvane-dev_*.deb $in/trevik_*.deb $in/trevik-monitoring_*.deb" >/dev/null ||
    fail "dpkg -i"
  local f
  for f in /usr/bin/trevik "/usr/lib/$multiarch/libsolvane.so.1" /usr/include/solvane.h \
           "/usr/lib/$multiarch/libsolvane.so" "/usr/lib/$multiarch/pkgconfig/solvane.pc" \
           "/usr/lib/$multiarch/cmake/solvane/solvaneConfig.cmake" /usr/share/man/man1/trevik.1.gz \
           /usr/share/bash-completion/completions/trevik /usr/share/doc/trevik/copyright; do
    [ -e "$TREVIK_ROOT$f" ] || fail "installed packages lack $f"
  done
  # The guides beside the manual, and the examples beside the header (dh
  # compresses a document past 4 KiB, so either name will do).
  for f in /usr/share/doc/trevik/README.md /usr/share/doc/trevik/CHANGELOG.md \
           /usr/share/doc/trevik/fleet.md /usr/share/doc/trevik/changelog \
           /usr/share/doc/libsolvane-dev/examples/python/solvane_example.py \
           /usr/share/doc/libsolvane-dev/examples/csharp/SolvaneExample.cs; do
    [ -e "$TREVIK_ROOT$f" ] || [ -e "$TREVIK_ROOT$f.gz" ] || fail "installed packages lack $f"
  done
  [[ $(zcat "$TREVIK_ROOT/usr/share/doc/trevik/changelog.gz" | sed -n 1p) == 'trevik ('* ]] ||
    fail "/usr/share/doc/trevik/changelog.gz is not the Debian changelog"
  [ -z "$(readelf -d "$TREVIK_ROOT/usr/bin/trevik" | grep -E 'RUNPATH|RPATH')" ] ||
    fail "the packaged trevik has a library search path"
  local got
  got=$(in_root trevik --self-test)
  [ "$got" = "$EXPECTED_SELF_TEST_PASS" ] || fail "installed trevik --self-test: $got"
  ok "installed with dpkg -i; trevik --self-test"

  # --discover and --probe against a private daemon, the root's own pcscd
  # (this namespace's network is the test's own; the card program runs beside).
  start_private_pcscd "$TREVIK_ROOT/tmp/pcscd" "Packaged Reader" $((0x9B10))
  insert_card "$card" $((0x9B10)) 3B800181
  wait_for_output "PROTOCOL=2" in_root trevik --probe "Packaged Reader 00 00" ||
    fail "the virtual card never answered"
  got=$(in_root trevik --discover; in_root trevik --probe "Packaged Reader 00 00")
  local want
  want="$EXPECTED_BANNER
${EXPECTED_READER_LINE_START}Packaged Reader 00 00$EXPECTED_READER_LINE_END
${EXPECTED_READER_LINE_START}Packaged Reader 00 01$EXPECTED_READER_LINE_END
PCSC_RESULT=0x00000000 PROTOCOL=2 PAYMENT_AUTHORIZED=0"
  [ "$got" = "$want" ] || fail "installed trevik against the daemon printed:\n$got"
  ok "installed trevik --discover and --probe against a private pcscd"

  # Consumers against the multiarch layout, with nothing but the system's paths.
  local expected flags
  expected=$(printf '%s\n' "version 1" "transition 0 2 -> 1" "amount 99999999 -> 1" \
    "list guard 0x80100004" "probe guard 0x80100004 protocol 7")
  flags=$(in_root pkg-config --cflags --libs solvane)
  in_root sh -c "cc -std=c11 -Wall -Werror -o /tmp/pc-consumer $in/consumer/main.c $flags" ||
    fail "pkg-config consumer build"
  [ "$(in_root /tmp/pc-consumer)" = "$expected" ] || fail "pkg-config consumer"
  ok "pkg-config consumer ($flags)"
  in_root sh -c "cmake -S $in/consumer -B /tmp/cmake-consumer >/dev/null && cmake --build /tmp/cmake-consumer >/dev/null" ||
    fail "find_package consumer build"
  [ "$(in_root /tmp/cmake-consumer/consumer)" = "$expected" ] || fail "find_package consumer"
  ok "find_package consumer"
  local py
  py=$(in_root python3 "$in/solvane_example.py") || fail "Python example: $py"
  grep -q '^version 1$' <<<"$py" || fail "Python example printed:\n$py"
  ok "Python example through the installed library"

  # The collector's command as its unit gives it (no systemd runs here), into
  # node_exporter's textfile folder, once as shipped and once with a lane's
  # own file named in the options the unit reads; both with their locks.
  local textfile=/var/lib/prometheus/node-exporter command
  mkdir -p "$TREVIK_ROOT$textfile"
  command=$(sed -n 's/^ExecStart=//p' "$TREVIK_ROOT/usr/lib/systemd/system/trevik-textfile-collector.service")
  [[ $command == "/usr/bin/trevik-reading textfile --output $textfile/trevik.prom \$TREVIK_READING_OPTIONS" ]] ||
    fail "the collector's command: $command"
  in_root sh -c "TREVIK_READING_OPTIONS=; $command" || fail "the collector's command as shipped"
  echo "TREVIK_READING_OPTIONS=\"--expect-readers 2 --output $textfile/lane.prom\"" >"$TREVIK_ROOT/etc/default/trevik-reading"
  in_root sh -c ". /etc/default/trevik-reading && $command" || fail "the collector's command with a lane's own file"
  [ "$(cd "$TREVIK_ROOT$textfile" && ls -A | LC_ALL=C sort | xargs)" = ".lane.prom.lock .trevik.prom.lock lane.prom trevik.prom" ] ||
    fail "the collector wrote: $(ls -A "$TREVIK_ROOT$textfile")"
  grep -qxF 'trevik_readers 2' "$TREVIK_ROOT$textfile/lane.prom" || fail "the lane's file: $(cat "$TREVIK_ROOT$textfile/lane.prom")"

  # Removed, then purged: nothing of ours is left, and dpkg knows nothing of
  # it; removing trevik-monitoring takes the readings it wrote.
  local packages="trevik-monitoring trevik libsolvane-dev libsolvane1" p status
  in_root dpkg --remove $packages >/dev/null || fail "dpkg --remove"
  [ -z "$(ls -A "$TREVIK_ROOT$textfile")" ] || fail "left in $textfile after removal: $(ls -A "$TREVIK_ROOT$textfile")"
  rm "$TREVIK_ROOT/etc/default/trevik-reading"
  # trevik-monitoring's agent snippets are conffiles, kept until the purge.
  for p in $packages; do
    status=$(in_root dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
    case "$p:$status" in *: | *:"un "* | *:"pn "* | trevik-monitoring:"rc "*) ;; *) fail "$p after removal: '$status'" ;; esac
  done
  in_root dpkg --purge $packages >/dev/null || fail "dpkg --purge"
  for p in $packages; do
    status=$(in_root dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
    case "$status" in "" | "un "* | "pn "*) ;; *) fail "$p after the purge: '$status'" ;; esac
  done
  local left
  left=$(cd "$TREVIK_ROOT" && ls -d usr/bin/trevik usr/include/solvane.h usr/lib/"$multiarch"/libsolvane* \
    usr/lib/"$multiarch"/pkgconfig/solvane.pc usr/lib/"$multiarch"/cmake/solvane \
    usr/share/man/man1/trevik.1.gz usr/share/bash-completion/completions/trevik \
    usr/share/doc/trevik usr/share/doc/libsolvane1 usr/share/doc/libsolvane-dev \
    usr/bin/trevik-reading usr/lib/systemd/system/trevik-textfile-collector.service \
    usr/share/polkit-1/rules.d/60-trevik-monitoring.rules etc/nagios/nrpe.d/trevik.cfg \
    usr/share/doc/trevik-monitoring 2>/dev/null || true)
  [ -z "$left" ] || fail "left after purge:\n$left"
  grep -q libsolvane <<<"$(in_root ldconfig -p)" && fail "the linker cache still names libsolvane"
  ok "removed and purged, nothing left"
}
export -f host_steps
with_root --net --pid --overlay "$work/host" "$root" host_steps "$version" "$card_program" "$work/in"
echo PASS
