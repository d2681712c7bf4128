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
  # The reading is removed at uninstall, not when an upgrade removes the
  # version it replaces, and only by the install whose program it runs.
  sequence=$(table InstallExecuteSequence)
  owned='READINGTASK AND (READINGPROGRAM ~= TrevikOwnProgram OR (NOT READINGPROGRAM AND NOT OTHERINSTALLDIR))'
  for action in TrevikReadingDelete TrevikReadingFiles TrevikReadingRecords; do
    grep -qxF "$action	REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE AND ($owned)	$(
      case $action in TrevikReadingDelete) echo 1510 ;; TrevikReadingFiles) echo 1511 ;; *) echo 1512 ;; esac)" <<<"$sequence" ||
      fail "$arch: $action is not sequenced for uninstall alone: $(grep "^$action" <<<"$sequence" || true)"
  done
  for row in TrevikReadingDefinition:6585 TrevikReadingCreate:6586 TrevikReadingRecord:6587; do
    grep -qxF "${row%:*}	TREVIK_READING=\"1\" AND NOT REMOVE	${row#*:}" <<<"$sequence" ||
      fail "$arch: ${row%:*}: $(grep "^${row%:*}" <<<"$sequence" || true)"
  done
  # The registration's results count; the removal's do not (nothing to remove is no fault).
  actions=$(table CustomAction)
  for row in TrevikReadingDefinition:3106 TrevikReadingCreate:3106 TrevikReadingRecord:3106 TrevikReadingDelete:3170; do
    grep -q "^${row%:*}	${row#*:}	" <<<"$actions" || fail "$arch: ${row%:*}'s type: $(grep "^${row%:*}" <<<"$actions" || true)"
  done
  # The event source is one component, with one code, in both MSIs.
  grep -qP '^EventSource\t\{E5CE2185-0C38-4F97-819C-87EC97B0738D\}\tTARGETDIR\t4\t' <<<"$(table Component)" ||
    fail "$arch: the event source's component: $(table Component | grep EventSource)"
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

  # A fresh prefix and one server for every program in it from here on,
  # serving before the first: a program that finds none starts one that
  # stops seconds after its last client.
  fresh_prefix() {  # NAME: sets WINEPREFIX, drive_c, tasks and server
    export WINEPREFIX=/tmp/prefix-$1
    wine_in_root /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
    wine_in_root /usr/lib/wine/wineserver64 --wait || true
    [ -f "$root$WINEPREFIX/system.reg" ] || fail "no fresh Wine prefix for $1"
    drive_c=$root$WINEPREFIX/drive_c
    tasks=$drive_c/windows/system32/tasks
    # The test prefixes' settings: crashes reported, no USB or HID bus drivers.
    wine_in_root /usr/lib/wine/wine64 regedit /S 'Z:\tmp\msi\test_prefix.reg' >/dev/null 2>&1 || true
    wine_in_root /usr/lib/wine/wineserver64 --wait || true
    grep -qF '"wineusb.sys"=""' "$root$WINEPREFIX/user.reg" || fail "$1: the prefix did not take test_prefix.reg"
    chroot "$root" /usr/lib/wine/wineserver64 --foreground --persistent &
    server=$!  # chroot's id, which becomes the server's
    wait_until_serving "$server" "$WINEPREFIX ($1)"
  }
  end_prefix() {  # NAME
    wine_in_root /usr/lib/wine/wineserver64 --kill || true
    wait "$server" || true
    if [ -s "$drive_c/trevik-crashes.log" ]; then
      cat "$drive_c/trevik-crashes.log"
      fail "$1: a Wine process crashed (winedbg's report above)"
    fi
  }
  msiexec() {  # ACTION FILE [PROPERTY=VALUE...]: msiexec's exit code, with its verbose log
    local rc=0 action=$1 file=$2
    shift 2
    # The log is FILE.i.log or FILE.x.log beside the installer.
    wine_in_root /usr/lib/wine/wine64 msiexec "$action" "Z:\\tmp\\msi\\$file" /qn /l*v "Z:\\tmp\\msi\\$file.${action#/}.log" \
      "$@" >/dev/null 2>&1 || rc=$?
    # A failure shows the end of the installer's log (UTF-16) on standard error.
    [ "$rc" = 0 ] || tr -d '\000\r' <"$root/tmp/msi/$file.${action#/}.log" | tail -n 40 >&2 || true
    echo "$rc"
  }
  # The 32-bit view's trevik key, where the installs and the reading are recorded.
  record() { wine_in_root /usr/lib/wine/wine64 reg query 'HKLM\Software\Wow6432Node\trevik' /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_SZ *//p"; }
  record_names() { wine_in_root /usr/lib/wine/wine64 reg query 'HKLM\Software\Wow6432Node\trevik' 2>/dev/null | tr -d '\r' |
    awk '$2 ~ /^REG_/ {print $1}' | LC_ALL=C sort | xargs; }
  source_key='HKLM\System\CurrentControlSet\Services\EventLog\Application\trevik'
  event_source() {  # 1 when the reading's event source is registered, 0 when not
    wine_in_root /usr/lib/wine/wine64 reg query "$source_key" /v EventMessageFile 2>/dev/null | tr -d '\r' |
      grep -ciF 'EventMessageFile    REG_EXPAND_SZ    %SystemRoot%\System32\EventCreate.exe' || true
  }
  on_drive_c() { local p=${1#C:\\}; echo "$drive_c/${p//\\//}"; }  # C:\A\B: the file beneath the prefix
  # One element of a task definition, its text unescaped: the definition an
  # install registered (trevik-reading-task.xml in INSTALLDIR), or as Wine's
  # Task Scheduler keeps a task, which holds the settings it read but not
  # the action or the trigger (its writer leaves them out).
  task_element() {  # FILE ELEMENT
    local file=$1
    [ -f "$file" ] || return 0
    if [ "$(head -c 2 "$file" | od -An -tx1 | tr -d ' ')" = fffe ]; then iconv -f UTF-16 -t UTF-8 "$file"; else cat "$file"; fi |
      tr -d '\r' | sed -n "s:.*<$2>\(.*\)</$2>.*:\1:p" | sed 's/&quot;/"/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g'
  }

  for arch in x64 x86; do
    programs='C:\Program Files\trevik' programs_dir="Program Files/trevik" wine=/usr/lib/wine/wine64
    name="trevik (64-bit)" upgrade=$upgrade_x64
    if [ "$arch" = x86 ]; then
      programs='C:\Program Files (x86)\trevik' programs_dir="Program Files (x86)/trevik"
      wine=/usr/lib/wine/wine name="trevik (32-bit)" upgrade=$upgrade_x86
    fi
    modules_dir="${programs_dir%/trevik}/WindowsPowerShell/Modules/Trevik"
    fresh_prefix "$arch"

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
    [ "$(event_source)" = 1 ] ||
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
    # The reading registered as Register-TrevikReading.ps1 registers it: the
    # task trevik-reading.exe defines, registered with schtasks, and its
    # record, naming the program the task runs; for x86, a record as the
    # script wrote it before it named the program, which the uninstall
    # removes too when the other architecture is not installed.
    mkdir -p "$drive_c/prom"
    wine_in_root "$wine" "$programs\\trevik-reading.exe" task 'C:\lane-task.xml' --output 'C:\prom\lane.prom' ||
      fail "$arch: trevik-reading.exe task wrote no definition"
    wine_in_root /usr/lib/wine/wine64 schtasks /Create /XML 'C:\lane-task.xml' /TN 'lane reading' >/dev/null 2>&1 ||
      fail "$arch: Wine's schtasks did not take the task"
    values=('ReadingTask:lane reading' 'ReadingOutput:C:\prom\lane.prom' 'ReadingLock:C:\prom\.lane.prom.lock')
    [ "$arch" = x64 ] && values+=("ReadingProgram:$programs\\trevik-reading.exe")
    for value in "${values[@]}"; do
      wine_in_root /usr/lib/wine/wine64 reg add 'HKLM\Software\Wow6432Node\trevik' /v "${value%%:*}" /t REG_SZ \
        /d "${value#*:}" /f >/dev/null 2>&1 || fail "$arch: reg add ${value%%:*}"
    done
    echo 'trevik_up 1' >"$drive_c/prom/lane.prom"
    : >"$drive_c/prom/.lane.prom.lock"
    [ -f "$tasks/lane reading" ] || fail "$arch: no task file in $tasks: $(ls "$tasks" 2>&1)"
    rc=$(msiexec /x "trevik-$newer-$arch.msi")
    [ "$rc" = 0 ] || fail "$arch: msiexec /x exited $rc"
    [ ! -e "$tasks/lane reading" ] || fail "$arch: the task is left after uninstall"
    [ ! -e "$drive_c/prom/lane.prom" ] && [ ! -e "$drive_c/prom/.lane.prom.lock" ] ||
      fail "$arch: the text file or its lock is left after uninstall: $(ls -a "$drive_c/prom")"
    [ -z "$(record_names)" ] || fail "$arch: left in the trevik key after uninstall: $(record_names)"
    echo "$arch: uninstalling removed the registered reading: its task (Wine's schtasks), text file, lock and record ($(
      [ "$arch" = x64 ] && echo "naming its program" || echo "from before records named the program"))"
    [ ! -e "$drive_c/$programs_dir" ] || fail "$arch: $programs_dir left after uninstall: $(ls "$drive_c/$programs_dir")"
    [ ! -e "$drive_c/$modules_dir" ] || fail "$arch: $modules_dir left after uninstall"
    entries=$(uninstall_entries)
    [ -z "$entries" ] || fail "$arch: uninstall keys left: $entries"
    wine_in_root /usr/lib/wine/wine64 reg query 'HKLM\Software\Wow6432Node\trevik' /v "InstallDir_$arch" >/dev/null 2>&1 &&
      fail "$arch: the install's record is left after uninstall"
    wine_in_root /usr/lib/wine/wine64 reg query "$source_key" /v EventMessageFile >/dev/null 2>&1 &&
      fail "$arch: the event source is left after uninstall"
    echo "$arch: uninstalled: nothing left under Program Files or in the uninstall keys"

    # Registered at install by the MSI's properties, and removed with it:
    # the task as trevik-reading.exe defines it, which Wine's Task Scheduler
    # read (it keeps the definition it parsed).
    mkdir -p "$drive_c/prom2"
    rc=$(msiexec /i "trevik-$version-$arch.msi" TREVIK_READING=1 'TREVIK_READING_FOLDER=C:\prom2\')
    [ "$rc" = 0 ] || fail "$arch: msiexec /i TREVIK_READING=1 exited $rc"
    [ "$(record ReadingOutput)" = 'C:\prom2\trevik.prom' ] && [ "$(record ReadingLock)" = 'C:\prom2\.trevik.prom.lock' ] &&
      [ "$(record ReadingTask)" = 'trevik reading' ] && [ "$(record ReadingProgram)" = "$programs\\trevik-reading.exe" ] ||
      fail "$arch: the MSI did not record the reading it registers: $(record_names)"
    [ "$(record "Reading_$arch")" = 1 ] && [ "$(record "ReadingFolder_$arch")" = 'C:\prom2\' ] ||
      fail "$arch: the MSI did not remember the reading's settings"
    definition=$drive_c/$programs_dir/trevik-reading-task.xml
    for want in "$definition|Command|$programs\\trevik-reading.exe" \
                "$definition|Arguments|textfile --output C:\\prom2\\trevik.prom --timeout 10 --expect-readers 1" \
                "$tasks/trevik reading|ExecutionTimeLimit|PT2M" "$tasks/trevik reading|MultipleInstancesPolicy|IgnoreNew" \
                "$tasks/trevik reading|StartWhenAvailable|true" "$tasks/trevik reading|DisallowStartIfOnBatteries|false"; do
      IFS='|' read -r file element value <<<"$want"
      got=$(task_element "$file" "$element")
      [ "$got" = "$value" ] || fail "$arch: the task's $element is [$got], not [$value] (${file##*/})"
    done
    echo 'trevik_up 1' >"$drive_c/prom2/trevik.prom"
    rc=$(msiexec /x "trevik-$version-$arch.msi")
    [ "$rc" = 0 ] || fail "$arch: msiexec /x after TREVIK_READING=1 exited $rc"
    [ ! -e "$tasks/trevik reading" ] && [ ! -e "$drive_c/prom2/trevik.prom" ] && [ -z "$(record_names)" ] &&
      [ ! -e "$drive_c/$programs_dir" ] || fail "$arch: the reading the MSI registered is left after uninstall: $(record_names)"
    echo "$arch: TREVIK_READING=1 registered the task trevik-reading.exe defines (Wine's Task Scheduler read its command, arguments, two-minute limit), recorded and remembered it; uninstalling removed it all"
    end_prefix "$arch"
  done

  # Both architectures on one machine, as the guide allows: the reading
  # belongs to the install whose trevik-reading.exe its task runs. For each
  # order, the one that registered it is removed last: the other's removal
  # leaves its task, record, text file and lock, settings and the shared
  # event source; the last removal leaves nothing.
  fresh_prefix both
  local owner other owner_dir other_dir owner_wine
  for owner in x64 x86; do
    other=x86 owner_dir='C:\Program Files\trevik' other_dir='C:\Program Files (x86)\trevik' owner_wine=/usr/lib/wine/wine64
    [ "$owner" = x86 ] && other=x64 owner_dir='C:\Program Files (x86)\trevik' other_dir='C:\Program Files\trevik' \
      owner_wine=/usr/lib/wine/wine
    folder="C:\\prom-$owner\\"
    mkdir -p "$drive_c/prom-$owner"
    rc=$(msiexec /i "trevik-$version-$owner.msi" TREVIK_READING=1 "TREVIK_READING_FOLDER=$folder")
    [ "$rc" = 0 ] || fail "both: msiexec /i $owner TREVIK_READING=1 exited $rc"
    rc=$(msiexec /i "trevik-$version-$other.msi")
    [ "$rc" = 0 ] || fail "both: msiexec /i $other exited $rc"
    [ "$(task_element "$(on_drive_c "$owner_dir")/trevik-reading-task.xml" Command)" = "$owner_dir\\trevik-reading.exe" ] &&
      [ -f "$tasks/trevik reading" ] && [ ! -e "$(on_drive_c "$other_dir")/trevik-reading-task.xml" ] ||
      fail "both: the task is not the one $owner's trevik-reading.exe defined"
    # The reading taken as the task takes it, so its text file and lock are there.
    wine_in_root "$owner_wine" "$owner_dir\\trevik-reading.exe" textfile --output "${folder}trevik.prom" >/dev/null 2>&1 ||
      fail "both: $owner's trevik-reading.exe textfile did not write"
    kept="InstallDir_$owner ReadingFolder_$owner ReadingLock ReadingOutput ReadingProgram ReadingTask Reading_$owner"
    [ "$(record_names)" = "$(printf '%s\n' "InstallDir_$other" $kept | LC_ALL=C sort | xargs)" ] && [ "$(event_source)" = 1 ] ||
      fail "both: with both installed: [$(record_names)], event source $(event_source)"
    rc=$(msiexec /x "trevik-$version-$other.msi")
    [ "$rc" = 0 ] || fail "both: msiexec /x $other exited $rc"
    [ "$(record_names)" = "$kept" ] || fail "both: after removing $other, the trevik key holds [$(record_names)], not [$kept]"
    [ "$(record ReadingProgram)" = "$owner_dir\\trevik-reading.exe" ] && [ -f "$tasks/trevik reading" ] &&
      [ -f "$drive_c/prom-$owner/trevik.prom" ] && [ -f "$drive_c/prom-$owner/.trevik.prom.lock" ] &&
      [ "$(event_source)" = 1 ] && [ -f "$(on_drive_c "$owner_dir")/trevik-reading.exe" ] ||
      fail "both: removing $other took $owner's reading: task $(ls "$tasks"), files $(ls -A "$drive_c/prom-$owner"), event source $(event_source)"
    [ ! -e "$(on_drive_c "$other_dir")" ] || fail "both: $other_dir left after its removal"
    echo "both: $owner registered the reading, $other installed beside it and removed: $owner's task, record, settings, text file, lock and the event source stay"
    rc=$(msiexec /x "trevik-$version-$owner.msi")
    [ "$rc" = 0 ] || fail "both: msiexec /x $owner exited $rc"
    [ -z "$(record_names)" ] && [ ! -e "$tasks/trevik reading" ] && [ -z "$(ls -A "$drive_c/prom-$owner")" ] &&
      [ "$(event_source)" = 0 ] && [ ! -e "$(on_drive_c "$owner_dir")" ] && [ -z "$(uninstall_entries)" ] ||
      fail "both: the last removal ($owner) left: [$(record_names)], $(ls "$tasks"), $(ls -A "$drive_c/prom-$owner"), event source $(event_source)"
    echo "both: then $owner removed: nothing left (task, record, files, event source, Program Files, uninstall keys)"
  done

  # An upgrade without the properties keeps the reading as registered, its
  # custom folder too; one with a new folder applies it; the final removal
  # cleans that folder. (Wine's RemoveExistingProducts removes the older
  # version without UPGRADINGPRODUCTCODE, so here the older version's
  # removal takes the reading away and the newer one registers it again
  # from the remembered settings; Windows leaves it in place.)
  mkdir -p "$drive_c/prom2" "$drive_c/prom3"
  rc=$(msiexec /i "trevik-$version-x64.msi" TREVIK_READING=1 'TREVIK_READING_FOLDER=C:\prom2\')
  [ "$rc" = 0 ] || fail "upgrade: msiexec /i $version exited $rc"
  rc=$(msiexec /i "rebuilt-$version-x64.msi")
  [ "$rc" = 0 ] || fail "upgrade: msiexec /i rebuilt-$version exited $rc"
  [ "$(record ReadingOutput)" = 'C:\prom2\trevik.prom' ] && [ "$(record ReadingFolder_x64)" = 'C:\prom2\' ] &&
    [ "$(task_element "$drive_c/Program Files/trevik/trevik-reading-task.xml" Arguments)" = 'textfile --output C:\prom2\trevik.prom --timeout 10 --expect-readers 1' ] ||
    fail "upgrade: without properties the reading became: $(record ReadingOutput), $(task_element "$drive_c/Program Files/trevik/trevik-reading-task.xml" Arguments)"
  echo "upgrade: a rebuild installed without properties kept the reading in C:\\prom2\\"
  rc=$(msiexec /i "trevik-$newer-x64.msi" 'TREVIK_READING_FOLDER=C:\prom3\')
  [ "$rc" = 0 ] || fail "upgrade: msiexec /i $newer exited $rc"
  [ "$(record ReadingOutput)" = 'C:\prom3\trevik.prom' ] && [ "$(record ReadingFolder_x64)" = 'C:\prom3\' ] &&
    [ "$(record Reading_x64)" = 1 ] &&
    [ "$(task_element "$drive_c/Program Files/trevik/trevik-reading-task.xml" Arguments)" = 'textfile --output C:\prom3\trevik.prom --timeout 10 --expect-readers 1' ] ||
    fail "upgrade: a new folder on the command line gave: $(record ReadingOutput), $(task_element "$drive_c/Program Files/trevik/trevik-reading-task.xml" Arguments)"
  wine_in_root /usr/lib/wine/wine64 'C:\Program Files\trevik\trevik-reading.exe' textfile --output 'C:\prom3\trevik.prom' \
    >/dev/null 2>&1 || fail "upgrade: trevik-reading.exe textfile did not write"
  rc=$(msiexec /x "trevik-$newer-x64.msi")
  [ "$rc" = 0 ] || fail "upgrade: msiexec /x $newer exited $rc"
  [ -z "$(record_names)" ] && [ ! -e "$tasks/trevik reading" ] && [ -z "$(ls -A "$drive_c/prom3")" ] ||
    fail "upgrade: the final removal left: [$(record_names)], $(ls "$tasks"), $(ls -A "$drive_c/prom3")"
  echo "upgrade: $newer with TREVIK_READING_FOLDER=C:\\prom3\\ moved the reading there; the final removal left nothing"

  # A registration that fails fails the install, which is rolled back.
  # Windows ends such an install with 1603; Wine passes on the action's own
  # ERROR_FUNCTION_FAILED, 1627.
  rc=$(msiexec /i "trevik-$version-x64.msi" TREVIK_READING=1 'TREVIK_READING_FOLDER=C:\missing\' 2>/dev/null)
  [ "$rc" = $((1627 % 256)) ] || fail "failed registration: msiexec exited $rc, not 1627"
  log=$(tr -d '\000\r' <"$root/tmp/msi/trevik-$version-x64.msi.i.log")
  # Wine's log ends every action with a return value of 0 or 1, failed or
  # not (Windows logs error 1722, naming the action and its command); what
  # shows the failure here is the rollback: the undo of the action's file
  # is run, and nothing stays installed.
  grep -q 'Action start .*: TrevikReadingDefinitionUndo\.' <<<"$log" ||
    fail "failed registration: no rollback in the log"
  [ ! -e "$drive_c/Program Files/trevik" ] && [ -z "$(uninstall_entries)" ] && [ -z "$(record_names)" ] &&
    [ ! -e "$tasks/trevik reading" ] ||
    fail "failed registration: left $(ls "$drive_c/Program Files/trevik" 2>&1), [$(uninstall_entries)], [$(record_names)]"
  echo "failed registration (no such folder): msiexec 1627, rolled back (the log runs TrevikReadingDefinitionUndo), nothing installed"
  end_prefix both
}
export -f installers_under_wine
cp "$src/tests/windows/test_prefix.reg" "$work/"
with_root --i386 --pid --net "$root" installers_under_wine "$version" "$newer" "$work"
echo PASS
