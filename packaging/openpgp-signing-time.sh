#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The time the release's OpenPGP signatures carry: SOURCE_DATE_EPOCH (default:
# the Debian changelog's newest entry), or, when the signing key is newer, the
# creation time of the newest usable signing key or subkey of KEY. A key
# cannot sign before it was made, and a maintainer's key is usually newer
# than the changelog; either way the time depends only on the sources and
# the key, so the same key gives the same bytes on every run.
# Usage: openpgp-signing-time.sh KEY   (prints seconds since the epoch)
set -euo pipefail
key=${1:?usage: openpgp-signing-time.sh KEY}
src=$(cd "$(dirname "$0")/.." && pwd)
epoch=$("$src/packaging/source-date-epoch.sh")
# Colon listing: field 2 validity (e expired, r revoked), 6 creation, 12
# capabilities (s: this key or subkey can sign).
newest=$(gpg --batch --with-colons --list-secret-keys "$key" 2>/dev/null |
  awk -F: '($1 == "sec" || $1 == "ssb") && $2 !~ /[erdi]/ && $12 ~ /s/ && $6 > max {max = $6}
           END {print max + 0}')
if [ "$newest" -gt "$epoch" ]; then echo "$newest"; else echo "$epoch"; fi
