#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Lets the 32-bit side of a Debian root's Wine run on a kernel that runs no
# 32-bit x86 code: registers the root's static qemu-i386 for i386 ELF
# programs in a binfmt_misc of the caller's own user namespace (Linux 6.7
# and later give each user namespace its own), so the host's settings are
# never touched. Wine re-executes its 32-bit loader, so running it under
# qemu by hand is not enough: the kernel itself must hand i386 programs to
# qemu. Call in a user and mount namespace of the caller's own.
# Usage: i386_binfmt.sh ROOT
set -euo pipefail
root=${1:?usage: i386_binfmt.sh ROOT}
qemu=$root/opt/qemu/usr/bin/qemu-i386
[ -x "$qemu" ] || { echo "no $qemu" >&2; exit 1; }
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
# i386 ELF executables and shared objects; F: qemu is opened now, so the
# registration holds inside the chroot too.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
echo ":trevik-qemu-i386:M::$magic:$mask:$qemu:F" >/proc/sys/fs/binfmt_misc/register
