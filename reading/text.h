// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Small text helpers shared by the reading and its forms.
#ifndef TREVIK_READING_TEXT_H
#define TREVIK_READING_TEXT_H

#include <string>

// `text` with every byte that is not part of a well-formed UTF-8 sequence
// written as the four characters \xNN (lower-case hexadecimal), so that
// every form the reading is written in stays valid UTF-8 whatever a program
// printed, and still shows which bytes a name holds (trevik on Linux prints
// a reader name that is not UTF-8 as the bytes pcsc-lite gave).
std::string escaped_stray_bytes(const std::string &text);

// One of trevik's fixed lines without its line end.
std::string without_line_end(const char *line);

bool starts_with(const std::string &text, const std::string &start);
bool ends_with(const std::string &text, const std::string &end);

// One argument as the C runtime's command-line parser reads it back: quoted
// when it holds a space, a tab or a quote (or is empty), a quote escaped,
// and the backslashes before a quote or the closing quote doubled.
std::string command_line_argument(const std::string &argument);

// printf into a std::string.
std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
