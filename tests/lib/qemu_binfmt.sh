#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Runs a command with the kernel handing ARM programs to Debian's static qemu,
# in a binfmt_misc of a user namespace of its own (Linux 6.7 and later give
# each user namespace its own), so the host's settings are never touched.
# Needed where an ARM program starts another ARM program (trevik-reading
# starting trevik): qemu alone runs one program, not the ones it starts.
# QEMU_LD_PREFIX points qemu at the cross C library for every program.
# Usage: qemu_binfmt.sh aarch64|armhf COMMAND [ARGUMENT...]
set -euo pipefail
arch=${1:?usage: qemu_binfmt.sh aarch64|armhf COMMAND...}
shift
case $arch in
  aarch64) conf=qemu-aarch64 qemu=/usr/bin/qemu-aarch64-static prefix=/usr/aarch64-linux-gnu ;;
  armhf) conf=qemu-arm qemu=/usr/bin/qemu-arm-static prefix=/usr/arm-linux-gnueabihf ;;
  *) echo "qemu_binfmt.sh: aarch64 or armhf, not $arch" >&2; exit 2 ;;
esac
if [ "${TREVIK_QEMU_BINFMT:-}" != "$arch" ]; then
  exec env TREVIK_QEMU_BINFMT="$arch" unshare --user --map-root-user --mount "$0" "$arch" "$@"
fi
# Debian's own registration, but for the interpreter: the static qemu itself,
# opened now (F), so that it serves every program of the namespace.
IFS=: read -r _ _ kind offset magic mask _ _ <"/usr/lib/binfmt.d/$conf.conf"
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
echo ":trevik-$conf:$kind:$offset:$magic:$mask:$qemu:F" >/proc/sys/fs/binfmt_misc/register
QEMU_LD_PREFIX=$prefix exec "$@"
