#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Ansible module: the fleet's summary, from every lane's reading, in three
forms: a table to read (fleet.txt, also returned as `table`), CSV and JSON to
feed on (fleet.csv, fleet.json). One row per lane of the play, in the order
given, lanes without a reading included with the state they were given
(unreachable, install_failed, ...): never a silent gap.

Columns: host, state, version, discover_exit, self_test_exit, readers
(names joined by "; " in the table, a list in JSON, and in CSV one field
quoted as CSV quotes), detail; a CSV cell that a spreadsheet would take for a
formula starts with an apostrophe; in JSON also probes, the explicit probes'
readers and lines.
"""

DOCUMENTATION = r"""
module: trevik_fleet_report
short_description: Writes the fleet summary of trevik readings (table, CSV, JSON)
description:
  - One row per lane, in the order given, lanes without a reading included with the state they were given.
  - Writes fleet.txt (a table), fleet.csv and fleet.json, each whole or not at all.
options:
  lanes:
    description: One dict per lane, with host and state, and the reading where there is one.
    type: list
    required: true
  dest:
    description: The folder for fleet.txt, fleet.csv and fleet.json.
    type: path
    required: true
notes:
  - Runs on the controller (delegate_to localhost, run_once).
  - Supports check mode, in which it writes nothing and says whether it would change the files.
  - Changed only when a file's content changes, so a second reading of an unchanged fleet is no change.
"""

EXAMPLES = r"""
- name: Write the fleet summary
  trevik_fleet_report:
    dest: "{{ playbook_dir }}/trevik-report"
    lanes:
      - {host: lane-0001, state: readers, version: 1.0.0, readers: ["Reader 00 00"]}
      - {host: lane-0002, state: unreachable, detail: no answer over ssh}
  run_once: true
  delegate_to: localhost
"""

RETURN = r"""
table:
  description: The summary as lines of a table, a header first.
  returned: always
  type: list
  elements: str
states:
  description: How many lanes are in each state.
  returned: always
  type: dict
  sample: {readers: 18, unreachable: 1, timed_out: 1}
lanes:
  description: How many lanes the summary has.
  returned: always
  type: int
"""

import csv
import io
import json
import os

from ansible.module_utils.basic import AnsibleModule

COLUMNS = ("host", "state", "version", "discover_exit", "self_test_exit", "readers", "detail")


def row(lane):
    discover = lane.get("discover") or {}
    self_test = lane.get("self_test") or {}
    detail = lane.get("detail") or discover.get("detail") or self_test.get("detail") or ""
    if not detail and discover.get("error_code"):
        detail = f"PC/SC {discover['error_code']}"
    return {
        "host": lane["host"],
        "state": lane["state"],
        "version": lane.get("version") or "",
        "discover_exit": "" if discover.get("exit_code") is None else str(discover["exit_code"]),
        "self_test_exit": "" if self_test.get("exit_code") is None else str(self_test["exit_code"]),
        # By name: the service lists readers in an order of its own, which
        # may change from one run to the next while nothing else does.
        "readers": sorted(lane.get("readers") or []),
        "detail": " ".join(str(detail).split()),
        # JSON only: each explicit probe's reader and line.
        "probes": [{"reader": p["reader"], "line": p.get("line", ""), "exit_code": p.get("exit_code")}
                   for p in lane.get("probes") or []],
    }


# A cell that a spreadsheet would run as a formula (a reader's name, a
# detail) gets a leading apostrophe, which spreadsheets show as text and
# drop: OWASP's advice against CSV injection. JSON and the table keep the text.
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def csv_cell(text):
    return "'" + text if text.startswith(FORMULA_STARTS) else text


def table(rows):
    cells = [list(COLUMNS)] + [[r[c] if c != "readers" else "; ".join(r[c]) for c in COLUMNS]
                               for r in rows]
    widths = [max(len(line[i]) for line in cells) for i in range(len(COLUMNS))]
    return ["  ".join(v.ljust(w) for v, w in zip(line, widths)).rstrip() for line in cells]


def differs(path, text):
    try:
        with open(path, encoding="utf-8", newline="") as f:
            return f.read() != text
    except OSError:
        return True


def write(path, text):
    """Whole or not at all: a reader never sees half a report."""
    with open(path + ".tmp", "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main():
    module = AnsibleModule({
        "lanes": {"type": "list", "required": True},
        "dest": {"type": "path", "required": True},
    }, supports_check_mode=True)
    lanes = module.params["lanes"]
    if not all(isinstance(lane, dict) and "host" in lane and "state" in lane for lane in lanes):
        module.fail_json(msg="every lane needs a host and a state")
    rows = [row(lane) for lane in lanes]
    dest = module.params["dest"]
    lines = table(rows)
    counts = {}
    for r in rows:
        counts[r["state"]] = counts.get(r["state"], 0) + 1
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(COLUMNS)
    for r in rows:
        writer.writerow([csv_cell(r[c] if c != "readers" else "; ".join(r[c])) for c in COLUMNS])
    files = {
        "fleet.txt": "\n".join(lines) + "\n",
        "fleet.csv": out.getvalue(),
        "fleet.json": json.dumps({"lanes": rows, "states": counts}, indent=2, ensure_ascii=False) + "\n",
    }
    changed = [name for name, text in files.items() if differs(os.path.join(dest, name), text)]
    if changed and not module.check_mode:
        os.makedirs(dest, exist_ok=True)
        for name in changed:
            write(os.path.join(dest, name), files[name])
    module.exit_json(changed=bool(changed), table=lines, states=counts, lanes=len(rows))


if __name__ == "__main__":
    main()
