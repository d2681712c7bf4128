// SPDX-License-Identifier: MIT
#ifndef TREVIK_TESTS_E2E_H
#define TREVIK_TESTS_E2E_H
#include <string>
// Empty when the private PC/SC service can be made; otherwise why not.
const std::string &e2e_unavailable_reason();
#define SKIP_WITHOUT_PRIVATE_SERVICE()                                   \
  do {                                                                   \
    if (!e2e_unavailable_reason().empty())                               \
      GTEST_SKIP() << "no private PC/SC service: " << e2e_unavailable_reason(); \
  } while (0)
#endif
