// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Dispatch over arbitrary argument vectors: the input is split at NUL bytes
// into arguments, taken as UTF-8 and widened as the POSIX entry does. The
// reader commands run against the scripted platform, whose default answers
// succeed with an empty reader list.
#include <stdio.h>

#include <vector>

#include "commands.h"
#include "fuzz_check.h"
#include "support/fake_pcsc.h"
#include "utf16.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The commands write to stdout; keep the fuzzer's terminal quiet.
  FUZZ_CHECK(freopen("/dev/null", "w", stdout) != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::vector<ca_wchar>> args(1, std::vector<ca_wchar>{'t', 0});
  size_t start = 0;
  for (size_t i = 0; i <= size && args.size() < 8; ++i) {
    if (i < size && data[i] != 0) continue;
    const char *p = reinterpret_cast<const char *>(data + start);
    const size_t n = utf16::from_utf8(p, i - start, nullptr, 0);
    std::vector<ca_wchar> wide(n + 1, 0);
    utf16::from_utf8(p, i - start, wide.data(), n);
    args.push_back(wide);
    start = i + 1;
  }
  std::vector<const ca_wchar *> argv;
  for (const auto &a : args) argv.push_back(a.data());

  fake() = FakePlatform{};
  fake().list_answers = {{CA_SCARD_S_SUCCESS, 2, u""},
                         {CA_SCARD_S_SUCCESS, 2, std::u16string(2, u'\0')}};
  const int code = run_command_line(static_cast<int>(argv.size()), argv.data());
  FUZZ_CHECK(code >= 0 && code <= 6);
  FUZZ_CHECK(fake().open_contexts == 0 && fake().open_cards == 0);
  return 0;
}
