// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The lines the C++ tests expect of trevik, each with its line end, built
// from the suite's one list of expected texts (tests/expected/texts.sh),
// which is kept apart from the program's own texts.
#ifndef TREVIK_TESTS_EXPECTED_H
#define TREVIK_TESTS_EXPECTED_H

#include <string>

#include "expected_texts.h"

const std::string kUsage = EXPECTED_USAGE "\n";
const std::string kBanner = EXPECTED_BANNER "\n";
const std::string kPass = EXPECTED_SELF_TEST_PASS "\n";
const std::string kNoReaders = EXPECTED_NO_READERS "\n";
const std::string kNoService = EXPECTED_SERVICE_UNAVAILABLE "\n";

inline std::string reader_line(const std::string &utf8_name) {
  return EXPECTED_READER_LINE_START + utf8_name + EXPECTED_READER_LINE_END "\n";
}

inline std::string probe_line(const char *status, int protocol) {
  return std::string("PCSC_RESULT=0x") + status + " PROTOCOL=" + std::to_string(protocol) +
         " PAYMENT_AUTHORIZED=0\n";
}

#endif
