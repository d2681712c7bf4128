#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""The Zabbix frontend's API, as the Zabbix test uses it (JSON-RPC over HTTP).

  zabbix_api.py STATE_DIR setup URL TEMPLATE   log in, give Admin a password of
                                               this run's own, import the template,
                                               make the lane host, let guests see it
  zabbix_api.py STATE_DIR fleet TEMPLATE PORT...
                                               import the fleet's template, make a lane
                                               host for each agent PORT in the group
                                               "Trevik lanes" and the host
                                               "trevik-fleet", and make the lanes'
                                               triggers depend on the fleet's of each
                                               problem
  zabbix_api.py STATE_DIR wait-fleet [NAME]... until the open problems of the fleet's
                                               hosts are exactly these
  zabbix_api.py STATE_DIR hold-fleet SECONDS [NAME]...
                                               they stay exactly these for SECONDS
  zabbix_api.py STATE_DIR wait-fleet-values KEY=VALUE...
                                               until the fleet host's items are these
  zabbix_api.py STATE_DIR wait-state STATE     until the lane's trevik.state is STATE
  zabbix_api.py STATE_DIR wait-problems [NAME]...
                                               until the lane's open problems are
                                               exactly these (none: no problem)
  zabbix_api.py STATE_DIR readers N            until N readers are discovered; prints
                                               their names, one a line
  zabbix_api.py STATE_DIR value KEY            the item's last value

Each wait gives up after four minutes with the last thing it saw."""

import json
import os
import secrets
import sys
import time
import urllib.request

LANE = "lane"
WAIT = 240
# A lane read every 5 seconds, its problems waiting 2; a fleet's lanes'
# wait 30 (the fleet host counts every 5: a fleet-wide cause is its problem
# well before any lane's).
LANE_MACROS = [{"macro": "{$TREVIK.INTERVAL}", "value": "5s"}, {"macro": "{$TREVIK.NODATA}", "value": "30s"},
               {"macro": "{$TREVIK.PROBLEM.WAIT}", "value": "2s"}]
FLEET_LANE_MACROS = LANE_MACROS[:2] + [{"macro": "{$TREVIK.PROBLEM.WAIT}", "value": "30s"}]
FLEET_MACROS = [{"macro": "{$TREVIK.FLEET.INTERVAL}", "value": "5s"}, {"macro": "{$TREVIK.FLEET.NODATA}", "value": "20s"},
                {"macro": "{$TREVIK.FLEET.SHARE}", "value": "0.5"}]


def newer(state, major, minor):
    return tuple(int(n) for n in state["version"].split(".")[:2]) >= (major, minor)


def call(state, method, params, auth=True):
    body = {"jsonrpc": "2.0", "method": method, "params": params, "id": 1}
    headers = {"Content-Type": "application/json-rpc"}
    if auth and newer(state, 6, 4):  # 6.4 takes the session in a header, 7.2 only there
        headers["Authorization"] = "Bearer " + state["token"]
    elif auth:
        body["auth"] = state["token"]
    request = urllib.request.Request(state["url"], json.dumps(body).encode(), headers)
    with urllib.request.urlopen(request, timeout=60) as response:
        answer = json.load(response)
    if "error" in answer:
        raise SystemExit(f"FAIL: {method}: {answer['error']}")
    return answer["result"]


def load(directory):
    with open(os.path.join(directory, "api.json"), encoding="utf-8") as f:
        return json.load(f)


def save(directory, state):
    with open(os.path.join(directory, "api.json"), "w", encoding="utf-8") as f:
        json.dump(state, f)


def import_rules(state):
    """configuration.import's rules for a template file: 6.2 split the groups
    into host groups and template groups."""
    rules = {name: {"createMissing": True, "updateExisting": True}
             for name in ("templates", "items", "triggers", "discoveryRules", "valueMaps")}
    rules["template_groups" if newer(state, 6, 2) else "groups"] = {"createMissing": True}
    rules["templateLinkage"] = {"createMissing": True}
    return rules


def import_template(state, path):
    with open(path, encoding="utf-8") as f:
        source = f.read()
    call(state, "configuration.import", {"format": "yaml", "source": source, "rules": import_rules(state)})


def setup(directory, url, template):
    state = {"url": url, "version": "0.0"}
    token = None
    for _ in range(WAIT):
        try:
            state["version"] = call(state, "apiinfo.version", {}, auth=False)
            token = call(state, "user.login", {"username": "Admin", "password": "zabbix"}, auth=False)
            break
        except OSError:
            time.sleep(1)
    if token is None:
        raise SystemExit("FAIL: the frontend's API never answered")
    state["token"] = token
    # The installation's well-known password is gone at once: this run's own.
    admin = call(state, "user.get", {"filter": {"username": "Admin"}})[0]["userid"]
    password = secrets.token_urlsafe(24)
    change = {"userid": admin, "passwd": password}
    if newer(state, 6, 4):  # one's own password, with the current one
        change["current_passwd"] = "zabbix"
    call(state, "user.update", change)
    state["token"] = call(state, "user.login", {"username": "Admin", "password": password}, auth=False)
    import_template(state, template)
    template_id = call(state, "template.get", {"filter": {"host": "Trevik smart-card readers"}})[0]["templateid"]
    group = call(state, "hostgroup.create", {"name": "Lanes"})["groupids"][0]
    host = call(state, "host.create", {
        "host": LANE, "groups": [{"groupid": group}], "templates": [{"templateid": template_id}],
        "interfaces": [{"type": 1, "main": 1, "useip": 1, "ip": "127.0.0.1", "dns": "", "port": "10050"}],
        "macros": LANE_MACROS,
    })["hostids"][0]
    state["host"] = host
    # Guests may look at the lanes, and land on the lane's problems.
    guests = call(state, "usergroup.get", {"filter": {"name": "Guests"}})[0]["usrgrpid"]
    call(state, "usergroup.update", {"usrgrpid": guests, "users_status": 0, "gui_access": 0,
                                     "hostgroup_rights" if newer(state, 6, 2) else "rights":
                                     [{"id": group, "permission": 2}]})
    guest = call(state, "user.get", {"filter": {"username": "guest"}})[0]["userid"]
    # Only in Guests: the installation also has the guest in the group Disabled.
    call(state, "user.update", {"userid": guest, "usrgrps": [{"usrgrpid": guests}],
                                "url": f"zabbix.php?action=latest.view&hostids%5B%5D={host}"})
    save(directory, state)


def fleet(directory, state, template, ports):
    """The fleet's host and its lanes, and each lane trigger's dependency on
    the fleet's trigger of the same problem (its tag), set on the lanes'
    template: every lane inherits it."""
    import_template(state, template)
    fleet_template = call(state, "template.get", {"filter": {"host": "Trevik fleet"}})[0]["templateid"]
    lane_template = call(state, "template.get", {"filter": {"host": "Trevik smart-card readers"}})[0]["templateid"]
    group = call(state, "hostgroup.create", {"name": "Trevik lanes"})["groupids"][0]
    servers = call(state, "hostgroup.create", {"name": "Trevik fleet"})["groupids"][0]
    lanes = []
    for n, port in enumerate(ports, 1):
        lanes.append(call(state, "host.create", {
            "host": f"lane-{n}", "groups": [{"groupid": group}], "templates": [{"templateid": lane_template}],
            "interfaces": [{"type": 1, "main": 1, "useip": 1, "ip": "127.0.0.1", "dns": "", "port": port}],
            "macros": FLEET_LANE_MACROS})["hostids"][0])
    host = call(state, "host.create", {"host": "trevik-fleet", "groups": [{"groupid": servers}],
                                       "templates": [{"templateid": fleet_template}],
                                       "macros": FLEET_MACROS})["hostids"][0]
    def problem(trigger):
        return next((tag["value"] for tag in trigger["tags"] if tag["tag"] == "problem"), None)

    by_problem = {problem(t): t["triggerid"]
                  for t in call(state, "trigger.get", {"hostids": host, "output": ["triggerid"],
                                                      "selectTags": "extend"})}
    for t in call(state, "trigger.get", {"templateids": lane_template, "output": ["triggerid", "description"],
                                        "selectTags": "extend", "selectDependencies": ["triggerid"]}):
        if problem(t) not in by_problem:
            raise SystemExit(f"FAIL: the fleet has no trigger for the problem of {t['description']}")
        depends = [{"triggerid": d["triggerid"]} for d in t["dependencies"]] + [{"triggerid": by_problem[problem(t)]}]
        call(state, "trigger.update", {"triggerid": t["triggerid"], "dependencies": depends})
    state["fleet"] = lanes + [host]
    state["fleet_host"] = host
    save(directory, state)


def problems(state, hostids):
    return sorted(p["name"] for p in call(state, "problem.get", {"hostids": hostids, "output": ["name"]}))


def wait_problems(state, hostids, whose, want):
    """Until the hosts' open problems are exactly `want`; prints them."""
    want = sorted(want)
    got = until(f"{whose} problems never became {want}", lambda: problems(state, hostids), lambda v: v == want)
    print("; ".join(got) if got else "none")


def items(state, key_like):
    return call(state, "item.get", {"hostids": state["host"], "search": {"key_": key_like},
                                    "output": ["key_", "name", "lastvalue", "state", "error"]})


def until(what, look, done):
    seen = None
    for _ in range(WAIT):
        seen = look()
        if done(seen):
            return seen
        time.sleep(1)
    raise SystemExit(f"FAIL: {what}; last seen: {json.dumps(seen, ensure_ascii=False)}")


def main(argv):
    directory, command, args = argv[0], argv[1], argv[2:]
    if command == "setup":
        setup(directory, *args)
        return
    state = load(directory)
    if command == "fleet":
        fleet(directory, state, args[0], args[1:])
    elif command == "wait-fleet":
        wait_problems(state, state["fleet"], "the fleet's", args)
    elif command == "hold-fleet":
        want, end = sorted(args[1:]), time.time() + float(args[0])
        while time.time() < end:
            got = problems(state, state["fleet"])
            if got != want:
                raise SystemExit(f"FAIL: the fleet's problems were to stay {want}; seen: {got}")
            time.sleep(1)
    elif command == "wait-fleet-values":
        def values():
            return sorted(f"{i['key_']}={i['lastvalue'] if i['state'] == '0' else 'unsupported: ' + i['error']}"
                          for i in call(state, "item.get", {"hostids": state["fleet_host"],
                                                            "output": ["key_", "lastvalue", "state", "error"]}))
        until(f"the fleet host's items never became {sorted(args)}", values, lambda v: v == sorted(args))
    elif command == "wait-state":
        until(f"trevik.state never became {args[0]}",
              lambda: [i["lastvalue"] for i in items(state, "trevik.state")], lambda v: v == [args[0]])
    elif command == "wait-problems":
        wait_problems(state, state["host"], "the lane's", args)
    elif command == "readers":
        got = until(f"{args[0]} readers never discovered",
                    lambda: sorted(i["name"] for i in items(state, "trevik.reader[")),
                    lambda v: len(v) == int(args[0]))
        for name in got:
            print(name)
    elif command == "value":
        print(items(state, args[0])[0]["lastvalue"])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
