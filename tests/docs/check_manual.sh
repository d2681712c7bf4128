#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The installed manual page, rendered as a reader sees it (mandoc, and man
# with groff), holds every fixed line trevik can write, verbatim, as the
# program's own texts give them; and it passes mandoc's lint at style level.
# trevik-reading's page names every option the program's --help names, and
# passes the same lint.
# docs/trevik.md, the manual as the README links it, is the page made for a
# forge, and renders there as the page does.
# Usage: check_manual.sh BUILD_DIR MESSAGE_TEXTS_PROGRAM VERSION SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
build=$1 texts=$2 version=$3 src=$4
work_dir work manual

cmake --install "$build" --prefix "$work/prefix" >/dev/null
page=$(find "$work/prefix" -name trevik.1)
[ -n "$page" ] || fail "no trevik.1 installed"

# Wide enough that no display line is folded; col strips the overstrike of bold.
mandoc -T utf8 -O width=400 "$page" | col -bx >"$work/mandoc.txt"
MANWIDTH=400 man -l "$page" 2>/dev/null | col -bx >"$work/man.txt"
lines=0
while IFS= read -r line; do
  lines=$((lines + 1))
  for rendered in mandoc man; do
    grep -qF -- "$line" "$work/$rendered.txt" || fail "$rendered rendering lacks: $line"
  done
done < <("$texts")
[ "$lines" -ge 9 ] || fail "only $lines lines from the program's texts"
ok "all $lines fixed lines appear verbatim"

# The version, in the footer.
grep -qE "^trevik $version +.* +trevik $version\$" "$work/mandoc.txt" || fail "footer lacks trevik $version"
ok "footer carries trevik $version"

# Style-level lint; the only messages allowed are about this machine's
# manual database (cross references to pages it has not indexed).
lint=$(mandoc -T lint -W style "$page" 2>&1 | grep -v 'outdated mandoc.db' || true)
[ -z "$lint" ] || fail "mandoc lint:\n$lint"
ok "mandoc -T lint -W style"

# The copy the README links to is the page itself, made for a forge from
# mandoc's HTML of it, and rendered as a forge renders Markdown (cmark-gfm):
# judged against mandoc's HTML, the same text and displays.
mandoc -T html -O fragment "$page" >"$work/page.html"
python3 "$src/packaging/man-markdown.py" <"$work/page.html" | diff -u "$src/docs/trevik.md" - ||
  fail "docs/trevik.md is not the manual page: regenerate it with mandoc -T html -O fragment trevik.1 | packaging/man-markdown.py"
ok "docs/trevik.md is the manual page"
cmark-gfm "$src/docs/trevik.md" >"$work/forge.html"
judged=$(python3 "$src/tests/docs/forge_rendering.py" "$work/page.html" "$work/forge.html") ||
  fail "docs/trevik.md as a forge shows it:\n$judged"
grep -qF 'Reader: Lecteur été € 00 00 | Payment adapter not configured' "$work/forge.html" ||
  fail "the forge's rendering lacks the example reader's name as written"
ok "docs/trevik.md on a forge (cmark-gfm): $judged, the example reader as written"

reading_page=$(find "$work/prefix" -name trevik-reading.1)
[ -n "$reading_page" ] || fail "no trevik-reading.1 installed"
mandoc -T utf8 -O width=400 "$reading_page" | col -bx >"$work/reading.txt"
options=0
for option in $("$work/prefix/bin/trevik-reading" --help | grep -oE -- '(^| )--?[a-zA-Z][a-z-]*' | sort -u); do
  options=$((options + 1))
  grep -qF -- "$option" "$work/reading.txt" || fail "trevik-reading.1 lacks $option"
done
[ "$options" -ge 10 ] || fail "only $options options in trevik-reading --help"
# trevik(1), which it refers to, is in the prefix, not in this machine's manual database.
lint=$(mandoc -T lint -W style "$reading_page" 2>&1 | grep -v -e 'outdated mandoc.db' -e 'Xr trevik 1' || true)
[ -z "$lint" ] || fail "mandoc lint of trevik-reading.1:\n$lint"
ok "trevik-reading.1: all $options options of --help, mandoc -T lint -W style"
