// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// UTF-8 <-> UTF-16 conversion used by the POSIX entry, the pcsc-lite adapter,
// the name printing of discovery and the reading's forms.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "utf16.h"

namespace {

// Measures with a null output and capacity 0, then converts into a string of exactly that many
// units. The second call must report the same count, so each test that uses this helper also
// checks that measuring and writing agree.
std::u16string widen(const std::string &in) {
  const size_t n = utf16::from_utf8(in.data(), in.size(), nullptr, 0);
  std::u16string out(n, u'\0');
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

// A byte b that cannot be decoded becomes the one unit 0xDC00 + b, so 0xE9 gives U+DCE9 and the
// cut-off pair E2 82 gives two units, not one replacement. Because encoded surrogates are refused
// too, a lone unit in U+DC80..U+DCFF can only stand for a raw byte, which is what lets narrow()
// restore the input.
TEST(FromUtf8, EachMalformedByteBecomesItsEscape) {
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xff", u"\xDCFF"},
      {"\x80", u"\xDC80"},                        // stray continuation
      {"\xc0\xaf", u"\xDCC0\xDCAF"},              // overlong '/'
      {"\xe0\x80\xaf", u"\xDCE0\xDC80\xDCAF"},    // overlong
      {"\xed\xa0\x80", u"\xDCED\xDCA0\xDC80"},    // encoded surrogate
      {"\xf4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // above U+10FFFF
      {"\xe2\x82", u"\xDCE2\xDC82"},              // truncated at the end
      {"a\xe2\x82z", u"a\xDCE2\xDC82z"},          // truncated in the middle
      {"Lat\xe9in 00 00", u"Lat\xDCE9in 00 00"},   // Latin-1
  };
  for (const auto &c : cases) {
    EXPECT_EQ(widen(c.in), c.out) << c.in;
    EXPECT_EQ(narrow(widen(c.in)), c.in) << "the bytes come back";
  }
}

// The judge of the escapes: Python's UTF-8 decoder with "surrogateescape",
// which maps each byte it cannot decode to U+DC80..U+DCFF as this one must.
// Random byte strings weighted towards UTF-8's lead and continuation bytes.
TEST(FromUtf8, EscapesAsPythonsSurrogateEscapeDoes) {
  std::vector<std::string> inputs;
  // A fixed seed gives the same strings on every run, so the index printed with a failure
  // identifies its input.
  uint32_t seed = 12345;
  const unsigned char alphabet[] = {'a', 0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                    0xC2, 0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int i = 0; i < 400; ++i) {
    std::string text;
    // Lengths run from 1 byte (i = 0) to 13 (i = 12), then start again.
    for (int k = i % 13; k >= 0; --k) {
      seed = seed * 1103515245u + 12345u;
      // The low bits of this kind of generator repeat after short periods, hence the shift.
      text += static_cast<char>(alphabet[(seed >> 16) % sizeof alphabet]);
    }
    inputs.push_back(text);
  }
  std::string hex_lines;
  for (const std::string &in : inputs) {
    // The comma keeps both appends inside the unbraced loop. The casts matter where char is
    // signed: a negative value would index before the digit table.
    for (const char c : in) hex_lines += "0123456789abcdef"[static_cast<unsigned char>(c) >> 4],
                             hex_lines += "0123456789abcdef"[static_cast<unsigned char>(c) & 15];
    hex_lines += '\n';
  }
  // Hex lets NUL bytes travel in an argument, and one interpreter run serves all the inputs.
  // "surrogatepass" is needed because Python's UTF-16 encoder otherwise refuses lone surrogates;
  // "utf-16-le" writes no byte order mark.
  const ProcessResult r = run_process(
      {"/usr/bin/python3", "-c",
       "import sys\n"
       "for line in sys.argv[1].split():\n"
       "    s = bytes.fromhex(line).decode('utf-8', 'surrogateescape')\n"
       "    print(s.encode('utf-16-le', 'surrogatepass').hex())\n",
       hex_lines});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> want;
  for (size_t start = 0; start < r.out.size();) {
    const size_t end = r.out.find('\n', start);
    want.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  // Python's split() drops empty lines, so an empty input would have no answer and shift the later
  // indexes.
  std::vector<std::string> nonempty;
  for (const std::string &in : inputs) {
    if (in.empty()) continue;
    nonempty.push_back(in);
  }
  ASSERT_EQ(want.size(), nonempty.size());
  for (size_t i = 0; i < nonempty.size(); ++i) {
    std::string ours;
    for (const char16_t u : widen(nonempty[i])) {
      // Low byte first, to match utf-16-le: U+20AC is compared as "ac20".
      const unsigned char lo = static_cast<unsigned char>(u & 0xFF), hi = static_cast<unsigned char>(u >> 8);
      for (const unsigned char b : {lo, hi}) {
        ours += "0123456789abcdef"[b >> 4];
        ours += "0123456789abcdef"[b & 15];
      }
    }
    EXPECT_EQ(ours, want[i]) << "input " << i;
    EXPECT_EQ(narrow(widen(nonempty[i])), nonempty[i]) << "input " << i;
  }
}

// The pcsc-lite adapter reads a long list into the upper half of the
// caller's buffer and converts it into the lower half.
TEST(FromUtf8, InPlaceFromTheUpperHalf) {
  const std::string lists[] = {
      std::string(300, 'R'),
      "\xe2\x82\xac\xe2\x82\xac ASCII after three-byte characters, then \xe2\x82\xac",
      "ASCII first, then three-byte characters \xe2\x82\xac\xe2\x82\xac\xe2\x82\xac and \xf0\x9f\x92\xb3",
      "Lat\xe9in\xff\xc3\xa9 stray and whole",
  };
  for (const std::string &list : lists) {
    const std::u16string want = widen(list);
    // One unit per input byte is enough: a three-byte character gives one unit, a four-byte one
    // two, an escaped byte one. After k of n bytes are read, at most 2k bytes are written while
    // reading stands at n + k, so output cannot overtake unread input.
    std::vector<uint16_t> buffer(list.size(), 0x5A5A);
    char *upper = reinterpret_cast<char *>(buffer.data()) + list.size();
    memcpy(upper, list.data(), list.size());
    ASSERT_EQ(utf16::from_utf8(upper, list.size(), buffer.data(), buffer.size()), want.size());
    EXPECT_EQ(std::u16string(buffer.begin(), buffer.begin() + want.size()), want) << list;
  }
}

TEST(Conversion, WritesNoMoreThanItsCapacityAndReportsTheFullSize) {
  const std::string in = "\xe2\x82\xac\xe2\x82\xac";  // two three-byte characters
  uint16_t wide[3] = {0x7777, 0x7777, 0x7777};
  EXPECT_EQ(utf16::from_utf8(in.data(), in.size(), wide, 1), 2u);
  EXPECT_EQ(wide[0], 0x20AC);
  EXPECT_EQ(wide[1], 0x7777);

  const uint16_t euro[2] = {0x20AC, 0x20AC};
  char narrow_buf[5] = {'#', '#', '#', '#', '#'};
  EXPECT_EQ(utf16::to_utf8(euro, 2, narrow_buf, 4), 6u);
  // Capacity 4 cuts inside the second character, leaving its lead byte; callers must compare the
  // returned size with their capacity.
  EXPECT_EQ(std::string(narrow_buf, 5), "\xe2\x82\xac\xe2#");
}

TEST(Conversion, RoundTripsEveryScalarValue) {
  for (uint32_t v = 1; v <= 0x10FFFF; ++v) {
    if (v >= 0xD800 && v <= 0xDFFF) continue;
    std::u16string w;
    if (v >= 0x10000) {
      // For U+1F4B3 the offset 0xF4B3 splits into 0x3D and 0xB3, giving D83D DCB3. That low half
      // also lies in the escape range, so narrow() has to treat it as part of a pair.
      w += char16_t(0xD800 + ((v - 0x10000) >> 10));
      w += char16_t(0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
      w += char16_t(v);
    }
    ASSERT_EQ(widen(narrow(w)), w) << std::hex << v;
  }
}

// Without a NUL inside the bound the bound itself is the answer, and units after the NUL are not
// counted.
TEST(LengthWithin, StopsAtNulOrAtTheBound) {
  const uint16_t s[] = {'a', 'b', 0, 'c'};
  EXPECT_EQ(utf16::length_within(s, 4), 2u);
  EXPECT_EQ(utf16::length_within(s, 1), 1u);
  EXPECT_EQ(utf16::length_within(s, 0), 0u);
}

}  // namespace
