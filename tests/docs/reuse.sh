#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Licensing as REUSE's own tool sees it: every file carries, or is given by
# .reuse/dep5, a copyright and a licence; and Debian's copyright file says
# the same: one holder (and Microsoft's signed files that the PowerShell
# tests keep as fixtures, .NET Foundation's), one licence.
# Usage: reuse.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$(cd "$1" && pwd)
cd "$src"

work_dir work reuse
# Outside a git checkout (a copy of the tree), the files as the source
# release takes them: REUSE reads a checkout's .gitignore, and a copy has
# only its build folders to leave out.
if ! git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  "$src/packaging/copy-source.sh" "$src" "$work/source"
  cd "$work/source"
fi
reuse lint >"$work/lint.log" 2>&1 || { cat "$work/lint.log"; fail "reuse lint"; }

spdx=$(reuse spdx)
holders=$(sed -n 's/^FileCopyrightText: <text>\(SPDX-FileCopyrightText: \)\{0,1\}\(.*\)<\/text>$/\2/p' <<<"$spdx" | sort -u)
licences=$(sed -n 's/^LicenseInfoInFile: //p' <<<"$spdx" | sort -u)
# One holder, but for the files others made that tests keep as they are.
others=$(awk '/^FileName: / { file = $2 } /^FileCopyrightText: / && !/the trevik authors/ { print file }' <<<"$spdx" |
  grep -v '^\./tests/windows/fixtures/efcore-' || true)
[ -z "$others" ] || fail "files of another holder: $others"
[ "$holders" = ".NET Foundation and Contributors
2026 the trevik authors" ] || fail "copyright holders in the files: $holders"
[ "$licences" = "MIT" ] || fail "licences in the files: $licences"
debian_holders=$(sed -n 's/^Copyright: //p' debian/copyright | sort -u)
debian_licences=$(sed -n 's/^License: //p' debian/copyright | sort -u)
[ "$debian_holders" = "$holders" ] || fail "debian/copyright names $debian_holders, the files $holders"
[ "$debian_licences" = "$licences" ] || fail "debian/copyright names $debian_licences, the files $licences"
ok "reuse lint; every file: $holders, $licences; debian/copyright the same"
