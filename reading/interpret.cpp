// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// trevik's lines and exit codes turned into a reading. The texts are the
// ones trevik itself writes, from its one list of them.
#include <string.h>

#include "messages.h"
#include "reading.h"
#include "text.h"

namespace {

// The discovery error's format up to its number: "Reader discovery error: ".
std::string discovery_error_start() {
  // The format must have "0x" right before its first "%": the last two characters are cut off
  // unchecked. They are left to is_status, which wants them as part of the number.
  const char *format = TREVIK_DISCOVERY_ERROR_FORMAT;
  const std::string up_to_number(format, strcspn(format, "%"));
  return up_to_number.substr(0, up_to_number.size() - 2);  // without "0x"
}

// "0x" and eight upper-case hexadecimal digits, as trevik prints a status.
bool is_status(const std::string &text) {
  // Ten characters are "0x" and eight digits: "0x8010001D" passes, "0x8010001d" and "0x1D" do not.
  if (text.size() != 10 || text.compare(0, 2, "0x") != 0) return false;
  for (size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Turns a run that ended normally into a failed one, so that lane_state_of reports trevik_failed
// instead of trusting an answer that fits no known form. The exit code and output stay as they
// were.
void never_given(CommandRun &run, const char *command, const std::string &why) {
  run.state = kRunFailed;
  run.detail = formatted("trevik %s gave an answer trevik never gives (%s)", command, why.c_str());
}

std::string exit_code_phrase(const CommandRun &run) {
  return formatted("exit code %d", run.exit_code);
}

}  // namespace

const char *run_state_name(RunState state) {
  switch (state) {
    case kRunOk: return "ok";
    case kRunTimedOut: return "timed_out";
    case kRunMissing: return "missing";
    case kRunNotExecutable: return "not_executable";
    case kRunKilled: return "killed";
    case kRunFailed: return "failed";
  }
  return "failed";
}

// Null stands for no outcome, which json_text writes as JSON null; callers must test for it before
// making a string.
const char *outcome_name(Outcome outcome) {
  switch (outcome) {
    case kOutcomeNone: return nullptr;
    case kOutcomeReaders: return "readers";
    case kOutcomeNoReaders: return "no_readers";
    case kOutcomeServiceUnavailable: return "service_unavailable";
    case kOutcomeDiscoveryError: return "discovery_error";
  }
  return nullptr;
}

// A line feed ends a line rather than separating two, so "a\n" is one line and empty output is
// none. A carriage return is dropped only before a line feed: "a\r\nb" gives "a" and "b", while a
// last line without its line feed is kept as it is.
std::vector<std::string> output_lines(const std::string &output) {
  std::vector<std::string> lines;
  const std::string &text = output;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    size_t length = end - start;
    if (!last && length > 0 && text[end - 1] == '\r') --length;
    lines.push_back(text.substr(start, length));
    start = end + 1;
  }
  return lines;
}

// An answer is accepted when the exit code and all the lines together fit one known form; anything
// else goes to never_given. A run that did not end normally is returned with its state and no
// outcome, its output unread.
Discovery read_discovery(const CommandRun &run) {
  Discovery d;
  d.run = run;
  if (run.state != kRunOk) return d;
  const std::vector<std::string> lines = output_lines(run.output);
  if (lines.empty() || lines[0] != without_line_end(kDiscoverBanner)) {
    never_given(d.run, "--discover", "no banner");
    return d;
  }
  const std::vector<std::string> body(lines.begin() + 1, lines.end());
  const std::string reader_start = kReaderLineStart;
  const std::string reader_end = without_line_end(kReaderLineEnd);
  std::vector<std::string> readers;
  for (const std::string &line : body) {
    // The length test keeps the start and end texts from overlapping in a line too short to hold
    // both. A reader with an empty name still passes.
    if (line.size() >= reader_start.size() + reader_end.size() && starts_with(line, reader_start) &&
        ends_with(line, reader_end)) {
      readers.push_back(line.substr(reader_start.size(),
                                    line.size() - reader_start.size() - reader_end.size()));
    }
  }
  const std::string error_start = discovery_error_start();
  const int code = run.exit_code;
  if (code == 0 && body.size() == 1 && body[0] == without_line_end(kServiceUnavailableLine)) {
    d.outcome = kOutcomeServiceUnavailable;
  } else if (code == 0 && (body.empty() || (body.size() == 1 && body[0] == without_line_end(kNoReadersLine)))) {
    // An empty list, for which trevik writes its banner alone, is no reader too.
    d.outcome = kOutcomeNoReaders;
  } else if (code == 0 && readers.size() == body.size()) {
    // The counts agree when each body line was a reader line; one stray line makes them differ and
    // the whole answer is refused. An empty body would also agree, 0 with 0, which is why the
    // no-reader case must be tested first.
    d.outcome = kOutcomeReaders;
    d.readers = readers;
  } else if (code == 2 && body.size() == 1 && starts_with(body[0], error_start) &&
             is_status(body[0].substr(error_start.size()))) {
    d.outcome = kOutcomeDiscoveryError;
    // The code keeps its "0x". In the next branch no number was printed, so error_code stays empty
    // and becomes null in the JSON.
    d.error_code = body[0].substr(error_start.size());
  } else if (code == 2 &&
             (body.empty() || (body.size() == 1 && body[0] == without_line_end(kInvalidListSizeLine)))) {
    // The list's size was wrong, or there was no memory for it.
    d.outcome = kOutcomeDiscoveryError;
  } else {
    never_given(d.run, "--discover", exit_code_phrase(run));
  }
  return d;
}

SelfTest read_self_test(const CommandRun &run) {
  SelfTest t;
  t.run = run;
  if (run.state != kRunOk) return t;
  const std::vector<std::string> lines = output_lines(run.output);
  // Up to and including the keyword's colon and space: "PASS: ".
  const std::string pass = kSelfTestPassLine;
  // Only the keyword is compared, so the wording after it may differ from the message list without
  // failing the test.
  const std::string pass_start = pass.substr(0, pass.find(' ') + 1);
  const int code = run.exit_code;
  if (code == 0 && lines.size() == 1 && starts_with(lines[0], pass_start)) {
    t.answered = true;
    t.passed = true;
  } else if (code >= 1 && code <= 6 && lines.empty()) {
    // Exit codes 1 to 6 name the failed group, and count as an answer only when nothing was
    // printed. Any other code, or a stray line, is an answer never given.
    t.answered = true;
    t.failed_group = code;
  } else {
    never_given(t.run, "--self-test", exit_code_phrase(run));
  }
  return t;
}

Probe read_probe(const std::string &reader, const CommandRun &run) {
  Probe p;
  p.reader = reader;
  p.probed = true;
  p.run = run;
  if (run.state != kRunOk) return p;
  const std::vector<std::string> lines = output_lines(run.output);
  // The last line alone is the result; earlier lines are ignored. The exit code is not judged here
  // but stays in `run` for the reader of the JSON.
  if (!lines.empty()) p.line = lines.back();
  size_t start = 0;
  // Splits at spaces, then at the first "=": "a=1 b=x=y done" gives a with "1" and b with "x=y",
  // and drops "done". With `end` at the line's size, `start` passes it and the loop stops.
  while (start <= p.line.size()) {
    size_t end = p.line.find(' ', start);
    if (end == std::string::npos) end = p.line.size();
    const std::string field = p.line.substr(start, end - start);
    const size_t equals = field.find('=');
    if (equals != std::string::npos && equals > 0) {
      p.fields.emplace_back(field.substr(0, equals), field.substr(equals + 1));
    }
    start = end + 1;
  }
  return p;
}

Probe probe_not_run(const std::string &reader, const char *why) {
  Probe p;
  p.reader = reader;
  // Here `detail` holds the reason for not probing, not an error of a run; `probed` is not set, so
  // probe_object writes "not_probed".
  p.run.detail = why;
  return p;
}

// Indexed by LaneState, so the order must follow that enum's; a name moved here alone would
// mislabel states.
const char *const kLaneStates[kLaneStateCount] = {
    "trevik_missing",  "trevik_broken",       "timed_out", "trevik_failed", "self_test_failed",
    "discovery_error", "service_unavailable", "no_reader", "readers",
};

namespace {

// The first match wins, and a failure to run outranks what was read. If discovery lists two
// readers but the self-test times out, the state is timed_out, not readers.
LaneState lane_state_of(const Reading &reading) {
  const RunState a = reading.discover.run.state, b = reading.self_test.run.state;
  if (a == kRunMissing || b == kRunMissing) return kLaneTrevikMissing;
  if (a == kRunNotExecutable || b == kRunNotExecutable) return kLaneTrevikBroken;
  if (a == kRunTimedOut || b == kRunTimedOut) return kLaneTimedOut;
  if (a != kRunOk || b != kRunOk) return kLaneTrevikFailed;  // killed, or an answer never given
  // A failed self-test hides the discovery's outcome, even when readers were found.
  if (reading.self_test.answered && !reading.self_test.passed) return kLaneSelfTestFailed;
  switch (reading.discover.outcome) {
    case kOutcomeReaders: return kLaneReaders;
    case kOutcomeNoReaders: return kLaneNoReader;
    case kOutcomeServiceUnavailable: return kLaneServiceUnavailable;
    case kOutcomeDiscoveryError: return kLaneDiscoveryError;
    case kOutcomeNone: break;
  }
  // Reached when both runs are OK but no outcome was set; read_discovery does not leave that, as
  // it sets an outcome or marks the run failed.
  return kLaneTrevikFailed;
}

}  // namespace

const char *lane_state(const Reading &reading) { return kLaneStates[lane_state_of(reading)]; }
