// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// UTF-16 -> UTF-8 against glibc's iconv: ours equals iconv's conversion of
// the input with every unpaired surrogate replaced by U+FFFD (what the
// Windows conversion does without flags), but for the escapes of bytes
// (U+DC80..U+DCFF alone), each of which is its byte; and the bytes it
// writes come back through UTF-16 unchanged.
#include <iconv.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "utf16.h"

namespace {
// The reference conversion. Input must be free of unpaired surrogates, because iconv rejects them
// and the check on its result would abort.
std::string iconv_to_utf8(const std::vector<uint16_t> &units) {
  // Naming the byte order makes iconv keep a leading U+FEFF as text instead of taking it for a
  // byte order mark.
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1));
  std::vector<char> in(units.size() * 2);
  if (!units.empty()) memcpy(in.data(), units.data(), in.size());
  // Three bytes per unit is enough: a lone unit needs at most three, a surrogate pair four for its
  // two.
  std::string out(units.size() * 3 + 16, '\0');
  char *ip = in.data();
  size_t in_left = in.size();
  char *op = &out[0];
  size_t out_left = out.size();
  FUZZ_CHECK(iconv(cd, &ip, &in_left, &op, &out_left) != static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint16_t> units(size / 2);
  if (!units.empty()) memcpy(units.data(), data, units.size() * 2);

  const size_t n = utf16::to_utf8(units.data(), units.size(), nullptr, 0);
  std::string ours(n, '\0');
  FUZZ_CHECK(utf16::to_utf8(units.data(), units.size(), &ours[0], n) == n);

  std::string want;
  std::vector<uint16_t> segment;
  for (size_t i = 0; i < units.size(); ++i) {
    const uint16_t u = units[i];
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    const bool low = u >= 0xDC00 && u <= 0xDFFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      segment.push_back(u);
      segment.push_back(units[++i]);
    } else if (low && u >= 0xDC80 && u <= 0xDCFF) {
      want += iconv_to_utf8(segment);
      segment.clear();
      want += static_cast<char>(u - 0xDC00);
    } else {
      segment.push_back(high || low ? 0xFFFD : u);
    }
  }
  want += iconv_to_utf8(segment);
  FUZZ_CHECK(ours == want);

  const size_t back_n = utf16::from_utf8(ours.data(), ours.size(), nullptr, 0);
  std::vector<uint16_t> back(back_n);
  utf16::from_utf8(ours.data(), ours.size(), back.data(), back_n);
  std::string again(ours.size(), '\0');
  FUZZ_CHECK(utf16::to_utf8(back.data(), back.size(), &again[0], again.size()) == ours.size());
  FUZZ_CHECK(again == ours);
  return 0;
}
