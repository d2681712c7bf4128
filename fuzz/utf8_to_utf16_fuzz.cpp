// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// UTF-8 -> UTF-16 against glibc's iconv: on well-formed input the two agree
// unit for unit; on any input the result is well-formed UTF-16 but for the
// escapes of stray bytes (U+DC80..U+DCFF alone), the measured size equals
// the written size, and the bytes come back unchanged.
#include <iconv.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "utf16.h"

namespace {
// Well-formed input converted by iconv; false when iconv rejects it.
bool iconv_to_utf16(const uint8_t *data, size_t size, std::vector<uint16_t> *out) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1));
  std::vector<char> buf(size * 2 + 16);
  char *in = const_cast<char *>(reinterpret_cast<const char *>(data));
  size_t in_left = size;
  char *o = buf.data();
  size_t o_left = buf.size();
  const size_t r = iconv(cd, &in, &in_left, &o, &o_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || in_left != 0) return false;
  const size_t bytes = buf.size() - o_left;
  out->resize(bytes / 2);
  if (bytes > 0) memcpy(out->data(), buf.data(), bytes);
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *in = reinterpret_cast<const char *>(data);
  const size_t n = utf16::from_utf8(in, size, nullptr, 0);
  std::vector<uint16_t> ours(n);
  FUZZ_CHECK(utf16::from_utf8(in, size, ours.data(), n) == n);
  // Well-formed UTF-16: every high surrogate is followed by a low one.
  for (size_t i = 0; i < n; ++i) {
    const bool high = ours[i] >= 0xD800 && ours[i] <= 0xDBFF;
    const bool low = ours[i] >= 0xDC00 && ours[i] <= 0xDFFF;
    FUZZ_CHECK(!low || (ours[i] >= 0xDC80 && ours[i] <= 0xDCFF));
    if (high) {
      FUZZ_CHECK(i + 1 < n && ours[i + 1] >= 0xDC00 && ours[i + 1] <= 0xDFFF);
      ++i;
    }
  }
  std::vector<uint16_t> oracle;
  if (iconv_to_utf16(data, size, &oracle)) FUZZ_CHECK(ours == oracle);
  else FUZZ_CHECK(std::find_if(ours.begin(), ours.end(), [](uint16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }) != ours.end());
  std::string back(size, '\0');
  FUZZ_CHECK(utf16::to_utf8(ours.data(), ours.size(), &back[0], back.size()) == size);
  FUZZ_CHECK(back.compare(0, size, in, size) == 0);
  return 0;
}
