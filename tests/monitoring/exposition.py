#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""The monitoring tests' reader of node_exporter: what a scrape holds, as
prometheus_client's own parser of the exposition format reads it.
  exposition.py scrape URL             the scrape's text, once node_exporter answers
  exposition.py samples FAMILY [LABEL]...
      each sample of FAMILY in the scrape on standard input, one line each:
      the values of the LABELs, then the value, separated by tabs
  exposition.py names READING OUTPUT URL BANNER PASS
      the table of reader names below, printed (after BANNER; PASS for the
      self-test) by a stand-in trevik whose
      path is hostile too, written by trevik-reading into OUTPUT, scraped
      back through node_exporter: each name and the path must come through
      exactly
  exposition.py json READING STATE READERS [OPTION]...
      READING's JSON document, parsed by Python's json: the lane's state must
      be STATE and its readers, sorted, the lines of READERS"""

import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

from prometheus_client.parser import text_string_to_metric_families

# Names with every character that needs escaping in a label value, and more
# that must pass unchanged. pcsc-lite's reader.conf parser drops double
# quotes, so these come from a stand-in trevik. A line feed cannot be in a
# name trevik prints on one line: the stand-in's own path carries one.
HOSTILE_NAMES = [
    'Say "hello" 00 00',
    "back\\slash 00 00",
    "\\\"",
    "trailing backslash \\",
    "\\n is not a line feed",
    "O'Brien's $HOME `id` ${x} 00 00",
    "Lecteur été € 00 00",
    "}{,= # HELP",
    "tab\there",
    "",
]


def scrape(url):
    # node_exporter opens its port a moment after it starts.
    for _ in range(600):
        try:
            with urllib.request.urlopen(url, timeout=30) as response:
                return response.read().decode("utf-8")
        except OSError:
            time.sleep(0.1)
    raise SystemExit("exposition.py: %s never answered" % url)


def number(value):
    return "%d" % value if value.is_integer() else repr(value)


def samples(text, family, label_names):
    for f in text_string_to_metric_families(text):
        for s in f.samples:
            if s.name == family:
                yield [s.labels.get(l, "") for l in label_names] + [number(s.value)]


def names(reading, output, url, banner, passed):
    folder = tempfile.mkdtemp(prefix='a "quoted"\nfolder \\ ')
    for name, text in (("discover", [banner] + ["Reader: %s | Payment adapter not configured" % n
                                                for n in HOSTILE_NAMES]),
                       ("self-test", [passed])):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in text))
    trevik = os.path.join(folder, "trevik")
    with open(trevik, "w", encoding="utf-8") as f:
        f.write('#!/bin/sh\nexec cat "$(dirname "$0")/${1#--}"\n')
    os.chmod(trevik, 0o755)
    subprocess.run([reading, "textfile", "--output", output, "--trevik", trevik], check=True)
    text = scrape(url)
    paths = [s[0] for s in samples(text, "trevik_info", ["path"])]
    if paths != [trevik]:
        raise SystemExit("FAIL: the path came through as %r, not %r" % (paths, trevik))
    seen = [s[0] for s in samples(text, "trevik_reader_present", ["reader"])]
    errors = [s[0] for s in samples(text, "node_textfile_scrape_error", [])]
    if errors != ["0"]:
        raise SystemExit("FAIL: node_exporter could not read the file: %s" % errors)
    # node_exporter serves a family's samples sorted by their labels.
    if sorted(seen) != sorted(HOSTILE_NAMES):
        raise SystemExit("FAIL: names came through as %r, not %r" % (seen, HOSTILE_NAMES))
    print("ok: %d names with quotes, backslashes and more, and a path with a line feed, came "
          "through node_exporter exactly" % len(HOSTILE_NAMES))


def json_reading(reading, state, readers, options):
    text = subprocess.run([reading, "json"] + options, check=True, capture_output=True).stdout
    if not text.isascii():
        raise SystemExit("FAIL: the JSON document is not ASCII")
    document = json.loads(text)
    got = sorted(document["readers"], key=lambda n: n.encode())
    want = readers.split("\n") if readers else []
    if document["state"] != state or got != want:
        raise SystemExit("FAIL: JSON state %r, readers %r; not %r, %r"
                         % (document["state"], got, state, want))


def main(argv):
    if argv[:1] == ["scrape"] and len(argv) == 2:
        sys.stdout.write(scrape(argv[1]))
    elif argv[:1] == ["samples"] and len(argv) >= 2:
        for line in samples(sys.stdin.read(), argv[1], argv[2:]):
            print("\t".join(line))
    elif argv[:1] == ["names"] and len(argv) == 6:
        names(*argv[1:])
    elif argv[:1] == ["json"] and len(argv) >= 4:
        json_reading(argv[1], argv[2], argv[3], argv[4:])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
