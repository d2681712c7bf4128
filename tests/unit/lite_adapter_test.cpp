// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The pcsc-lite adapter against a scripted client that claims what no real
// daemon does: a successful listing of 0 bytes, or of more bytes than the
// largest list pcsc-lite can hold. The adapter must answer with a clear
// failure, never a list cut short or read beyond its buffer, and leave the
// caller's count and buffer as they were; the largest list that does fit
// still comes through whole.
#include <gtest/gtest.h>
#include <winscard.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "solvane.h"
#include "support/scripted_lite_client.h"

namespace {

// What the adapter's stack buffer holds: pcsc-lite's own bounds.
constexpr size_t kLargestList = static_cast<size_t>(PCSCLITE_MAX_READERS_CONTEXTS) * MAX_READERNAME + 1;
constexpr ca_status kNoMemory = static_cast<ca_status>(SCARD_E_NO_MEMORY);

const std::string kTwoReaders("Reader A\0Reader B\0", 19);

struct ImpossibleSize {
  const char *what;
  bool misreport;
  uint64_t reported_size;
  size_t real_size;  // of the list the client holds
};

void PrintTo(const ImpossibleSize &c, std::ostream *os) { *os << c.what; }

class AdapterRefuses : public testing::TestWithParam<ImpossibleSize> {};

TEST_P(AdapterRefuses, AnImpossibleListing) {
  const ImpossibleSize &c = GetParam();
  std::string list = kTwoReaders;
  if (c.real_size > list.size()) list = std::string(c.real_size - 1, 'R') + '\0';
  script_lite_client({reinterpret_cast<const uint8_t *>(list.data()), list.size(), c.misreport,
                      c.reported_size});

  uint32_t count = 77;
  EXPECT_EQ(CA_ListReaders(nullptr, &count), kNoMemory);
  EXPECT_EQ(count, 77u) << "size query";

  std::vector<ca_wchar> buffer(4096, 0x5A5A);
  count = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(CA_ListReaders(buffer.data(), &count), kNoMemory);
  EXPECT_EQ(count, buffer.size()) << "fill";
  for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0x5A5A) << "unit " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AdapterRefuses,
    testing::Values(
        ImpossibleSize{"success with 0 bytes", true, 0, 19},
        ImpossibleSize{"success with one byte more than the largest list", true, kLargestList + 1, 19},
        ImpossibleSize{"success with 4 GiB", true, 0xFFFFFFFFu, 19},
        // Where DWORD is 64 bits wide, a size beyond any 32-bit count.
        ImpossibleSize{"success with 2^32 + 19", true, sizeof(DWORD) > 4 ? (1ull << 32) + 19 : 19,
                       sizeof(DWORD) > 4 ? 19 : kLargestList + 1},
        // A list larger than its own bounds: the client answers that the
        // adapter's buffer is too small.
        ImpossibleSize{"a list longer than the largest", false, 0, kLargestList + 1}),
    [](const testing::TestParamInfo<ImpossibleSize> &info) {
      std::string name;
      for (const char *p = info.param.what; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(AdapterAccepts, TheLargestListWhole) {
  std::string list(kLargestList, 'R');
  list[kLargestList - 2] = '\0';
  list[kLargestList - 1] = '\0';
  script_lite_client({reinterpret_cast<const uint8_t *>(list.data()), list.size(), false, 0});

  uint32_t count = 0;
  ASSERT_EQ(CA_ListReaders(nullptr, &count), CA_SCARD_S_SUCCESS);
  ASSERT_EQ(count, kLargestList);
  std::vector<ca_wchar> buffer(count + 1, 0x5A5A);
  ASSERT_EQ(CA_ListReaders(buffer.data(), &count), CA_SCARD_S_SUCCESS);
  EXPECT_EQ(count, kLargestList);
  EXPECT_EQ(buffer[0], u'R');
  EXPECT_EQ(buffer[kLargestList - 3], u'R');
  EXPECT_EQ(buffer[kLargestList - 2], 0);
  EXPECT_EQ(buffer[kLargestList - 1], 0);
  EXPECT_EQ(buffer[kLargestList], 0x5A5A);
}

TEST(AdapterAccepts, ASizeTheClientReportsTruthfully) {
  script_lite_client({reinterpret_cast<const uint8_t *>(kTwoReaders.data()), kTwoReaders.size(),
                      true, kTwoReaders.size()});
  uint32_t count = 0;
  ASSERT_EQ(CA_ListReaders(nullptr, &count), CA_SCARD_S_SUCCESS);
  EXPECT_EQ(count, kTwoReaders.size());
}

}  // namespace
