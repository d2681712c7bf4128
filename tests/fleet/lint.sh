#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The Ansible role and playbook, as Debian's ansible-lint (production
# profile, offline) and ansible-playbook --syntax-check see them, in a copy
# (the linter writes a cache beside what it reads).
# Usage: lint.sh ANSIBLE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
command -v ansible-lint >/dev/null || skip_or_fail "no ansible-lint (Debian: ansible-lint)"
work_dir work ansible-lint
cp -r "$1" "$work/ansible"
cd "$work/ansible"
export ANSIBLE_HOME=$work/ansible-home ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_NOCOLOR=1
for playbook in fleet.yml upgrade.yml monitoring.yml; do
  ansible-playbook --syntax-check "$playbook" >"$work/syntax.log" 2>&1 || { cat "$work/syntax.log"; fail "syntax check of $playbook"; }
done
ansible-lint --offline --nocolor -p fleet.yml upgrade.yml monitoring.yml roles/trevik >"$work/lint.log" 2>&1 ||
  { cat "$work/lint.log"; fail "ansible-lint"; }
# The role as Ansible users install roles: ansible-galaxy from an archive
# of it (named in a requirements file), and the playbooks read it from there.
mkdir -p "$work/galaxy/roles"
tar -C "$work/ansible/roles" -czf "$work/galaxy/trevik-role.tar.gz" trevik
printf -- '- src: file://%s\n  name: trevik\n' "$work/galaxy/trevik-role.tar.gz" >"$work/galaxy/requirements.yml"
ansible-galaxy role install -p "$work/galaxy/roles" -r "$work/galaxy/requirements.yml" >"$work/galaxy.log" 2>&1 ||
  { cat "$work/galaxy.log"; fail "ansible-galaxy role install"; }
mkdir -p "$work/playbooks"
cp fleet.yml upgrade.yml monitoring.yml "$work/playbooks/"
for playbook in fleet.yml upgrade.yml monitoring.yml; do
  ANSIBLE_ROLES_PATH=$work/galaxy/roles ansible-playbook --syntax-check "$work/playbooks/$playbook" >"$work/syntax.log" 2>&1 ||
    { cat "$work/syntax.log"; fail "$playbook with the role ansible-galaxy installed"; }
done
ok "ansible-galaxy installs the role from an archive, and the three playbooks read it from there"
# Each module documents its options, examples and return values, as
# ansible-doc reads them.
for module in roles/trevik/library/*.py; do
  name=$(basename "$module" .py)
  ansible-doc -M roles/trevik/library -j "$name" >"$work/doc.json" 2>"$work/doc.log" || { cat "$work/doc.log"; fail "ansible-doc $name"; }
  python3 - "$work/doc.json" "$name" <<'PY' || fail "ansible-doc $name: incomplete"
import json, sys
doc = json.load(open(sys.argv[1]))[sys.argv[2]]
missing = [k for k in ("doc", "examples", "return") if not doc.get(k)]
missing += [f"option {name}" for name, option in (doc["doc"].get("options") or {}).items()
            if not option.get("description")]
if missing:
    print("FAIL: lacks", ", ".join(missing))
sys.exit(1 if missing else 0)
PY
done
ok "ansible-lint (production profile) and --syntax-check pass: $(grep -o 'Passed.*' "$work/lint.log"); ansible-doc reads both modules whole"
echo PASS
