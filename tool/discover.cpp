// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The reader discovery command: size query and fill call, repeated while the
// list outgrows the buffer between the two, at most three times.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../common/utf16.h"
#include "commands.h"
#include "messages.h"
#include "name_to_utf8.h"

namespace {

constexpr uint32_t kSmallestList = 2;  // the empty list: two NULs
constexpr uint32_t kLargestList = 65536;
constexpr int kAttempts = 3;
constexpr int kNameBytes = 8192;

// No reader and no service are answers, not failures.
int report_status(ca_status status) {
  if (status == CA_SCARD_E_NO_READERS_AVAILABLE) {
    fputs(kNoReadersLine, stdout);
    return kExitOk;
  }
  if (status == CA_SCARD_E_NO_SERVICE || status == CA_SCARD_E_SERVICE_STOPPED) {
    fputs(kServiceUnavailableLine, stdout);
    return kExitOk;
  }
  printf(TREVIK_DISCOVERY_ERROR_FORMAT, static_cast<unsigned long>(status));
  return kExitFailure;
}

// The longest reader line: the two fixed pieces around the name buffer.
constexpr size_t kStartBytes = sizeof kReaderLineStart - 1;
constexpr size_t kEndBytes = sizeof kReaderLineEnd - 1;
constexpr size_t kLineBytes = kStartBytes + kNameBytes + kEndBytes;

// Walks the list up to its closing empty name, never beyond `capacity`
// units: a list the platform did not close ends where the buffer does.
// Each name is converted straight into its place in the line, which is then
// written with one call.
void print_names(const ca_wchar *list, size_t capacity) {
  char line[kLineBytes];
  memcpy(line, kReaderLineStart, kStartBytes);
  char *const name = line + kStartBytes;
  size_t pos = 0;
  while (pos < capacity && list[pos] != 0) {
    const size_t length = utf16::length_within(list + pos, capacity - pos);
    if (pos + length == capacity) return;  // no NUL left in the buffer
    // A name that does not fit the name buffer in UTF-8 is skipped silently.
    const int written = name_to_utf8(list + pos, name, kNameBytes);
    if (written != 0) {
      const size_t name_bytes = static_cast<size_t>(written) - 1;  // without its NUL
      memcpy(name + name_bytes, kReaderLineEnd, kEndBytes);
      fwrite(line, 1, kStartBytes + name_bytes + kEndBytes, stdout);
    }
    pos += length + 1;
  }
}

}  // namespace

int discover_command(void) {
  fputs(kDiscoverBanner, stdout);
  uint32_t count = 0;
  int failed_fills = 0;
  for (;;) {
    ca_status status = CA_ListReaders(nullptr, &count);
    if (status != CA_SCARD_S_SUCCESS) return report_status(status);
    if (count < kSmallestList || count > kLargestList) {
      fputs(kInvalidListSizeLine, stdout);
      return kExitFailure;
    }
    const size_t capacity = count;
    ca_wchar *list = static_cast<ca_wchar *>(calloc(capacity, sizeof *list));
    if (list == nullptr) return kExitFailure;

    status = CA_ListReaders(list, &count);
    if (status == CA_SCARD_S_SUCCESS) print_names(list, capacity);
    free(list);
    if (status == CA_SCARD_S_SUCCESS) return kExitOk;
    // The list grew since the size query: ask again, unless that was the last try.
    if (status != CA_SCARD_E_INSUFFICIENT_BUFFER || ++failed_fills == kAttempts) {
      return report_status(status);
    }
  }
}
