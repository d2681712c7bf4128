#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Runs COMMAND with the one toolchain the Windows deliverables are built
# with, whether the suite or script/release builds them, on Debian 12 or 13:
# inside the kept Debian 13 root windows-build (tests/roots/windows-build.root,
# built first when it is absent or stale), seen through a throwaway overlay,
# with each DIR mounted at its own path so that paths mean the same inside
# and out, in the current folder. The root's own files stay as they were.
# Needs root (mount namespaces, chroot).
# Usage: windows-toolchain.sh [--bind DIR]... -- COMMAND [ARG...]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/roots/roots.sh"
usage() { sed -n 's/^# Usage: /usage: /p' "$0" >&2; exit 2; }

binds=()
while [ $# -gt 0 ]; do
  case $1 in
    --bind) [ $# -ge 2 ] || usage; binds+=("$(realpath -e "$2")"); shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[ $# -gt 0 ] || usage
[ "$(id -u)" = 0 ] || { echo "windows-toolchain: needs root: it builds in a kept Debian root" >&2; exit 1; }
root_fresh windows-build || "$src/tests/roots/roots" build windows-build >&2
root=$(root_dir windows-build)

view=$(mktemp -d /tmp/trevik-windows-toolchain-XXXXXX)
trap 'rm -rf "$view"' EXIT

# Inside with_root: CWD, the number of DIRs, the DIRs, then the command.
inside() {
  local cwd=$1 count=$2 dir
  shift 2
  for dir in "${@:1:count}"; do
    mkdir -p "$TREVIK_ROOT$dir"
    mount --bind "$dir" "$TREVIK_ROOT$dir"
  done
  shift "$count"
  in_root sh -c 'cd "$1" && shift && exec "$@"' sh "$cwd" "$@"
}
export -f inside
with_root --overlay "$view" "$root" inside "$PWD" "${#binds[@]}" "${binds[@]}" "$@"
