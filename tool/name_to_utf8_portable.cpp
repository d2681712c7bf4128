// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "../common/utf16.h"
#include "name_to_utf8.h"

int name_to_utf8(const ca_wchar *name, char *out, int out_size) {
  if (out_size <= 0) return 0;
  const size_t units = utf16::length_within(name, SIZE_MAX) + 1;  // with the NUL
  const size_t cap = static_cast<size_t>(out_size);
  const size_t needed = utf16::to_utf8(name, units, out, cap);
  return needed <= cap ? static_cast<int>(needed) : 0;
}
