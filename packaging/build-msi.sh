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
# The scheduled reading's actions, deferred, as the system, each tool by its
# full path: the Windows tools from the 32-bit system folder (the record is
# in the registry's 32-bit view), run from INSTALLDIR.
# At install with TREVIK_READING=1: the task's definition from the installed
# trevik-reading.exe (beside it, where only administrators write), the task
# registered from it, and its record, each failing the install when it
# fails (Windows Installer's error 1722 in the log names the action and its
# command, and the install is rolled back).
# At uninstall, but not when an upgrade removes the version it replaces, and
# only when the record says the reading runs this install's
# trevik-reading.exe (or, for a record from before it said so, when the
# other architecture is not installed): the task, its text file and lock,
# and the record; nothing to remove is no fault.
checked=$((34 + 1024 + 2048))  # exe in a folder, in the script, not impersonated
ignored=$((checked + 64))      # the same, its exit code ignored
undo=$((ignored + 256))         # the same, only when the install is rolled back
owned='READINGTASK AND (READINGPROGRAM ~= TrevikOwnProgram OR (NOT READINGPROGRAM AND NOT OTHERINSTALLDIR))'
remove="REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE AND ($owned)"
register='TREVIK_READING="1" AND NOT REMOVE'
definition='[INSTALLDIR]trevik-reading-task.xml'
key='HKLM\SOFTWARE\trevik'
record_value() { printf 'reg add %s /v %s /t REG_SZ /d "%s" /f' "$key" "$1" "$2"; }
{
  printf '%s\t%s\t%s\t%s\t\n' \
    TrevikReadingDelete "$ignored" INSTALLDIR '"[SystemFolder]schtasks.exe" /Delete /TN "[READINGTASK]" /F' \
    TrevikReadingFiles "$ignored" INSTALLDIR '"[SystemFolder]cmd.exe" /c del /f /q "[READINGOUTPUT]" "[READINGLOCK]"' \
    TrevikReadingRecords "$ignored" INSTALLDIR \
    "\"[SystemFolder]cmd.exe\" /c reg delete $key /v ReadingTask /f & reg delete $key /v ReadingOutput /f & reg delete $key /v ReadingLock /f & reg delete $key /v ReadingProgram /f" \
    TrevikReadingDefinitionUndo "$undo" INSTALLDIR "\"[SystemFolder]cmd.exe\" /c del /f /q \"$definition\"" \
    TrevikReadingDefinition "$checked" INSTALLDIR \
    "\"[INSTALLDIR]trevik-reading.exe\" task \"$definition\" --output \"[TREVIK_READING_FOLDER]trevik.prom\"" \
    TrevikReadingCreate "$checked" INSTALLDIR \
    "\"[SystemFolder]schtasks.exe\" /Create /XML \"$definition\" /TN \"trevik reading\" /F" \
    TrevikReadingRecord "$checked" INSTALLDIR \
    "\"[SystemFolder]cmd.exe\" /c $(record_value ReadingTask 'trevik reading') && $(record_value ReadingOutput '[TREVIK_READING_FOLDER]trevik.prom') && $(record_value ReadingLock '[TREVIK_READING_FOLDER].trevik.prom.lock') && $(record_value ReadingProgram '[INSTALLDIR]trevik-reading.exe')"
  # The remembered settings (AppSearch) give way to those on the command
  # line: these are kept before the search and put back after it; then the
  # folder's default. And this install's own trevik-reading.exe, once
  # INSTALLDIR is known.
  printf '%s\t51\t%s\t%s\t\n' \
    TrevikSaveReading TrevikReadingGiven '[TREVIK_READING]' \
    TrevikSaveFolder TrevikFolderGiven '[TREVIK_READING_FOLDER]' \
    TrevikGivenReading TREVIK_READING '[TrevikReadingGiven]' \
    TrevikGivenFolder TREVIK_READING_FOLDER '[TrevikFolderGiven]' \
    TrevikDefaultFolder TREVIK_READING_FOLDER 'C:\Program Files\windows_exporter\textfile_inputs\' \
    TrevikOwnProgram TrevikOwnProgram '[INSTALLDIR]trevik-reading.exe'
} | edit_table CustomAction ''
settings_rows() {
  printf '%s\t%s\t%s\n' TrevikSaveReading TREVIK_READING 48 TrevikSaveFolder TREVIK_READING_FOLDER 49 \
    TrevikGivenReading TrevikReadingGiven 51 TrevikGivenFolder TrevikFolderGiven 52 \
    TrevikDefaultFolder 'NOT TREVIK_READING_FOLDER' 53
}
{
  settings_rows
  printf '%s\t%s\t%s\n' TrevikOwnProgram '' 1001 \
    TrevikReadingDelete "$remove" 1510 TrevikReadingFiles "$remove" 1511 TrevikReadingRecords "$remove" 1512 \
    TrevikReadingDefinitionUndo "$register" 6584 TrevikReadingDefinition "$register" 6585 TrevikReadingCreate "$register" 6586 TrevikReadingRecord "$register" 6587
} | edit_table InstallExecuteSequence ''
settings_rows | edit_table InstallUISequence ''
edit_table Component '$1 == "ReadingSettings" { $5 = "TREVIK_READING=\"1\"" }' </dev/null
# The task's definition written at install goes with the install.
printf '%s\t%s\t%s\t%s\t%s\n' TrevikReadingTaskXml TrevikReading 'trevik~1.xml|trevik-reading-task.xml' INSTALLDIR 2 |
  edit_table RemoveFile ''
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
