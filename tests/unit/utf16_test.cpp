// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// UTF-8 <-> UTF-16 conversion used by the POSIX entry, the pcsc-lite adapter
// and the name printing of discovery.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utf16.h"

namespace {

// Converts in two passes: a null buffer with capacity 0 asks for the size, then a string of
// exactly that size is filled. Both passes must report the same count.
std::u16string widen(const std::string &in) {
  const size_t n = utf16::from_utf8(in.data(), in.size(), nullptr, 0);
  std::u16string out(n, u'\0');
  // The cast is needed because char16_t and uint16_t are distinct types of the same width. For
  // empty input n is 0, and &out[0] is still a valid address.
  EXPECT_EQ(utf16::from_utf8(in.data(), in.size(), reinterpret_cast<uint16_t *>(&out[0]), n), n);
  return out;
}

std::string narrow(const std::u16string &in) {
  const auto *p = reinterpret_cast<const uint16_t *>(in.data());
  const size_t n = utf16::to_utf8(p, in.size(), nullptr, 0);
  std::string out(n, '\0');
  EXPECT_EQ(utf16::to_utf8(p, in.size(), &out[0], n), n);
  return out;
}

TEST(FromUtf8, WellFormed) {
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"", u""},
      {"--probe", u"--probe"},
      {"Lecteur \xc3\xa9t\xc3\xa9 \xe2\x82\xac", u"Lecteur été €"},
      {"\xf0\x9f\x92\xb3", u"\U0001F4B3"},  // outside the BMP: a surrogate pair
      {"\xef\xbf\xbf", u"\uFFFF"},
      {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // NUL kept in place
  };
  for (const auto &c : cases) EXPECT_EQ(widen(c.in), c.out) << c.in;
}

// After a bad sequence the decoder moves on by one byte, not by the length the lead byte
// announced. So "a\xe2\x82z" gives two replacements and still keeps the z.
TEST(FromUtf8, EachMalformedByteBecomesOneReplacement) {
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xff", u"\uFFFD"},
      {"\x80", u"\uFFFD"},                        // stray continuation
      {"\xc0\xaf", u"\uFFFD\uFFFD"},              // overlong '/'
      {"\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},    // overlong
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},    // encoded surrogate
      {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xe2\x82", u"\uFFFD\uFFFD"},              // truncated at the end
      {"a\xe2\x82z", u"a\uFFFD\uFFFDz"},          // truncated in the middle
      {"\xf5\x80", u"\uFFFD\uFFFD"},
  };
  for (const auto &c : cases) EXPECT_EQ(widen(c.in), c.out);
}

// A high surrogate counts only when a low one follows it. DC00 D800 is the wrong order and gives
// two replacements, and D800 before 'a' must not swallow the 'a'.
TEST(ToUtf8, WellFormedAndLoneSurrogates) {
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"Lecteur été €", "Lecteur \xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
      {u"\U0001F4B3", "\xf0\x9f\x92\xb3"},
      {std::u16string(1, char16_t(0xD800)), "\xef\xbf\xbd"},           // lone high
      {std::u16string(1, char16_t(0xDC00)), "\xef\xbf\xbd"},           // lone low
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xef\xbf\xbd\xef\xbf\xbd"},
      {std::u16string{char16_t(0xD800), u'a'}, "\xef\xbf\xbd" "a"},
  };
  for (const auto &c : cases) EXPECT_EQ(narrow(c.in), c.out);
}

TEST(Conversion, WritesNoMoreThanItsCapacityAndReportsTheFullSize) {
  const std::string in = "\xe2\x82\xac\xe2\x82\xac";  // two three-byte characters
  // 0x7777 marks units that were not written, so a write past the capacity of 1 shows up in
  // wide[1].
  uint16_t wide[3] = {0x7777, 0x7777, 0x7777};
  EXPECT_EQ(utf16::from_utf8(in.data(), in.size(), wide, 1), 2u);
  EXPECT_EQ(wide[0], 0x20AC);
  EXPECT_EQ(wide[1], 0x7777);

  const uint16_t euro[2] = {0x20AC, 0x20AC};
  char narrow_buf[5] = {'#', '#', '#', '#', '#'};
  // Six bytes are needed but only four fit: the whole first euro sign, then E2 from the second.
  // The cut may fall inside a character, so a caller must compare the returned size with its
  // capacity before using the text.
  EXPECT_EQ(utf16::to_utf8(euro, 2, narrow_buf, 4), 6u);
  EXPECT_EQ(std::string(narrow_buf, 5), "\xe2\x82\xac\xe2#");
}

TEST(Conversion, RoundTripsEveryScalarValue) {
  for (uint32_t v = 1; v <= 0x10FFFF; ++v) {
    // Surrogate codes are not scalar values. Alone they would come back as U+FFFD and break the
    // comparison.
    if (v >= 0xD800 && v <= 0xDFFF) continue;
    std::u16string w;
    if (v >= 0x10000) {
      // For U+1F4B3 the offset is 0xF4B3: its upper bits 0x3D give D83D and its lower ten bits
      // 0xB3 give DCB3.
      w += char16_t(0xD800 + ((v - 0x10000) >> 10));
      w += char16_t(0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
      w += char16_t(v);
    }
    // ASSERT leaves the test at the first mismatch, so a broken converter does not print over a
    // million failures.
    ASSERT_EQ(widen(narrow(w)), w) << std::hex << v;
  }
}

TEST(LengthWithin, StopsAtNulOrAtTheBound) {
  const uint16_t s[] = {'a', 'b', 0, 'c'};
  // The count excludes the NUL and ignores the 'c' behind it. With bound 1 the limit is reached
  // before the NUL.
  EXPECT_EQ(utf16::length_within(s, 4), 2u);
  EXPECT_EQ(utf16::length_within(s, 1), 1u);
  EXPECT_EQ(utf16::length_within(s, 0), 0u);
}

}  // namespace
