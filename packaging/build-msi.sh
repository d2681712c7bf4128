#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Builds the Windows installer of one architecture from a Windows build's
# binaries, with wixl (Debian package wixl), from packaging/trevik.wxs.
# The same inputs give the same bytes: wixl's fresh codes and times are
# fixed here. The product and package codes are derived from the version,
# the architecture and the content, so a new version (or a rebuild with other
# bytes) is a new product that the major upgrade replaces; every time in the
# file is SOURCE_DATE_EPOCH (default: the Debian changelog's newest entry).
# POWERSHELL_DIR is the Windows build's powershell folder: scripts,
# Modules/Trevik and zabbix, as the zip lays them out.
# Usage: build-msi.sh x64|x86 VERSION BIN_DIR POWERSHELL_DIR OUTPUT.msi
set -euo pipefail
arch=$1 version=$2 bin=$3 powershell=$4 out=$5
case $arch in x64|x86) ;; *) echo "build-msi.sh: x64 or x86, not $arch" >&2; exit 2 ;; esac
src=$(cd "$(dirname "$0")/.." && pwd)
epoch=$("$src/packaging/source-date-epoch.sh")
command -v faketime >/dev/null || { echo "build-msi.sh: needs faketime (Debian package faketime)" >&2; exit 1; }
stage=$(mktemp -d "${TMPDIR:-/tmp}/trevik-msi-XXXXXX")
trap 'rm -rf "$stage"' EXIT
# wixl takes the files' sources relative to the folder it runs in.
cp "$bin/trevik.exe" "$bin/solvane.dll" "$bin/trevik-reading.exe" "$stage/"
cp "$src/LICENSE" "$stage/LICENSE.txt"
cp "$src/packaging/README-windows.txt" "$stage/README.txt"
cp -r "$powershell/scripts" "$powershell/Modules" "$powershell/zabbix" "$stage/"
# The cabinet records each file's time.
find "$stage" -exec touch -d "@$epoch" {} +

# A GUID from a SHA-256: the first 128 bits, marked as a name-based UUID.
guid() {
  printf '%s' "$1" | sha256sum | cut -c1-32 |
    sed -E 's/^(.{8})(.{4}).(.{3}).(.{3})(.{12})$/\1-\2-5\3-8\4-\5/' | tr a-f A-F
}
content=$(cd "$stage" && sha256sum trevik.exe solvane.dll trevik-reading.exe LICENSE.txt README.txt \
  scripts/* Modules/Trevik/* zabbix/* "$src/packaging/trevik.wxs" |
  cut -d' ' -f1 | sha256sum | cut -c1-64)
product_code=$(guid "trevik product $arch $version $content")
package_code=$(guid "trevik package $arch $version $content")
at=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
frozen() { TZ=UTC faketime -f "$at" "$@"; }  # the clock stopped at SOURCE_DATE_EPOCH

out_abs=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
rm -f "$out_abs"
(cd "$stage" && frozen wixl -a "$arch" -D Arch="$arch" -D Version="$version" -D ProductCode="$product_code" \
  -o "$out_abs" "$src/packaging/trevik.wxs")
# What wixl 0.101 cannot write is set afterwards with msitools' own table
# import: one table exported (tab-separated, its three header lines), its
# rows changed by the awk program given, the lines on standard input added.
edit_table() {  # TABLE AWK_PROGRAM <ROWS
  { msiinfo export "$out_abs" "$1" | tr -d '\r' | awk -F'\t' 'BEGIN { OFS = "\t" } '"$2"' { print }'; cat; } \
    >"$stage/$1.idt"
  (cd "$stage" && frozen msibuild "$out_abs" -i "$1.idt")
}
# wixl drops UpgradeVersion/@IncludeMaximum: without it a rebuild of the
# same version would install beside the one it should replace. The row's
# attributes as WiX sets them (0x100 minimum and 0x200 maximum inclusive).
edit_table Upgrade '$7 == "WIX_UPGRADE_DETECTED" { $5 = 768 }' </dev/null
# The scheduled reading's actions: 32-bit Windows tools from the system
# folder (the registrar's records are in the registry's 32-bit view),
# deferred, as the system, their failures ignored (nothing to remove is no
# fault), run from INSTALLDIR, each tool by its full path. At uninstall, but
# not when an upgrade removes the version it replaces: the task, its text
# file and lock, and the records Register-TrevikReading.ps1 wrote. At install
# with TREVIK_READING=1, the task, as that script makes it; the component
# recording it installed on the same condition.
deferred=$((34 + 1024 + 2048 + 64))  # exe in a folder, in the script, not impersonated, return ignored
remove='REMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE'
task_line='"\"[INSTALLDIR]trevik-reading.exe\" textfile --output \"[TREVIK_READING_FOLDER]trevik.prom\""'
printf '%s\t%s\t%s\t%s\t\n' \
  TrevikReadingDelete "$deferred" INSTALLDIR '"[SystemFolder]schtasks.exe" /Delete /TN "[READINGTASK]" /F' \
  TrevikReadingFiles "$deferred" INSTALLDIR '"[SystemFolder]cmd.exe" /c del /f /q "[READINGOUTPUT]" "[READINGLOCK]"' \
  TrevikReadingRecords "$deferred" INSTALLDIR \
  '"[SystemFolder]cmd.exe" /c reg delete HKLM\SOFTWARE\trevik /v ReadingTask /f & reg delete HKLM\SOFTWARE\trevik /v ReadingOutput /f & reg delete HKLM\SOFTWARE\trevik /v ReadingLock /f' \
  TrevikReadingCreate "$deferred" INSTALLDIR \
  "\"[SystemFolder]schtasks.exe\" /Create /TN \"trevik reading\" /TR $task_line /SC MINUTE /MO 1 /RU SYSTEM /RL HIGHEST /F" |
  edit_table CustomAction ''
printf '%s\t%s\t%s\n' TrevikReadingDelete "$remove" 1510 TrevikReadingFiles "$remove" 1511 \
  TrevikReadingRecords "$remove" 1512 TrevikReadingCreate 'TREVIK_READING="1" AND NOT REMOVE' 6590 |
  edit_table InstallExecuteSequence ''
edit_table Component '$1 == "ReadingRecord" { $5 = "TREVIK_READING=\"1\"" }' </dev/null
# An expandable value is written as a plain string: Windows Installer takes
# one that starts with #% as REG_EXPAND_SZ.
edit_table Registry '$4 == "EventMessageFile" && $5 !~ /^#%/ { $5 = "#%" $5 }' </dev/null
# The two public properties reach the elevated part of the install only when listed as secure.
edit_table Property '$1 == "SecureCustomProperties" { $2 = $2 ";TREVIK_READING;TREVIK_READING_FOLDER" }' </dev/null

# wixl ignores Package/@Id: the package code (the summary's revision number)
# is set with msibuild, which sets the title and subject with it.
template="x64;1033"
[ "$arch" = x86 ] && template="Intel;1033"
frozen msibuild "$out_abs" -s "trevik $version: smart-card reader diagnostic over PC/SC" \
  "the trevik authors" "$template" "{$package_code}"
