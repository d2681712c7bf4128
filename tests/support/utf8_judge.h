// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Whether a text is valid UTF-8, as glibc's iconv judges it: the judge of
// what the suite's own conversions write.
#ifndef TREVIK_TESTS_UTF8_JUDGE_H
#define TREVIK_TESTS_UTF8_JUDGE_H

#include <iconv.h>

#include <string>
#include <vector>

inline bool iconv_says_utf8(const std::string &text) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> buf(text.size() * 2 + 16);
  char *in = const_cast<char *>(text.data());
  size_t in_left = text.size();
  char *out = buf.data();
  size_t out_left = buf.size();
  const size_t r = iconv(cd, &in, &in_left, &out, &out_left);
  iconv_close(cd);
  return r != static_cast<size_t>(-1) && in_left == 0;
}

#endif
