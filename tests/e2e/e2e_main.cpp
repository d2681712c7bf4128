// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Entry of the end-to-end suites: moves into a private namespace before
// GoogleTest starts. Where that is impossible (not root) the suite skips
// loudly; under CI a skip is a failure, so a green CI always means it ran.
//
// TREVIK_TEST_PCSC_ROOT (a Debian root) and TREVIK_TEST_PCSC_PREFIX (a
// folder in it holding another pcsc-lite release) point the in-process
// library tests at that release's daemon: the process is then started by
// the root's loader with that release's client library, and the daemon's
// socket is also put where the client looks for it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>

#include "e2e.h"
#include "private_pcscd.h"

namespace {
std::string g_unavailable;
std::string g_root;
std::string g_prefix;

std::string from_environment(const char *name) {
  const char *value = getenv(name);
  return value == nullptr ? "" : value;
}

bool enter(std::string *why) {
  if (!enter_private_namespace(why, g_root)) return false;
  if (g_root.empty()) return true;
  const std::string socket_dir = g_root + "/run/pcscd";
  if (mount(socket_dir.c_str(), "/run/pcscd", nullptr, MS_BIND, nullptr) != 0) {
    *why = "binding " + socket_dir + " on /run/pcscd: " + strerror(errno);
    return false;
  }
  return true;
}
}  // namespace

const std::string &e2e_unavailable_reason() { return g_unavailable; }
const std::string &e2e_pcsc_root() { return g_root; }
const std::string &e2e_pcsc_prefix() { return g_prefix; }

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  g_root = from_environment("TREVIK_TEST_PCSC_ROOT");
  g_prefix = from_environment("TREVIK_TEST_PCSC_PREFIX");
  std::string why;
  if (!enter(&why)) {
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
