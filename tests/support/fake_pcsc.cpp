// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "fake_pcsc.h"

#include "pcsc.h"

namespace {
// Answers the five PC/SC operations from the script in one process-wide FakePlatform. Each call is
// recorded before its answer is chosen, so refused calls show up in the log too. A successful
// establish or connect raises a count of open handles, and release or disconnect lowers it only
// for the handle given out here, so a leak or a double release leaves a count other than zero.
constexpr uintptr_t kContext = 0xC0;
// Differs from kContext, so a card handle passed to release, or a context passed to disconnect,
// leaves the open counts unbalanced.
constexpr uintptr_t kCard = 0xCA;
// Answer for a list call the script did not foresee.
constexpr ca_status kUnscripted = 0x80100001;  // SCARD_F_INTERNAL_ERROR
}  // namespace

FakePlatform &fake() {
  static FakePlatform platform;
  return platform;
}

int count_calls(const std::string &op) {
  int n = 0;
  for (const FakeCall &c : fake().calls) n += c.op == op;
  return n;
}

ca_status pcsc_establish_context(uint32_t scope, uintptr_t *context) {
  FakePlatform &f = fake();
  FakeCall call;
  call.op = "establish";
  call.arg = scope;
  f.calls.push_back(call);
  if (f.establish_status != CA_SCARD_S_SUCCESS) return f.establish_status;
  *context = kContext;
  ++f.open_contexts;
  return CA_SCARD_S_SUCCESS;
}

ca_status pcsc_list_readers(uintptr_t context, ca_wchar *readers, uint32_t *count) {
  FakePlatform &f = fake();
  FakeCall call;
  call.op = "list";
  call.handle = context;
  call.buffer_given = readers != nullptr;
  call.count_in = *count;
  // Reads *count units, so the count passed in must be the true length of the buffer. One unit
  // left over from an earlier attempt clears the flag.
  if (readers != nullptr) {
    call.buffer_zeroed = true;
    for (uint32_t i = 0; i < *count; ++i) call.buffer_zeroed &= readers[i] == 0;
  }
  f.calls.push_back(call);
  // The count and the buffer are left as the caller set them.
  if (f.list_answers.empty()) return kUnscripted;
  // A copy, because pop_front destroys the element.
  const FakeListAnswer answer = f.list_answers.front();
  f.list_answers.pop_front();
  // Written whenever the script gives a list, also with a failure: a
  // platform may leave data behind in a buffer it then reports as failed.
  if (readers != nullptr && !answer.list.empty()) {
    // A list of 19 units given a count of 5 is cut to 5 units and flagged, rather than written
    // past the end.
    if (answer.list.size() > *count) f.wrote_past_buffer = true;
    for (size_t i = 0; i < answer.list.size() && i < *count; ++i) readers[i] = answer.list[i];
  }
  *count = answer.count_out;
  return answer.status;
}

ca_status pcsc_connect(uintptr_t context, const ca_wchar *reader, uint32_t share,
                       uint32_t preferred, uintptr_t *card, uint32_t *active) {
  FakePlatform &f = fake();
  FakeCall call;
  call.op = "connect";
  call.handle = context;
  call.arg = share;
  call.preferred = preferred;
  for (const ca_wchar *p = reader; *p != 0; ++p) call.name += static_cast<char16_t>(*p);
  f.calls.push_back(call);
  if (f.connect_status != CA_SCARD_S_SUCCESS) return f.connect_status;
  *card = kCard;
  *active = f.active_protocol;
  ++f.open_cards;
  return CA_SCARD_S_SUCCESS;
}

ca_status pcsc_disconnect(uintptr_t card, uint32_t disposition) {
  FakePlatform &f = fake();
  FakeCall call;
  call.op = "disconnect";
  call.handle = card;
  call.arg = disposition;
  f.calls.push_back(call);
  // Counted as closed even when the script makes the disconnect report a failure.
  if (card == kCard) --f.open_cards;
  return f.disconnect_status;
}

ca_status pcsc_release_context(uintptr_t context) {
  FakePlatform &f = fake();
  FakeCall call;
  call.op = "release";
  call.handle = context;
  f.calls.push_back(call);
  if (context == kContext) --f.open_contexts;
  return f.release_status;
}
