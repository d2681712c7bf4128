#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The suite's shell under pipefail has no pipeline whose reader may stop
# before its writer is done (a test that fails now and then without a
# fault), and the finder sees each form of one.
# Usage: pipe_races.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$1
finder=$src/tests/lib/pipe_races.py
cases=$src/tests/docs/pipe_races
work_dir work pipe-races

# The hazard itself, made certain: yes never stops writing, so grep's early
# exit always reaches it as SIGPIPE.
rc=0
bash -o pipefail -c 'yes | grep -q y' || rc=$?
[ "$rc" = 141 ] || fail "yes | grep -q under pipefail exits $rc, not 141 (SIGPIPE)"

got=$("$finder" "$cases/races.txt" | sed -E "s|^.*/races.txt:|races.txt:|; s/ still writes.*//") && fail "the finder passed races.txt"
want="races.txt:4: 'grep -qF' may stop reading while '\"\$make_rules\" --settings \"\$work/guide.conf\"'
races.txt:6: 'head' may stop reading while 'tr -d ' ''
races.txt:7: 'awk with exit' may stop reading while 'gpg --list-secret-keys'
races.txt:9: 'grep -q' may stop reading while 'installed() { dpkg-query -W -f='\${Status}' \"\$1\" 2>/dev/null'
races.txt:10: 'sed with q' may stop reading while 'in_root ldconfig -p 2>&1'
races.txt:11: 'grep -m1' may stop reading while '\"\$trevik\" --discover'
races.txt:12: 'grep --quiet' may stop reading while 'tr -d '\r''
races.txt:13: 'grep -l' may stop reading while 'producer'
races.txt:14: 'read' may stop reading while 'dpkg-query -W -f='\${Version}\\n' trevik'
pipe races: 9"
[ "$got" = "$want" ] || fail "the finder says"$'\n'"$got"$'\n'"instead of"$'\n'"$want"
ok "the finder names each early reader and its writer, on the line the pipeline starts"

"$finder" "$cases/sound.txt" >"$work/sound.out" || { cat "$work/sound.out"; fail "the finder refused a sound form"; }
ok "captures, files, process substitutions, readers that read to the end, quotes, case patterns and comments pass"

"$finder" >"$work/tree.out" || { cat "$work/tree.out"; fail "the suite's scripts hold pipe races"; }
ok "$(cat "$work/tree.out")"
