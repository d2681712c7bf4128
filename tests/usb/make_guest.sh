#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Makes a guest for qemu to boot: a Debian SUITE made by mmdebstrap with
# PACKAGES (a kernel among them), and in OUT its kernel (vmlinuz), an
# initramfs that holds only what mounts the disk (initrd.img: virtio and
# ext4; the full one takes seconds more to unpack under TCG), the disk image
# (root.img, ext4) and the kernel's command line (append). BOOT says what
# runs tests/usb/guest_init: "init", the guest's first process itself, or
# "systemd", the guest's own systemd (a unit once the system is up). The
# guest's own tree is not kept.
# Usage: make_guest.sh OUT SUITE BOOT PACKAGE...
set -euo pipefail
out=$1 suite=$2 boot=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../roots/roots.sh"
mirror=$(debian_mirror)
[ -n "$mirror" ] || { echo "make_guest: no Debian mirror in the apt sources" >&2; exit 1; }
tree=$out.tree
rm -rf "$tree"
mkdir -p "$out"
trap 'rm -rf "$tree"' EXIT
include=$(IFS=,; echo "$*")
mmdebstrap --variant=apt --skip=output/mknod --include="$include" "$suite" "$tree" "$mirror"
install -m 755 "$here/guest_init" "$tree/sbin/trevik-guest-init"
append="root=/dev/vda rw console=ttyS0 panic=-1 loglevel=4"
case $boot in
  init) append+=" init=/sbin/trevik-guest-init" ;;
  systemd)
    units=$tree/etc/systemd/system
    printf '%s\n' '[Unit]' 'Description=The test'"'"'s cases' 'After=basic.target' \
      '[Service]' 'Type=oneshot' 'ExecStart=/sbin/trevik-guest-init' \
      '[Install]' 'WantedBy=multi-user.target' >"$units/trevik-guest.service"
    mkdir -p "$units/multi-user.target.wants"
    ln -s ../trevik-guest.service "$units/multi-user.target.wants/"
    # The console is the test's: no login prompt on it.
    ln -s /dev/null "$units/serial-getty@ttyS0.service"
    append+=" systemd.show_status=error" ;;
  *) echo "make_guest: BOOT is init or systemd, not $boot" >&2; exit 2 ;;
esac
echo "$append" >"$out/append"
kernel=$(ls "$tree/lib/modules")
[ "$(wc -w <<<"$kernel")" = 1 ] || { echo "make_guest: not one kernel: $kernel" >&2; exit 1; }
cp -a "$tree/etc/initramfs-tools" "$tree/etc/initramfs-tools-guest"
sed -i 's/^MODULES=.*/MODULES=list/' "$tree/etc/initramfs-tools-guest/initramfs.conf"
printf 'virtio_pci\nvirtio_blk\next4\n' >>"$tree/etc/initramfs-tools-guest/modules"
chroot "$tree" mkinitramfs -d /etc/initramfs-tools-guest -o /boot/initrd-guest.img "$kernel"
cp "$tree/boot/vmlinuz-$kernel" "$out/vmlinuz"
cp "$tree/boot/initrd-guest.img" "$out/initrd.img"
# What only the image's size would notice.
rm -rf "$tree/usr/share/doc" "$tree/usr/share/man" "$tree/var/cache/apt" "$tree/var/lib/apt/lists"
rm -f "$out/root.img"
mke2fs -q -t ext4 -d "$tree" -L guest "$out/root.img" 1G
