// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include <windows.h>

#include "name_to_utf8.h"

int name_to_utf8(const ca_wchar *name, char *out, int out_size) {
  return WideCharToMultiByte(CP_UTF8, 0, name, -1, out, out_size, nullptr, nullptr);
}
