// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The very trevik that ships, run against deliberately faulty builds of
// solvane (same file name and SONAME, found first on the library path):
// the self-test names the first failing group by its exit code and writes
// nothing. The control build has no fault and must pass, which shows the
// faulty libraries are really the ones loaded and otherwise sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/expected.h"

namespace {

TEST(SelfTestAgainstFaultyLibraries, ExitsWithTheFirstFailingGroup) {
  const struct {
    const char *library;
    std::string out;
    int exit_code;
  } cases[] = {
      {"control", kPass, 0},
      {"version_2", "", 1},
      {"state_1_event_3_stays", "", 2},
      {"event_5_accepted", "", 3},
      {"accepts_100000000", "", 4},
      {"rejects_99999999", "", 4},
      {"list_guard", "", 5},
      {"probe_guard", "", 6},
      {"transition_amount_and_list", "", 2},
      {"everything", "", 1},
  };
  for (const auto &c : cases) {
    const std::string dir = std::string(FAULTY_LIBRARIES_DIR) + "/" + c.library;
    const ProcessResult r = run_process({TREVIK_PATH, "--self-test"}, {"LD_LIBRARY_PATH=" + dir});
    EXPECT_EQ(r.out, c.out) << c.library;
    EXPECT_EQ(r.err, "") << c.library;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.library << (r.signal ? " died of a signal: a call "
                                                                    "was made after the failing group"
                                                                  : "");
  }
}

// Each single check of the self-test has a library that is wrong in that
// one answer only, so a self-test that skipped or moved any one check
// (a row of the table, an amount beside its boundary) would pass it.
TEST(SelfTestAgainstFaultyLibraries, EverySingleCheckHasAFaultOnlyItCatches) {
  struct Fault {
    std::string chosen;
    int exit_code;
  };
  std::vector<Fault> faults;
  for (int state = 0; state < 5; ++state)
    for (int event = 0; event < 5; ++event)
      faults.push_back({"transition " + std::to_string(state) + " " + std::to_string(event), 2});
  faults.push_back({"transition -1 0", 3});
  faults.push_back({"transition 0 5", 3});
  for (const char *amount : {"0", "-1", "100000000", "1", "99999999"})
    faults.push_back({std::string("amount ") + amount, 4});

  const std::string dir = std::string(FAULTY_LIBRARIES_DIR) + "/single_fault";
  const ProcessResult sound =
      run_process({TREVIK_PATH, "--self-test"}, {"LD_LIBRARY_PATH=" + dir, "SOLVANE_FAULT="});
  ASSERT_EQ(sound.out, kPass) << "the single-fault build without a fault must pass";
  for (const Fault &f : faults) {
    const ProcessResult r = run_process({TREVIK_PATH, "--self-test"},
                                        {"LD_LIBRARY_PATH=" + dir, "SOLVANE_FAULT=" + f.chosen});
    EXPECT_EQ(r.out, "") << f.chosen;
    EXPECT_EQ(r.err, "") << f.chosen;
    EXPECT_EQ(r.exit_code, f.exit_code) << f.chosen << (r.signal ? ": died of a signal" : "");
  }
}

// A library that lacks any one of the five exports is refused by the loader
// before trevik runs: no command starts, not even one that would never call
// the missing function, and nothing reaches standard output.
TEST(LoadTimeBinding, LibraryWithoutAnExportStartsNothing) {
  const std::vector<std::vector<std::string>> commands = {
      {"--transition", "0", "0"}, {"--self-test"}, {"--probe", "x"}, {"--help"}};
  for (const char *name :
       {"CA_ABIVersion", "CA_ListReaders", "CA_ProbeReader", "CA_Transition", "CA_ValidateAmount"}) {
    const std::string dir = std::string(FAULTY_LIBRARIES_DIR) + "/without_" + name;
    for (const std::vector<std::string> &args : commands) {
      std::vector<std::string> argv{TREVIK_PATH};
      argv.insert(argv.end(), args.begin(), args.end());
      const ProcessResult r = run_process(argv, {"LD_LIBRARY_PATH=" + dir});
      EXPECT_EQ(r.out, "") << name << " missing, " << args[0];
      EXPECT_EQ(r.exit_code, 127) << name << " missing, " << args[0];
      EXPECT_NE(r.err.find(name), std::string::npos) << "the loader names what is missing: " << r.err;
    }
  }
}

}  // namespace
