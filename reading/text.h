// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Small text helpers shared by the reading and its forms.
#ifndef TREVIK_READING_TEXT_H
#define TREVIK_READING_TEXT_H

#include <string>

// `text` with every byte that does not begin a well-formed UTF-8 sequence
// replaced by U+FFFD, so that every form the reading is written in stays
// valid UTF-8 whatever a program printed.
std::string valid_utf8(const std::string &text);

// One of trevik's fixed lines without its line end.
std::string without_line_end(const char *line);

bool starts_with(const std::string &text, const std::string &start);
bool ends_with(const std::string &text, const std::string &end);

// printf into a std::string.
std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
