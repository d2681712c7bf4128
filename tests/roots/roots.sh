# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The kept Debian roots of the suite, as the tests and the roots command use
# them: where each lives, whether it is fresh, and how to run something in it.
# A root is described by its manifest, tests/roots/NAME.root; it is fresh when
# its stamp file holds the hash of what built it (root_wanted_stamp). Sourced
# by tests/lib/harness.sh and by tests/roots/roots.
# shellcheck shell=bash

TREVIK_ROOTS_SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Where the roots are kept between runs; a setting, so that a developer can
# keep them on another disk.
TREVIK_ROOTS_DIR=${TREVIK_ROOTS_DIR:-/var/cache/trevik/roots}
TREVIK_ROOT_STAMP=.trevik-root-stamp

root_names() {
  local m
  for m in "$TREVIK_ROOTS_SOURCE"/*.root; do basename "$m" .root; done
}
root_manifest() { echo "$TREVIK_ROOTS_SOURCE/$1.root"; }
root_dir() { echo "$TREVIK_ROOTS_DIR/$1"; }

# The hash of everything that decides a root's contents: its manifest, the
# builder, the parts the manifest adds (each part's own definition, so that
# changing one part leaves the roots that do not use it fresh), and the
# project files the manifest names.
root_wanted_stamp() {
  local name=$1 manifest
  manifest=$(root_manifest "$name")
  [ -f "$manifest" ] || { echo "roots: no manifest $manifest" >&2; return 1; }
  (
    set -e
    # shellcheck disable=SC1090,SC1091
    . "$manifest"
    # shellcheck source=tests/roots/parts.sh
    . "$TREVIK_ROOTS_SOURCE/parts.sh"
    cat "$manifest" "$TREVIK_ROOTS_SOURCE/build.sh"
    for part in "${parts[@]}"; do declare -f "part_$part"; done
    for f in "${inputs[@]}"; do cat "$TREVIK_ROOTS_SOURCE/../../$f"; done
  ) | sha256sum | cut -c1-16
}

root_fresh() {  # NAME: whether the root exists and matches its manifest
  local dir
  dir=$(root_dir "$1")
  [ -f "$dir/$TREVIK_ROOT_STAMP" ] && [ "$(cat "$dir/$TREVIK_ROOT_STAMP")" = "$(root_wanted_stamp "$1")" ]
}

# Runs COMMAND (a program, or a function the caller exported with export -f)
# with ROOT prepared in namespaces of its own: /proc, /dev and an empty /tmp
# mounted in it, TREVIK_ROOT naming it. Nothing mounted outlives COMMAND.
# Options, before ROOT:
#   --overlay VIEW  ROOT seen through a throwaway overlay kept in VIEW: what
#                   COMMAND changes lands in VIEW, the kept root stays as it was
#   --net           a network namespace of its own (loopback only, brought up)
#   --pid           a process namespace of its own: every process COMMAND
#                   leaves behind ends with it
#   --i386          a user namespace of its own in which the kernel hands i386
#                   programs to the root's qemu-i386 (i386_binfmt.sh)
with_root() {
  local overlay="" unshare=(--mount --propagation private) i386="" net=""
  while [ $# -gt 0 ]; do
    case $1 in
      --overlay) overlay=$2; shift 2 ;;
      --net) unshare+=(--net); net=1; shift ;;
      --pid) unshare+=(--pid --fork --mount-proc); shift ;;
      --i386) unshare+=(--user --map-root-user); i386=1; shift ;;
      *) break ;;
    esac
  done
  local root=$1
  shift
  unshare "${unshare[@]}" bash -c '
    set -euo pipefail
    . "$1/../lib/harness.sh"
    here=$1 root=$2 overlay=$3 i386=$4 net=$5
    shift 5
    if [ -n "$overlay" ]; then
      mkdir -p "$overlay/upper" "$overlay/work" "$overlay/merged"
      mount -t overlay overlay -o "lowerdir=$root,upperdir=$overlay/upper,workdir=$overlay/work" \
        "$overlay/merged"
      root=$overlay/merged
    fi
    [ -z "$i386" ] || "$here/i386_binfmt.sh" "$root"
    mount --rbind /proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    [ -z "$net" ] || ip link set lo up
    export TREVIK_ROOT=$root
    export -f in_root in_root_exec ok fail skip_or_fail
    "$@"
  ' with_root "$TREVIK_ROOTS_SOURCE" "$root" "$overlay" "$i386" "$net" "$@"
}

# Runs a program inside TREVIK_ROOT (set by with_root), as root, with a clean
# environment of its own.
in_root() { (in_root_exec "$@"); }
# The same in place of the calling shell. Started in the background
# (`in_root_exec PROGRAM &`), $! is then the program's own id, which stops
# it; in_root in the background would leave $! a shell that waits for it.
in_root_exec() {
  exec chroot "$TREVIK_ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root \
    DEBIAN_FRONTEND=noninteractive "$@"
}

# The Debian mirror this machine's own apt sources name (the first main
# archive), for building roots; nothing when there is none.
debian_mirror() {
  grep -h -E '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
    grep -v -E 'security|cloud|nodesource' |
    sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//' |
    awk 'NR == 1 {print $1}' || true
}
