// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The payment rules, called through the built shared library.
#include <gtest/gtest.h>

#include <limits>

#include "solvane.h"

namespace {

// Rows are states and columns are events, so expected[0][2] is 1: event 2 takes state 0 to state
// 1. State 1 moves only on event 3, to state 2. Rows 2, 3 and 4 hold their own number throughout,
// so those states absorb every event.
TEST(Transition, TwentyFiveCellsOfTheTable) {
  const int32_t expected[5][5] = {
      {2, 3, 1, 0, 4}, {1, 1, 1, 2, 1}, {2, 2, 2, 2, 2}, {3, 3, 3, 3, 3}, {4, 4, 4, 4, 4}};
  for (int32_t s = 0; s < 5; ++s)
    for (int32_t e = 0; e < 5; ++e)
      EXPECT_EQ(CA_Transition(s, e), expected[s][e]) << "state " << s << " event " << e;
}

// Each code is checked on its own range, not through a combined index: with state * 5 + event, the
// pair {0, 5} would land on the valid cell for state 1, event 0.
TEST(Transition, OutOfRangeCodesGiveMinusOne) {
  const int32_t lowest = std::numeric_limits<int32_t>::min();
  const int32_t highest = std::numeric_limits<int32_t>::max();
  const struct {
    int32_t state, event;
  } cases[] = {{-1, 0}, {0, 5},       {5, 0},       {0, -1},      {lowest, 0}, {0, lowest},
               {highest, 0}, {0, highest}, {-1, -1},  {5, 5},       {4, 5},      {5, 4}};
  for (const auto &c : cases)
    EXPECT_EQ(CA_Transition(c.state, c.event), -1) << "state " << c.state << " event " << c.event;
}

TEST(ValidateAmount, AcceptsExactlyOneToNinetyNineMillionOdd) {
  const struct {
    int64_t amount;
    int32_t result;
  } cases[] = {
      {0, 0},
      {-1, 0},
      {1, 1},
      {2, 1},
      {99999998, 1},
      {99999999, 1},
      {100000000, 0},
      {(int64_t{1} << 32) + 1, 0},  // low 32 bits alone would read as 1
      {(int64_t{1} << 32) + 99999999, 0},
      {std::numeric_limits<int64_t>::max(), 0},
      {std::numeric_limits<int64_t>::min(), 0},
      {std::numeric_limits<int64_t>::min() + 1, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(CA_ValidateAmount(c.amount), c.result) << c.amount;
}

TEST(AbiVersion, IsOneBeforeAndAfterOtherCalls) {
  EXPECT_EQ(CA_ABIVersion(), 1);
  (void)CA_Transition(0, 0);
  (void)CA_ValidateAmount(5);
  // The reader is null here on purpose and the answer is dropped, since the version must stay the
  // same even after a refused call.
  uint32_t protocol = 0;
  (void)CA_ProbeReader(nullptr, &protocol);
  EXPECT_EQ(CA_ABIVersion(), 1);
  EXPECT_EQ(CA_ABIVersion(), 1);
}

}  // namespace
