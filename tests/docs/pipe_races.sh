#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2027 the trevik authors
# SPDX-License-Identifier: MIT
# The suite's shell under pipefail has no pipeline whose reader may stop
# before its writer is done (a test that fails now and then without a
# fault), and the finder sees each form of one.
# Usage: pipe_races.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$1
finder=$src/tests/lib/pipe_races.py
work_dir work pipe-races

# The hazard itself, made certain: yes never stops writing, so grep's early
# exit always reaches it as SIGPIPE.
rc=0
(set -o pipefail; yes | grep -q y) || rc=$?
[ "$rc" = 141 ] || fail "yes | grep -q under pipefail exits $rc, not 141 (SIGPIPE)"

cat >"$work/races.sh" <<'CASES'
"$make_rules" --settings "$work/guide.conf" | grep -qF 'expr: up{job="pos-lanes"}' ||
  fail "the guide's settings do not make the rules it says"
child=$(ps -o pid= --ppid "$pid" | tr -d ' ' | head -n 1)
key=$(gpg --list-secret-keys |
  awk -F: '$1 == "fpr" {print $10; exit}')
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
first=$(in_root ldconfig -p 2>&1 | sed -n '1p;q')
"$trevik" --discover | grep -m1 NO_READERS
wine reg query "$key" | tr -d '\r' | grep --quiet InstallDir || fail "no record"
grep -q x <<<"$(producer | grep -l y)"
CASES
got=$("$finder" "$work/races.sh" | sed -E "s|^$work/||; s/ still writes.*//") && fail "the finder passed races.sh"
want="races.sh:1: 'grep -qF' may stop reading while '\"\$make_rules\" --settings \"\$work/guide.conf\"'
races.sh:3: 'head' may stop reading while 'tr -d ' ''
races.sh:4: 'awk with exit' may stop reading while 'gpg --list-secret-keys'
races.sh:6: 'grep -q' may stop reading while 'installed() { dpkg-query -W -f='\${Status}' \"\$1\" 2>/dev/null'
races.sh:7: 'sed with q' may stop reading while 'in_root ldconfig -p 2>&1'
races.sh:8: 'grep -m1' may stop reading while '\"\$trevik\" --discover'
races.sh:9: 'grep --quiet' may stop reading while 'tr -d '\r''
races.sh:10: 'grep -l' may stop reading while 'producer'
pipe races: 8"
[ "$got" = "$want" ] || fail "the finder says"$'\n'"$got"$'\n'"instead of"$'\n'"$want"
ok "the finder names each early reader and its writer, on the line the pipeline starts"

cat >"$work/sound.sh" <<'CASES'
"$make_rules" --settings "$work/guide.conf" >"$work/rules.yml" &&
  grep -qF 'expr: up{job="pos-lanes"}' "$work/rules.yml" || fail "no rule"
grep -q '^SERVICE_UNAVAILABLE:' <<<"$discovered"
grep -qxF -- "$line" <(sed 's/^ *//' objects.out) || fail "lacks $line"
child=$(ps -o pid= --ppid "$pid" | tr -d ' ' | sed -n 1p)
zcat changelog.gz | grep '^trevik (' | sort
producer || grep -q x file
echo 'a | head -n 1' "b | grep -q c"
case $x in head|grep) echo "$x" ;; esac
producer | tee log  # | head -n 1
grep -c x file 2>&1 | cat
CASES
"$finder" "$work/sound.sh" >"$work/sound.out" || { cat "$work/sound.out"; fail "the finder refused a sound form"; }
ok "captures, files, process substitutions, readers that read to the end, quotes, case patterns and comments pass"

"$finder" >"$work/tree.out" || { cat "$work/tree.out"; fail "the suite's scripts hold pipe races"; }
ok "$(cat "$work/tree.out")"
