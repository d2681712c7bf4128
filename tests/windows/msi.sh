#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The MSI installers as an IT department uses them. Their tables, read with
# msiinfo; then, for x64 and x86 each, in a fresh Wine 10 prefix of the
# Debian 13 root (the 32-bit side under qemu): a silent install, the
# installed trevik.exe --self-test, a rebuild of the same version and then a
# newer build installed over it (each time one copy and one Add/Remove
# Programs entry remain), the older one refused over the newer, a silent
# uninstall, and nothing left under Program Files or in the uninstall keys.
# The rebuild and the newer build are signed as a release signs them, with a
# test CA's certificate: their programs and the installers themselves.
# Usage: msi.sh SOURCE_DIR VERSION X64_BUILD_DIR X86_BUILD_DIR WORK
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
# The upgrade codes are a promise to every machine that has trevik
# installed: a newer installer finds an older one by them.
upgrade_x64="{E134DFAE-D408-4372-8EAE-23E17D7B2A7E}"
upgrade_x86="{2CAD73CE-5811-4F28-AFA1-B8546F2A68CD}"
export upgrade_x64 upgrade_x86

src=$1 version=$2 x64_build=$3 x86_build=$4 work=$5
use_root root debian13
rm -rf "$work"
mkdir -p "$work"
"$src/tests/release/throwaway_keys.sh" "$work/keys" || fail "throwaway_keys.sh"
# A newer build: the same binaries, signed, a higher version.
IFS=. read -r major minor patch <<<"$version"
newer=$major.$minor.$((patch + 1))
for arch in x64 x86; do
  build=$x64_build
  [ "$arch" = x86 ] && build=$x86_build
  msi=$build/trevik-$version-$arch.msi
  [ -f "$msi" ] || fail "$msi was not built"
  cp "$msi" "$work/"
  mkdir -p "$work/signed-$arch"
  cp "$build/bin/trevik.exe" "$build/bin/solvane.dll" "$build/bin/trevik-reading.exe" "$work/signed-$arch/"
  cp -r "$build/powershell" "$work/signed-$arch/"
  signed=$work/signed-$arch
  (source "$work/keys/settings"
   "$src/packaging/sign-windows.sh" "$signed/trevik.exe" "$signed/solvane.dll" "$signed/trevik-reading.exe" \
     "$signed"/powershell/scripts/*.ps1 "$signed"/powershell/Modules/Trevik/Trevik.ps?1 &&
   "$src/packaging/build-msi.sh" "$arch" "$newer" "$signed" "$signed/powershell" "$work/trevik-$newer-$arch.msi" &&
   "$src/packaging/build-msi.sh" "$arch" "$version" "$signed" "$signed/powershell" "$work/rebuilt-$version-$arch.msi" &&
   "$src/packaging/sign-windows.sh" "$work/trevik-$newer-$arch.msi" "$work/rebuilt-$version-$arch.msi") ||
    fail "the signed $arch installers"
  for f in trevik-$newer-$arch.msi rebuilt-$version-$arch.msi; do
    osslsigncode verify -CAfile "$work/keys/ca.pem" -in "$work/$f" >/dev/null || fail "$f does not verify"
  done

  upgrade=$upgrade_x64 template="x64;1033" parent=ProgramFiles64Folder
  [ "$arch" = x86 ] && upgrade=$upgrade_x86 template="Intel;1033" parent=ProgramFilesFolder
  echo "== trevik-$version-$arch.msi"
  msiinfo tables "$msi" | sort | xargs echo "tables:"
  table() { msiinfo export "$msi" "$1" | tr -d '\r'; }  # msiinfo ends lines with CR LF
  files=$(table File | tail -n +4 | cut -f3 | LC_ALL=C sort | xargs)
  [ "$files" = "Detect-TrevikInstall.ps1 Detect-TrevikLane.ps1 Get-TrevikCompliance.ps1 Get-TrevikLaneState.ps1 LICENSE.txt README.txt Register-TrevikReading.ps1 Repair-TrevikLane.ps1 Trevik.psd1 Trevik.psm1 solvane.dll trevik-compliance.json trevik-reading.exe trevik.conf trevik.exe" ] ||
    fail "$arch File table: $files"
  echo "files: $files"
  # The reading is removed at uninstall, not when an upgrade removes the version it replaces.
  sequence=$(table InstallExecuteSequence)
  for action in TrevikReadingDelete TrevikReadingFiles TrevikReadingRecords; do
    grep -q "^$action	REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE	15[0-9][0-9]$" <<<"$sequence" ||
      fail "$arch: $action is not sequenced for uninstall alone: $(table InstallExecuteSequence | grep "^$action" || true)"
  done
  grep -q '^TrevikReadingCreate	TREVIK_READING="1" AND NOT REMOVE	6590$' <<<"$sequence" ||
    fail "$arch: TrevikReadingCreate: $(table InstallExecuteSequence | grep '^TrevikReadingCreate' || true)"
  props=$(table Property)
  echo "$props" | tail -n +4 | sed 's/^/  /'
  for want in "UpgradeCode	$upgrade" "Manufacturer	the trevik authors" "ProductVersion	$version" \
              "ALLUSERS	1"; do
    grep -qxF "$want" <<<"$props" || fail "$arch Property table lacks $want"
  done
  grep -qP "^INSTALLDIR\t$parent\ttrevik$" <<<"$(table Directory)" ||
    fail "$arch installs elsewhere than $parent\\trevik"
  # Older and equal versions are removed first; a newer one is only detected.
  upgrades=$(table Upgrade | tail -n +4 | sort)
  [ "$upgrades" = "$(printf '%s\t%s\t\t\t2\t\tWIX_DOWNGRADE_DETECTED\n%s\t0.0.0\t%s\t\t768\t\tWIX_UPGRADE_DETECTED' \
    "$upgrade" "$version" "$upgrade" "$version" | sort)" ] || fail "$arch Upgrade table:\n$upgrades"
  grep -q '^RemoveExistingProducts' <<<"$sequence" ||
    fail "$arch never removes the older version"
  summary=$(msiinfo suminfo "$msi" | tr -d '\r')
  echo "$summary" | grep -E '^(Template|Comments|Author|Subject):' | sed 's/^/  /'
  grep -qx "Template: $template" <<<"$summary" || fail "$arch template"
  grep -q "^Comments: MIT License. Copyright (c) the trevik authors." <<<"$summary" ||
    fail "$arch: no licence in the summary information"
done
# The Wine part in namespaces of its own: every process it starts ends with
# it (a process namespace of its own), and the root's 32-bit Wine runs under
# qemu there. Each architecture gets a fresh prefix inside the root's /tmp.
installers_under_wine() {
  set -euo pipefail
  local version=$1 newer=$2 work=$3 root=$TREVIK_ROOT
  mkdir "$root/tmp/msi"
  cp "$work"/*.msi "$root/tmp/msi/"
  cp -r "$work"/signed-* "$root/tmp/msi/"
  cp "$work/test_prefix.reg" "$root/tmp/msi/"
  export WINEDEBUG=-all HOME=/root DISPLAY= XDG_RUNTIME_DIR=/tmp WINEDLLOVERRIDES=winemenubuilder.exe=d
  # Wine's settings pass through to the root: its programs are run with this environment.
  wine_in_root() { chroot "$root" "$@"; }

  # Windows Installer's "packed" form of a GUID, as its registry keys name it.
  packed() {
    local h=${1//[\{\}-]/} out i
    out=$(rev <<<"${h:0:8}")$(rev <<<"${h:8:4}")$(rev <<<"${h:12:4}")
    for ((i = 16; i < 32; i += 2)); do out+=${h:i+1:1}${h:i:1}; done
    echo "$out"
  }
  # What Detect-TrevikInstall.ps1 reads: the upgrade code's key names the
  # product, whose Version is the version in one number. From a 64-bit and
  # a 32-bit process alike.
  installer_record() {  # UPGRADE_CODE VERSION
    local reg products product major minor build
    IFS=. read -r major minor build <<<"$2"
    for reg in /usr/lib/wine/wine64 /usr/lib/wine/wine; do
      products=$(wine_in_root "$reg" reg query "HKLM\\Software\\Classes\\Installer\\UpgradeCodes\\$(packed "$1")" 2>/dev/null |
        tr -d '\r' | awk '$2 == "REG_SZ" {print $1}')
      [ "$(wc -w <<<"$products")" = 1 ] || fail "$arch ($reg): the upgrade code's key lists [$products]"
      product=$products
      grep -qiE "Version +REG_DWORD +0x0*$(printf '%x' $(((major << 24) + (minor << 16) + build)))$" \
        <(wine_in_root "$reg" reg query "HKLM\\Software\\Classes\\Installer\\Products\\$product" /v Version 2>/dev/null | tr -d '\r') ||
        fail "$arch ($reg): Products\\$product has no Version for $2"
    done
  }

  uninstall_entries() {  # lines "name|version|publisher" of the Add/Remove Programs entries
    local key
    for key in 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
               'HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall'; do
      wine_in_root /usr/lib/wine/wine64 reg query "$key" /s 2>/dev/null | tr -d '\r'
    done | awk '/^HKEY/ {if (name) print name "|" ver "|" pub; name=ver=pub=""}
                $1=="DisplayName" {sub(/.*REG_SZ +/, ""); name=$0}
                $1=="DisplayVersion" {sub(/.*REG_SZ +/, ""); ver=$0}
                $1=="Publisher" {sub(/.*REG_SZ +/, ""); pub=$0}
                END {if (name) print name "|" ver "|" pub}' | grep '^trevik' || true
  }

  for arch in x64 x86; do
    export WINEPREFIX=/tmp/prefix-$arch
    programs='C:\Program Files\trevik' programs_dir="Program Files/trevik" wine=/usr/lib/wine/wine64
    name="trevik (64-bit)" upgrade=$upgrade_x64
    if [ "$arch" = x86 ]; then
      programs='C:\Program Files (x86)\trevik' programs_dir="Program Files (x86)/trevik"
      wine=/usr/lib/wine/wine name="trevik (32-bit)" upgrade=$upgrade_x86
    fi
    modules_dir="${programs_dir%/trevik}/WindowsPowerShell/Modules/Trevik"
    wine_in_root /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
    wine_in_root /usr/lib/wine/wineserver64 --wait || true
    [ -f "$root$WINEPREFIX/system.reg" ] || fail "no fresh Wine prefix for $arch"
    drive_c=$root$WINEPREFIX/drive_c
    # The test prefixes' settings: crashes reported, no USB or HID bus drivers.
    wine_in_root /usr/lib/wine/wine64 regedit /S 'Z:\tmp\msi\test_prefix.reg' >/dev/null 2>&1 || true
    wine_in_root /usr/lib/wine/wineserver64 --wait || true
    grep -qF '"wineusb.sys"=""' "$root$WINEPREFIX/user.reg" || fail "$arch: the prefix did not take test_prefix.reg"
    # One server for every program of the prefix from here on, serving before
    # the first: a program that finds none starts one that stops seconds
    # after its last client.
    chroot "$root" /usr/lib/wine/wineserver64 --foreground --persistent &
    server=$!  # chroot's id, which becomes the server's
    wait_until_serving "$server" "$WINEPREFIX ($arch)"

    msiexec() {  # ACTION FILE [PROPERTY=VALUE...]: msiexec's exit code, with its verbose log
      local rc=0 action=$1 file=$2
      shift 2
      wine_in_root /usr/lib/wine/wine64 msiexec "$action" "Z:\\tmp\\msi\\$file" /qn /l*v "Z:\\tmp\\msi\\$file.$action.log" \
        "$@" >/dev/null 2>&1 || rc=$?
      # A failure shows the end of the installer's log (UTF-16) on standard error.
      [ "$rc" = 0 ] || tr -d '\000\r' <"$root/tmp/msi/$file.$action.log" | tail -n 40 >&2 || true
      echo "$rc"
    }
    # The scheduled reading's record, in the registry's 32-bit view.
    record() { wine_in_root /usr/lib/wine/wine64 reg query 'HKLM\Software\Wow6432Node\trevik' /v "$1" 2>/dev/null | tr -d '\r' |
      sed -n "s/^ *$1 *REG_SZ *//p"; }
    tasks=$drive_c/windows/system32/tasks

    rc=$(msiexec /i "trevik-$version-$arch.msi")
    [ "$rc" = 0 ] || fail "$arch: msiexec /i exited $rc"
    for f in trevik.exe solvane.dll trevik-reading.exe LICENSE.txt README.txt scripts/Detect-TrevikLane.ps1 \
             scripts/Detect-TrevikInstall.ps1 scripts/Repair-TrevikLane.ps1 scripts/Register-TrevikReading.ps1 \
             scripts/Get-TrevikCompliance.ps1 scripts/Get-TrevikLaneState.ps1 scripts/trevik-compliance.json \
             zabbix/trevik.conf; do
      [ -f "$drive_c/$programs_dir/$f" ] || fail "$arch: $programs_dir/$f not installed"
    done
    for f in Trevik.psd1 Trevik.psm1; do
      [ -f "$drive_c/$modules_dir/$f" ] || fail "$arch: $modules_dir/$f not installed"
    done
    # Zabbix agent 2's item names the trevik-reading.exe this MSI installed.
    local exe
    exe=$(sed -n 's/^UserParameter=trevik\.reading,"C:\\\(.*\)" json --timeout 1\r\{0,1\}$/\1/p' \
      "$drive_c/$programs_dir/zabbix/trevik.conf" | tr '\\' /)
    [ -n "$exe" ] && [ -f "$drive_c/$exe" ] || fail "$arch: the Zabbix item runs C:\\$exe, which the MSI did not install"
    installer_record "$upgrade" "$version"
    # Where it installed, for the scripts: in the 32-bit view, from either host.
    for reg in /usr/lib/wine/wine64:'HKLM\Software\Wow6432Node\trevik' /usr/lib/wine/wine:'HKLM\Software\trevik'; do
      grep -qiF "InstallDir_$arch    REG_SZ    $programs\\" \
        <(wine_in_root "${reg%%:*}" reg query "${reg#*:}" /v "InstallDir_$arch" 2>/dev/null | tr -d '\r') ||
        fail "$arch: ${reg#*:} does not record the install at $programs (${reg%%:*})"
    done
    # The reading's event source, for the Application log.
    source_key='HKLM\System\CurrentControlSet\Services\EventLog\Application\trevik'
    grep -qiF 'EventMessageFile    REG_EXPAND_SZ    %SystemRoot%\System32\EventCreate.exe' \
      <(wine_in_root /usr/lib/wine/wine64 reg query "$source_key" /v EventMessageFile 2>/dev/null | tr -d '\r') ||
      fail "$arch: no event source trevik: $(wine_in_root /usr/lib/wine/wine64 reg query "${source_key%\\trevik}" /s 2>&1 | tr -d '\r' | grep -i -A3 trevik)"
    echo "$arch: scripts in $programs_dir/scripts, the module in $modules_dir; the installer's record and the folder read from 64 and 32 bits; the event source registered"
    out=$(wine_in_root "$wine" "$programs\\trevik.exe" --self-test | tr -d '\r')
    [ "$out" = "$EXPECTED_SELF_TEST_PASS" ] || fail "$arch: the installed trevik.exe --self-test printed: $out"
    # The installed trevik-reading runs the trevik installed beside it.
    out=$(wine_in_root "$wine" "$programs\\trevik-reading.exe" check) || true  # CRITICAL: no service
    [[ $out == "TREVIK "*" self_test=1;;1:;0;1 "* ]] || fail "$arch: the installed trevik-reading.exe check printed: $out"
    entries=$(uninstall_entries)
    [ "$entries" = "$name|$version|the trevik authors" ] || fail "$arch: Add/Remove Programs: $entries"
    echo "$arch: installed $version silently, --self-test passed, Add/Remove Programs: $entries"


    rc=$(msiexec /i "rebuilt-$version-$arch.msi")
    [ "$rc" = 0 ] || fail "$arch: msiexec /i (rebuilt) exited $rc"
    entries=$(uninstall_entries)
    [ "$entries" = "$name|$version|the trevik authors" ] || fail "$arch: after a rebuild: $entries"
    echo "$arch: a signed rebuild of $version replaced it: one entry"

    rc=$(msiexec /i "trevik-$newer-$arch.msi")
    [ "$rc" = 0 ] || fail "$arch: msiexec /i (newer) exited $rc"
    entries=$(uninstall_entries)
    [ "$entries" = "$name|$newer|the trevik authors" ] || fail "$arch: after the upgrade: $entries"
    copies=$(find "$drive_c" -name trevik.exe | wc -l)
    [ "$copies" = 1 ] || fail "$arch: $copies copies of trevik.exe after the upgrade"
    out=$(wine_in_root "$wine" "$programs\\trevik.exe" --self-test | tr -d '\r')
    [ "$out" = "$EXPECTED_SELF_TEST_PASS" ] || fail "$arch: after the upgrade, --self-test printed: $out"
    for f in trevik.exe solvane.dll trevik-reading.exe; do
      cmp -s "$drive_c/$programs_dir/$f" "$root/tmp/msi/signed-$arch/$f" || fail "$arch: the installed $f is not the signed one"
    done
    cmp -s "$drive_c/$programs_dir/scripts/Detect-TrevikLane.ps1" \
      "$root/tmp/msi/signed-$arch/powershell/scripts/Detect-TrevikLane.ps1" || fail "$arch: the installed script is not the signed one"
    cmp -s "$drive_c/$modules_dir/Trevik.psm1" "$root/tmp/msi/signed-$arch/powershell/Modules/Trevik/Trevik.psm1" ||
      fail "$arch: the installed module is not the signed one"
    installer_record "$upgrade" "$newer"
    echo "$arch: upgraded to $newer (signed): one entry ($entries), one trevik.exe, signed, runs"

    rc=$(msiexec /i "trevik-$version-$arch.msi")
    # 1603, as a Linux process's exit status keeps it: its low 8 bits.
    [ "$rc" = $((1603 % 256)) ] || fail "$arch: installing $version over $newer exited $rc, not 1603"
    entries=$(uninstall_entries)
    [ "$entries" = "$name|$newer|the trevik authors" ] || fail "$arch: after the refused downgrade: $entries"
    echo "$arch: $version over $newer refused (msiexec 1603), $newer stays"

    # An upgrade keeps the reading on Windows, which sets UPGRADINGPRODUCTCODE
    # while it removes the old version (the table check above); Wine's
    # RemoveExistingProducts does not, so the reading is registered here,
    # after the upgrades.
    # The reading registered as Register-TrevikReading.ps1 registers it: a
    # task (Wine's schtasks takes one as XML), its record, its file and lock.
    iconv -f UTF-8 -t UTF-16 >"$drive_c/lane-task.xml" <<'XML'
<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <Triggers><TimeTrigger><Repetition><Interval>PT1M</Interval></Repetition><StartBoundary>2027-01-01T00:00:00</StartBoundary></TimeTrigger></Triggers>
  <Principals><Principal id="Author"><UserId>S-1-5-18</UserId></Principal></Principals>
  <Actions Context="Author"><Exec><Command>trevik-reading.exe</Command><Arguments>textfile</Arguments></Exec></Actions>
</Task>
XML
    wine_in_root /usr/lib/wine/wine64 schtasks /Create /XML 'C:\lane-task.xml' /TN 'lane reading' >/dev/null 2>&1 ||
      fail "$arch: Wine's schtasks did not take the task"
    for value in 'ReadingTask:lane reading' 'ReadingOutput:C:\prom\lane.prom' 'ReadingLock:C:\prom\.lane.prom.lock'; do
      wine_in_root /usr/lib/wine/wine64 reg add 'HKLM\Software\Wow6432Node\trevik' /v "${value%%:*}" /t REG_SZ \
        /d "${value#*:}" /f >/dev/null 2>&1 || fail "$arch: reg add ${value%%:*}"
    done
    mkdir -p "$drive_c/prom"
    echo 'trevik_up 1' >"$drive_c/prom/lane.prom"
    : >"$drive_c/prom/.lane.prom.lock"
    [ -f "$tasks/lane reading" ] || fail "$arch: no task file in $tasks: $(ls "$tasks" 2>&1)"
    rc=$(msiexec /x "trevik-$newer-$arch.msi")
    [ "$rc" = 0 ] || fail "$arch: msiexec /x exited $rc"
    [ ! -e "$tasks/lane reading" ] || fail "$arch: the task is left after uninstall"
    [ ! -e "$drive_c/prom/lane.prom" ] && [ ! -e "$drive_c/prom/.lane.prom.lock" ] ||
      fail "$arch: the text file or its lock is left after uninstall: $(ls -a "$drive_c/prom")"
    [ -z "$(record ReadingTask)$(record ReadingOutput)$(record ReadingLock)" ] || fail "$arch: the reading's record is left"
    echo "$arch: uninstalling removed the registered reading: its task (Wine's schtasks), text file, lock and record"
    [ ! -e "$drive_c/$programs_dir" ] || fail "$arch: $programs_dir left after uninstall: $(ls "$drive_c/$programs_dir")"
    [ ! -e "$drive_c/$modules_dir" ] || fail "$arch: $modules_dir left after uninstall"
    entries=$(uninstall_entries)
    [ -z "$entries" ] || fail "$arch: uninstall keys left: $entries"
    wine_in_root /usr/lib/wine/wine64 reg query 'HKLM\Software\Wow6432Node\trevik' /v "InstallDir_$arch" >/dev/null 2>&1 &&
      fail "$arch: the install's record is left after uninstall"
    wine_in_root /usr/lib/wine/wine64 reg query "$source_key" /v EventMessageFile >/dev/null 2>&1 &&
      fail "$arch: the event source is left after uninstall"
    echo "$arch: uninstalled: nothing left under Program Files or in the uninstall keys"

    # Registered at install by the MSI's properties, and removed with it.
    mkdir -p "$drive_c/prom2"
    rc=$(msiexec /i "trevik-$version-$arch.msi" TREVIK_READING=1 'TREVIK_READING_FOLDER=C:\prom2\')
    [ "$rc" = 0 ] || fail "$arch: msiexec /i TREVIK_READING=1 exited $rc"
    [ "$(record ReadingOutput)" = 'C:\prom2\trevik.prom' ] && [ "$(record ReadingLock)" = 'C:\prom2\.trevik.prom.lock' ] &&
      [ "$(record ReadingTask)" = 'trevik reading' ] || fail "$arch: the MSI did not record the reading it registers"
    created=no
    [ -f "$tasks/trevik reading" ] && created=yes
    echo 'trevik_up 1' >"$drive_c/prom2/trevik.prom"
    rc=$(msiexec /x "trevik-$version-$arch.msi")
    [ "$rc" = 0 ] || fail "$arch: msiexec /x after TREVIK_READING=1 exited $rc"
    [ ! -e "$tasks/trevik reading" ] && [ ! -e "$drive_c/prom2/trevik.prom" ] && [ -z "$(record ReadingOutput)" ] ||
      fail "$arch: the reading the MSI registered is left after uninstall"
    echo "$arch: TREVIK_READING=1 recorded the reading (Wine's schtasks made its task: $created) and uninstalling removed it"
    wine_in_root /usr/lib/wine/wineserver64 --kill || true
    wait "$server" || true
    if [ -s "$drive_c/trevik-crashes.log" ]; then
      cat "$drive_c/trevik-crashes.log"
      fail "$arch: a Wine process crashed (winedbg's report above)"
    fi
  done
}
export -f installers_under_wine
cp "$src/tests/windows/test_prefix.reg" "$work/"
with_root --i386 --pid --net "$root" installers_under_wine "$version" "$newer" "$work"
echo PASS
