// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// A scripted stand-in for the five PC/SC operations, linked in place of a
// platform adapter. It answers from a script and records every call.
#ifndef TREVIK_TESTS_FAKE_PCSC_H
#define TREVIK_TESTS_FAKE_PCSC_H

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "solvane.h"

struct FakeListAnswer {
  ca_status status = CA_SCARD_S_SUCCESS;
  uint32_t count_out = 0;   // what the platform leaves in the count
  std::u16string list;      // written into a given buffer, whatever the status
};

struct FakeCall {
  std::string op;            // "establish", "list", "connect", "disconnect", "release"
  uintptr_t handle = 0;      // context, or card for disconnect
  uint32_t arg = 0;          // scope, share mode or disposition
  uint32_t preferred = 0;    // connect only
  bool buffer_given = false; // list only
  bool buffer_zeroed = false;
  uint32_t count_in = 0;     // list only
  std::u16string name;       // connect only
};

struct FakePlatform {
  ca_status establish_status = CA_SCARD_S_SUCCESS;
  ca_status release_status = CA_SCARD_S_SUCCESS;
  std::deque<FakeListAnswer> list_answers;  // consumed one per list call
  ca_status connect_status = CA_SCARD_S_SUCCESS;
  uint32_t active_protocol = 2;
  ca_status disconnect_status = CA_SCARD_S_SUCCESS;

  std::vector<FakeCall> calls;
  int open_contexts = 0;
  int open_cards = 0;
  bool wrote_past_buffer = false;  // a script error: the list was larger than the count
};

// The one fake of this process; reset it at the start of each test.
FakePlatform &fake();

int count_calls(const std::string &op);

#endif
