// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Windows entry: the arguments arrive in UTF-16 and are handed on in UTF-8.
// Output is written as bytes, LF line ends included, so that every engine
// reads the same bytes as on Linux.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <string>
#include <vector>

#include "main.h"

int wmain(int argc, wchar_t **argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, &a[0], n, nullptr, nullptr);
    a.resize(a.size() - 1);  // without its NUL
    arguments.push_back(a);
  }
  std::vector<char *> pointers;
  for (std::string &a : arguments) pointers.push_back(&a[0]);
  pointers.push_back(nullptr);
  return reading_main(argc, pointers.data());
}
