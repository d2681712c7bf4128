// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "utf16.h"

#include <string.h>

namespace utf16 {

namespace {

// Length of the well-formed sequence at in[0..avail), and its scalar value;
// 0 when the first byte starts no well-formed sequence.
size_t decode_one(const unsigned char *in, size_t avail, uint32_t *value) {
  const unsigned char b0 = in[0];
  if (b0 < 0x80) {
    *value = b0;
    return 1;
  }
  size_t len;
  uint32_t v;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    v = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    v = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    v = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (avail < len) return 0;
  if (in[1] < lo || in[1] > hi) return 0;
  v = (v << 6) | (in[1] & 0x3Fu);
  for (size_t i = 2; i < len; ++i) {
    if ((in[i] & 0xC0u) != 0x80u) return 0;
    v = (v << 6) | (in[i] & 0x3Fu);
  }
  *value = v;
  return len;
}

void put16(uint16_t *out, size_t out_cap, size_t *n, uint32_t unit) {
  if (*n < out_cap) out[*n] = static_cast<uint16_t>(unit);
  ++*n;
}

void put8(char *out, size_t out_cap, size_t *n, uint32_t byte) {
  if (*n < out_cap) out[*n] = static_cast<char>(static_cast<unsigned char>(byte));
  ++*n;
}

// Leading ASCII bytes of in[0..len), eight at a time while they last.
size_t ascii_bytes(const unsigned char *in, size_t len) {
  size_t i = 0;
  for (uint64_t word; i + 8 <= len; i += 8) {
    memcpy(&word, in + i, 8);
    if ((word & 0x8080808080808080u) != 0) break;
  }
  while (i < len && in[i] < 0x80) ++i;
  return i;
}

// Leading ASCII units of in[0..len), four at a time while they last.
size_t ascii_units(const uint16_t *in, size_t len) {
  size_t i = 0;
  for (uint64_t word; i + 4 <= len; i += 4) {
    memcpy(&word, in + i, 8);
    if ((word & 0xFF80FF80FF80FF80u) != 0) break;
  }
  while (i < len && in[i] < 0x80) ++i;
  return i;
}

// How many of `wanted` outputs still fit after `n` of `cap`.
size_t room_for(size_t wanted, size_t n, size_t cap) {
  const size_t room = n < cap ? cap - n : 0;
  return wanted < room ? wanted : room;
}

bool is_high(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool is_escape(uint32_t u) { return u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF; }

}  // namespace

size_t from_utf8(const char *in, size_t in_len, uint16_t *out, size_t out_cap) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(in);
  size_t n = 0;
  size_t i = 0;
  while (i < in_len) {
    // The common case, a run of ASCII (NULs included): one unit per byte.
    const size_t run = ascii_bytes(p + i, in_len - i);
    if (run > 0) {
      const size_t copy = room_for(run, n, out_cap);
      for (size_t k = 0; k < copy; ++k) out[n + k] = p[i + k];
      n += run;
      i += run;
      continue;
    }
    uint32_t v = 0;
    const size_t used = decode_one(p + i, in_len - i, &v);
    if (used == 0) {
      put16(out, out_cap, &n, kEscapeBase + p[i]);
      ++i;
      continue;
    }
    i += used;
    if (v >= 0x10000) {
      v -= 0x10000;
      put16(out, out_cap, &n, 0xD800 + (v >> 10));
      put16(out, out_cap, &n, 0xDC00 + (v & 0x3FF));
    } else {
      put16(out, out_cap, &n, v);
    }
  }
  return n;
}

size_t to_utf8(const uint16_t *in, size_t in_len, char *out, size_t out_cap) {
  size_t n = 0;
  for (size_t i = 0; i < in_len; ++i) {
    // The common case, a run of ASCII (NULs included): one byte per unit.
    const size_t run = ascii_units(in + i, in_len - i);
    if (run > 0) {
      const size_t copy = room_for(run, n, out_cap);
      for (size_t k = 0; k < copy; ++k) out[n + k] = static_cast<char>(in[i + k]);
      n += run;
      i += run - 1;
      continue;
    }
    uint32_t v = in[i];
    if (is_high(v) && i + 1 < in_len && is_low(in[i + 1])) {
      v = 0x10000 + ((v - 0xD800) << 10) + (in[i + 1] - 0xDC00u);
      ++i;
    } else if (is_escape(v)) {
      put8(out, out_cap, &n, v - kEscapeBase);
      continue;
    } else if (is_high(v) || is_low(v)) {
      v = kReplacement;
    }
    if (v < 0x800) {
      put8(out, out_cap, &n, 0xC0 | (v >> 6));
      put8(out, out_cap, &n, 0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
      put8(out, out_cap, &n, 0xE0 | (v >> 12));
      put8(out, out_cap, &n, 0x80 | ((v >> 6) & 0x3F));
      put8(out, out_cap, &n, 0x80 | (v & 0x3F));
    } else {
      put8(out, out_cap, &n, 0xF0 | (v >> 18));
      put8(out, out_cap, &n, 0x80 | ((v >> 12) & 0x3F));
      put8(out, out_cap, &n, 0x80 | ((v >> 6) & 0x3F));
      put8(out, out_cap, &n, 0x80 | (v & 0x3F));
    }
  }
  return n;
}

size_t sequence_length(const char *in, size_t avail) {
  uint32_t value = 0;
  return avail == 0 ? 0 : decode_one(reinterpret_cast<const unsigned char *>(in), avail, &value);
}

}  // namespace utf16
