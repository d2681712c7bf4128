#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# A Windows release zip as an integrator takes it: packed as a release packs
# it (packaging/windows-zip.sh) from a Windows sub-build, unpacked somewhere
# new, its file list exact, its MSVC
# import library holding the five imports with the names MSVC's linker looks
# for, and a C program of the integrator's own built against it three ways:
#   - the MSVC way: clang for the *-windows-msvc target, linked by lld-link,
#     which reads COFF import libraries as MSVC's link.exe does (SafeSEH on
#     for x86, as Visual Studio's x86 projects have it; stdcall as the
#     compiler's default on x86, so that only the header's cdecl makes the
#     calls match the export);
#   - through the CMake package with clang-cl, CMake's MSVC-like compiler;
#   - through the CMake package with mingw-w64.
# None needs Microsoft's SDK: the programs use no C runtime and take
# ExitProcess from an import library of the test's own.
# The x86_64 programs run here under Wine; all are left in WORK/consumers for
# the 32-bit Wine suite, which runs the i686 ones.
# Usage: release_zip.sh ARCH BUILD_DIR VERSION SOURCE_DIR WORK [WINE_PREFIX]
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
arch=$1 build=$2 version=$3 src=$4 work=$5 prefix=${6:-}

case $arch in
  x86_64) system=win64 machine=x64 dlltool_machine=i386:x86-64 target=x86_64-pc-windows-msvc
          imp=__imp_ exit_process=ExitProcess stdcall_flag= ;;
  i686) system=win32 machine=x86 dlltool_machine=i386 target=i686-pc-windows-msvc
        imp=__imp__ exit_process=ExitProcess@4 stdcall_flag=-mrtd ;;
  *) fail "unknown architecture $arch" ;;
esac
top=trevik-$version-$system
rm -rf "$work"
mkdir -p "$work/unpacked/some where" "$work/consumers"

"$src/packaging/windows-zip.sh" "$build" "$top" "$work" >/dev/null || fail "windows-zip.sh $build"
zip=$work/$top.zip
got=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
want=$(printf "$top/%s\n" LICENSE.txt README.txt bin/solvane.dll bin/trevik.exe bin/trevik-reading.exe include/solvane.h \
  lib/libsolvane.dll.a lib/solvane.def lib/solvane.lib \
  lib/cmake/solvane/solvaneConfig.cmake lib/cmake/solvane/solvaneConfigVersion.cmake \
  scripts/Detect-TrevikInstall.ps1 scripts/Detect-TrevikLane.ps1 scripts/Register-TrevikReading.ps1 \
  scripts/Repair-TrevikLane.ps1 scripts/Get-TrevikCompliance.ps1 scripts/Get-TrevikLaneState.ps1 \
  scripts/trevik-compliance.json Modules/Trevik/Trevik.psd1 Modules/Trevik/Trevik.psm1 zabbix/trevik.conf | sort)
[ "$got" = "$want" ] || fail "$top.zip holds:\n$got\nwanted:\n$want"
echo "$top.zip:"
unzip -Z1 "$zip" | grep -v '/$' | sed 's/^/  /'

unzip -q "$zip" -d "$work/unpacked/some where"
pkg="$work/unpacked/some where/$top"

# The import library: one import per export, by the names a cdecl caller's
# object file asks for (x86 C names carry a leading underscore).
imports=$(llvm-nm "$pkg/lib/solvane.lib" | awk '$3 ~ /^__imp_/ {print $3}' | sort)
want_imports=$(printf "$imp%s\n" CA_ABIVersion CA_ListReaders CA_ProbeReader CA_Transition \
  CA_ValidateAmount | sort)
[ "$imports" = "$want_imports" ] || fail "solvane.lib imports:\n$imports"
echo "solvane.lib:" $imports

# kernel32's ExitProcess for programs without a C runtime.
printf 'LIBRARY kernel32.dll\nEXPORTS\n  %s\n' "$exit_process" >"$work/kernel32.def"
llvm-dlltool -m "$dlltool_machine" -k -d "$work/kernel32.def" -l "$work/kernel32.lib" ||
  fail "llvm-dlltool kernel32.lib"

# 1. The MSVC way, by hand.
clang --target="$target" -ffreestanding $stdcall_flag -O1 -DCONSUMER_NO_CRT -I"$pkg/include" \
  -c "$src/tests/windows/consumer/consumer.c" -o "$work/consumer.obj" || fail "clang $target"
lld-link /nologo /nodefaultlib /entry:consumer_entry /subsystem:console /machine:$machine \
  /out:"$work/consumers/msvc-style.exe" "$work/consumer.obj" "$pkg/lib/solvane.lib" \
  "$work/kernel32.lib" || fail "lld-link against solvane.lib"

# 2. and 3. The CMake package, with clang-cl and with mingw-w64.
clang_cl=$(command -v clang-cl || command -v clang-cl-14) || fail "no clang-cl"
cat >"$work/clang-cl.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER $clang_cl)
set(CMAKE_C_FLAGS_INIT "--target=$target $( [ "$arch" = i686 ] && echo /Gz )")
set(CMAKE_LINKER lld-link)
set(CMAKE_RC_COMPILER llvm-rc)
set(CMAKE_MT llvm-mt)
set(CMAKE_C_COMPILER_WORKS ON)
EOF
configure_and_build() {  # NAME TOOLCHAIN [extra cmake arguments]
  local name=$1 toolchain=$2
  shift 2
  cmake -S "$src/tests/windows/consumer" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$pkg" "$@" >"$work/$name.log" 2>&1 &&
    cmake --build "$work/$name" >>"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; fail "the CMake package with $name"; }
  cp "$work/$name/consumer.exe" "$work/consumers/$name.exe"
}
configure_and_build clang-cl "$work/clang-cl.cmake" -DCMAKE_C_STANDARD_LIBRARIES="$work/kernel32.lib"
grep -q 'solvane.lib' "$work/clang-cl/build.ninja" || fail "clang-cl did not link solvane.lib"
configure_and_build mingw "$src/cmake/mingw-$arch.cmake"
grep -q 'libsolvane.dll.a' "$work/mingw/build.ninja" || fail "mingw did not link libsolvane.dll.a"

# Each program imports the five it calls by name from solvane.dll.
for exe in "$work"/consumers/*.exe; do
  names=$(x86_64-w64-mingw32-objdump -p "$exe" |
    awk '/DLL Name:/ {dll=tolower($3)} dll=="solvane.dll" && $3 ~ /^CA_/ {print $3}' | sort | xargs)
  [ "$names" = "CA_ABIVersion CA_ListReaders CA_ProbeReader CA_Transition CA_ValidateAmount" ] ||
    fail "$(basename "$exe") imports from solvane.dll: $names"
done
cp "$pkg/bin/solvane.dll" "$work/consumers/"

if [ "$arch" = x86_64 ]; then
  [ -n "$prefix" ] && [ -f "$prefix/system.reg" ] || fail "no Wine prefix to run the consumers in"
  host_wine_session "$prefix"
  for exe in "$work"/consumers/*.exe; do
    rc=0
    /usr/lib/wine/wine64 "$exe" >/dev/null 2>&1 || rc=$?
    [ "$rc" = 0 ] || fail "$(basename "$exe") under Wine: check $rc failed"
    echo "ran $(basename "$exe"): every answer right"
  done
fi
echo "PASS"
exit 0
