#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Prints the release's time, which every file and signature of a release
# carries: SOURCE_DATE_EPOCH when it is set, else the time of the Debian
# changelog's newest entry.
set -euo pipefail
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "$SOURCE_DATE_EPOCH"
else
  cd "$(dirname "$0")/.." && dpkg-parsechangelog -S Timestamp
fi
