#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# tests/README.md's maps agree with the suite as it is: every ctest label of
# this build (a layer; build-time is a selection, not a layer; a sanitized
# build has fewer) has its row in the layer table and every row's folder
# exists; every kept root (tests/roots/NAME.root) has its row in the roots
# table and its fixture in the fixtures table, and no row names a root that
# is not there.
# Usage: layer_map.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$1 build=$2
readme=$src/tests/README.md
[ -f "$readme" ] || fail "no tests/README.md"

labels=$(ctest --test-dir "$build" --print-labels | sed -n 's/^  //p' | grep -vx build-time | sort)
[ -n "$labels" ] || fail "ctest gave no labels"
# Layer rows: "| NAME (`FOLDER/`) | ...".
rows=$(sed -n 's/^| \([a-z0-9-]*\) (`[^`]*`) |.*/\1/p' "$readme" | sort)
missing=$(comm -23 <(cat <<<"$labels") <(cat <<<"$rows"))
[ -z "$missing" ] || fail "the layer table has no row for: $(xargs <<<"$missing")"
[ "$(uniq -d <<<"$rows")" = "" ] || fail "the layer table names a layer twice: $(uniq -d <<<"$rows" | xargs)"
while read -r folder; do
  [ -d "$src/tests/$folder" ] || fail "the layer table names tests/$folder, which does not exist"
done < <(sed -n 's/^| [a-z0-9-]* (`\([^`]*\)`) |.*/\1/p' "$readme")
ok "layer table: a row for each label of this build ($(xargs <<<"$labels")), each row's folder there"

roots=$(cd "$src/tests/roots" && ls -- *.root | sed 's/\.root$//' | sort)
[ -n "$roots" ] || fail "no roots in tests/roots"
table=$(sed -n '/^| Root | Holds | For |$/,/^$/p' "$readme" | sed -n 's/^| `\([a-z0-9-]*\)` |.*/\1/p' | sort)
[ "$table" = "$roots" ] || fail "the roots table ($(xargs <<<"$table")) is not tests/roots ($(xargs <<<"$roots"))"
fixtures=$(sed -n 's/^| \(`root_[^|]*\) | `roots\/roots build NAME`.*/\1/p' "$readme" | grep -o 'root_[a-z0-9_]*' | sort)
want=$(tr - _ <<<"$roots" | sed 's/^/root_/' | sort)
[ "$fixtures" = "$want" ] || fail "the fixtures table's roots ($(xargs <<<"$fixtures")) are not $(xargs <<<"$want")"
ok "roots and fixtures tables: each of tests/roots once ($(xargs <<<"$roots"))"
