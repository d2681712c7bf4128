// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// CA_ListReaders and CA_ProbeReader over the scripted platform: guards, the
// order and count of platform calls, and what each failing step returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_pcsc.h"

namespace {

// Each test writes statuses and list answers into the one object behind fake(), calls the library,
// then reads back the calls recorded there. The fixture swaps in a blank platform before a test
// and checks afterwards that each context and card was given back. Tests that loop over rows reset
// the platform again for each row, so they cannot rely on the fixture's final check for earlier
// rows. The three constants stand for failures the platform reports and the library has to pass on
// or swallow.
constexpr ca_status kUnknownReader = 0x80100009;
constexpr ca_status kRemovedCard = 0x80100069;
constexpr ca_status kInvalidHandle = 0x80100003;

// Reduces the record to operation names, so one vector comparison pins the order, the number and
// the absence of extra calls. Arguments are not covered; tests look at those through fake().calls.
std::vector<std::string> ops() {
  std::vector<std::string> out;
  for (const FakeCall &c : fake().calls) out.push_back(c.op);
  return out;
}

class Readers : public testing::Test {
 protected:
  // Answers, recorded calls and open counts all live in the shared object, so replacing it whole
  // keeps one test's script out of the next.
  void SetUp() override { fake() = FakePlatform{}; }
  // Sees only the platform as the last reset left it. A row in a loop that leaks and is followed
  // by another reset would pass here unnoticed.
  void TearDown() override {
    EXPECT_EQ(fake().open_contexts, 0) << "a context was not released";
    EXPECT_EQ(fake().open_cards, 0) << "a card was not disconnected";
    EXPECT_FALSE(fake().wrote_past_buffer);
  }
};

TEST_F(Readers, ListGuardsRefuseBeforeAnyPlatformCall) {
  // The 9s are a marker: a refused call must leave the buffer as it was.
  ca_wchar buffer[4] = {9, 9, 9, 9};
  uint32_t zero = 0, allocate = 0xFFFFFFFFu;
  EXPECT_EQ(CA_ListReaders(nullptr, nullptr), CA_SCARD_E_INVALID_PARAMETER);
  EXPECT_EQ(CA_ListReaders(buffer, nullptr), CA_SCARD_E_INVALID_PARAMETER);
  EXPECT_EQ(CA_ListReaders(buffer, &zero), CA_SCARD_E_INVALID_PARAMETER);
  EXPECT_EQ(zero, 0u);
  // The "allocate for me" count with a buffer would leak and write a pointer into it.
  EXPECT_EQ(CA_ListReaders(buffer, &allocate), CA_SCARD_E_INVALID_PARAMETER);
  EXPECT_EQ(allocate, 0xFFFFFFFFu);
  EXPECT_EQ(buffer[0], 9);
  // An empty record shows that the guards run before a context is established, so a refusal has
  // nothing to release.
  EXPECT_TRUE(fake().calls.empty());
}

TEST_F(Readers, SizeQueryPassesAnyStartingCountToThePlatform) {
  // Without a buffer the starting count is not judged: 0 and 0xFFFFFFFF, both refused above when a
  // buffer is given, have to pass here.
  for (uint32_t start : {0u, 1u, 77u, 0xFFFFFFFFu}) {
    fake() = FakePlatform{};
    // 5 differs from each starting count, so finding 5 afterwards proves that the platform's
    // answer was stored.
    fake().list_answers = {{CA_SCARD_S_SUCCESS, 5, u""}};
    uint32_t count = start;
    EXPECT_EQ(CA_ListReaders(nullptr, &count), CA_SCARD_S_SUCCESS);
    EXPECT_EQ(count, 5u);
    // ASSERT, because the lines below index the first three calls and would read past a shorter
    // record.
    ASSERT_EQ(ops(), (std::vector<std::string>{"establish", "list", "release"}));
    EXPECT_EQ(fake().calls[0].arg, 0u) << "scope must be SCARD_SCOPE_USER";
    EXPECT_FALSE(fake().calls[1].buffer_given);
    EXPECT_EQ(fake().calls[1].count_in, start);
    EXPECT_EQ(fake().calls[1].handle, fake().calls[2].handle);
  }
}

TEST_F(Readers, FillWritesTheListAndItsLength) {
  // The length is given because the list holds zeros: A, 0, B, C, 0, 0 makes 6 units, and without
  // it the string would end after the A.
  const std::u16string list(u"A\0BC\0\0", 6);
  fake().list_answers = {{CA_SCARD_S_SUCCESS, 6, list}};
  ca_wchar buffer[8] = {};
  // Goes in as the buffer's capacity, 8, and comes back as the units written, 6.
  uint32_t count = 8;
  EXPECT_EQ(CA_ListReaders(buffer, &count), CA_SCARD_S_SUCCESS);
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(buffer), 6), list);
  EXPECT_EQ(fake().calls[1].count_in, 8u);
  EXPECT_TRUE(fake().calls[1].buffer_given);
}

TEST_F(Readers, ListReportsEachFailingStep) {
  const struct {
    const char *label;
    ca_status establish, list, release;
    uint32_t platform_count;
    ca_status want;
    // Stays at the starting 41 if the list call is never reached; otherwise it is the platform's
    // count, even on failure, as with 99 in the "grew" row. A failing release changes neither
    // count nor status.
    uint32_t want_count;
    std::vector<std::string> want_ops;
  } cases[] = {
      {"no service", CA_SCARD_E_NO_SERVICE, 0, 0, 0, CA_SCARD_E_NO_SERVICE, 41, {"establish"}},
      {"stopped", CA_SCARD_E_SERVICE_STOPPED, 0, 0, 0, CA_SCARD_E_SERVICE_STOPPED, 41,
       {"establish"}},
      {"grew", 0, CA_SCARD_E_INSUFFICIENT_BUFFER, 0, 99, CA_SCARD_E_INSUFFICIENT_BUFFER, 99,
       {"establish", "list", "release"}},
      {"no readers", 0, CA_SCARD_E_NO_READERS_AVAILABLE, 0, 0, CA_SCARD_E_NO_READERS_AVAILABLE, 0,
       {"establish", "list", "release"}},
      {"release fails after success", 0, 0, kInvalidHandle, 2, CA_SCARD_S_SUCCESS, 2,
       {"establish", "list", "release"}},
      {"release fails after failure", 0, CA_SCARD_E_NO_READERS_AVAILABLE, kInvalidHandle, 3,
       CA_SCARD_E_NO_READERS_AVAILABLE, 3, {"establish", "list", "release"}},
  };
  for (const auto &c : cases) {
    fake() = FakePlatform{};
    fake().establish_status = c.establish;
    fake().release_status = c.release;
    fake().list_answers = {{c.list, c.platform_count, u""}};
    uint32_t count = 41;
    EXPECT_EQ(CA_ListReaders(nullptr, &count), c.want) << c.label;
    EXPECT_EQ(count, c.want_count) << c.label;
    EXPECT_EQ(ops(), c.want_ops) << c.label;
    // Checked per row, since the next row's reset would wipe the counter before TearDown looks at
    // it.
    EXPECT_EQ(fake().open_contexts, 0) << c.label;
  }
}

TEST_F(Readers, ProbeGuardsWriteNothingAndCallNothing) {
  const ca_wchar empty[] = {0};
  const ca_wchar name[] = {'R', 0};
  uint32_t protocol = 99;
  EXPECT_EQ(CA_ProbeReader(nullptr, &protocol), CA_SCARD_E_INVALID_PARAMETER);
  EXPECT_EQ(CA_ProbeReader(empty, &protocol), CA_SCARD_E_INVALID_PARAMETER);
  EXPECT_EQ(CA_ProbeReader(name, nullptr), CA_SCARD_E_INVALID_PARAMETER);
  EXPECT_EQ(CA_ProbeReader(nullptr, nullptr), CA_SCARD_E_INVALID_PARAMETER);
  EXPECT_EQ(protocol, 99u);
  EXPECT_TRUE(fake().calls.empty());
}

TEST_F(Readers, ProbeConnectsSharedWithEitherProtocolAndLeavesTheCard) {
  // The unit 0x00E9 lies outside ASCII, so the name matches below only if it reaches the platform
  // unconverted.
  const ca_wchar name[] = {'R', 0x00E9, ' ', '0', 0};
  fake().active_protocol = 2;
  uint32_t protocol = 99;
  EXPECT_EQ(CA_ProbeReader(name, &protocol), CA_SCARD_S_SUCCESS);
  EXPECT_EQ(protocol, 2u);
  ASSERT_EQ(ops(), (std::vector<std::string>{"establish", "connect", "disconnect", "release"}));
  const FakeCall &connect = fake().calls[1];
  EXPECT_EQ(connect.name, u"Ré 0");
  EXPECT_EQ(connect.arg, 2u) << "share mode must be SCARD_SHARE_SHARED";
  // 3 is the bit mask 1 | 2, which leaves the choice to the platform; the protocol it picked is
  // what the caller gets.
  EXPECT_EQ(connect.preferred, 3u) << "T=0 or T=1";
  EXPECT_EQ(fake().calls[2].arg, 0u) << "disposition must be SCARD_LEAVE_CARD";
  EXPECT_EQ(fake().calls[3].handle, fake().calls[1].handle);
}

// A failed disconnect becomes the result although the protocol was already stored, while a failed
// release never does. After a failed connect there is no card, so no disconnect may appear, but
// the context is still released.
TEST_F(Readers, ProbeReportsEachFailingStep) {
  const ca_wchar name[] = {'R', 0};
  const struct {
    const char *label;
    ca_status establish, connect, disconnect, release;
    ca_status want;
    uint32_t want_protocol;
    std::vector<std::string> want_ops;
  } cases[] = {
      {"no service", CA_SCARD_E_NO_SERVICE, 0, 0, 0, CA_SCARD_E_NO_SERVICE, 0, {"establish"}},
      {"unknown reader", 0, kUnknownReader, 0, 0, kUnknownReader, 0,
       {"establish", "connect", "release"}},
      {"disconnect fails", 0, 0, kRemovedCard, 0, kRemovedCard, 1,
       {"establish", "connect", "disconnect", "release"}},
      {"release fails", 0, 0, 0, kInvalidHandle, CA_SCARD_S_SUCCESS, 1,
       {"establish", "connect", "disconnect", "release"}},
      {"connect and release fail", 0, kUnknownReader, 0, kInvalidHandle, kUnknownReader, 0,
       {"establish", "connect", "release"}},
  };
  for (const auto &c : cases) {
    fake() = FakePlatform{};
    fake().establish_status = c.establish;
    fake().connect_status = c.connect;
    fake().disconnect_status = c.disconnect;
    fake().release_status = c.release;
    fake().active_protocol = 1;
    uint32_t protocol = 99;  // any earlier value is replaced once the guards pass
    EXPECT_EQ(CA_ProbeReader(name, &protocol), c.want) << c.label;
    // Starting from 99, a row that never connects must end at 0, so a caller cannot mistake an old
    // value for a protocol.
    EXPECT_EQ(protocol, c.want_protocol) << c.label;
    EXPECT_EQ(ops(), c.want_ops) << c.label;
    EXPECT_EQ(fake().open_contexts, 0) << c.label;
    EXPECT_EQ(fake().open_cards, 0) << c.label;
  }
}

}  // namespace
