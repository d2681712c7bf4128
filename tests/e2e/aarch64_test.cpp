// SPDX-License-Identifier: MIT
// The aarch64 build of trevik and solvane, run under qemu's user-mode
// emulation against the same private pcscd (through its socket) as the
// native build: every case gives the same bytes, stderr and exit code.
// Fault injection stays with the native build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service.h"
#include "support/cli_cases.h"

namespace {

ProcessResult aarch64_trevik(const std::vector<std::string> &args) {
  std::vector<std::string> argv{QEMU_AARCH64_PATH, "-L", "/usr/aarch64-linux-gnu",
                                AARCH64_TREVIK_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv);
}

std::string joined(const std::vector<std::string> &args) {
  std::string s;
  for (const std::string &a : args) s += "[" + a + "]";
  return s;
}

// Both builds, one case: the same output, the same exit code, nothing on stderr.
void expect_same(const std::vector<std::string> &args) {
  const ProcessResult native = trevik(args);
  const ProcessResult arm = aarch64_trevik(args);
  EXPECT_EQ(arm.out, native.out) << joined(args);
  EXPECT_EQ(arm.exit_code, native.exit_code) << joined(args);
  EXPECT_EQ(arm.err, "") << joined(args);
  EXPECT_EQ(native.err, "") << joined(args);
}

TEST_F(ServiceWithCards, Aarch64BuildAnswersAsTheNativeOne) {
  std::vector<std::vector<std::string>> cases = {
      {"--self-test"},
      {"--discover"},
      {"--probe", slot_name(kCardReader, 0)},  // T=1
      {"--probe", slot_name(kCardReader, 1)},  // T=0
      {"--probe", slot_name(kEmptyReader, 0)},
      {"--probe", "No Such Reader 00 00"},
      {"--probe", ""},
      {"--probe", std::string(129, 'x')},
  };
  for (const std::vector<CliCase> &table : {usage_cases(), transition_cases()})
    for (const CliCase &c : table) cases.push_back(c.args);
  for (const std::vector<std::string> &args : cases) expect_same(args);
  // The listing really was the daemon's, non-ASCII names and all.
  EXPECT_NE(aarch64_trevik({"--discover"}).out.find(reader_line(slot_name(kCardReader, 0))),
            std::string::npos);
}

TEST(NoService, Aarch64BuildAnswersAsTheNativeOne) {
  SKIP_WITHOUT_PRIVATE_SERVICE();
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--discover"}, {"--probe", "Lecteur été € 00 00"}, {"--self-test"}})
    expect_same(args);
}

}  // namespace
