// The very trevik that ships, run against deliberately faulty builds of
// solvane (same file name and SONAME, found first on the library path):
// the self-test names the first failing group by its exit code and writes
// nothing. The control build has no fault and must pass, which shows the
// faulty libraries are really the ones loaded and otherwise sound.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace {

const std::string kPass =
    "PASS: 25 transitions, invalid states/events, amount boundaries, ABI and diagnostic argument "
    "guards. No payment made.\n";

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

}  // namespace
