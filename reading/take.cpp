// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "take.h"

#include "platform.h"
#include "text.h"

// Runs discovery and then the self-test as two child processes in sequence, passing each finished
// run to its own parser; the second command does not depend on the first one's success, only, in
// the shared-budget variant, on time being left.
Reading take_reading(const std::string &trevik, double timeout) {
  Reading r;
  r.discover = read_discovery(run_program(trevik, {"--discover"}, timeout, "trevik --discover"));
  r.self_test = read_self_test(run_program(trevik, {"--self-test"}, timeout, "trevik --self-test"));
  return r;
}

Reading take_reading_within(const std::string &trevik, double seconds) {
  const double start = monotonic_seconds();
  Reading r;
  r.discover = read_discovery(run_program(trevik, {"--discover"}, seconds, "trevik --discover"));
  const double left = seconds - (monotonic_seconds() - start);
  if (left > 0) {
    r.self_test = read_self_test(run_program(trevik, {"--self-test"}, left, "trevik --self-test"));
  } else {
    // The default state is kRunOk, so a self-test that was never started must be marked by hand.
    // `answered` stays false, leaving `passed` without meaning.
    r.self_test.run.state = kRunTimedOut;
    r.self_test.run.detail = formatted("trevik --self-test not run within %g s", seconds);
  }
  return r;
}
