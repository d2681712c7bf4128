// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// UTF-8, the reading's own text, and UTF-16, Windows' API's, and Windows'
// errors in words.
#ifndef TREVIK_READING_TEXT_WINDOWS_H
#define TREVIK_READING_TEXT_WINDOWS_H

#include <windows.h>

#include <string>

std::wstring wide(const std::string &text);
std::string narrow(const std::wstring &text);
std::string error_text(DWORD error);

#endif
