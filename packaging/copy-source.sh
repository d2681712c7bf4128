#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Copies the source tree as it is, without builds (build*, out), history and
# Python's bytecode caches (which git ignores too),
# into DEST; EXCLUDE names more to leave out (tar patterns such as ./dir).
# Usage: copy-source.sh SOURCE_DIR DEST [EXCLUDE...]
set -euo pipefail
src=$1 dest=$2
shift 2
excludes=(--exclude='./build*' --exclude=./.git --exclude=./out --exclude=__pycache__)
for pattern in "$@"; do excludes+=(--exclude="$pattern"); done
mkdir -p "$dest"
tar -C "$src" "${excludes[@]}" -cf - . | tar -C "$dest" -xf -
