// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The ARM builds of trevik and solvane (aarch64, and armhf where pcsc-lite's
// DWORD and LONG are 32 bits wide), run under qemu's user-mode emulation
// against the same private pcscd (through its socket) as the native build:
// every case gives the same bytes, stderr and exit code. Fault injection
// stays with the native build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service.h"
#include "support/cli_cases.h"

namespace {

struct ArmBuild {
  const char *name;
  const char *qemu;
  const char *sysroot;  // the cross toolchain's, for qemu's -L
  const char *trevik;
  const char *reading;  // trevik-reading beside it
};

const std::vector<ArmBuild> &arm_builds() {
  static const std::vector<ArmBuild> builds = {
#ifdef AARCH64_RUN
      {"aarch64", AARCH64_RUN, "/usr/aarch64-linux-gnu", AARCH64_TREVIK_PATH, AARCH64_READING_PATH},
#endif
#ifdef ARMHF_RUN
      {"armhf", ARMHF_RUN, "/usr/arm-linux-gnueabihf", ARMHF_TREVIK_PATH, ARMHF_READING_PATH},
#endif
  };
  return builds;
}

ProcessResult arm_trevik(const ArmBuild &arm, const std::vector<std::string> &args) {
  std::vector<std::string> argv{arm.qemu, "-L", arm.sysroot, arm.trevik};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv);
}

std::string joined(const std::vector<std::string> &args) {
  std::string s;
  for (const std::string &a : args) s += "[" + a + "]";
  return s;
}

// Every build, one case: the same output, the same exit code, nothing on stderr.
void expect_same(const std::vector<std::string> &args) {
  const ProcessResult native = trevik(args);
  EXPECT_EQ(native.err, "") << joined(args);
  for (const ArmBuild &arm : arm_builds()) {
    const ProcessResult got = arm_trevik(arm, args);
    EXPECT_EQ(got.out, native.out) << arm.name << " " << joined(args);
    EXPECT_EQ(got.exit_code, native.exit_code) << arm.name << " " << joined(args);
    EXPECT_EQ(got.err, "") << arm.name << " " << joined(args);
  }
}

TEST_F(ServiceWithCards, ArmBuildsAnswerAsTheNativeOne) {
  ASSERT_FALSE(arm_builds().empty());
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
  for (const ArmBuild &arm : arm_builds())
    EXPECT_NE(arm_trevik(arm, {"--discover"}).out.find(reader_line(slot_name(kCardReader, 0))),
              std::string::npos)
        << arm.name;
}

// trevik-reading starts trevik: under qemu, the kernel must hand that
// child to qemu too (qemu_binfmt.sh). The JSON document's state and readers,
// and the check's status line up to its timing, are the native build's.
std::vector<std::string> reading_answer(const std::vector<std::string> &command) {
  const ProcessResult json = run_process([&] {
    std::vector<std::string> argv = command;
    argv.push_back("json");
    return argv;
  }());
  const ProcessResult check = run_process([&] {
    std::vector<std::string> argv = command;
    argv.push_back("check");
    return argv;
  }());
  const size_t first_end = json.out.find('\n'), last_start = json.out.rfind("\n \"readers\": ");
  return {json.out.substr(0, first_end), last_start == std::string::npos ? "" : json.out.substr(last_start),
          check.out.substr(0, check.out.find(" time=")), std::to_string(check.exit_code)};
}

TEST_F(ServiceWithCards, ArmReadingAnswersAsTheNativeOne) {
  ASSERT_FALSE(arm_builds().empty());
  const std::vector<std::string> native = reading_answer({TREVIK_READING_PATH});
  ASSERT_EQ(native[0], "{\"state\": \"readers\",");
  EXPECT_NE(native[1].find("\"Lecteur \\u00e9t\\u00e9 \\u20ac 00 00\""), std::string::npos) << native[1];
  for (const ArmBuild &arm : arm_builds()) {
    EXPECT_EQ(reading_answer({QEMU_BINFMT, arm.name, arm.reading}), native) << arm.name;
  }
}

TEST(NoService, ArmBuildsAnswerAsTheNativeOne) {
  SKIP_WITHOUT_PRIVATE_SERVICE();
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--discover"}, {"--probe", "Lecteur été € 00 00"}, {"--self-test"}})
    expect_same(args);
}

}  // namespace
