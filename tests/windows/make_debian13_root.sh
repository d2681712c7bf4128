#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Builds (or reuses) a minimal Debian 13 root holding Wine 10, pcscd and the
# vpcd virtual reader driver: Debian 12's Wine has only a stub winscard.dll,
# Wine 10 implements it over pcsc-lite, and Wine's client must talk to a
# pcscd of the same pcsc-lite release. For the 32-bit Windows programs the
# root also holds 32-bit Wine and pcsc-lite, and Debian 13's static
# qemu-i386 under /opt/qemu (this machine's kernel runs no 32-bit code; see
# i386_binfmt.sh). It also holds the newest pcsc-lite of Debian's unstable
# suite, client and daemon, unpacked under /opt/pcsclite-sid (not installed:
# the concurrency test runs against it beside the root's own), Debian 13's
# lintian, and what the release tests use: Python's CycloneDX library (its
# schemas and validator) and iproute2. A root made before a part existed
# gets it added.
#
# Usage: make_debian13_root.sh DIR
# Prints DIR's state; exits non-zero when the root cannot be had.
set -euo pipefail
dir=${1:?usage: make_debian13_root.sh DIR}
stamp="$dir/.trevik-root-complete"

# What the suite runs from the root.
needed=(usr/sbin/pcscd usr/lib/pcsc/drivers/serial/libifdvpcd.so usr/lib/wine/wine64 usr/lib/wine/wineserver64)
needed_32=(usr/lib/wine/wine usr/lib/i386-linux-gnu/libpcsclite.so.1 opt/qemu/usr/bin/qemu-i386)
sid=opt/pcsclite-sid
needed_sid=($sid/usr/sbin/pcscd $sid/usr/lib/x86_64-linux-gnu/libpcsclite.so.1)
needed_lintian=(usr/bin/lintian)
needed_release=(usr/lib/python3/dist-packages/cyclonedx/validation/json.py usr/bin/ip)
here=$(cd "$(dirname "$0")" && pwd)
# complete [quiet] [LIST...]: whether the root holds every file of the lists
# (default: all of them).
complete() {
  local f ok=0 quiet=
  [ "${1:-}" = quiet ] && { quiet=1; shift; }
  [ $# -gt 0 ] || set -- "${needed[@]}" "${needed_32[@]}" "${needed_sid[@]}" "${needed_lintian[@]}" \
    "${needed_release[@]}"
  for f in "$@"; do
    [ -e "$dir/$f" ] || { [ -n "$quiet" ] || echo "debian13 root: missing /$f" >&2; ok=1; }
  done
  return $ok
}

# A Wine prefix inside the root, made once: Wine's first start takes seconds
# and prints messages of its own that must not mix into what the tests read.
# It is made with the 32-bit side runnable, so that it serves both.
prefix=/var/tmp/trevik-wine-prefix
make_prefix() {
  [ -f "$dir$prefix/system.reg" ] && [ -f "$dir$prefix/.trevik-32-bit" ] && return 0
  rm -rf "${dir:?}$prefix"
  unshare --user --map-root-user --mount --propagation private bash -c '
    set -e
    root=$1 prefix=$2 here=$3
    "$here/i386_binfmt.sh" "$root"
    mount --rbind /proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    export WINEPREFIX=$prefix WINEDEBUG=-all HOME=/root DISPLAY= XDG_RUNTIME_DIR=/tmp
    chroot "$root" /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
    chroot "$root" /usr/lib/wine/wineserver64 --wait || true
  ' make_prefix "$dir" "$prefix" "$here"
  [ -f "$dir$prefix/system.reg" ] && touch "$dir$prefix/.trevik-32-bit"
}

# Runs each argument as a shell command inside the root, as root, with /proc,
# /dev and a /tmp of its own mounted in a private mount namespace.
in_root() {
  unshare --mount --propagation private bash -c '
    set -e
    root=$1
    shift
    mount --rbind /proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    export DEBIAN_FRONTEND=noninteractive
    for command in "$@"; do chroot "$root" sh -c "$command"; done
  ' in_root "$dir" "$@"
}

# The 32-bit part: i386 Wine and pcsc-lite from the root's own apt, and
# qemu-user's static binaries unpacked (not installed: nothing in the root
# runs them but this suite). debootstrap leaves polkitd, pcscd and vpcd
# unconfigured (no logind in a chroot); apt completes them first.
add_32_bit() {
  in_root "dpkg --add-architecture i386" "apt-get update -qq" \
    "apt-get -f install -y -qq --no-install-recommends" \
    "apt-get install -y -qq --no-install-recommends wine32:i386 libpcsclite1:i386" \
    "cd /tmp && apt-get download -qq qemu-user && mkdir -p /opt/qemu && dpkg -x qemu-user_*.deb /opt/qemu"
}

find_mirror() { "$here/../packaging/debian_mirror.sh"; }

# pcsc-lite's client and daemon from the unstable suite, fetched by the
# root's apt from a sources list of their own (the root's stays trixie) and
# unpacked with dpkg -x. An unstable suite's Release file may be past its
# Valid-Until on a mirror kept for a while; its signature is still checked.
add_sid_pcsclite() {
  local mirror
  mirror=$(find_mirror)
  [ -n "$mirror" ] || { echo "debian13 root: no Debian mirror found in the apt sources" >&2; return 1; }
  unshare --mount --propagation private bash -c '
    set -e
    root=$1 mirror=$2 sid=$3
    mount --rbind /proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    mkdir -p "$root/tmp/sid/lists/partial"
    echo "deb $mirror sid main" >"$root/tmp/sid/sources.list"
    options=(-q -o Dir::Etc::SourceList=/tmp/sid/sources.list -o Dir::Etc::SourceParts=-
      -o Dir::State::Lists=/tmp/sid/lists -o Acquire::Check-Valid-Until=false
      -o APT::Sandbox::User=root)
    chroot "$root" apt-get "${options[@]}" update
    chroot "$root" env --chdir=/tmp/sid apt-get "${options[@]}" download pcscd libpcsclite1
    rm -rf "${root:?}/$sid"
    mkdir -p "$root/$sid"
    for deb in "$root"/tmp/sid/*.deb; do dpkg -x "$deb" "$root/$sid"; done
  ' add_sid_pcsclite "$dir" "$mirror" "$sid"
}

# Debian 13's lintian, which judges the packages as that release would.
add_lintian() {
  in_root "apt-get update -qq" "apt-get install -y -qq --no-install-recommends lintian"
}

# The release tests' tools: the bill of materials is validated with the
# schema and validator that Debian's CycloneDX library ships.
add_release_tools() {
  in_root "apt-get update -qq" \
    "apt-get install -y -qq --no-install-recommends python3-cyclonedx-lib python3-jsonschema iproute2"
}

# add_missing WHAT LOG ADD FILE...: runs ADD when the root lacks a FILE.
add_missing() {
  local what=$1 log=$dir.$2.log add=$3
  shift 3
  complete quiet "$@" && return 0
  echo "debian13 root: adding $what to $dir"
  "$add" >"$log" 2>&1 || tail -n 30 "$log" >&2
}

# A root made before a part existed gets that part added; a part that
# cannot be had fails the run rather than rebuilding a sound root.
if [ -f "$stamp" ] && complete quiet "${needed[@]}"; then
  add_missing "the 32-bit part" add32 add_32_bit "${needed_32[@]}"
  add_missing "unstable's pcsc-lite" sid add_sid_pcsclite "${needed_sid[@]}"
  add_missing lintian lintian add_lintian "${needed_lintian[@]}"
  add_missing "the release tests' tools" release add_release_tools "${needed_release[@]}"
  complete || exit 1
  make_prefix || { echo "debian13 root: could not make the Wine prefix" >&2; exit 1; }
  echo "debian13 root: reusing $dir"
  exit 0
fi

mirror=$(find_mirror)
if [ -z "$mirror" ]; then
  echo "debian13 root: no Debian mirror found in the apt sources" >&2
  exit 1
fi

rm -rf "$dir"
mkdir -p "$dir"
echo "debian13 root: building in $dir (a few minutes)"
log="$dir.debootstrap.log"
# debootstrap reports a failure configuring polkitd (no logind in a chroot);
# the packages this suite needs are unpacked and configured all the same, so
# success is judged by the binaries below, not by debootstrap's exit status.
debootstrap --variant=minbase --include=wine64,pcscd,vsmartcard-vpcd \
  trixie "$dir" "$mirror" >"$log" 2>&1 || true
add_32_bit >>"$log" 2>&1 || true
add_sid_pcsclite >>"$log" 2>&1 || true
add_lintian >>"$log" 2>&1 || true
add_release_tools >>"$log" 2>&1 || true

if ! complete; then
  echo "debian13 root: incomplete; debootstrap said:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
make_prefix || { echo "debian13 root: could not make the Wine prefix" >&2; exit 1; }
touch "$stamp"
echo "debian13 root: ready"
