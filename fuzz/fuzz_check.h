// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// A check that holds in every build type: a failure aborts, which both the
// fuzzer and the replay runner report as a crash.
#ifndef TREVIK_FUZZ_CHECK_H
#define TREVIK_FUZZ_CHECK_H
#include <stdio.h>
#include <stdlib.h>
#define FUZZ_CHECK(cond)                                                   \
  do {                                                                     \
    if (!(cond)) {                                                         \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                             \
    }                                                                      \
  } while (0)
#endif
