// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// trevik as a process: exact standard output, empty standard error, exit code.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/cli_cases.h"
#include "support/process.h"

namespace {

class CommandLine : public testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, WritesExactlyAndExits) {
  const CliCase &c = GetParam();
  std::vector<std::string> argv{TREVIK_PATH};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const ProcessResult r = run_process(argv);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(Usage, CommandLine, testing::ValuesIn(usage_cases()));
INSTANTIATE_TEST_SUITE_P(Transition, CommandLine, testing::ValuesIn(transition_cases()));

// Every valid pair through the command, against the table written out.
TEST(TransitionCommand, AllTwentyFivePairs) {
  const int expected[5][5] = {
      {2, 3, 1, 0, 4}, {1, 1, 1, 2, 1}, {2, 2, 2, 2, 2}, {3, 3, 3, 3, 3}, {4, 4, 4, 4, 4}};
  for (int s = 0; s < 5; ++s) {
    for (int e = 0; e < 5; ++e) {
      const ProcessResult r =
          run_process({TREVIK_PATH, "--transition", std::to_string(s), std::to_string(e)});
      EXPECT_EQ(r.out, std::to_string(expected[s][e]) + "\n") << "state " << s << " event " << e;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exit_code, 0);
    }
  }
}

// A probe name that looks like an option is still a reader name: the
// library is asked (an empty name is refused by its guard).
TEST(ProbeCommand, EmptyNameIsRefusedByTheLibrary) {
  const ProcessResult r = run_process({TREVIK_PATH, "--probe", ""});
  EXPECT_EQ(r.out, "PCSC_RESULT=0x80100004 PROTOCOL=0 PAYMENT_AUTHORIZED=0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 2);
}

}  // namespace

namespace {

// execve with an empty argument vector: the usage line and exit code 2,
// whether the kernel passes argc 0 on or (Linux since 5.18) gives the
// program one empty argument instead.
TEST(CommandLineEdges, EmptyArgumentVector) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    char *no_args[] = {nullptr};
    char *no_env[] = {nullptr};
    execve(TREVIK_PATH, no_args, no_env);
    _exit(127);
  }
  close(out[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(got, kUsage);
}

}  // namespace
