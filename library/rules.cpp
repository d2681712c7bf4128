// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The payment rules: pure functions of their arguments.
#include "solvane.h"

namespace {

constexpr uint32_t kLastCode = 4;  // states and events are 0..4
constexpr int32_t kOutOfRange = -1;

// From state 0 every event leads somewhere different; indexed by event code.
constexpr int32_t kFromStart[kLastCode + 1] = {2, 3, 1, 0, 4};

constexpr int32_t kCompleting = 1;
constexpr uint32_t kCompleteEvent = 3;
constexpr int32_t kCompleted = 2;

constexpr int64_t kLowestAmount = 1;
constexpr uint64_t kAmountSpan = 99999999 - 1;  // highest minus lowest

}  // namespace

extern "C" int32_t SOLVANE_CALL CA_Transition(int32_t state, int32_t event) {
  // Read as unsigned so that every negative code lands above kLastCode.
  const uint32_t s = static_cast<uint32_t>(state);
  const uint32_t e = static_cast<uint32_t>(event);
  if (s > kLastCode) return kOutOfRange;
  if (e > kLastCode) return kOutOfRange;
  if (s == 0) return kFromStart[e];
  if (state == kCompleting) return e == kCompleteEvent ? kCompleted : kCompleting;
  return state;  // 2, 3 and 4 are final
}

extern "C" int32_t SOLVANE_CALL CA_ValidateAmount(int64_t amount) {
  // One unsigned comparison: amount 0 and every negative amount wrap far above the span.
  const uint64_t offset = static_cast<uint64_t>(amount) - static_cast<uint64_t>(kLowestAmount);
  return offset <= kAmountSpan ? 1 : 0;
}
