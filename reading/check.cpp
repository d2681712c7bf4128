// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The check's verdict, as the monitoring plugins' guidelines shape one: one
// status line with performance data, the readers found on the lines after it.
#include <algorithm>

#include "forms.h"
#include "text.h"

namespace {

std::string joined(const std::vector<std::string> &parts) {
  std::string out;
  for (const std::string &part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

std::string perfdata(const Reading &reading, const CheckLimits &limits, double seconds) {
  std::string data;
  const Outcome outcome = reading.discover.outcome;
  if (outcome == kOutcomeReaders || outcome == kOutcomeNoReaders) {
    data += formatted("readers=%zu;%d:;%d:;0 ", reading.discover.readers.size(), limits.warning,
                      limits.critical);
  }
  if (reading.self_test.answered) {
    data += formatted("self_test=%d;;1:;0;1 ", reading.self_test.passed ? 1 : 0);
  }
  return data + formatted("time=%.3fs;;;0", seconds);
}

// Parts are joined with commas: Nagios turns a semicolon in a plugin's
// output into a colon.
CheckResult judge(const Reading &reading, const CheckLimits &limits) {
  const Discovery &d = reading.discover;
  const SelfTest &t = reading.self_test;
  // trevik did not answer: nothing is known of the readers.
  std::vector<std::string> unknown;
  for (const CommandRun *run : {&d.run, &t.run}) {
    if (run->state != kRunOk && std::find(unknown.begin(), unknown.end(), run->detail) == unknown.end()) {
      unknown.push_back(run->detail);
    }
  }
  if (!unknown.empty()) return {kCheckUnknown, joined(unknown)};

  std::vector<std::string> problems;
  CheckState state = kCheckOk;
  if (t.answered && !t.passed) {
    state = kCheckCritical;
    problems.push_back(formatted("self-test failed (group %d)", t.failed_group));
  }
  if (d.outcome == kOutcomeServiceUnavailable) {
    problems.insert(problems.begin(), "PC/SC service unavailable");
    return {kCheckCritical, joined(problems)};
  }
  if (d.outcome == kOutcomeDiscoveryError) {
    problems.insert(problems.begin(), "reader discovery failed (" +
                                          (d.error_code.empty() ? std::string("no status") : d.error_code) + ")");
    return {kCheckCritical, joined(problems)};
  }
  std::vector<std::string> missing;
  for (const std::string &name : limits.readers) {
    const bool present = std::find(d.readers.begin(), d.readers.end(), name) != d.readers.end();
    if (!present && std::find(missing.begin(), missing.end(), name) == missing.end()) {
      missing.push_back(name);
    }
  }
  if (!missing.empty()) {
    state = kCheckCritical;
    std::vector<std::string> quoted;
    quoted.reserve(missing.size());
    for (const std::string &name : missing) quoted.push_back("'" + name + "'");
    problems.push_back(std::string(missing.size() > 1 ? "missing readers " : "missing reader ") +
                       joined(quoted));
  }
  const auto count = static_cast<long long>(d.readers.size());
  if (count < limits.critical) {
    state = kCheckCritical;
    problems.push_back(formatted("fewer than %d readers", limits.critical));
  } else if (count < limits.warning) {
    state = std::max(state, kCheckWarning);
    problems.push_back(formatted("fewer than %d reader%s", limits.warning, limits.warning > 1 ? "s" : ""));
  }
  problems.push_back(formatted("%lld reader%s, self-test %s", count, count == 1 ? "" : "s",
                               t.passed ? "passed" : "failed"));
  return {state, joined(problems)};
}

}  // namespace

const char *check_state_name(CheckState state) {
  switch (state) {
    case kCheckOk: return "OK";
    case kCheckWarning: return "WARNING";
    case kCheckCritical: return "CRITICAL";
    case kCheckUnknown: return "UNKNOWN";
  }
  return "UNKNOWN";
}

CheckResult check_result(const Reading &reading, const CheckLimits &limits, double seconds) {
  CheckResult result = judge(reading, limits);
  // The status line is one line whatever a name or a detail holds.
  std::string summary = result.text;
  std::replace(summary.begin(), summary.end(), '\n', ' ');
  std::replace(summary.begin(), summary.end(), '|', '/');
  result.text = formatted("TREVIK %s - %s | %s\n", check_state_name(result.state), summary.c_str(),
                          perfdata(reading, limits, seconds).c_str());
  for (const std::string &name : reading.discover.readers) result.text += "Reader: " + name + "\n";
  return result;
}
