#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""The Zabbix frontend's API, as the Zabbix test uses it (JSON-RPC over HTTP).

  zabbix_api.py STATE_DIR setup URL TEMPLATE   log in, give Admin a password of
                                               this run's own, import the template,
                                               make the lane host, let guests see it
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


def call(state, method, params, auth=True):
    body = {"jsonrpc": "2.0", "method": method, "params": params, "id": 1}
    if auth:  # Zabbix 6.0 takes the session in the request (6.4 also in a header)
        body["auth"] = state["token"]
    headers = {"Content-Type": "application/json-rpc"}
    request = urllib.request.Request(state["url"], json.dumps(body).encode(), headers)
    with urllib.request.urlopen(request, timeout=60) as response:
        answer = json.load(response)
    if "error" in answer:
        raise SystemExit(f"FAIL: {method}: {answer['error']}")
    return answer["result"]


def load(directory):
    with open(os.path.join(directory, "api.json"), encoding="utf-8") as f:
        return json.load(f)


def setup(directory, url, template):
    state = {"url": url}
    token = None
    for _ in range(WAIT):
        try:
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
    call(state, "user.update", {"userid": admin, "passwd": password})
    state["token"] = call(state, "user.login", {"username": "Admin", "password": password}, auth=False)
    with open(template, encoding="utf-8") as f:
        source = f.read()
    rules = {name: {"createMissing": True, "updateExisting": True}
             for name in ("templates", "items", "triggers", "discoveryRules", "valueMaps")}
    rules["groups"] = {"createMissing": True}
    rules["templateLinkage"] = {"createMissing": True}
    call(state, "configuration.import", {"format": "yaml", "source": source, "rules": rules})
    template_id = call(state, "template.get", {"filter": {"host": "Trevik smart-card readers"}})[0]["templateid"]
    group = call(state, "hostgroup.create", {"name": "Lanes"})["groupids"][0]
    host = call(state, "host.create", {
        "host": LANE, "groups": [{"groupid": group}], "templates": [{"templateid": template_id}],
        "interfaces": [{"type": 1, "main": 1, "useip": 1, "ip": "127.0.0.1", "dns": "", "port": "10050"}],
        "macros": [{"macro": "{$TREVIK.INTERVAL}", "value": "5s"}, {"macro": "{$TREVIK.NODATA}", "value": "30s"}],
    })["hostids"][0]
    state["host"] = host
    # Guests may look at the lanes, and land on the lane's problems.
    guests = call(state, "usergroup.get", {"filter": {"name": "Guests"}})[0]["usrgrpid"]
    call(state, "usergroup.update", {"usrgrpid": guests, "users_status": 0, "gui_access": 0,
                                     "rights": [{"id": group, "permission": 2}]})
    guest = call(state, "user.get", {"filter": {"username": "guest"}})[0]["userid"]
    # Only in Guests: the installation also has the guest in the group Disabled.
    call(state, "user.update", {"userid": guest, "usrgrps": [{"usrgrpid": guests}],
                                "url": f"zabbix.php?action=latest.view&hostids%5B%5D={host}"})
    with open(os.path.join(directory, "api.json"), "w", encoding="utf-8") as f:
        json.dump(state, f)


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
    if command == "wait-state":
        until(f"trevik.state never became {args[0]}",
              lambda: [i["lastvalue"] for i in items(state, "trevik.state")], lambda v: v == [args[0]])
    elif command == "wait-problems":
        want = sorted(args)
        got = until(f"the lane's problems never became {want}",
                    lambda: sorted(p["name"] for p in call(state, "problem.get",
                                                           {"hostids": state["host"], "output": ["name"]})),
                    lambda v: v == want)
        print("; ".join(got) if got else "none")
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
