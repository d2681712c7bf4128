// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The discovery and probe commands over the scripted platform, in-process:
// exact output, exit code, and the calls they make.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "commands.h"
#include "support/fake_pcsc.h"
#include "support/expected.h"

namespace {

const std::string kInvalidSize = "Invalid reader list size.\n";

// Filled by position in the braces of discover() and probe(): the text first, then the command's
// return value.
struct Captured {
  std::string out;
  int code;
};

// The flush moves what stdio still buffers into the capture before it is read back. GoogleTest
// allows one stdout capture at a time, so this must not be called while another is open.
Captured discover() {
  testing::internal::CaptureStdout();
  const int code = discover_command();
  fflush(stdout);
  return {testing::internal::GetCapturedStdout(), code};
}

// Iterating a u16string leaves out its terminator, so the NUL that ends the name for probe_command
// is pushed by hand.
Captured probe(const std::u16string &name) {
  std::vector<ca_wchar> wide(name.begin(), name.end());
  wide.push_back(0);
  testing::internal::CaptureStdout();
  const int code = probe_command(wide.data());
  fflush(stdout);
  return {testing::internal::GetCapturedStdout(), code};
}

// One size query answering `size`, then one fill answering `list`.
std::deque<FakeListAnswer> listing(const std::u16string &list) {
  // Sizes count UTF-16 units with the NULs included: for kTwoReaders 8 + 1 + 8 + 1 and the closing
  // 1 make 19.
  const uint32_t size = static_cast<uint32_t>(list.size());
  return {{CA_SCARD_S_SUCCESS, size, u""}, {CA_SCARD_S_SUCCESS, size, list}};
}

// A fill refused because the list no longer fits; `size` is what the refused call leaves in the
// caller's count.
FakeListAnswer grown(uint32_t size) { return {CA_SCARD_E_INSUFFICIENT_BUFFER, size, u""}; }
// A size query that succeeds. There is no buffer to fill, so the list text stays empty.
FakeListAnswer size_of(uint32_t size) { return {CA_SCARD_S_SUCCESS, size, u""}; }
FakeListAnswer fails(ca_status status) { return {status, 0, u""}; }

// One scripted discovery and what must come of it. When `establish` is a failure, `answers` is
// empty and `list_calls` is 0, because discovery must stop before asking for a list.
struct DiscoverCase {
  const char *label;
  ca_status establish;
  // One entry for each list call, size queries and fills alike, in the order they are made.
  std::deque<FakeListAnswer> answers;
  std::string out;  // after the banner
  // 0 also covers no reader and no service; 2 is for a discovery error or a refused list size.
  int code;
  int list_calls;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DiscoverCase. It makes a failure show the label and not the bytes of the struct.
void PrintTo(const DiscoverCase &c, std::ostream *os) { *os << c.label; }

class Discover : public testing::TestWithParam<DiscoverCase> {
 protected:
  // fake() outlives a single test, so calls and leftover answers of the previous case would
  // otherwise count in this one.
  void SetUp() override { fake() = FakePlatform{}; }
};

TEST_P(Discover, WritesAndExits) {
  const DiscoverCase &c = GetParam();
  fake().establish_status = c.establish;
  fake().list_answers = c.answers;
  const Captured r = discover();
  // The banner is expected in front of every outcome, even when no context could be established.
  EXPECT_EQ(r.out, kBanner + c.out);
  EXPECT_EQ(r.code, c.code);
  // This count catches calls beyond the script, while the check for an empty queue below catches
  // calls that were never made.
  EXPECT_EQ(count_calls("list"), c.list_calls);
  EXPECT_TRUE(fake().list_answers.empty()) << "script not used up";
  // Holds on the error paths too: a context opened for a size query or a fill must be closed
  // however the command ends.
  EXPECT_EQ(fake().open_contexts, 0);
  EXPECT_FALSE(fake().wrote_past_buffer);
  // Every fill call gets a zeroed buffer of exactly the size its size query reported.
  size_t answer = 0;
  // The size from the latest size query. In "grew twice then fit" it goes 5, 9, 19, and the three
  // fills must come in with exactly those counts.
  uint32_t reported = 0;
  for (const FakeCall &call : fake().calls) {
    if (call.op != "list") continue;
    if (call.buffer_given) {
      EXPECT_EQ(call.count_in, reported);
      EXPECT_TRUE(call.buffer_zeroed);
    } else {
      // Read from the row, because the copy in fake() has been used up by now. The nth list call
      // belongs to the nth answer.
      reported = c.answers[answer].count_out;
    }
    // Advances for fills as well as size queries, since both take one answer from the script.
    ++answer;
  }
}

// The length is given because a constructor that takes just a pointer would stop at the first NUL
// and keep "Reader A" alone.
const std::u16string kTwoReaders(u"Reader A\0Reader B\0\0", 19);

// Discovery tries a size query and a fill up to three times, and goes round again only when the
// fill reports an insufficient buffer; the same status from a size query ends it at once. In
// names, a lone 0xD800 is written as U+FFFD, but 0xDCE9 is 0xDC00 + 0xE9 and comes out as the
// single byte 0xE9.
INSTANTIATE_TEST_SUITE_P(Lists, Discover, testing::Values(
    DiscoverCase{"two readers", 0, listing(kTwoReaders),
                 reader_line("Reader A") + reader_line("Reader B"), 0, 2},
    DiscoverCase{"empty list of two NULs", 0, listing(std::u16string(2, u'\0')), "", 0, 2},
    DiscoverCase{"non-ASCII name as UTF-8", 0,
                 listing(std::u16string(u"Lecteur été € \U0001F4B3\0\0", 18)),
                 reader_line("Lecteur \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xb3"), 0, 2},
    DiscoverCase{"lone surrogate becomes U+FFFD", 0,
                 listing(std::u16string{u'R', char16_t(0xD800), u'\0', u'\0'}),
                 reader_line("R\xef\xbf\xbd"), 0, 2},
    DiscoverCase{"a byte's escape is that byte", 0,
                 listing(std::u16string{u'L', char16_t(0xDCE9), u'n', u'\0', u'\0'}),
                 reader_line("L\xe9n"), 0, 2},
    DiscoverCase{"grew twice then fit", 0,
                 {size_of(5), grown(9), size_of(9), grown(19), size_of(19),
                  {CA_SCARD_S_SUCCESS, 19, kTwoReaders}},
                 reader_line("Reader A") + reader_line("Reader B"), 0, 6},
    DiscoverCase{"grew three times", 0,
                 {size_of(5), grown(9), size_of(9), grown(19), size_of(19), grown(30)},
                 "Reader discovery error: 0x80100008\n", 2, 6},
    DiscoverCase{"size query answers insufficient buffer", 0,
                 {fails(CA_SCARD_E_INSUFFICIENT_BUFFER)},
                 "Reader discovery error: 0x80100008\n", 2, 1},
    DiscoverCase{"reader gone before the fill", 0,
                 {size_of(19), fails(CA_SCARD_E_NO_READERS_AVAILABLE)}, kNoReaders, 0, 2},
    DiscoverCase{"no reader", 0, {fails(CA_SCARD_E_NO_READERS_AVAILABLE)}, kNoReaders, 0, 1},
    DiscoverCase{"no service", CA_SCARD_E_NO_SERVICE, {}, kNoService, 0, 0},
    DiscoverCase{"service stopped at once", CA_SCARD_E_SERVICE_STOPPED, {}, kNoService, 0, 0},
    DiscoverCase{"service stopped before the fill", 0,
                 {size_of(19), fails(CA_SCARD_E_SERVICE_STOPPED)}, kNoService, 0, 2},
    DiscoverCase{"service gone after growth", 0,
                 {size_of(5), grown(19), fails(CA_SCARD_E_NO_SERVICE)}, kNoService, 0, 3},
    DiscoverCase{"invalid parameter from the size query", 0,
                 {fails(CA_SCARD_E_INVALID_PARAMETER)},
                 "Reader discovery error: 0x80100004\n", 2, 1},
    DiscoverCase{"invalid parameter from the fill", 0,
                 {size_of(19), fails(CA_SCARD_E_INVALID_PARAMETER)},
                 "Reader discovery error: 0x80100004\n", 2, 2},
    // A fill that writes a whole list and still fails: nothing of it is printed.
    DiscoverCase{"failed fill left a list: no reader", 0,
                 {size_of(19), {CA_SCARD_E_NO_READERS_AVAILABLE, 19, kTwoReaders}}, kNoReaders, 0,
                 2},
    DiscoverCase{"failed fill left a list: other status", 0,
                 {size_of(19), {0x80100009, 19, kTwoReaders}},
                 "Reader discovery error: 0x80100009\n", 2, 2},
    DiscoverCase{"failed fills left a list three times", 0,
                 {size_of(19), {CA_SCARD_E_INSUFFICIENT_BUFFER, 19, kTwoReaders}, size_of(19),
                  {CA_SCARD_E_INSUFFICIENT_BUFFER, 19, kTwoReaders}, size_of(19),
                  {CA_SCARD_E_INSUFFICIENT_BUFFER, 19, kTwoReaders}},
                 "Reader discovery error: 0x80100008\n", 2, 6},
    DiscoverCase{"other status", 0, {fails(0x80100009)},
                 "Reader discovery error: 0x80100009\n", 2, 1},
    DiscoverCase{"status with leading zeros", CA_SCARD_S_SUCCESS, {fails(0x00000006)},
                 "Reader discovery error: 0x00000006\n", 2, 1}));

// Sizes from 2 to 65,536 are accepted. Below 2 there is no room for the two NULs of an empty list;
// a size outside the range ends discovery with exit code 2 before any fill.
INSTANTIATE_TEST_SUITE_P(Sizes, Discover, testing::Values(
    DiscoverCase{"size 0", 0, {size_of(0)}, kInvalidSize, 2, 1},
    DiscoverCase{"size 1", 0, {size_of(1)}, kInvalidSize, 2, 1},
    DiscoverCase{"size 65537", 0, {size_of(65537)}, kInvalidSize, 2, 1},
    DiscoverCase{"size 4294967295", 0, {size_of(0xFFFFFFFFu)}, kInvalidSize, 2, 1},
    DiscoverCase{"size 2", 0, {size_of(2), {CA_SCARD_S_SUCCESS, 2, std::u16string(2, u'\0')}},
                 "", 0, 2},
    // 65,536 units: one name of 65,534 characters, too long to print.
    DiscoverCase{"size 65536", 0, listing(std::u16string(65534, u'x') + std::u16string(2, u'\0')),
                 "", 0, 2},
    DiscoverCase{"size 65536 with a short name first", 0,
                 listing(u"R" + std::u16string(1, u'\0') + std::u16string(65532, u'x') +
                         std::u16string(2, u'\0')),
                 reader_line("R"), 0, 2}));

// Names that need 8,191 and 8,192 UTF-8 bytes without their NUL: the name
// buffer of 8,192 bytes holds the first with its NUL, not the second.
std::u16string euros(size_t n) { return std::u16string(n, u'\u20AC'); }
// The limit is on bytes, not units: a euro sign is one UTF-16 unit but three UTF-8 bytes, so this
// name reaches it with just 2,731 units.
const std::u16string kFits = euros(2730) + u"a";     // 8,190 + 1 bytes
const std::u16string kTooLong = euros(2730) + u"ab"; // 8,190 + 2 bytes
// Spells the expected bytes out by hand, so the expectation does not depend on the conversion
// being tested.
std::string euro_utf8(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "\xe2\x82\xac";
  return s;
}

// A name that does not fit is skipped, not cut short, and the walk goes on: "B" after the long
// name is still printed and the exit code stays 0. The ASCII row checks the same limit at one byte
// per unit.
INSTANTIATE_TEST_SUITE_P(NameBuffer, Discover, testing::Values(
    DiscoverCase{"8191 and 8192 bytes", 0,
                 listing(kFits + u'\0' + kTooLong + u'\0' + u"B" + u'\0' + u'\0'),
                 reader_line(euro_utf8(2730) + "a") + reader_line("B"), 0, 2},
    DiscoverCase{"ASCII 8191 and 8192", 0,
                 listing(std::u16string(8191, u'a') + u'\0' + std::u16string(8192, u'b') + u'\0' +
                         u'\0'),
                 reader_line(std::string(8191, 'a')), 0, 2}));

// Lists the platform did not close: the walk stops at the end of the buffer.
INSTANTIATE_TEST_SUITE_P(UnclosedLists, Discover, testing::Values(
    DiscoverCase{"last name without NUL", 0, listing(std::u16string(u"AB\0CD", 5)),
                 reader_line("AB"), 0, 2},
    DiscoverCase{"no NUL at all", 0, listing(u"ABCDE"), "", 0, 2},
    DiscoverCase{"name, NUL, nothing more", 0, listing(std::u16string(u"AB\0", 3)),
                 reader_line("AB"), 0, 2},
    DiscoverCase{"what follows the closing NUL is ignored", 0,
                 listing(std::u16string(u"A\0\0X\0\0", 6)), reader_line("A"), 0, 2},
    DiscoverCase{"shorter list than its buffer", 0,
                 {size_of(8), {CA_SCARD_S_SUCCESS, 5, std::u16string(u"A\0B\0\0", 5)}},
                 reader_line("A") + reader_line("B"), 0, 2}));

// Needs its own test because the table body looks at the count passed to fills, not at the one
// passed to size queries.
TEST(DiscoverCount, NextSizeQueryStartsFromWhatTheFailedFillLeft) {
  fake() = FakePlatform{};
  // 12345 occurs nowhere else in the script, so seeing it as a later input shows that it came from
  // the refused fill.
  fake().list_answers = {size_of(5), grown(12345), size_of(19),
                         {CA_SCARD_S_SUCCESS, 19, kTwoReaders}};
  const Captured r = discover();
  EXPECT_EQ(r.code, 0);
  std::vector<uint32_t> counts_in;
  for (const FakeCall &c : fake().calls)
    if (c.op == "list") counts_in.push_back(c.count_in);
  // First size query 0, fill 5, second size query 12345, fill 19. The extra parentheses keep the
  // commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(counts_in, (std::vector<uint32_t>{0, 5, 12345, 19}));
}

// The failing rows keep an active protocol of 2, so PROTOCOL=0 shows that it is not reported
// without a connection. A failed disconnect replaces the status but keeps PROTOCOL=2, as the
// connection had been made.
TEST(ProbeCommandLine, ReportsStatusAndProtocol) {
  const struct {
    const char *label;
    ca_status establish, connect, disconnect;
    uint32_t active;
    std::string out;
    int code;
  } cases[] = {
      {"T=1", 0, 0, 0, 2, "PCSC_RESULT=0x00000000 PROTOCOL=2 PAYMENT_AUTHORIZED=0\n", 0},
      {"T=0", 0, 0, 0, 1, "PCSC_RESULT=0x00000000 PROTOCOL=1 PAYMENT_AUTHORIZED=0\n", 0},
      {"no service", CA_SCARD_E_NO_SERVICE, 0, 0, 2,
       "PCSC_RESULT=0x8010001D PROTOCOL=0 PAYMENT_AUTHORIZED=0\n", 2},
      {"unknown reader", 0, 0x80100009, 0, 2,
       "PCSC_RESULT=0x80100009 PROTOCOL=0 PAYMENT_AUTHORIZED=0\n", 2},
      {"disconnect fails", 0, 0, 0x80100069, 2,
       "PCSC_RESULT=0x80100069 PROTOCOL=2 PAYMENT_AUTHORIZED=0\n", 2},
  };
  for (const auto &c : cases) {
    // The cases run inside one test, so each needs its own reset; without it count_calls would add
    // up over the loop.
    fake() = FakePlatform{};
    fake().establish_status = c.establish;
    fake().connect_status = c.connect;
    fake().disconnect_status = c.disconnect;
    fake().active_protocol = c.active;
    const Captured r = probe(u"--discover");  // an option-like name is just a name
    EXPECT_EQ(r.out, c.out) << c.label;
    EXPECT_EQ(r.code, c.code) << c.label;
    // Connecting is tried once when the context was established and not at all otherwise.
    EXPECT_EQ(count_calls("connect"), c.establish == 0 ? 1 : 0) << c.label;
  }
  // After the loop fake() still holds the last case's calls; the second of them carries the reader
  // name, which must arrive unchanged.
  EXPECT_EQ(fake().calls[1].name, u"--discover");
}

}  // namespace
