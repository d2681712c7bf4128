// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#ifndef TREVIK_READING_MAIN_H
#define TREVIK_READING_MAIN_H

// The program with its arguments in UTF-8; returns the exit code.
int reading_main(int argc, char **argv);

#endif
