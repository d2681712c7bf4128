// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// A test whose equipment is missing skips loudly; under CI (CI=true) that is
// a failure, so a green CI always means the test ran.
#ifndef TREVIK_TESTS_SKIP_OR_FAIL_H
#define TREVIK_TESTS_SKIP_OR_FAIL_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#define SKIP_OR_FAIL_WITHOUT(usable, why)                                    \
  do {                                                                       \
    if (!(usable)) {                                                         \
      const char *ci_ = getenv("CI");                                        \
      if (ci_ != nullptr && std::string(ci_) == "true") FAIL() << (why);     \
      GTEST_SKIP() << "*** " << (why) << " ***";                             \
    }                                                                        \
  } while (0)

#endif
