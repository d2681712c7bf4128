#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The Linux release tarballs (x86_64, aarch64 and armhf, of two runs of
# script/release): their file lists, the machine their binaries are for, and
# each unpacked somewhere new: trevik runs without LD_LIBRARY_PATH (the ARM
# ones under qemu), pkg-config finds the header, and the monitoring collector
# runs the trevik beside it. The two runs' archives
# are identical.
# Usage: linux_tarballs.sh VERSION RELEASE_DIR OTHER_RELEASE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
version=$1 release=$2 other=$3
work_dir work tarball-test

for arch in x86_64 aarch64 armhf; do
  name=trevik-$version-linux-$arch
  archive=$release/$name.tar.gz
  [ -f "$archive" ] || fail "no $archive"
  cmp -s "$archive" "$other/$name.tar.gz" || fail "$name.tar.gz differs between two runs"
  got=$(tar tzf "$archive" | grep -v '/$' | sort)
  want=$(printf "$name/%s\n" bin/trevik bin/trevik-reading include/solvane.h lib/libsolvane.so lib/libsolvane.so.1 \
    lib/libsolvane.so.1.0.0 lib/cmake/solvane/solvaneConfig.cmake \
    lib/cmake/solvane/solvaneConfigVersion.cmake lib/cmake/solvane/solvaneTargets-release.cmake \
    lib/cmake/solvane/solvaneTargets.cmake lib/pkgconfig/solvane.pc share/doc/trevik/LICENSE \
    share/man/man1/trevik.1 share/man/man1/trevik-reading.1 share/bash-completion/completions/trevik \
    lib/systemd/system/trevik-textfile-collector.service \
    lib/systemd/system/trevik-textfile-collector.timer share/trevik-monitoring/check_trevik \
    share/trevik-monitoring/icinga2/trevik.conf share/trevik-monitoring/nagios/trevik.cfg \
    share/trevik-monitoring/nrpe/trevik.cfg share/trevik-monitoring/zabbix-agent/trevik.conf \
    share/trevik-monitoring/zabbix/trevik_template.yaml share/trevik-monitoring/zabbix/trevik_fleet_template.yaml \
    share/trevik-monitoring/prometheus/trevik.rules.yml \
    share/trevik-monitoring/prometheus/trevik.rules.yml.in \
    share/trevik-monitoring/prometheus/trevik-rules.conf \
    share/trevik-monitoring/prometheus/trevik-rules \
    share/trevik-monitoring/prometheus/alertmanager.example.yml \
    share/polkit-1/rules.d/60-trevik-monitoring.rules | sort)
  [ "$got" = "$want" ] || fail "$name.tar.gz holds:\n$got"
  mkdir -p "$work/unpacked-$arch/elsewhere/deeper"
  tar -C "$work/unpacked-$arch/elsewhere/deeper" -xzf "$archive"
  top="$work/unpacked-$arch/elsewhere/deeper/$name"
  machine=$(readelf -h "$top/bin/trevik" | sed -n 's/.*Machine: *//p')
  class=$(readelf -h "$top/bin/trevik" | sed -n 's/.*Class: *//p')
  for program in trevik trevik-reading; do
    machine=$(readelf -h "$top/bin/$program" | sed -n 's/.*Machine: *//p')
    class=$(readelf -h "$top/bin/$program" | sed -n 's/.*Class: *//p')
    case "$arch:$machine:$class" in
      x86_64:*X86-64*:ELF64|aarch64:*AArch64*:ELF64|armhf:ARM:ELF32) ;;
      *) fail "$name: $program is for $machine ($class)" ;;
    esac
  done
  run=()
  case $arch in
    aarch64) run=(qemu-aarch64-static -L /usr/aarch64-linux-gnu) ;;
    armhf) run=(qemu-arm-static -L /usr/arm-linux-gnueabihf) ;;
  esac
  out=$(env -u LD_LIBRARY_PATH "${run[@]}" "$top/bin/trevik" --self-test)
  [ "$out" = "$EXPECTED_SELF_TEST_PASS" ] || fail "$name: trevik --self-test printed: $out"
  cflags=$(PKG_CONFIG_PATH="$top/lib/pkgconfig" PKG_CONFIG_LIBDIR= pkg-config --cflags solvane | xargs)
  [ -f "${cflags#-I}/solvane.h" ] || fail "$name: pkg-config --cflags gives $cflags"
  # trevik-reading runs the trevik unpacked beside it (on ARM the kernel hands
  # both to qemu), also as check_trevik through the link in share/trevik-monitoring.
  reading=(env -u LD_LIBRARY_PATH)
  [ "$arch" = x86_64 ] || reading=("$(dirname "$0")/../lib/qemu_binfmt.sh" "$arch" env -u LD_LIBRARY_PATH)
  "${reading[@]}" "$top/bin/trevik-reading" textfile --output "$work/trevik-$arch.prom" ||
    fail "$name: trevik-reading textfile"
  grep -qxF 'trevik_self_test_passed 1' "$work/trevik-$arch.prom" || fail "$name: trevik-reading's self-test"
  if [ "$arch" = x86_64 ]; then
    grep -qxF "trevik_info{path=\"$top/bin/trevik\",version=\"unknown\",collector_version=\"$version\"} 1" \
      "$work/trevik-$arch.prom" || { cat "$work/trevik-$arch.prom"; fail "$name: trevik-reading did not run its trevik"; }
    out=$("$top/share/trevik-monitoring/check_trevik" --version)
    [ "$out" = "check_trevik $version" ] || fail "$name: check_trevik --version: $out"
  fi
  ok "$name.tar.gz: files, $machine, trevik runs unpacked, pkg-config, reproducible"
done
