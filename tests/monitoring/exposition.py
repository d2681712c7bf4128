#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""The monitoring tests' reader of node_exporter: what a scrape holds, as
prometheus_client's own parser of the exposition format reads it.
  exposition.py scrape URL             the scrape's text, once node_exporter answers
  exposition.py samples FAMILY [LABEL]...
      each sample of FAMILY in the scrape on standard input, one line each:
      the values of the LABELs, then the value, separated by tabs
  exposition.py names COLLECTOR OUTPUT URL
      the table of reader names below, formatted by the collector's own
      code into OUTPUT, scraped back through node_exporter: each must come
      through exactly"""

import importlib.machinery
import importlib.util
import sys
import time
import urllib.request

from prometheus_client.parser import text_string_to_metric_families

# Names with every character that needs escaping in a label value, and more
# that must pass unchanged. pcsc-lite's reader.conf parser drops double
# quotes and ends a name at a line feed, so these go to the formatting code
# directly.
HOSTILE_NAMES = [
    'Say "hello" 00 00',
    "two\nlines 00 00",
    "back\\slash 00 00",
    "\\\"\n",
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


def names(collector_path, output, url):
    loader = importlib.machinery.SourceFileLoader("collector", collector_path)
    collector = importlib.util.module_from_spec(importlib.util.spec_from_loader("collector", loader))
    loader.exec_module(collector)
    reading = {
        "discover": {"state": "ok", "exit_code": 0, "seconds": 0.1, "outcome": "readers",
                     "readers": HOSTILE_NAMES, "error_code": None},
        "self_test": {"state": "ok", "exit_code": 0, "seconds": 0.1, "passed": True},
    }
    collector.write_atomically(output, collector.exposition(reading, "/opt/trevik/bin/trevik",
                                                            time.time(), 0.2))
    text = scrape(url)
    seen = [s[0] for s in samples(text, "trevik_reader_present", ["reader"])]
    errors = [s[0] for s in samples(text, "node_textfile_scrape_error", [])]
    if errors != ["0"]:
        raise SystemExit("FAIL: node_exporter could not read the file: %s" % errors)
    # node_exporter serves a family's samples sorted by their labels.
    if sorted(seen) != sorted(HOSTILE_NAMES):
        raise SystemExit("FAIL: names came through as %r, not %r" % (seen, HOSTILE_NAMES))
    print("ok: %d names with quotes, backslashes, line feeds and more came through "
          "node_exporter exactly" % len(HOSTILE_NAMES))


def main(argv):
    if argv[:1] == ["scrape"] and len(argv) == 2:
        sys.stdout.write(scrape(argv[1]))
    elif argv[:1] == ["samples"] and len(argv) >= 2:
        for line in samples(sys.stdin.read(), argv[1], argv[2:]):
            print("\t".join(line))
    elif argv[:1] == ["names"] and len(argv) == 4:
        names(*argv[1:])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
