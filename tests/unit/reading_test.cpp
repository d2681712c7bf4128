// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// trevik-reading's pure parts: trevik's lines turned into a reading, and
// the reading written as Prometheus text, a check and JSON. Expected lines
// come from the suite's own copy of trevik's texts.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "forms.h"
#include "reading.h"
#include "support/expected.h"  // kBanner, kPass, kNoReaders, kNoService, reader_line
#include "text.h"

namespace {

// Feeds made-up command runs through read_discovery, read_self_test and read_probe and checks what
// the later stages make of the result. answered() stands for a run that exited by itself, and
// not_answered() for one that never gave an exit code. An answered run can still be turned into
// kRunFailed by the reader when its code and text do not belong together. reading_of() joins a
// discovery and a self-test, and that reading goes on to lane_state, prometheus_text, json_text or
// check_result. The tests share no changing state, so their order does not matter.
CommandRun answered(int code, const std::string &output) {
  CommandRun run;
  run.exited = true;
  run.exit_code = code;
  run.output = output;
  return run;
}

// The exit fields and the output keep their defaults, so a reader has just the state and the
// detail to go by. The detail is what the check later shows to the operator.
CommandRun not_answered(RunState state, const std::string &detail) {
  CommandRun run;
  run.state = state;
  run.detail = detail;
  return run;
}

// Returns a std::string, so the + chains in the tables join text whatever type the constant has.
std::string banner() { return kBanner; }
std::string reader(const std::string &name) { return reader_line(name); }
std::string pass() { return kPass; }
// After the insert the line feed sits at `at + 1`, so the search resumes at `at + 2`; one position
// earlier it would find the same line feed forever. "a\nb\n" becomes "a\r\nb\n", and the next hit
// is at 4.
std::string crlf(std::string text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
  return text;
}

// `code` and `output` go in, the rest is expected. `error_code` stays empty when trevik printed no
// status, as for an invalid list size or a banner alone with exit code 2.
struct DiscoveryCase {
  const char *what;
  int code;
  std::string output;
  RunState state;
  Outcome outcome;
  std::vector<std::string> readers;
  std::string error_code;
};

// Exit code and text must agree. The banner alone means no readers with code 0 but a discovery
// error with code 2, and the no-reader line with code 2 is refused. Names come back whole, even
// one that looks like a reader line itself, and bytes that are not UTF-8 pass through unchanged.
// One stray line spoils the entire answer: the readers before it are dropped too.
TEST(ReadingDiscovery, EveryAnswerTrevikGivesAndSomeItNeverGives) {
  const DiscoveryCase cases[] = {
      {"two readers", 0, banner() + reader("A 00 00") + reader("Lecteur été € 00 01"), kRunOk,
       kOutcomeReaders, {"A 00 00", "Lecteur été € 00 01"}, ""},
      {"Windows line ends", 0, crlf(banner() + reader("A 00 00")), kRunOk, kOutcomeReaders, {"A 00 00"}, ""},
      {"a name that is a reader line itself", 0,
       banner() + reader("Reader: x | Payment adapter not configured"), kRunOk, kOutcomeReaders,
       {"Reader: x | Payment adapter not configured"}, ""},
      {"bytes that are not UTF-8, kept as they are", 0, banner() + reader("bad \xff\xfe 00 00"), kRunOk,
       kOutcomeReaders, {"bad \xff\xfe 00 00"}, ""},
      {"no reader", 0, banner() + kNoReaders, kRunOk, kOutcomeNoReaders, {}, ""},
      {"an empty list", 0, banner(), kRunOk, kOutcomeNoReaders, {}, ""},
      {"no service", 0, banner() + kNoService, kRunOk,
       kOutcomeServiceUnavailable, {}, ""},
      {"discovery error", 2, banner() + "Reader discovery error: 0x8010006A\n", kRunOk,
       kOutcomeDiscoveryError, {}, "0x8010006A"},
      {"list size", 2, banner() + "Invalid reader list size.\n", kRunOk, kOutcomeDiscoveryError, {}, ""},
      {"no memory", 2, banner(), kRunOk, kOutcomeDiscoveryError, {}, ""},
      {"no banner", 0, reader("A 00 00"), kRunFailed, kOutcomeNone, {}, ""},
      {"nothing at all", 0, "", kRunFailed, kOutcomeNone, {}, ""},
      {"an exit code trevik never gives", 1, banner() + reader("A 00 00"), kRunFailed, kOutcomeNone, {}, ""},
      {"a stray line among readers", 0, banner() + reader("A 00 00") + "hello\n", kRunFailed,
       kOutcomeNone, {}, ""},
      {"no reader with exit code 2", 2, banner() + kNoReaders, kRunFailed,
       kOutcomeNone, {}, ""},
      {"a status that is not eight digits", 2, banner() + "Reader discovery error: 0x8010006a\n",
       kRunFailed, kOutcomeNone, {}, ""},
      {"two error lines", 2, banner() + "Reader discovery error: 0x8010006A\nReader discovery error: 0x8010006A\n",
       kRunFailed, kOutcomeNone, {}, ""},
  };
  for (const DiscoveryCase &c : cases) {
    const Discovery d = read_discovery(answered(c.code, c.output));
    EXPECT_EQ(d.run.state, c.state) << c.what;
    EXPECT_EQ(d.outcome, c.outcome) << c.what;
    EXPECT_EQ(d.readers, c.readers) << c.what;
    EXPECT_EQ(d.error_code, c.error_code) << c.what;
    // A refused answer has to explain itself. The text is searched for rather than compared, as
    // the detail may hold more than this phrase.
    if (c.state == kRunFailed) {
      EXPECT_NE(d.run.detail.find("trevik --discover gave an answer trevik never gives"), std::string::npos)
          << c.what << ": " << d.run.detail;
    }
  }
}

// Exit code 0 counts only with exactly one pass line, and codes 1 to 6 only with no output at all;
// the code is then the number of the failed group.
TEST(ReadingSelfTest, PassFailedGroupsAndAnswersNeverGiven) {
  struct Case {
    const char *what;
    int code;
    std::string output;
    RunState state;
    // Two flags, because a failed self-test and an unusable answer are different things: exit 6
    // gives answered without passed, exit 7 gives neither.
    bool answered, passed;
    // 0 when no group failed, which includes answers that were refused.
    int group;
  };
  const Case cases[] = {
      {"passed", 0, pass(), kRunOk, true, true, 0},
      {"passed, Windows line end", 0, crlf(pass()), kRunOk, true, true, 0},
      {"group 1", 1, "", kRunOk, true, false, 1},
      {"group 6", 6, "", kRunOk, true, false, 6},
      {"exit 0 without a line", 0, "", kRunFailed, false, false, 0},
      {"exit 7", 7, "", kRunFailed, false, false, 0},
      {"a failed group that writes", 3, pass(), kRunFailed, false, false, 0},
      {"two lines", 0, pass() + pass(), kRunFailed, false, false, 0},
  };
  for (const Case &c : cases) {
    const SelfTest t = read_self_test(answered(c.code, c.output));
    EXPECT_EQ(t.run.state, c.state) << c.what;
    EXPECT_EQ(t.answered, c.answered) << c.what;
    EXPECT_EQ(t.passed, c.passed) << c.what;
    EXPECT_EQ(t.failed_group, c.group) << c.what;
  }
}

// The two runs are read independently, so a discovery that failed does not hide the self-test's
// verdict, nor the other way round.
Reading reading_of(const CommandRun &discover, const CommandRun &self_test) {
  Reading r;
  r.discover = read_discovery(discover);
  r.self_test = read_self_test(self_test);
  return r;
}

// The worse of the two runs decides, whichever command it came from. A failed group outranks found
// readers, a refused or killed run outranks a failed group, a time-out also outranks a failed
// group, a file that cannot be executed outranks a time-out, and a missing one outranks that.
TEST(ReadingLaneState, WorstFirst) {
  const CommandRun readers = answered(0, banner() + reader("A 00 00"));
  const CommandRun passed = answered(0, pass());
  struct Case {
    CommandRun discover, self_test;
    const char *state;
  };
  const Case cases[] = {
      {readers, passed, "readers"},
      {answered(0, banner() + kNoReaders), passed, "no_reader"},
      {answered(0, banner() + kNoService), passed, "service_unavailable"},
      {answered(2, banner() + "Reader discovery error: 0x8010006A\n"), passed, "discovery_error"},
      {readers, answered(4, ""), "self_test_failed"},
      {answered(3, ""), answered(4, ""), "trevik_failed"},
      {not_answered(kRunKilled, "k"), passed, "trevik_failed"},
      {not_answered(kRunTimedOut, "t"), answered(4, ""), "timed_out"},
      {not_answered(kRunTimedOut, "t"), not_answered(kRunNotExecutable, "n"), "trevik_broken"},
      {not_answered(kRunNotExecutable, "n"), not_answered(kRunMissing, "m"), "trevik_missing"},
  };
  // lane_state gives a C string, so the text has to be compared; EXPECT_EQ would compare the
  // pointers.
  for (const Case &c : cases) EXPECT_STREQ(lane_state(reading_of(c.discover, c.self_test)), c.state);
}

// The suite's table of lane states has a row, made from trevik-reading's
// own answers, for every word the reading can give, and no such row for a
// word it cannot.
TEST(ReadingLaneState, EachStateHasItsRowInTheTable) {
  // LANE_STATES_TABLE is a macro holding the table's path, which the build has to define.
  FILE *f = fopen(LANE_STATES_TABLE, "r");
  // Must be an ASSERT: going on with a null stream would crash in fgets instead of naming the
  // path.
  ASSERT_NE(f, nullptr) << LANE_STATES_TABLE;
  std::vector<std::string> from_reading;
  // fgets stores at most 1,023 characters, so a longer row would arrive in pieces, each looked at
  // as a row of its own.
  char line[1024];
  while (fgets(line, sizeof line, f) != nullptr) {
    const std::string row(line);
    const size_t tab = row.find('\t');
    if (row[0] == '#' || tab == std::string::npos) continue;
    // The second column must be exactly "trevik": the seven characters compared include the tab
    // that ends it. The first column, up to the first tab, is the state's word.
    if (row.compare(tab + 1, 7, "trevik\t") == 0) from_reading.push_back(row.substr(0, tab));
  }
  fclose(f);
  const std::vector<std::string> words(kLaneStates, kLaneStates + kLaneStateCount);
  // Sorting makes the order of the rows irrelevant but keeps duplicates, so a word with two such
  // rows fails as well as a word with none.
  std::vector<std::string> sorted_rows = from_reading, sorted_words = words;
  std::sort(sorted_rows.begin(), sorted_rows.end());
  std::sort(sorted_words.begin(), sorted_words.end());
  EXPECT_EQ(sorted_rows, sorted_words);
}

// The fields keep the order of the line, which the indexes below rely on. A probe that never
// answered has none.
TEST(ReadingProbe, FieldsOfItsLine) {
  const Probe p = read_probe("A 00 00", answered(0, "PCSC_RESULT=0x00000000 PROTOCOL=2 PAYMENT_AUTHORIZED=0\n"));
  ASSERT_EQ(p.fields.size(), 3u);
  // The outer parentheses are needed because the preprocessor would take the comma in the pair's
  // template arguments as the end of a macro argument.
  EXPECT_EQ(p.fields[0], (std::pair<std::string, std::string>("PCSC_RESULT", "0x00000000")));
  EXPECT_EQ(p.fields[2], (std::pair<std::string, std::string>("PAYMENT_AUTHORIZED", "0")));
  EXPECT_TRUE(read_probe("x", not_answered(kRunTimedOut, "t")).fields.empty());
}

// Fixed facts, so that whole lines can be compared. Both times are exact in binary and print
// without rounding noise. The version is left unset, which Prometheus text shows as "unknown" and
// JSON as null.
RunContext context() {
  RunContext c;
  c.trevik = "/opt/trevik/bin/trevik";
  c.started = 1797552475.5;
  c.seconds = 0.25;
  return c;
}

// The lines of a family in the text, in order.
std::vector<std::string> series(const std::string &text, const std::string &family) {
  std::vector<std::string> out;
  for (const std::string &line : output_lines(text)) {
    // The character after the name is part of the match: without it "trevik_readers" would also
    // collect "trevik_readers_expected". Comment lines start with # and are passed over.
    if (starts_with(line, family + "{") || starts_with(line, family + " ")) out.push_back(line);
  }
  return out;
}

TEST(ReadingPrometheus, LabelValuesEscapedEachSeriesOnceAndUnknownFactsLeftOut) {
  // Two readers share one name here. Prometheus does not accept the same series twice, so the name
  // appears once, while the count below still says 3.
  const std::string text = prometheus_text(
      reading_of(answered(0, banner() + reader("Say \"hi\" \\ 00 00") + reader("Say \"hi\" \\ 00 00") +
                                 reader("Lecteur été € 00 01")),
                 answered(0, pass())),
      context());
  EXPECT_EQ(series(text, "trevik_reader_present"),
            (std::vector<std::string>{"trevik_reader_present{reader=\"Say \\\"hi\\\" \\\\ 00 00\"} 1",
                                      "trevik_reader_present{reader=\"Lecteur été € 00 01\"} 1"}));
  EXPECT_EQ(series(text, "trevik_readers"), std::vector<std::string>{"trevik_readers 3"});
  EXPECT_EQ(series(text, "trevik_info"),
            std::vector<std::string>{"trevik_info{path=\"/opt/trevik/bin/trevik\",version=\"unknown\","
                                     "collector_version=\"" TREVIK_VERSION "\"} 1"});
  EXPECT_EQ(series(text, "trevik_collector_last_run_timestamp_seconds"),
            std::vector<std::string>{"trevik_collector_last_run_timestamp_seconds 1797552475.500000"});
  // The text format wants a line feed after the last line; carriage returns and a byte order mark
  // have no place in it.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.compare(0, 3, "\xEF\xBB\xBF"), 0);

  // A timed-out discovery claims neither readers nor a service.
  const std::string timed_out =
      prometheus_text(reading_of(not_answered(kRunTimedOut, "t"), answered(0, pass())), context());
  // The families are missing altogether, since a 0 would claim that trevik had looked and found
  // nothing.
  for (const char *family : {"trevik_readers", "trevik_reader_present", "trevik_pcsc_service_available"}) {
    EXPECT_EQ(series(timed_out, family), std::vector<std::string>{}) << family;
  }
  // Discovery never exited, so the self-test's code is the sole one that can be given.
  EXPECT_EQ(series(timed_out, "trevik_command_exit_code"),
            std::vector<std::string>{"trevik_command_exit_code{command=\"self_test\"} 0"});
  // Relies on the fixed order of this family, in which the second line is discovery's timed_out.
  EXPECT_EQ(series(timed_out, "trevik_command_state")[1],
            "trevik_command_state{command=\"discover\",state=\"timed_out\"} 1");
  // The three characters that the format requires to be escaped in a label value: line feed,
  // backslash and double quote.
  EXPECT_EQ(label_value("a\nb\\c\"d"), "a\\nb\\\\c\\\"d");

  // A name that is not UTF-8: its stray byte as the text \xe9, in valid UTF-8.
  const std::string latin = prometheus_text(
      reading_of(answered(0, banner() + reader("Lat\xE9in 00 00")), answered(0, pass())), context());
  // Two steps show here: the byte 0xE9 first becomes the four characters \xe9, and then label
  // escaping doubles the backslash.
  EXPECT_EQ(series(latin, "trevik_reader_present"),
            std::vector<std::string>{"trevik_reader_present{reader=\"Lat\\\\xe9in 00 00\"} 1"});

  // What the lane should have: the count always, each name once.
  RunContext expecting = context();
  // The expected count is set separately from the names: three names are given, two of them equal,
  // and the count stays 2. These facts come from the context, so they are written although
  // discovery timed out.
  expecting.expected_readers = 2;
  expecting.expected_names = {"A 00 00", "A 00 00", "B \"1\""};
  const std::string expected = prometheus_text(reading_of(not_answered(kRunTimedOut, "t"), answered(0, pass())), expecting);
  EXPECT_EQ(series(expected, "trevik_readers_expected"), std::vector<std::string>{"trevik_readers_expected 2"});
  EXPECT_EQ(series(expected, "trevik_reader_expected"),
            (std::vector<std::string>{"trevik_reader_expected{reader=\"A 00 00\"} 1",
                                      "trevik_reader_expected{reader=\"B \\\"1\\\"\"} 1"}));
  EXPECT_EQ(series(timed_out, "trevik_readers_expected"), std::vector<std::string>{"trevik_readers_expected 1"})
      << "1 by default, whatever trevik answered";
}

TEST(ReadingJson, EverythingOutsidePrintableAsciiEscaped) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"line\nfeed\r\ttab\x01", "\"line\\nfeed\\r\\ttab\\u0001\""},
      {"été €", "\"\\u00e9t\\u00e9 \\u20ac\""},
      {"\xF0\x9F\x92\xB3 card", "\"\\ud83d\\udcb3 card\""},
      {"bad \xC3", "\"bad \\\\xc3\""},
      {"Lat\xE9in \xff\xfe", "\"Lat\\\\xe9in \\\\xff\\\\xfe\""},
      {"\x7f", "\"\\u007f\""},
  };
  for (const auto &c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.text;

  const std::string text =
      json_text(reading_of(answered(0, banner() + reader("Ω 00 00")), answered(0, pass())), context(), {}, false);
  // Works whether char is signed or not: a byte from 0x80 up is either negative and below 0x20, or
  // above 0x7F.
  for (const char c : text) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
  EXPECT_NE(text.find("\"state\": \"readers\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"readers\": [\"\\u03a9 00 00\"]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"version\": null"), std::string::npos) << text;
  // The last two arguments above are no probes and false, for which the key is absent rather than
  // an empty list.
  EXPECT_EQ(text.find("\"probes\""), std::string::npos) << "no probes without --probe";
}

// A null range keeps the default, which the status lines below show as no warning range and a
// critical range of "1:". A range that does not parse fails the test through EXPECT, though the
// function still returns.
CheckLimits limits(const char *warning, const char *critical, std::vector<std::string> readers = {}) {
  CheckLimits l = default_check_limits();
  if (warning != nullptr) EXPECT_TRUE(parse_range(warning, &l.warning)) << warning;
  if (critical != nullptr) EXPECT_TRUE(parse_range(critical, &l.critical)) << critical;
  l.readers = std::move(readers);
  return l;
}

// The monitoring plugins' guidelines' own table of ranges.
TEST(ReadingCheck, RangesAsTheGuidelinesWriteThem) {
  // The ends belong to the range, so 10 and 20 are quiet for "10:20" and alert for "@10:20", where
  // @ turns the meaning round. A bare "10" means 0 to 10, which is why -1 alerts, and ~ removes
  // the lower bound.
  const struct {
    const char *range;
    std::vector<double> alert, quiet;
  } cases[] = {
      {"10", {-1, 10.5, 11}, {0, 5, 10}},
      {"10:", {9, 9.5, -1}, {10, 11, 1e9}},
      {"~:10", {10.5, 11}, {-1e9, 0, 10}},
      {"10:20", {9, 21}, {10, 15, 20}},
      {"@10:20", {10, 15, 20}, {9, 21}},
      {"1:", {0}, {1, 2}},
  };
  for (const auto &c : cases) {
    Range r;
    ASSERT_TRUE(parse_range(c.range, &r)) << c.range;
    for (const double v : c.alert) EXPECT_TRUE(range_alerts(r, v)) << c.range << " " << v;
    for (const double v : c.quiet) EXPECT_FALSE(range_alerts(r, v)) << c.range << " " << v;
  }
  // Among these, "20:10" has well-formed numbers and is refused for its order alone.
  for (const char *bad : {"", "x", "20:10", "1:x", "@", "1:2:3", ":~"}) {
    Range r;
    EXPECT_FALSE(parse_range(bad, &r)) << bad;
  }
  EXPECT_FALSE(range_alerts(Range(), 0)) << "an unset threshold never alerts";
}

struct CheckCase {
  const char *what;
  CommandRun discover, self_test;
  CheckLimits limits;
  CheckState state;
  // Compared as a prefix, so a row can stop after the part it is about and leave out, say, the
  // timing.
  std::string first_line_start;
};

TEST(ReadingCheck, StatesAndStatusLines) {
  const CommandRun two = answered(0, banner() + reader("A 00 00") + reader("B 00 00"));
  const CommandRun passed = answered(0, pass());
  // A time-out is CRITICAL by default; this copy makes it UNKNOWN for the rows that test the
  // option.
  CheckLimits unknown_on_time_out = limits(nullptr, nullptr);
  unknown_on_time_out.timed_out = kCheckUnknown;
  // When both ranges alert, critical wins and is the one named: 2 readers against "5:" and "3:"
  // say "fewer than 3". The figures after the bar are value, warning, critical and minimum.
  // readers= is left out when the count is unknown, as without a service, but is 0 when trevik
  // found none. A detail shared by both runs is said once, and bars and line feeds in it are
  // replaced so that the status stays one line.
  const CheckCase cases[] = {
      {"two readers", two, passed, limits(nullptr, nullptr), kCheckOk,
       "TREVIK OK - 2 readers, self-test passed | readers=2;;1:;0 self_test=1;;1:;0;1 time=0.250s;;;0"},
      {"fewer than asked", two, passed, limits("3:", "2:"), kCheckWarning,
       "TREVIK WARNING - fewer than 3 readers, 2 readers, self-test passed | readers=2;3:;2:;0"},
      {"far fewer", two, passed, limits("5:", "3:"), kCheckCritical, "TREVIK CRITICAL - fewer than 3 readers, 2 readers"},
      {"more than allowed", two, passed, limits("~:1", nullptr), kCheckWarning,
       "TREVIK WARNING - more than 1 reader, 2 readers"},
      {"inside a range", two, passed, limits(nullptr, "@2:3"), kCheckCritical,
       "TREVIK CRITICAL - 2 readers inside @2:3, 2 readers"},
      {"named readers missing, each once", two, passed,
       limits(nullptr, nullptr, {"A 00 00", "Gone 00 00", "Gone 00 00", "Also gone"}), kCheckCritical,
       "TREVIK CRITICAL - missing readers 'Gone 00 00', 'Also gone', 2 readers"},
      {"no reader, by default", answered(0, banner() + kNoReaders), passed, limits(nullptr, nullptr),
       kCheckCritical, "TREVIK CRITICAL - fewer than 1 reader, 0 readers, self-test passed | readers=0;;1:;0"},
      {"no service", answered(0, banner() + kNoService), passed, limits(nullptr, nullptr), kCheckCritical,
       "TREVIK CRITICAL - PC/SC service unavailable | self_test=1"},
      {"discovery error and a failed self-test", answered(2, banner() + "Reader discovery error: 0x8010006A\n"),
       answered(5, ""), limits(nullptr, nullptr), kCheckCritical,
       "TREVIK CRITICAL - reader discovery failed (0x8010006A), self-test failed (group 5) | self_test=0"},
      {"timed out: CRITICAL, said once", not_answered(kRunTimedOut, "same"), not_answered(kRunTimedOut, "same"),
       limits(nullptr, nullptr), kCheckCritical, "TREVIK CRITICAL - same | time=0.250s;;;0"},
      {"timed out, -t 10:UNKNOWN", not_answered(kRunTimedOut, "hung"), passed, unknown_on_time_out,
       kCheckUnknown, "TREVIK UNKNOWN - hung | "},
      {"missing beats a time-out", not_answered(kRunTimedOut, "hung"), not_answered(kRunMissing, "gone"),
       unknown_on_time_out, kCheckUnknown, "TREVIK UNKNOWN - hung, gone | "},
      {"a detail with a bar and a line feed", not_answered(kRunMissing, "a|b\nc"), passed,
       limits(nullptr, nullptr), kCheckUnknown, "TREVIK UNKNOWN - a/b c | "},
  };
  for (const CheckCase &c : cases) {
    // The elapsed time is handed in, so 0.25 appears as time=0.250s on any machine.
    const CheckResult r = check_result(reading_of(c.discover, c.self_test), c.limits, 0.25);
    EXPECT_EQ(r.state, c.state) << c.what;
    EXPECT_TRUE(starts_with(r.text, c.first_line_start)) << c.what << ": " << r.text;
  }
  const CheckResult r = check_result(reading_of(two, passed), limits(nullptr, nullptr), 0.25);
  // Below the status line the readers follow one to a line, in the order trevik listed them.
  EXPECT_TRUE(ends_with(r.text, "\nReader: A 00 00\nReader: B 00 00\n")) << r.text;
  // The engines read a bar on any line as the start of performance data.
  const CheckResult barred =
      check_result(reading_of(answered(0, banner() + reader("Till | 2 00 00")), passed), limits(nullptr, nullptr), 0.25);
  // find gives the space before the first separator, so adding 1 gives its bar; if that is also
  // the last bar in the text, the one in the reader's name has been replaced.
  EXPECT_EQ(barred.text.rfind('|'), barred.text.find(" | ") + 1) << "one bar, the status line's: " << barred.text;
  EXPECT_TRUE(ends_with(barred.text, "\nReader: Till / 2 00 00\n")) << barred.text;

  // A reader named in Latin-1 is named by its bytes (--expect-reader), and
  // shown with its stray byte as \xe9.
  const CommandRun latin = answered(0, banner() + reader("Lat\xE9in 00 00"));
  const CheckResult named = check_result(reading_of(latin, passed),
                                         limits(nullptr, nullptr, {"Lat\xE9in 00 00"}), 0.25);
  // Names are matched on their raw bytes, before stray bytes are rewritten for display; matching
  // the displayed form would report this reader as missing.
  EXPECT_EQ(named.state, kCheckOk) << named.text;
  EXPECT_TRUE(ends_with(named.text, "\nReader: Lat\\xe9in 00 00\n")) << named.text;
  // The same name spelled in UTF-8 has the bytes C3 A9 where the reader has E9, so it counts as
  // another reader.
  const CheckResult missing = check_result(reading_of(latin, passed),
                                           limits(nullptr, nullptr, {"Lat\xC3\xA9in 00 00"}), 0.25);
  EXPECT_EQ(missing.state, kCheckCritical) << missing.text;
  // The missing name is valid UTF-8 and is shown as it was given, without any \x form.
  EXPECT_TRUE(starts_with(missing.text, "TREVIK CRITICAL - missing reader 'Lat\xC3\xA9in 00 00'")) << missing.text;
}

}  // namespace
