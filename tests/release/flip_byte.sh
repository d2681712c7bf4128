#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Changes one byte of FILE in place, at OFFSET (a byte's value plus one).
# Usage: flip_byte.sh FILE OFFSET
set -euo pipefail
file=$1 offset=$2
byte=$(od -An -tu1 -j "$offset" -N1 "$file" | tr -d ' ')
[ -n "$byte" ] || { echo "flip_byte.sh: $file is shorter than $offset bytes" >&2; exit 1; }
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
