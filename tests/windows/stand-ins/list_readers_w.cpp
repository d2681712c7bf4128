// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// An independent Windows client of the PC/SC service for the Wine tests:
// lists the readers with SCardListReadersW directly and prints each name in
// UTF-8 on a line of its own, so that trevik's discovery can be held against
// what the platform itself reports. Never shipped.
#include <windows.h>
#include <winscard.h>

#include <stdio.h>

#include <vector>

int main(void) {
  SCARDCONTEXT context = 0;
  LONG status = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
  if (status != SCARD_S_SUCCESS) {
    printf("status %08lX\n", static_cast<unsigned long>(status));
    return 1;
  }
  DWORD size = 0;
  status = SCardListReadersW(context, nullptr, nullptr, &size);
  std::vector<WCHAR> list(size + 1, 0);
  if (status == SCARD_S_SUCCESS) status = SCardListReadersW(context, nullptr, list.data(), &size);
  SCardReleaseContext(context);
  if (status != SCARD_S_SUCCESS) {
    printf("status %08lX\n", static_cast<unsigned long>(status));
    return 1;
  }
  for (const WCHAR *name = list.data(); *name != 0; name += lstrlenW(name) + 1) {
    char utf8[8192];
    if (WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr) > 0)
      printf("%s\n", utf8);
  }
  return 0;
}
