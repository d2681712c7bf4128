// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The check's verdict, as the monitoring plugins' guidelines shape one: one
// status line with performance data, the readers found on the lines after it.
#include <math.h>
#include <stdlib.h>

#include <algorithm>

#include "forms.h"
#include "text.h"

namespace {

// Turns one reading and its limits into a check state and printable text. check_result takes the
// state and summary from judge, then adds performance data and the reader names. judge returns
// early when a command did not run properly or discovery failed, since the reader list then proves
// nothing; otherwise it weighs names and count against ranges that parse_range has already built.
// States are combined by taking the larger value, so the numeric order of CheckState matters.
std::string joined(const std::vector<std::string> &parts) {
  std::string out;
  for (const std::string &part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

// The reader count is left out unless discovery gave an answer, so a failed discovery is not
// recorded as zero readers. The time is always written, so the data is never empty.
std::string perfdata(const Reading &reading, const CheckLimits &limits, double seconds) {
  std::string data;
  const Outcome outcome = reading.discover.outcome;
  if (outcome == kOutcomeReaders || outcome == kOutcomeNoReaders) {
    // An unset threshold has empty text and leaves its field blank: two readers under the default
    // limits give "readers=2;;1:;0 ".
    data += formatted("readers=%zu;%s;%s;0 ", reading.discover.readers.size(), limits.warning.text.c_str(),
                      limits.critical.text.c_str());
  }
  if (reading.self_test.answered) {
    data += formatted("self_test=%d;;1:;0;1 ", reading.self_test.passed ? 1 : 0);
  }
  return data + formatted("time=%.3fs;;;0", seconds);
}

std::string number_text(double value) { return formatted("%g", value); }

// Why a reader count raises an alert, in words: the common "N:" is "fewer
// than N readers".
std::string range_problem(const Range &range, long long count) {
  // With "1:" and no readers this reads "fewer than 1 reader".
  if (!range.inside && range.has_start && !range.has_end) {
    return "fewer than " + number_text(range.start) + (range.start == 1 ? " reader" : " readers");
  }
  if (!range.inside && !range.has_start && range.has_end) {
    return "more than " + number_text(range.end) + (range.end == 1 ? " reader" : " readers");
  }
  // Two-sided and "@" ranges are quoted as given: 12 readers against "10" gives "12 readers
  // outside 10".
  return formatted("%lld reader%s %s %s", count, count == 1 ? "" : "s",
                   range.inside ? "inside" : "outside", range.text.c_str());
}

// Parts are joined with commas: Nagios turns a semicolon in a plugin's
// output into a colon.
CheckResult judge(const Reading &reading, const CheckLimits &limits) {
  const Discovery &d = reading.discover;
  const SelfTest &t = reading.self_test;
  // trevik did not answer: nothing is known of the readers. Not answering in
  // time is a failure of the lane (the time-out's state, CRITICAL unless
  // asked otherwise); a trevik that cannot be run at all is UNKNOWN.
  std::vector<std::string> unknown;
  CheckState state = kCheckOk;
  for (const CommandRun *run : {&d.run, &t.run}) {
    if (run->state == kRunOk) continue;
    // UNKNOWN is the largest state, so it wins when one command timed out as CRITICAL and the
    // other could not be run.
    state = std::max(state, run->state == kRunTimedOut ? limits.timed_out : kCheckUnknown);
    // Both commands often fail for the same reason, which is then reported once.
    if (std::find(unknown.begin(), unknown.end(), run->detail) == unknown.end()) unknown.push_back(run->detail);
  }
  if (!unknown.empty()) return {state, joined(unknown)};

  std::vector<std::string> problems;
  if (t.answered && !t.passed) {
    state = kCheckCritical;
    problems.push_back(formatted("self-test failed (group %d)", t.failed_group));
  }
  if (d.outcome == kOutcomeServiceUnavailable) {
    // Goes in front, so that a self-test failure already recorded follows it.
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
    // A name listed twice in the limits is reported missing once.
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
  // Critical is tested first, so a count that breaks both ranges is described only by the critical
  // one.
  if (range_alerts(limits.critical, static_cast<double>(count))) {
    state = kCheckCritical;
    problems.push_back(range_problem(limits.critical, count));
  } else if (range_alerts(limits.warning, static_cast<double>(count))) {
    // The maximum keeps a CRITICAL already set by the self-test or a missing reader.
    state = std::max(state, kCheckWarning);
    problems.push_back(range_problem(limits.warning, count));
  }
  // Added whatever the state; when nothing is wrong it is the whole summary.
  problems.push_back(formatted("%lld reader%s, self-test %s", count, count == 1 ? "" : "s",
                               t.passed ? "passed" : "failed"));
  return {state, joined(problems)};
}

bool parse_bound(const std::string &text, double *value) {
  char *end = nullptr;
  const double v = strtod(text.c_str(), &end);
  // The empty test is needed because strtod consumes nothing from "" and leaves end on the NUL,
  // which would pass as 0. Trailing characters, as in "5x", and infinities or NaN are refused too.
  if (text.empty() || *end != '\0' || !isfinite(v)) return false;
  *value = v;
  return true;
}

}  // namespace

// Works on a local Range and copies it out at the end, so a refused text leaves *range unchanged.
// For example, "@2:5" sets inside, start 2 and end 5, and alerts on 2 to 5.
bool parse_range(const std::string &text, Range *range) {
  Range r;
  r.set = true;
  r.text = text;
  std::string rest = text;
  if (!rest.empty() && rest[0] == '@') {
    r.inside = true;
    rest.erase(0, 1);
  }
  const size_t colon = rest.find(':');
  if (colon == std::string::npos) {  // "10": 0 to 10
    r.has_end = true;
    if (!parse_bound(rest, &r.end)) return false;
  } else {
    // Either side may be empty: ":5" keeps the default start of 0, and "3:" has no upper bound.
    const std::string start = rest.substr(0, colon), end = rest.substr(colon + 1);
    if (start == "~") {
      r.has_start = false;
    } else if (!start.empty() && !parse_bound(start, &r.start)) {
      return false;
    }
    r.has_end = !end.empty();
    if (r.has_end && !parse_bound(end, &r.end)) return false;
  }
  // Equal bounds are accepted: "3:3" alerts on every value except 3.
  if (r.has_start && r.has_end && r.start > r.end) return false;
  *range = r;
  return true;
}

bool range_alerts(const Range &range, double value) {
  if (!range.set) return false;
  // Both bounds are inclusive, and an absent one always holds. With "1:", 1 is within and raises
  // nothing, while 0 is outside and alerts.
  const bool within = (!range.has_start || value >= range.start) && (!range.has_end || value <= range.end);
  return range.inside ? within : !within;
}

CheckLimits default_check_limits() {
  CheckLimits limits;
  // The result can be ignored because this constant always parses.
  parse_range("1:", &limits.critical);
  return limits;
}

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
  // A bar anywhere starts performance data for the engines, on the lines
  // after the first too: a name's bar becomes a slash, as in the status line.
  for (std::string name : reading.discover.readers) {
    std::replace(name.begin(), name.end(), '|', '/');
    result.text += "Reader: " + name + "\n";
  }
  // Engines show the text as UTF-8: a name's stray bytes as \xNN.
  result.text = escaped_stray_bytes(result.text);
  return result;
}
