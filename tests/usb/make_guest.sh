#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Makes a guest for qemu to boot: a Debian SUITE made by mmdebstrap with
# PACKAGES (a kernel among them), tests/usb/guest_init as its first process,
# and in OUT its kernel (vmlinuz), an initramfs that holds only what mounts
# the disk (initrd.img: virtio and ext4; the full one takes seconds more to
# unpack under TCG) and the disk image (root.img, ext4). The guest's own
# tree is not kept.
# Usage: make_guest.sh OUT SUITE PACKAGE...
set -euo pipefail
out=$1 suite=$2
shift 2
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
