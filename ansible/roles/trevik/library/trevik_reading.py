#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Ansible module: one reading of a lane by trevik, as structured data.

It runs `trevik --self-test` and `trevik --discover`, each under its own
time-out, and reads their lines and exit codes with the reader that
trevik-monitoring installs (trevik_reading.py, whose texts come from
trevik's own source), so that Ansible, Prometheus and Icinga read a lane the
same way. Neither command touches a card. A probe runs only for the readers
named in `probe`, which an operator sets on purpose, and only for those that
the lane's discovery has just listed by exactly that name; never in check
mode. A probe connects to the card in shared mode and may collide with the
payment application.

Returns `trevik` (a dict): state (one word for the lane), version, the
discovery (state, outcome, readers, error_code, exit_code, seconds), the
self-test (state, passed, failed_group, exit_code, seconds) and, when asked,
probes (reader, state, exit_code, line). Never changes the lane.
"""

DOCUMENTATION = r"""
module: trevik_reading
short_description: Reads a lane's smart-card readers with trevik (--self-test, --discover)
description:
  - Runs trevik's unattended commands under time-outs and returns their answers as data.
  - Needs trevik and trevik-monitoring installed on the lane.
options:
  timeout:
    description: Seconds each trevik command may take before it is killed.
    type: float
    default: 10
  trevik:
    description: The trevik program.
    type: path
    default: /usr/bin/trevik
  reading_dir:
    description: Where trevik-monitoring keeps trevik_reading.py.
    type: path
    default: /usr/share/trevik-monitoring
  probe:
    description:
      - Readers to probe by exact name (connects to the card; never by default).
      - Only names this lane's discovery has just listed are probed; none in check mode.
    type: list
    elements: str
    default: []
"""

import os
import subprocess
import sys

from ansible.module_utils.basic import AnsibleModule

# One word per lane, worst first: the first that applies is the lane's state.
#   trevik_missing, trevik_broken   no trevik to run, or one that cannot run
#   timed_out                       a command did not answer in time (a frozen service)
#   trevik_failed                   killed, or an answer trevik never gives
#   self_test_failed                the library failed its own checks
#   discovery_error                 discovery failed (exit code 2)
#   service_unavailable, no_reader, readers   what discovery found


def lane_state(reading, discover, self_test):
    runs = (discover["state"], self_test["state"])
    if reading.MISSING in runs:
        return "trevik_missing"
    if reading.NOT_EXECUTABLE in runs:
        return "trevik_broken"
    if reading.TIMED_OUT in runs:
        return "timed_out"
    if reading.KILLED in runs or reading.FAILED in runs:
        return "trevik_failed"
    if self_test["passed"] is False:
        return "self_test_failed"
    return {reading.READERS: "readers", reading.NO_READER: "no_reader",
            reading.NO_SERVICE: "service_unavailable",
            reading.DISCOVERY_ERROR: "discovery_error"}[discover["outcome"]]


def installed_version(trevik):
    """The version of the package trevik, when the trevik read is the
    package's (asking dpkg which package owns a file reads every file list:
    half a second)."""
    if trevik != "/usr/bin/trevik":
        return None
    try:
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", "trevik"], capture_output=True,
                              text=True, timeout=30, check=False).stdout or None
    except (OSError, subprocess.TimeoutExpired):
        return None


def probe(reading, trevik, reader, timeout):
    """One explicit probe: its single line, taken apart."""
    try:
        done = subprocess.run([trevik, "--probe", reader], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout, check=False)
    except subprocess.TimeoutExpired:
        return {"reader": reader, "state": reading.TIMED_OUT, "exit_code": None, "line": ""}
    lines = done.stdout.decode("utf-8", "replace").splitlines()
    fields = dict(f.split("=", 1) for f in (lines[-1].split(" ") if lines else []) if "=" in f)
    return {"reader": reader, "state": reading.OK if done.returncode >= 0 else reading.KILLED,
            "exit_code": done.returncode if done.returncode >= 0 else None,
            "line": lines[-1] if lines else "", "fields": fields}


def probe_if_named(module, reading, trevik, reader, discover, timeout):
    """A probe only of a reader that this lane's discovery has just listed
    under exactly that name, and never in check mode (a dry run must not
    touch a card): a name meant for another lane, a misspelt one, or any
    name on a lane whose service did not answer is reported, not probed."""
    if module.check_mode:
        return {"reader": reader, "state": "not_probed", "exit_code": None, "line": "",
                "detail": "check mode: no probe"}
    if reader not in discover["readers"]:
        return {"reader": reader, "state": "not_probed", "exit_code": None, "line": "",
                "detail": "not a reader this lane's discovery listed"}
    return probe(reading, trevik, reader, timeout)


def public(run):
    """A run's record without its raw lines' noise: what a report needs."""
    keep = ("state", "exit_code", "seconds", "detail", "outcome", "readers", "error_code",
            "passed", "failed_group")
    return {k: run[k] for k in keep if k in run}


def main():
    module = AnsibleModule(argument_spec={
        "timeout": {"type": "float", "default": 10},
        "trevik": {"type": "path", "default": "/usr/bin/trevik"},
        "reading_dir": {"type": "path", "default": "/usr/share/trevik-monitoring"},
        "probe": {"type": "list", "elements": "str", "default": []},
    }, supports_check_mode=True)
    trevik, timeout = module.params["trevik"], module.params["timeout"]
    if not os.path.exists(trevik):
        module.exit_json(changed=False, trevik={"state": "trevik_missing", "version": None,
                                                "detail": f"{trevik} not found"})
    sys.path.insert(0, module.params["reading_dir"])
    try:
        import trevik_reading as reading  # pylint: disable=import-outside-toplevel
    except ImportError:
        module.fail_json(msg=f"no trevik_reading.py in {module.params['reading_dir']}: "
                             "install trevik-monitoring", trevik={"state": "reading_missing"})

    self_test = reading.read_self_test(reading.run(trevik, "--self-test", timeout))
    discover = reading.read_discovery(reading.run(trevik, "--discover", timeout))
    result = {
        "state": lane_state(reading, discover, self_test),
        "version": installed_version(trevik),
        "discover": public(discover),
        "self_test": public(self_test),
        "readers": discover["readers"],
    }
    if module.params["probe"]:
        result["probes"] = [probe_if_named(module, reading, trevik, r, discover, timeout)
                            for r in dict.fromkeys(module.params["probe"])]
    module.exit_json(changed=False, trevik=result)


if __name__ == "__main__":
    main()
