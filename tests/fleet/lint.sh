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
ansible-playbook --syntax-check fleet.yml >"$work/syntax.log" 2>&1 || { cat "$work/syntax.log"; fail "syntax check"; }
ansible-lint --offline --nocolor -p fleet.yml roles/trevik >"$work/lint.log" 2>&1 ||
  { cat "$work/lint.log"; fail "ansible-lint"; }
ok "ansible-lint (production profile) and --syntax-check pass: $(grep -o 'Passed.*' "$work/lint.log")"
echo PASS
