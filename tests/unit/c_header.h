// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#ifndef TREVIK_TESTS_C_HEADER_H
#define TREVIK_TESTS_C_HEADER_H
#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
// Carries type sizes and call results as the C compiler saw them over to C++, with C linkage so
// that both sides link.
struct c_view {
  size_t wchar_size, status_size;
  uint32_t invalid_parameter;
  int32_t abi, transition, amount;
  uint32_t probe_null_name, protocol_after_refusal, list_null_count;
};
struct c_view c_header_view(void);
#ifdef __cplusplus
}
#endif
#endif
