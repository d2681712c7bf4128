// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#ifndef TREVIK_TESTS_E2E_H
#define TREVIK_TESTS_E2E_H
#include <string>
// Empty when the private PC/SC service can be made; otherwise why not.
const std::string &e2e_unavailable_reason();
// The Debian root and the folder in it whose pcsc-lite the suite runs
// against; both empty for the host's own.
const std::string &e2e_pcsc_root();
const std::string &e2e_pcsc_prefix();
#define SKIP_WITHOUT_PRIVATE_SERVICE()                                   \
  do {                                                                   \
    if (!e2e_unavailable_reason().empty())                               \
      GTEST_SKIP() << "no private PC/SC service: " << e2e_unavailable_reason(); \
  } while (0)
#endif
