// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The pcsc-lite adapter against a scripted client: answers that no real
// daemon gives (a successful listing of 0 bytes, or of more bytes than it
// was given room for), which the adapter must meet with a clear failure,
// never a list cut short or read beyond its buffer, leaving the caller's
// count and buffer as they were; lists on both sides of the stack buffer
// that holds every list of a pcsc-lite before 2.5, and longer ones (2.5 has
// no reader cap), which come through whole; and names that are not UTF-8,
// which are listed and probed by the same bytes.
#include <gtest/gtest.h>
#include <winscard.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "solvane.h"
#include "support/scripted_lite_client.h"

namespace {

// What the adapter's stack buffer holds: the bounds of pcsc-lite before 2.5.
constexpr size_t kLargestList = static_cast<size_t>(PCSCLITE_MAX_READERS_CONTEXTS) * MAX_READERNAME + 1;
constexpr ca_status kNoMemory = static_cast<ca_status>(SCARD_E_NO_MEMORY);

const std::string kTwoReaders("Reader A\0Reader B\0", 19);

// A case's words as GoogleTest's name for it.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case> &info) {
  std::string name;
  for (const char *p = info.param.what; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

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
                       sizeof(DWORD) > 4 ? 19 : kLargestList + 1}),
    case_name<ImpossibleSize>);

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

std::string ascii_list(size_t bytes) {
  std::string list;
  for (int n = 0; list.size() + 2 < bytes; ++n) {
    std::string name = "Reader " + std::to_string(n) + " ";
    name.resize(std::min<size_t>(100, bytes - 2 - list.size()), 'x');
    list += name + '\0';
  }
  return list + std::string(bytes - list.size(), '\0');
}

std::u16string utf16_of(const std::string &utf8) {
  // Test lists hold ASCII, U+00E9 (two bytes), U+20AC (three) and stray bytes.
  std::u16string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b == 0xC3 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xA9) {
      out += u'\u00E9';
      ++i;
    } else if (utf8.compare(i, 3, "\xE2\x82\xAC") == 0) {
      out += u'\u20AC';
      i += 2;
    } else {
      out += b < 0x80 ? char16_t(b) : char16_t(0xDC00 + b);
    }
  }
  return out;
}

struct LongList {
  const char *what;
  std::string list;
};

void PrintTo(const LongList &c, std::ostream *os) { *os << c.what; }

class AdapterLongList : public testing::TestWithParam<LongList> {};

// A size query answers the list's bytes, which always hold its units; a
// fill with that room gets the list and its exact length, and the caller's
// units beyond the bytes the UTF-8 form took are untouched; a unit less is
// refused with the size, untouched.
TEST_P(AdapterLongList, ComesThroughWhole) {
  const std::string &list = GetParam().list;
  const std::u16string want = utf16_of(list);
  script_lite_client({reinterpret_cast<const uint8_t *>(list.data()), list.size(), false, 0});

  uint32_t count = 0;
  ASSERT_EQ(CA_ListReaders(nullptr, &count), CA_SCARD_S_SUCCESS);
  ASSERT_EQ(count, list.size());

  std::vector<ca_wchar> small(count - 1, 0x5A5A);
  uint32_t short_count = count - 1;
  EXPECT_EQ(CA_ListReaders(small.data(), &short_count), CA_SCARD_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(short_count, count);
  for (const ca_wchar u : small) ASSERT_EQ(u, 0x5A5A);

  for (const uint32_t room : {count, count + 7}) {
    std::vector<ca_wchar> buffer(room + 3, 0x5A5A);
    uint32_t fill = room;
    ASSERT_EQ(CA_ListReaders(buffer.data(), &fill), CA_SCARD_S_SUCCESS) << room;
    ASSERT_EQ(fill, want.size());
    EXPECT_EQ(std::u16string(buffer.begin(), buffer.begin() + fill), want);
    // The UTF-8 form lay in bytes room .. room + size.
    for (size_t i = (room + list.size() + 1) / 2; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0x5A5A) << "unit " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AdapterLongList,
    testing::Values(
        LongList{"one byte beyond the stack", ascii_list(kLargestList + 1)},
        LongList{"42 readers of two slots with 40 characters", [] {
                   std::string list;
                   for (int n = 0; n < 42; ++n)
                     for (int slot = 0; slot < 2; ++slot)
                       list += "Reader with a forty-character name no. " + std::to_string(n % 10) +
                               " 00 0" + std::to_string(slot) + '\0';
                   return list + '\0';
                 }()},
        LongList{"non-ASCII names beyond the stack", [] {
                   std::string list;
                   while (list.size() < 3 * kLargestList)
                     list += "Lecteur \xC3\xA9t\xC3\xA9 \xE2\x82\xAC " + std::to_string(list.size()) + '\0';
                   return list + '\0';
                 }()},
        LongList{"a name that is not UTF-8 among them", ascii_list(kLargestList) + "Lat\xE9in 00 00" + '\0' + '\0'}),
    case_name<LongList>);

// The list grows between the size query and the fill beyond the buffer the
// caller made: the fill is refused with the new size, as on Windows, and the
// caller's next pair of calls gets the list.
TEST(AdapterLongList, GrownSinceTheSizeQuery) {
  const std::string first = ascii_list(3000), later = ascii_list(5000);
  script_lite_client_changing({reinterpret_cast<const uint8_t *>(first.data()), first.size(), false, 0},
                              {reinterpret_cast<const uint8_t *>(later.data()), later.size(), false, 0});
  uint32_t count = 0;
  ASSERT_EQ(CA_ListReaders(nullptr, &count), CA_SCARD_S_SUCCESS);
  ASSERT_EQ(count, first.size());
  std::vector<ca_wchar> buffer(count, 0x5A5A);
  EXPECT_EQ(CA_ListReaders(buffer.data(), &count), CA_SCARD_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(count, later.size());
  buffer.assign(count, 0);
  ASSERT_EQ(CA_ListReaders(buffer.data(), &count), CA_SCARD_S_SUCCESS);
  EXPECT_EQ(std::u16string(buffer.begin(), buffer.begin() + count), utf16_of(later));
}

// A reader whose name is not UTF-8 (a FRIENDLYNAME in Latin-1): the name as
// listed, given back to the probe, reaches that reader by its own bytes.
TEST(AdapterNames, ANameThatIsNotUtf8IsProbedByWhatWasListed) {
  static const char kList[] = "Lat\xE9in 00 00\0Lecteur \xC3\xA9t\xC3\xA9 00 00\0";  // closed by the literal's NUL
  const std::string list(kList, sizeof kList);
  script_lite_client({reinterpret_cast<const uint8_t *>(list.data()), list.size(), false, 0});
  uint32_t count = 0;
  ASSERT_EQ(CA_ListReaders(nullptr, &count), CA_SCARD_S_SUCCESS);
  std::vector<ca_wchar> buffer(count);
  ASSERT_EQ(CA_ListReaders(buffer.data(), &count), CA_SCARD_S_SUCCESS);
  ASSERT_EQ(std::u16string(buffer.begin(), buffer.begin() + count), utf16_of(list));

  const ca_wchar *second = buffer.data() + std::u16string(buffer.begin(), buffer.end()).find(u'\0') + 1;
  for (const ca_wchar *name : {static_cast<const ca_wchar *>(buffer.data()), second}) {
    uint32_t protocol = 0;
    EXPECT_EQ(CA_ProbeReader(name, &protocol), CA_SCARD_S_SUCCESS);
    EXPECT_EQ(protocol, 2u);
  }
  // What the reader was listed as before: its stray byte as U+FFFD.
  const std::u16string replaced = u"Lat\uFFFDin 00 00";
  uint32_t protocol = 0;
  EXPECT_EQ(CA_ProbeReader(reinterpret_cast<const ca_wchar *>(replaced.c_str()), &protocol),
            static_cast<ca_status>(SCARD_E_UNKNOWN_READER));
}

TEST(AdapterAccepts, ASizeTheClientReportsTruthfully) {
  script_lite_client({reinterpret_cast<const uint8_t *>(kTwoReaders.data()), kTwoReaders.size(),
                      true, kTwoReaders.size()});
  uint32_t count = 0;
  ASSERT_EQ(CA_ListReaders(nullptr, &count), CA_SCARD_S_SUCCESS);
  EXPECT_EQ(count, kTwoReaders.size());
}

}  // namespace
