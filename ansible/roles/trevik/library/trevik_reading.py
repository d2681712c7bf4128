#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Ansible module: one reading of a lane by trevik, as structured data.

It runs trevik-reading (from trevik-monitoring), the same native program
that writes the lane's Prometheus file and answers its Icinga/Nagios check,
and returns its JSON document: `trevik --self-test` and `trevik --discover`,
each under its own time-out, read the same way everywhere. Neither command
touches a card. A probe runs only for the readers named in `probe`, which an
operator sets on purpose (the role's reading play passes them; its upgrade
never does), and only for those that the lane's discovery has just listed by
exactly that name; never in check mode. A probe connects to
the card in shared mode and may collide with the payment application.

Returns `trevik` (a dict): state (one word for the lane), version, the
discovery (state, outcome, readers, error_code, exit_code, seconds, detail),
the self-test (state, passed, failed_group, exit_code, seconds, detail) and,
when asked, probes (reader, state, exit_code, line, fields or detail). Never
changes the lane.
"""

DOCUMENTATION = r"""
module: trevik_reading
short_description: Reads a lane's smart-card readers with trevik (--self-test, --discover)
description:
  - Runs trevik's unattended commands under time-outs, through trevik-reading, and returns their answers as data.
  - Needs trevik and trevik-monitoring installed on the lane.
options:
  timeout:
    description: Seconds each trevik command may take before it is ended.
    type: float
    default: 10
  trevik:
    description: The trevik program.
    type: path
    default: /usr/bin/trevik
  reading:
    description: The trevik-reading program (trevik-monitoring installs it).
    type: path
    default: /usr/bin/trevik-reading
  probe:
    description:
      - Readers to probe by exact name (connects to the card; never by default).
      - Only names this lane's discovery has just listed are probed; none in check mode.
    type: list
    elements: str
    default: []
notes:
  - Supports check mode, in which no reader is probed (each named reader is reported not_probed).
  - Never changes the lane; the result is never changed.
"""

EXAMPLES = r"""
- name: Read the lane (self-test, discovery)
  trevik_reading:
    timeout: 10
  become: true
  register: reading

- name: Probe one reader by name, on purpose
  trevik_reading:
    probe: ["REINER SCT cyberJack RFID basis 00 00"]
  become: true
"""

RETURN = r"""
trevik:
  description: The lane's reading.
  returned: always
  type: dict
  contains:
    state:
      description: >-
        One word for the lane - readers, no_reader, service_unavailable, discovery_error, timed_out,
        trevik_failed, self_test_failed, trevik_missing.
      type: str
      sample: readers
    version:
      description: The installed trevik package's version, when dpkg knows it.
      type: str
      sample: 1.0.0
    readers:
      description: The readers discovery listed, by exact name.
      type: list
      elements: str
      sample: ["REINER SCT cyberJack RFID basis 00 00"]
    discover:
      description: The discovery run - state, outcome, readers, error_code, exit_code, seconds, detail.
      type: dict
    self_test:
      description: The self-test run - state, passed, failed_group, exit_code, seconds, detail.
      type: dict
    probes:
      description: The named readers' probes - reader, state, exit_code, line, and fields or detail.
      type: list
      elements: dict
"""

import json
import os

from ansible.module_utils.basic import AnsibleModule

# What a report needs of the document; the rest stays on the lane.
KEEP = ("state", "version", "discover", "self_test", "readers", "probes")


def main():
    module = AnsibleModule({
        "timeout": {"type": "float", "default": 10},
        "trevik": {"type": "path", "default": "/usr/bin/trevik"},
        "reading": {"type": "path", "default": "/usr/bin/trevik-reading"},
        "probe": {"type": "list", "elements": "str", "default": []},
    }, supports_check_mode=True)
    params = module.params
    if not os.path.exists(params["trevik"]):
        module.exit_json(changed=False, trevik={"state": "trevik_missing", "version": None,
                                                "detail": f"{params['trevik']} not found"})
    if not os.path.exists(params["reading"]):
        module.fail_json(msg=f"no {params['reading']}: install trevik-monitoring",
                         trevik={"state": "reading_missing"})
    # Each named reader once; an empty name (a variable left unset) names none.
    probes = [name for name in dict.fromkeys(params["probe"]) if name]
    command = [params["reading"], "json", "--timeout", str(params["timeout"]),
               "--trevik", params["trevik"]]
    # A dry run must not touch a card.
    if not module.check_mode:
        for reader in probes:
            command += ["--probe", reader]
    rc, out, err = module.run_command(command, encoding=None)
    try:
        document = json.loads(out) if rc == 0 else None
    except ValueError:
        document = None
    if document is None:
        module.fail_json(msg=f"trevik-reading exited {rc}: {err.decode('utf-8', 'replace').strip()}",
                         trevik={"state": "reading_failed"})
    result = {k: document[k] for k in KEEP if k in document}
    if module.check_mode and probes:
        result["probes"] = [{"reader": r, "state": "not_probed", "exit_code": None, "line": "",
                             "detail": "check mode: no probe"} for r in probes]
    module.exit_json(changed=False, trevik=result)


if __name__ == "__main__":
    main()
