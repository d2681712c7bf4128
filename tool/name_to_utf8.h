// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Turns one NUL-terminated reader name into UTF-8 for printing.
#ifndef TREVIK_NAME_TO_UTF8_H
#define TREVIK_NAME_TO_UTF8_H

#include "solvane.h"

// Writes the name with its NUL into out[0..out_size) and returns the number
// of bytes written, NUL included; returns 0, and the contents of `out` mean
// nothing, when the conversion fails or does not fit. A surrogate without
// its partner becomes U+FFFD. On Windows this is WideCharToMultiByte with
// CP_UTF8 and no flags; elsewhere a stand-in with the same contract, but
// for one thing: a lone U+DC80 to U+DCFF is the library's escape of a byte
// of a name that is not UTF-8, and becomes that byte again, so that the
// name prints as the bytes the platform gave (common/utf16.h).
int name_to_utf8(const ca_wchar *name, char *out, int out_size);

#endif
