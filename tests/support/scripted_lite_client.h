// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// A stand-in for pcsc-lite's client, linked in place of libpcsclite so that
// the pcsc-lite adapter can be fed reader lists, and answers, that a real
// daemon never gives. Every context succeeds; SCardListReaders answers from
// the script below, as pcsc-lite does (a buffer too small gets the size it
// needs and stays untouched); SCardConnect knows the readers of the list it
// last answered, by their exact bytes, each holding a T=1 card.
#ifndef TREVIK_TESTS_SCRIPTED_LITE_CLIENT_H
#define TREVIK_TESTS_SCRIPTED_LITE_CLIENT_H

#include <stddef.h>
#include <stdint.h>

struct LiteListScript {
  const uint8_t *list;  // the UTF-8 multi-string the client holds
  size_t size;          // its length in bytes; 0: no reader present
  // When set, a listing that fits succeeds but reports `reported_size`
  // bytes instead of `size` (the list itself is written as it is).
  bool misreport;
  uint64_t reported_size;
};

// What the stand-in answers from now on.
void script_lite_client(const LiteListScript &script);

// The first listing answers from `first`, every later one from `later`: a
// reader list that grows (or shrinks) between two listings.
void script_lite_client_changing(const LiteListScript &first, const LiteListScript &later);

#endif
