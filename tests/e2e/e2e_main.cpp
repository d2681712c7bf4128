// SPDX-License-Identifier: MIT
// Entry of the end-to-end suite: moves into a private namespace before
// GoogleTest starts. Where that is impossible (not root) the suite skips
// loudly; under CI a skip is a failure, so a green CI always means it ran.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "e2e.h"
#include "private_pcscd.h"

namespace {
std::string g_unavailable;
}

const std::string &e2e_unavailable_reason() { return g_unavailable; }

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string why;
  if (!enter_private_namespace(&why)) {
    const char *ci = getenv("CI");
    if (ci != nullptr && strcmp(ci, "true") == 0) {
      fprintf(stdout, "end-to-end suite cannot run under CI: %s\n", why.c_str());
      return 1;
    }
    fprintf(stdout, "*** SKIPPING the end-to-end suite: %s ***\n", why.c_str());
    g_unavailable = why;
  }
  return RUN_ALL_TESTS();
}
