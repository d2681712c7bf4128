#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Prints the Debian mirror this machine's own apt sources name (the first
# main archive URI), for the roots the suite makes; nothing when there is
# none.
set -uo pipefail
grep -h -E '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
  grep -v -E 'security|cloud|nodesource' |
  sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//' |
  awk '{print $1; exit}'
exit 0
