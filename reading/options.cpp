// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "options.h"

#include <math.h>
#include <stdlib.h>

#include "platform.h"
#include "text.h"

namespace {

// In seconds. The message in parse_options spells the number out, so the two must change together.
constexpr double kLongestTimeout = 3600;

// The whole text must be a number: strtod stops at the first character it cannot use, so "10s"
// leaves `end` at "s" and is refused. `*value` is written on success alone, which keeps the
// default otherwise.
bool parse_timeout(const std::string &text, double *value) {
  char *end = nullptr;
  const double v = strtod(text.c_str(), &end);
  // isfinite is needed for "nan", which is neither <= 0 nor above the limit and would pass both
  // comparisons.
  if (text.empty() || *end != '\0' || !isfinite(v) || v <= 0 || v > kLongestTimeout) return false;
  *value = v;
  return true;
}

constexpr char kRangeError[] =
    "-w and -c take ranges as monitoring plugins write them, [@]start:end (\"2:\": fewer than 2 alert): ";

bool parse_count(const std::string &text, int *value) {
  char *end = nullptr;
  const long v = strtol(text.c_str(), &end, 10);
  // A number too large for long comes back from strtol as its limit, so the range test refuses
  // that too.
  if (text.empty() || *end != '\0' || v < 0 || v > 1000) return false;
  *value = static_cast<int>(v);
  return true;
}

// Any letter case is taken, but the name must be whole: "unknown" matches, "crit" does not.
bool parse_state(const std::string &text, CheckState *state) {
  std::string upper = text;
  for (char &c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (const CheckState s : {kCheckOk, kCheckWarning, kCheckCritical, kCheckUnknown}) {
    if (upper == check_state_name(s)) {
      *state = s;
      return true;
    }
  }
  return false;
}

// One option and its value, in the forms people type: "-w 2", "-w2",
// "--warning 2", "--warning=2". Returns false when `argument` is not `name`.
bool option_value(const char *short_name, const char *long_name, int argc, char **argv, int *i,
                  std::string *value, std::string *error) {
  const std::string argument = argv[*i];
  const std::string long_eq = std::string(long_name) + "=";
  // The next argument is taken as the value whatever it looks like, even with a leading dash, and
  // `*i` moves on so that the caller's loop skips it.
  if (argument == long_name || (short_name != nullptr && argument == short_name)) {
    if (*i + 1 >= argc) {
      *error = argument + " needs a value";
      // Still true, because the argument was this option. `value` stays empty, so callers look at
      // `error` before parsing it, or the message would be replaced by a less fitting one.
      return true;
    }
    *value = argv[++*i];
    return true;
  }
  // The "=" belongs to the comparison, so "--expect-readers=2" is not mistaken for
  // --expect-reader.
  if (starts_with(argument, long_eq)) {
    *value = argument.substr(long_eq.size());
    return true;
  }
  // Assumes a dash and one letter as the short name: "-w2" gives "2". Null means this form has no
  // short spelling.
  if (short_name != nullptr && argument.size() > 2 && starts_with(argument, short_name)) {
    *value = argument.substr(2);
    return true;
  }
  return false;
}

}  // namespace

Options parse_options(int argc, char **argv, int first, const std::string &form) {
  Options o;
  o.form = form;
  const bool as_check = form == "check";
  // The task runs the textfile form: it takes that form's options.
  const bool textfile = form == "textfile" || form == "task";
  // Stops at the first error, which is the one shown. A repeated single option overrides the
  // earlier one, while reader and probe names add up.
  for (int i = first; i < argc && o.error.empty(); ++i) {
    const std::string argument = argv[i];
    std::string value;
    if (argument == "--version" || (as_check && argument == "-V")) {
      o.version = true;
    } else if (argument == "--help" || (as_check && argument == "-h")) {
      o.help = true;
    } else if (option_value(as_check ? "-t" : nullptr, "--timeout", argc, argv, &i, &value, &o.error)) {
      // The check's -t may name the state a time-out ends in: -t 10:UNKNOWN.
      const size_t colon = as_check ? value.find(':') : std::string::npos;
      // "10:UNKNOWN" is split into "10" and "UNKNOWN". Without a colon the state keeps its
      // default, and substr up to npos gives the whole value as the number.
      if (colon != std::string::npos && !parse_state(value.substr(colon + 1), &o.limits.timed_out)) {
        o.error = "the time-out's state must be OK, WARNING, CRITICAL or UNKNOWN: " + value;
      } else if (o.error.empty() && !parse_timeout(value.substr(0, colon), &o.timeout)) {
        o.error = "the time-out must be a number of seconds above 0, at most 3600: " + value;
      }
    } else if (option_value(as_check ? "-T" : nullptr, "--trevik", argc, argv, &i, &value, &o.error)) {
      o.trevik = value;
    } else if (textfile &&
               option_value(nullptr, "--output", argc, argv, &i, &value, &o.error)) {
      o.output = value;
    } else if (textfile &&
               option_value(nullptr, "--expect-readers", argc, argv, &i, &value, &o.error)) {
      if (o.error.empty() && !parse_count(value, &o.expected_readers)) {
        o.error = "--expect-readers takes a whole number from 0 to 1000: " + value;
      }
    } else if (textfile &&
               option_value(nullptr, "--expect-reader", argc, argv, &i, &value, &o.error)) {
      o.expected_names.push_back(value);
    } else if (!as_check && form == "json" &&
               option_value(nullptr, "--probe", argc, argv, &i, &value, &o.error)) {
      o.probes.push_back(value);
    } else if (as_check && option_value("-w", "--warning", argc, argv, &i, &value, &o.error)) {
      if (o.error.empty() && !parse_range(value, &o.limits.warning)) o.error = std::string(kRangeError) + value;
    } else if (as_check && option_value("-c", "--critical", argc, argv, &i, &value, &o.error)) {
      if (o.error.empty() && !parse_range(value, &o.limits.critical)) o.error = std::string(kRangeError) + value;
    } else if (as_check && option_value("-r", "--reader", argc, argv, &i, &value, &o.error)) {
      o.limits.readers.push_back(value);
    } else if (form == "task" && o.task_file.empty() && !starts_with(argument, "-")) {
      // The first argument without a dash is the file; a second one finds task_file filled and
      // ends as unknown.
      o.task_file = argument;
    } else {
      // Options of other forms land here too, as their tests are tied to the form: --output with
      // json is unknown.
      o.error = "unknown argument: " + argument;
    }
  }
  if (textfile && o.output.empty()) o.output = default_textfile();
  // The textfile collectors read only files ending in .prom, so another name would be written but
  // not collected. The default passes this test as well.
  if (o.error.empty() && textfile && !ends_with(o.output, ".prom")) {
    o.error = "--output must name a .prom file";
  }
  // The file is not demanded with --version or --help, so "task --help" works without one.
  if (o.error.empty() && form == "task" && !o.version && !o.help && !ends_with(o.task_file, ".xml")) {
    o.error = "task needs the .xml file to write: trevik-reading task FILE.xml";
  }
  return o;
}
