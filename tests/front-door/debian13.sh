#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The quick start on Debian 13, as a newcomer runs it: the tree as a clone
# holds it, copied into a throwaway overlay of the kept Debian 13 root, and
# there, as root with Debian's archive reachable:
#   1. script/demo waits for the apt lock that another process holds as it
#      starts, installs the demo's packages only, builds, and shows trevik
#      against its private pcscd;
#   2. script/bootstrap layers installs what the product's own test layers
#      need, and the unit, process and end-to-end layers build with warnings
#      as errors and pass, every test run (a skip fails, as under CI), with
#      Debian 13's compiler, CMake and pcsc-lite;
#   3. script/test --fast installs only what its layers need beyond those
#      (the docs layer's tools), and its layers pass.
# Left out in the root, and run by the suite on the machine instead: the
# Windows and ARM cross builds (their Wine and qemu runs need the kept roots
# and binfmt, which a root does not nest), and the concurrency and long-list
# tests against other pcsc-lite releases (they run the Debian 13 root's
# pcsc-lite, which in this root is simply the system's own, and the
# end-to-end layer here runs against it, and unstable's, which this root
# does not hold).
# Usage: debian13.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$1
needs_root "it changes root and starts pcscd"
use_root root debian13
work_dir work front-door

newcomer() {
  local src=$1 out=$TREVIK_ROOT/root
  "$src/packaging/copy-source.sh" "$src" "$out/trevik"
  # Another apt holds the lists' lock as the newcomer starts (a fresh
  # machine's first-boot upgrade, with apt's own fcntl lock): it lets go
  # only once bootstrap has said that it waits for it.
  in_root_exec python3 -c '
import fcntl, sys, time
lock = open("/var/lib/apt/lists/lock", "w")
fcntl.lockf(lock, fcntl.LOCK_EX)
open("/root/lock.held", "w").close()
for _ in range(6000):
    try:
        if "waiting up to" in open("/root/demo.err").read():
            sys.exit(0)
    except OSError:
        pass
    time.sleep(0.1)
sys.exit(1)' &
  local holder=$!
  until [ -e "$out/lock.held" ]; do kill -0 "$holder" 2>/dev/null || fail "the lock holder did not start"; sleep 0.1; done
  in_root sh -c 'cd /root/trevik && script/demo' >"$out/demo.out" 2>"$out/demo.err" ||
    { kill "$holder" 2>/dev/null || true; cat "$out/demo.out" "$out/demo.err"; fail "script/demo in Debian 13"; }
  wait "$holder" || fail "the lock holder never saw bootstrap wait for the lock"
  in_root sh -c 'cd /root/trevik && script/bootstrap layers' >"$out/layers.log" 2>&1 ||
    { cat "$out/layers.log"; fail "script/bootstrap layers"; }
  in_root sh -c 'cd /root/trevik &&
    { gcc --version; cmake --version; dpkg-query -W libpcsclite1 pcscd; } | grep . &&
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVIK_WERROR=ON \
      -DTREVIK_WINDOWS_BUILDS=OFF -DTREVIK_ARM_BUILDS=OFF >/dev/null &&
    cmake --build build >/dev/null &&
    CI=true ctest --test-dir build --output-on-failure -L "^(unit|process|e2e)$" \
      -E "^(concurrency_pcsclite_|long_reader_list_)" -j 2' >>"$out/layers.log" 2>&1 ||
    { { grep -A 60 -E '\*\*\*(Failed|Timeout)' "$out/layers.log" || true; } | sed -n 1,400p; tail -n 40 "$out/layers.log"
      fail "the layers in Debian 13"; }
  in_root sh -c 'cd /root/trevik && CI=true script/test --fast' >"$out/fast.log" 2>&1 ||
    { { grep -A 60 -E '\*\*\*(Failed|Timeout)' "$out/fast.log" || true; } | sed -n 1,400p; tail -n 40 "$out/fast.log"
      fail "script/test --fast in Debian 13"; }
}
export -f newcomer
with_root --overlay "$work/view" "$root" newcomer "$src"
merged_root=$work/view/upper/root

# The demo: only the demo's packages were installed, and it showed trevik at work.
demo=$merged_root/demo.out
grep -q '^bootstrap: installing ' "$merged_root/demo.err" ||
  fail "script/demo installed nothing: the root already had a build's packages"
installed=$(sed -n 's/^bootstrap: installing //p' "$merged_root/demo.err")
for p in $installed; do
  case " build-essential cmake ninja-build pkgconf libpcsclite-dev pcscd vsmartcard-vpcd iproute2 " in
    *" $p "*) ;;
    *) fail "script/demo installed $p, which the demo does not use" ;;
  esac
done
ok "script/demo installed only the demo's packages: $installed"
grep -q "^bootstrap: waiting up to 600 s for apt's lock, held by another apt or dpkg: /var/lib/apt/lists/lock (process " \
  "$merged_root/demo.err" && grep -q "^bootstrap: apt's lock is free after " "$merged_root/demo.err" ||
  { cat "$merged_root/demo.err"; fail "bootstrap did not say that it waited for apt's lock"; }
ok "bootstrap waited for the apt lock another process held, said so, and went on once it was free"
grep -qxF "$EXPECTED_BANNER" "$demo" || fail "the demo's output has no banner"
grep -qxF "${EXPECTED_READER_LINE_START}Lecteur été € 00 00${EXPECTED_READER_LINE_END}" "$demo" ||
  { cat "$demo"; fail "the demo's discovery did not show the virtual reader"; }
grep -qx 'PCSC_RESULT=0x00000000 PROTOCOL=2 PAYMENT_AUTHORIZED=0' "$demo" ||
  { cat "$demo"; fail "the demo's probe did not reach the T=1 card"; }
grep -qxF "$EXPECTED_SELF_TEST_PASS" "$demo" || fail "the demo's self-test did not pass"
ok "script/demo showed trevik against its private pcscd in Debian 13"

# The layers: every test passed and none was skipped.
log=$merged_root/layers.log
grep -q '100% tests passed' "$log" || { tail -n 40 "$log"; fail "not every test passed in Debian 13"; }
ok "the unit, process and end-to-end layers passed in Debian 13: $(grep -m1 'tests failed out of' "$log")"
ok "built with: $(grep -m1 '^gcc' "$log"); $(grep -m1 '^cmake version' "$log"); $(
  grep -E '^(libpcsclite1(:[a-z0-9]+)?|pcscd)\s' "$log" | tr '\t\n' '  ')"
# script/test --fast: nothing installed but the docs layer's tools, every test passed.
fast_log=$merged_root/fast.log
extra=$(sed -n 's/^bootstrap: installing //p' "$fast_log" | tr ' ' '\n' | grep . | grep -vxE 'mandoc|man-db|groff-base|bsdextrautils|cmark-gfm|reuse' || true)
[ -z "$extra" ] || fail "script/test --fast installed more than its layers need: $extra"
grep -q '100% tests passed' "$fast_log" && grep -qE '(manual_page|reuse_lint) .*Passed' "$fast_log" ||
  { tail -n 40 "$fast_log"; fail "not every test of script/test --fast passed in Debian 13"; }
ok "script/test --fast installed $(sed -n 's/^bootstrap: installing //p' "$fast_log" | grep . || echo nothing more) and passed: $(grep -m1 'tests failed out of' "$fast_log")"
