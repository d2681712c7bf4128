# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The parts a manifest can add to a root after its packages are installed,
# each a function part_NAME ROOT, run in order by build.sh. Each may use the
# network through the root's own apt, whose package lists mmdebstrap leaves
# empty. Each is one command whose status is the part's: the builder calls
# them where bash ignores set -e.
# shellcheck shell=bash

# Debian 13's qemu-user holds static binaries; they are unpacked, not
# installed: nothing in the root runs them but this suite.
part_qemu_i386() {
  with_root "$1" bash -c 'set -e
    in_root apt-get update -qq
    in_root sh -c "cd /tmp && apt-get download -qq qemu-user"
    mkdir -p "$TREVIK_ROOT/opt/qemu"
    dpkg -x "$TREVIK_ROOT"/tmp/qemu-user_*.deb "$TREVIK_ROOT/opt/qemu"'
}

# pcsc-lite's client and daemon from the unstable suite, fetched by the
# root's apt from a sources list of their own (the root's stays as it is)
# and unpacked under /opt/pcsclite-sid, beside the root's own release. An
# unstable suite's Release file may be past its Valid-Until on a mirror kept
# for a while; its signature is still checked.
part_sid_pcsclite() {
  local mirror
  mirror=$(debian_mirror)
  [ -n "$mirror" ] || { echo "roots: no Debian mirror found in the apt sources" >&2; return 1; }
  with_root "$1" bash -c '
    set -euo pipefail
    mirror=$1 sid=$TREVIK_ROOT/opt/pcsclite-sid
    mkdir -p "$TREVIK_ROOT/tmp/sid/lists/partial"
    echo "deb $mirror sid main" >"$TREVIK_ROOT/tmp/sid/sources.list"
    options=(-q -o Dir::Etc::SourceList=/tmp/sid/sources.list -o Dir::Etc::SourceParts=-
      -o Dir::State::Lists=/tmp/sid/lists -o Acquire::Check-Valid-Until=false
      -o APT::Sandbox::User=root)
    in_root apt-get "${options[@]}" update
    in_root sh -c "cd /tmp/sid && apt-get $(printf "%q " "${options[@]}") download pcscd libpcsclite1"
    rm -rf "$sid"
    mkdir -p "$sid"
    for deb in "$TREVIK_ROOT"/tmp/sid/*.deb; do dpkg -x "$deb" "$sid"; done
  ' sid "$mirror"
}

# A Wine prefix inside the root, made once with the 32-bit side runnable:
# Wine's first start takes seconds and prints messages of its own that must
# not mix into what the tests read. With the test prefixes' settings
# (tests/windows/test_prefix.reg): crashes reported, no USB or HID bus drivers.
part_wine_prefix() {
  cp "$TREVIK_ROOTS_SOURCE/../windows/test_prefix.reg" "$1/var/tmp/" &&
    with_root --i386 "$1" bash -c '
    export WINEPREFIX=/var/tmp/trevik-wine-prefix WINEDEBUG=-all HOME=/root DISPLAY= XDG_RUNTIME_DIR=/tmp
    chroot "$TREVIK_ROOT" /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
    chroot "$TREVIK_ROOT" /usr/lib/wine/wineserver64 --wait || true
    chroot "$TREVIK_ROOT" /usr/lib/wine/wine64 regedit /S "Z:\\var\\tmp\\test_prefix.reg" || true
    chroot "$TREVIK_ROOT" /usr/lib/wine/wineserver64 --wait || true
    [ -f "$TREVIK_ROOT$WINEPREFIX/system.reg" ] &&
      grep -qF trevik-crashes.log "$TREVIK_ROOT$WINEPREFIX/system.reg" &&
      grep -qF "\"wineusb.sys\"=\"\"" "$TREVIK_ROOT$WINEPREFIX/user.reg"' &&
    rm "$1/var/tmp/test_prefix.reg"
}

# Exactly the Build-Depends of the project's debian/control (apt-get build-dep
# installs the nocheck ones too).
part_build_depends() {
  mkdir -p "$1/var/tmp/control/debian" &&
    cp "$TREVIK_ROOTS_SOURCE/../../debian/control" "$1/var/tmp/control/debian/" &&
    with_root "$1" bash -c 'set -e
      in_root apt-get update -qq
      in_root apt-get build-dep -y -q /var/tmp/control' &&
    rm -rf "$1/var/tmp/control"
}

# A guest system of the manifest's suite with its guest_packages, for the
# root's qemu to boot (tests/usb/make_guest.sh): its kernel, initramfs, disk
# image and kernel command line in /opt/guest; guest_boot says whether the
# guest's own systemd boots it.
part_usb_guest() {
  "$TREVIK_ROOTS_SOURCE/../usb/make_guest.sh" "$1/opt/guest" "$suite" "${guest_boot:-init}" \
    "${guest_packages[@]}"
}
