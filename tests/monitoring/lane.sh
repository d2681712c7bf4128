# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# What the monitoring tests share: a lane made of a throwaway overlay of the
# kept monitoring root, with the build's trevik, solvane, trevik-reading and
# monitoring files installed in /opt/trevik as a package or a tarball lays them out.
# Sourced after tests/lib/harness.sh; what it defines reaches the command
# that with_root runs.
# shellcheck shell=bash

MONITORING_TESTS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
LANE_TREVIK=/opt/trevik/bin/trevik
LANE_READING=/opt/trevik/bin/trevik-reading
LANE_MONITORING=/opt/trevik/share/trevik-monitoring
# The suite's reader of scrapes, beside them.
LANE_EXPOSITION=/opt/tests/exposition.py
export MONITORING_TESTS_DIR LANE_TREVIK LANE_READING LANE_MONITORING LANE_EXPOSITION

# Inside with_root: copies the build's install layout from BUILD into the root.
install_trevik() {  # BUILD
  local build=$1 to=$TREVIK_ROOT/opt/trevik
  mkdir -p "$to/bin" "$to/lib" "$to/share"
  cp -a "$build/bin/trevik" "$build/bin/trevik-reading" "$to/bin/"
  cp -a "$build"/lib/libsolvane.so* "$to/lib/"
  cp -a "$build/share/trevik-monitoring" "$to/share/"
  mkdir -p "$TREVIK_ROOT/opt/tests"
  cp -a "$MONITORING_TESTS_DIR/exposition.py" "$TREVIK_ROOT$LANE_EXPOSITION"
}
export -f install_trevik
