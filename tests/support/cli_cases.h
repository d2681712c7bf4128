// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Command-line cases that hold on every platform: the arguments, the exact
// standard output (with "\n" line ends; Windows shows each as CR LF) and
// the exit code.
#ifndef TREVIK_TESTS_CLI_CASES_H
#define TREVIK_TESTS_CLI_CASES_H

#include <ostream>
#include <string>
#include <vector>

#include "support/expected.h"

// Two tables of command lines, each with the exact output and exit code it must give, built afresh
// by the function that returns it. The usage table stays at dispatch: every entry is refused with
// the usage text and exit code 2. The transition table has the right option and argument count, so
// it gets past dispatch and tests how the two digits are read. A refusal there is silent, also
// with 2, so the output and not the code tells which stage refused.
struct CliCase {
  const char *label;
  // Arguments after the program path; an empty list, as in "no arguments", means the program is
  // started with nothing else.
  std::vector<std::string> args;
  // An empty string is an expectation too: nothing at all may be written.
  std::string out;
  int exit_code;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CliCase.
// Without it a failing case is shown as raw bytes instead of its label.
inline void PrintTo(const CliCase &c, std::ostream *os) { *os << c.label; }

// Dispatch: only the exact option, first, with exactly its argument count.
inline std::vector<CliCase> usage_cases() {
  // The near misses each catch a different loose comparison: "--self-testx" a prefix match,
  // "--self-tes" a match only as long as the argument, and "x-self-test", of the same length as
  // the option, one that skips the first character.
  return {

      CliCase{"no arguments", {}, kUsage, 2},
      CliCase{"self-test plus one", {"--self-test", "x"}, kUsage, 2},
      CliCase{"discover plus one", {"--discover", "--discover"}, kUsage, 2},
      CliCase{"probe alone", {"--probe"}, kUsage, 2},
      CliCase{"probe with two names", {"--probe", "a", "b"}, kUsage, 2},
      CliCase{"transition with one", {"--transition", "0"}, kUsage, 2},
      CliCase{"transition with three", {"--transition", "0", "0", "0"}, kUsage, 2},
      CliCase{"transition alone", {"--transition"}, kUsage, 2},
      CliCase{"capitals", {"--SELF-TEST"}, kUsage, 2},
      CliCase{"one capital", {"--Discover"}, kUsage, 2},
      CliCase{"shortened", {"--self-tes"}, kUsage, 2},
      CliCase{"lengthened", {"--self-testx"}, kUsage, 2},
      CliCase{"single hyphen", {"-self-test"}, kUsage, 2},
      CliCase{"no hyphen", {"discover"}, kUsage, 2},
      CliCase{"probe with equals", {"--probe=", "reader"}, kUsage, 2},
      CliCase{"probe=name", {"--probe=reader"}, kUsage, 2},
      CliCase{"trailing space", {"--discover "}, kUsage, 2},
      CliCase{"empty option", {""}, kUsage, 2},
      CliCase{"option not first", {"x", "--self-test"}, kUsage, 2},
      CliCase{"short option", {"-h"}, kUsage, 2},
      CliCase{"help is not an option", {"--help"}, kUsage, 2},
      CliCase{"malformed UTF-8 after option", {"--discover\xff"}, kUsage, 2},
      // One character away from an option, at its start or at its end.
      CliCase{"self-test, first character", {"x-self-test"}, kUsage, 2},
      CliCase{"self-test, last character", {"--self-tesx"}, kUsage, 2},
      CliCase{"discover, first character", {"x-discover"}, kUsage, 2},
      CliCase{"discover, last character", {"--discovex"}, kUsage, 2},
      CliCase{"probe, first character", {"x-probe", "reader"}, kUsage, 2},
      CliCase{"probe, last character", {"--probx", "reader"}, kUsage, 2},
      CliCase{"transition, first character", {"x-transition", "0", "0"}, kUsage, 2},
      CliCase{"transition, last character", {"--transitiox", "0", "0"}, kUsage, 2},
      CliCase{"five arguments", {"--transition", "0", "0", "0", "0"}, kUsage, 2}
  };
}

// The transition command: one digit 0..4 each, else silence and exit 2.
inline std::vector<CliCase> transition_cases() {
  // The refused digits lie just outside what is allowed: 5 is the first state above the range, and
  // "/" is the character right before "0", which a check of the upper bound alone would let
  // through. The bytes ef bc 90 and d9 a1 are the UTF-8 of U+FF10 and U+0661, digits to Unicode
  // but not to this command.
  return {

      CliCase{"0 0 gives 2", {"--transition", "0", "0"}, "2\n", 0},
      CliCase{"0 3 gives 0", {"--transition", "0", "3"}, "0\n", 0},
      CliCase{"1 3 gives 2", {"--transition", "1", "3"}, "2\n", 0},
      CliCase{"1 0 gives 1", {"--transition", "1", "0"}, "1\n", 0},
      CliCase{"4 2 gives 4", {"--transition", "4", "2"}, "4\n", 0},
      CliCase{"state 5", {"--transition", "5", "0"}, "", 2},
      CliCase{"event 9", {"--transition", "0", "9"}, "", 2},
      CliCase{"state 00", {"--transition", "00", "0"}, "", 2},
      CliCase{"event +1", {"--transition", "0", "+1"}, "", 2},
      CliCase{"state -1", {"--transition", "-1", "0"}, "", 2},
      CliCase{"empty state", {"--transition", "", "0"}, "", 2},
      CliCase{"empty event", {"--transition", "0", ""}, "", 2},
      CliCase{"state with space", {"--transition", " 1", "0"}, "", 2},
      CliCase{"full-width digit", {"--transition", "\xef\xbc\x90", "0"}, "", 2},
      CliCase{"arabic-indic digit", {"--transition", "0", "\xd9\xa1"}, "", 2},
      CliCase{"malformed byte", {"--transition", "\xb0", "0"}, "", 2},
      CliCase{"slash before 0", {"--transition", "/", "0"}, "", 2},
      CliCase{"letter", {"--transition", "a", "0"}, "", 2}
  };
}

#endif
