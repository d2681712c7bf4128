// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// UTF-8 <-> UTF-16 conversion for the platforms whose own API speaks UTF-8.
//
// Both functions measure and write in one pass: they return how many units
// the whole output needs and write only as many as fit in `out_cap`, so a
// caller can size a buffer with out_cap 0 or check the result against its
// capacity. Neither allocates. Neither adds or expects a terminating NUL:
// a NUL in the input is converted like any other character.
#ifndef TREVIK_COMMON_UTF16_H
#define TREVIK_COMMON_UTF16_H

#include <stddef.h>
#include <stdint.h>

namespace utf16 {

constexpr uint16_t kReplacement = 0xFFFD;

// Each byte that does not begin a well-formed UTF-8 sequence (stray
// continuation, overlong form, encoded surrogate, value above U+10FFFF,
// truncated sequence) becomes one U+FFFD.
size_t from_utf8(const char *in, size_t in_len, uint16_t *out, size_t out_cap);

// A surrogate without its partner becomes U+FFFD, as the Windows conversion
// does without flags.
size_t to_utf8(const uint16_t *in, size_t in_len, char *out, size_t out_cap);

// Number of code units before the first NUL, looking at no more than `max`.
// Returns `max` when there is no NUL among them.
size_t length_within(const uint16_t *s, size_t max);

}  // namespace utf16

#endif
