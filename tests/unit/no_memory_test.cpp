// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// trevik's own allocations failing, in-process: the argument block of the
// POSIX entry and discovery's list buffer. This program is linked with
// calloc wrapped, so a test can make the next one fail; a sanitizer build
// then also shows that nothing leaks on these paths.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "commands.h"
#include "support/fake_pcsc.h"
#include "support/expected.h"

extern "C" void *__real_calloc(size_t count, size_t size);
int trevik_posix_entry(int argc, char **argv);

namespace {
bool g_fail_next_calloc;
}  // namespace

extern "C" void *__wrap_calloc(size_t count, size_t size) {
  if (g_fail_next_calloc) {
    g_fail_next_calloc = false;
    return nullptr;
  }
  return __real_calloc(count, size);
}

namespace {

TEST(NoMemory, EntryWritesNothingAndFails) {
  std::string program = "trevik", option = "--self-test";
  char *argv[] = {program.data(), option.data(), nullptr};
  testing::internal::CaptureStdout();
  g_fail_next_calloc = true;
  const int code = trevik_posix_entry(2, argv);
  fflush(stdout);
  EXPECT_FALSE(g_fail_next_calloc) << "the entry made no allocation";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(code, 2);
}

// After the size query, no buffer: the banner stays the only line, no fill
// call is made and the context of the size query is released.
TEST(NoMemory, DiscoveryWritesOnlyTheBannerAndFails) {
  fake() = FakePlatform{};
  fake().list_answers = {{CA_SCARD_S_SUCCESS, 19, u""}};
  testing::internal::CaptureStdout();
  g_fail_next_calloc = true;
  const int code = discover_command();
  fflush(stdout);
  EXPECT_FALSE(g_fail_next_calloc) << "discovery made no allocation";
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            kBanner);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(count_calls("list"), 1);
  EXPECT_EQ(fake().open_contexts, 0);
}

}  // namespace
