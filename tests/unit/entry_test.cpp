// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The POSIX entry itself, in-process: the argument vector as the system
// hands it over, down to an empty one (argc 0), which a caller of execve can
// give and some kernels pass on unchanged.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "support/expected.h"

int trevik_posix_entry(int argc, char **argv);  // the entry's main, renamed for the test

namespace {

struct EntryRun {
  std::string out;
  int code;
};

EntryRun run_entry(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  const int code = trevik_posix_entry(static_cast<int>(args.size()), argv.data());
  fflush(stdout);
  return {testing::internal::GetCapturedStdout(), code};
}

TEST(PosixEntry, ArgumentVectorsAsTheSystemGivesThem) {
  const struct {
    const char *label;
    std::vector<std::string> args;
    std::string out;
    int code;
  } cases[] = {
      {"no arguments at all (argc 0)", {}, kUsage, 2},
      {"only the program's name", {"trevik"}, kUsage, 2},
      {"an empty program name", {""}, kUsage, 2},
      {"a command", {"trevik", "--transition", "1", "3"}, "2\n", 0},
      {"the program's name is never looked at", {"--self-test", "--transition", "0", "3"}, "0\n", 0},
      {"malformed UTF-8 never matches", {"trevik", "--transition", "\xb0", "0"}, "", 2},
  };
  for (const auto &c : cases) {
    const EntryRun r = run_entry(c.args);
    EXPECT_EQ(r.out, c.out) << c.label;
    EXPECT_EQ(r.code, c.code) << c.label;
  }
}

}  // namespace
