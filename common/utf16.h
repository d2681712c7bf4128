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

// A byte that is not part of a well-formed UTF-8 sequence crosses into
// UTF-16 as one lone low surrogate, U+DC80 to U+DCFF (the byte plus U+DC00),
// and is written back as that byte: a name in Latin-1 or any other bytes
// comes back from UTF-16 exactly as it went in. (Python's "surrogateescape"
// does the same.)
constexpr uint16_t kEscapeBase = 0xDC00;

// Each byte that does not begin a well-formed UTF-8 sequence (stray
// continuation, overlong form, encoded surrogate, value above U+10FFFF,
// truncated sequence) becomes its escape, U+DC80 to U+DCFF.
//
// `out` may overlap `in` when `in` starts at least `in_len` bytes after
// `out` does: every unit is written over bytes already read.
size_t from_utf8(const char *in, size_t in_len, uint16_t *out, size_t out_cap);

// An escape, U+DC80 to U+DCFF without a high surrogate before it, becomes
// its byte again; any other surrogate without its partner becomes U+FFFD,
// as the Windows conversion does without flags.
size_t to_utf8(const uint16_t *in, size_t in_len, char *out, size_t out_cap);

// Length of the well-formed UTF-8 sequence at in[0..avail) (Unicode's
// table 3-7), or 0 when the first byte begins none.
size_t sequence_length(const char *in, size_t avail);

// Number of code units before the first NUL, looking at no more than `max`.
// Returns `max` when there is no NUL among them. One unit at a time: a
// name's end is known only by its NUL, and nothing beyond it may be read.
// In the header, for any 16-bit unit: the library's ca_wchar is wchar_t on
// Windows, where the tool's list walk uses it without the conversions.
template <typename Unit>
size_t length_within(const Unit *s, size_t max) {
  static_assert(sizeof(Unit) == 2, "a UTF-16 code unit");
  size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

}  // namespace utf16

#endif
