#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The PE check (check_pe.py) that every shipped Windows binary goes through:
# the cross builds' trevik.exe, solvane.dll and trevik-reading.exe pass it, and each fails it,
# naming exactly the protection at fault, once that protection is taken away
# (weaken_pe.py), once linked as GNU ld links it (no load configuration at
# all), and once unsigned where a signature is wanted.
# Usage: pe_hardening.sh WINDOWS_BUILD_DIR...
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
here=$(cd "$(dirname "$0")" && pwd)
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import pefile' 2>/dev/null ||
  skip_or_fail "no pefile for /usr/bin/python3 (Debian: python3-pefile)"
check() { /usr/bin/python3 "$here/check_pe.py" "$@"; }
work_dir work pe

# A failing check whose only complaints are of PROPERTIES (one, or several
# joined by +): expect_only FILE PROPERTIES [check options]
expect_only() {
  local file=$1 properties=$2 got
  shift 2
  if got=$(check "$@" "$file"); then fail "the check passed $file"; fi
  [ "$(sed -n 's/^FAIL: .*: \([a-z^-]*\): .*/\1/p' <<<"$got" | sort -u | paste -sd+)" = \
    "$(tr + '\n' <<<"$properties" | sort | paste -sd+)" ] ||
    fail "$file: wanted failures of $properties only; the check said:"$'\n'"$got"
}

binaries=()
for dir in "$@"; do binaries+=("$dir/bin/trevik.exe" "$dir/bin/solvane.dll" "$dir/bin/trevik-reading.exe"); done
got=$(check "${binaries[@]}") || fail "the built binaries:"$'\n'"$got"
ok "${#binaries[@]} built binaries pass the check"

# A record that is gone or cut short takes Control Flow Guard's fields with it.
weakenings=(no-aslr:aslr no-relocations:aslr no-high-entropy:high-entropy no-dep:dep
  writable-code:w^x no-load-config:load-config+cfg no-load-flags:load-config
  short-load-config:load-config+cfg no-stack-guard:stack no-guard-cf:cfg not-instrumented:cfg
  no-function-table:cfg short-guard-config:cfg check-into-data:cfg dispatch-into-data:cfg)
cases=0
for binary in "${binaries[@]}"; do
  wide=$(/usr/bin/python3 -c 'import pefile, sys; print(pefile.PE(sys.argv[1], fast_load=True).OPTIONAL_HEADER.Magic == 0x20b)' "$binary")
  for entry in "${weakenings[@]}"; do
    what=${entry%%:*} property=${entry#*:}
    # 64-bit only: high-entropy ASLR, and the dispatch pointer (32-bit code calls the check)
    [[ $what == no-high-entropy || $what == dispatch-into-data ]] && [ "$wide" != True ] && continue
    mkdir -p "$work/$cases"
    weakened=$work/$cases/$(basename "$binary")
    /usr/bin/python3 "$here/weaken_pe.py" "$binary" "$weakened" "$what" || fail "weaken_pe.py $what"
    expect_only "$weakened" "$property"
    cases=$((cases + 1))
  done
  expect_only "$binary" signature --signed
done
ok "$cases weakened copies each fail on exactly the properties taken away; unsigned fails --signed"

# What the same module looks like from GNU ld: no load configuration (and,
# compiled without the stack protector, no guard).
mkdir -p "$work/gnu-ld"
x86_64-w64-mingw32-gcc -shared -O2 -o "$work/gnu-ld/solvane.dll" -x c - <<<'int solvane_stand_in(void) { return 0; }' ||
  fail "the GNU ld build"
got=$(check "$work/gnu-ld/solvane.dll") && fail "the check passed a GNU ld build"
grep -q ": load-config: no load configuration directory" <<<"$got" && grep -q ": stack: " <<<"$got" ||
  fail "a GNU ld build:"$'\n'"$got"
ok "a DLL linked by GNU ld fails: no load configuration directory, no stack guard"
echo PASS
