# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Boots a kept root's throwaway overlay with the root's own systemd, as a
# container: process, network, host name, IPC and mount namespaces of its
# own, a cgroup of its own under the machine's cgroup 2 hierarchy, a /dev
# of a few device nodes (no console, no terminal of the machine's), and
# the root switched with pivot_root (inside a chroot the kernel refuses the
# user namespaces that units such as pcscd's ask for).
# Sourced after tests/lib/harness.sh, by a test that runs in a mount
# namespace of its own (unshare --mount --propagation private).
# shellcheck shell=bash

# The cgroup 2 hierarchy: /sys/fs/cgroup itself, or its unified part on a
# machine that still mounts the version 1 controllers there.
boot_cgroup_base() {
  if [ -f /sys/fs/cgroup/cgroup.controllers ]; then echo /sys/fs/cgroup
  elif [ -f /sys/fs/cgroup/unified/cgroup.controllers ]; then echo /sys/fs/cgroup/unified
  fi
}

# Lays ROOT's overlay in VIEW (VIEW/merged is the booted system's /, which
# the test may prepare before booting it) and sets BOOT_TREE to it.
boot_overlay() {  # ROOT VIEW
  local root=$1 view=$2
  mkdir -p "$view/upper" "$view/work" "$view/merged"
  mount -t overlay overlay -o "lowerdir=$root,upperdir=$view/upper,workdir=$view/work" "$view/merged"
  on_exit "umount -l '$view/merged'"
  BOOT_TREE=$view/merged
  # Units that a container has nothing for: kernel modules, terminals.
  local unit
  for unit in systemd-modules-load.service console-getty.service getty@tty1.service \
      serial-getty@ttyS0.service systemd-firstboot.service; do
    ln -sf /dev/null "$BOOT_TREE/etc/systemd/system/$unit"
  done
  echo lane >"$BOOT_TREE/etc/hostname"
}

# Boots BOOT_TREE; systemd's own output goes to LOG. Sets BOOT_PID, the
# machine's id of the booted systemd, and stops it by that id when the test
# ends (every process of the booted system ends with it), then removes its
# cgroup.
boot_start() {  # LOG
  local log=$1 base cgroup
  base=$(boot_cgroup_base)
  [ -n "$base" ] || skip_or_fail "no cgroup 2 hierarchy on this machine to boot systemd in"
  cgroup=$base/trevik-boot-$$
  mkdir "$cgroup"
  on_exit "boot_remove_cgroup '$cgroup'"
  unshare --pid --fork --net --uts --ipc --mount --propagation private bash -c '
    set -euo pipefail
    tree=$1 cgroup=$2
    echo $$ >"$cgroup/cgroup.procs"
    mount -t proc proc "$tree/proc"
    mount -t sysfs -o ro sysfs "$tree/sys"
    mount --bind "$cgroup" "$tree/sys/fs/cgroup"
    mount -t tmpfs -o mode=755 tmpfs "$tree/dev"
    for node in null zero full random urandom tty; do
      touch "$tree/dev/$node"
      mount --bind "/dev/$node" "$tree/dev/$node"
    done
    mkdir -p "$tree/dev/pts" "$tree/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$tree/dev/pts"
    ln -s pts/ptmx "$tree/dev/ptmx"
    mount -t tmpfs -o mode=1777 tmpfs "$tree/dev/shm"
    mount -t tmpfs -o mode=755 tmpfs "$tree/run"
    mount -t tmpfs -o mode=1777 tmpfs "$tree/tmp"
    mkdir "$tree/run/old-root"
    cd "$tree"
    pivot_root . run/old-root
    umount -l /run/old-root
    rmdir /run/old-root
    exec env -i container=trevik-test /usr/lib/systemd/systemd --unit=multi-user.target
  ' boot "$BOOT_TREE" "$cgroup" >"$log" 2>&1 </dev/null &
  local unshare_pid=$! _
  on_exit "stop_pids $unshare_pid"
  BOOT_PID=""
  for _ in $(seq 600); do
    BOOT_PID=$(pgrep -P "$unshare_pid" -x systemd || true)
    [ -n "$BOOT_PID" ] && break
    kill -0 "$unshare_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$BOOT_PID" ] || { cat "$log"; fail "systemd did not start"; }
  on_exit "kill -KILL $BOOT_PID 2>/dev/null"
}

# Runs COMMAND in the booted system, as root, with its environment.
in_boot() {
  nsenter --target "$BOOT_PID" --all env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"
}

# Waits (up to five minutes, only a fault reaches that) until the booted
# system has started everything it starts at boot; fails on a unit that
# failed. systemctl answers once systemd has made its socket.
boot_wait_running() {
  local state="" _
  for _ in $(seq 1500); do
    state=$(in_boot systemctl is-system-running --wait 2>&1 || true)
    [[ $state == *"Failed to connect"* ]] || break
    sleep 0.2
  done
  [ "$state" = running ] || { in_boot systemctl --failed --no-pager || true; fail "the booted system is $state"; }
}

# The cgroup, once the booted system's processes have gone: its folders
# from the deepest up (a folder of cgroupfs goes only when it is empty).
boot_remove_cgroup() {  # CGROUP
  local _
  for _ in $(seq 100); do
    find "$1" -depth -type d -exec rmdir {} + 2>/dev/null || true
    [ -d "$1" ] || return 0
    sleep 0.1
  done
}
