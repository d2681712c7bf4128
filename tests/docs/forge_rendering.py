#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Judges the forge's rendering of the manual (cmark-gfm's HTML of
docs/trevik.md) against mandoc's own HTML of the page: the same text, word
for word, from NAME to the end of the last section (the title and foot
lines are laid out differently on purpose); the same displays, in
order, each in a code block; no Markdown left showing in the prose.

Usage: forge_rendering.py MANDOC_HTML FORGE_HTML"""
import html.parser
import re
import sys


class Reader(html.parser.HTMLParser):
    def __init__(self, mandoc):
        super().__init__(convert_charrefs=True)
        self.mandoc = mandoc
        self.stack = []      # open tags, each (tag, classes)
        self.text = []       # the visible text
        self.prose = []      # the text outside code
        self.displays = []   # the text of each display
        self.display_depth = None
        self.started = False
        self.in_foot = False

    def handle_starttag(self, tag, attrs):
        classes = (dict(attrs).get("class") or "").split()
        self.stack.append((tag, classes))
        # The page's foot: mandoc's table, the forge's rule before it.
        if (tag == "table" and "foot" in classes) or tag == "hr":
            self.in_foot = True
        if self.display_depth is None and (tag == "pre" or (self.mandoc and tag == "div" and "Bd" in classes)):
            self.display_depth = len(self.stack)
            self.displays.append("")

    def handle_endtag(self, tag):
        while self.stack:
            open_tag, classes = self.stack.pop()
            if self.display_depth is not None and len(self.stack) < self.display_depth:
                self.display_depth = None
            if open_tag == tag:
                break

    def handle_data(self, data):
        # From the first section on: the title lines differ by design.
        if not self.started and data.strip() == "NAME" and any(t in ("h1", "h2") for t, _ in self.stack):
            self.started = True
        if not self.started or self.in_foot:
            return
        self.text.append(data)
        if self.display_depth is not None:
            self.displays[-1] += data
        elif not any(t in ("code", "pre") for t, _ in self.stack):
            self.prose.append(data)


def words(text):
    return re.sub(r"\s+", " ", text).strip()


def read(path, mandoc):
    r = Reader(mandoc)
    with open(path, encoding="utf-8") as f:
        r.feed(f.read())
    r.close()
    return r


def main():
    mandoc, forge = read(sys.argv[1], True), read(sys.argv[2], False)
    faults = []
    if words("".join(mandoc.text)) != words("".join(forge.text)):
        a, b = words("".join(mandoc.text)), words("".join(forge.text))
        at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
        faults.append("the text differs at: mandoc [%s] forge [%s]" % (a[max(0, at - 40):at + 40], b[max(0, at - 40):at + 40]))
    want = [words(d) for d in mandoc.displays]
    got = [words(d) for d in forge.displays]
    if want != got:
        faults.append("displays: mandoc %r, forge's code blocks %r" % (want, got))
    showing = re.findall(r"\*\*|__|`|\\[\\`*_\[\]<>&#]|^#+ |\]\(", "".join(forge.prose), re.M)
    if showing:
        faults.append("Markdown showing in the prose: %r" % showing)
    for fault in faults:
        print(fault)
    if not faults:
        print("%d words, %d displays as code blocks" % (len(words("".join(forge.text)).split()), len(got)))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
