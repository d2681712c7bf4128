// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Per-call cost of the exports, and of the pcsc-lite calls they make, side by
// side. The reader benchmarks need a PC/SC service with the virtual reader;
// bench/run starts one (BENCH_READER names a slot with a T=1 card).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <winscard.h>

#include <string>
#include <vector>

#include "solvane.h"
#include "utf16.h"

namespace {

void BM_Transition(benchmark::State &state) {
  int32_t s = 0, e = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CA_Transition(s, e));
    s = (s + 1) % 5;
    e = (e + 2) % 5;
  }
}
BENCHMARK(BM_Transition);

void BM_ValidateAmount(benchmark::State &state) {
  int64_t amount = -3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CA_ValidateAmount(amount));
    amount += 7919;
  }
}
BENCHMARK(BM_ValidateAmount);

// Listing: the export (establish, list, release) against the same three
// pcsc-lite calls made directly.
void BM_ListReaders_Export(benchmark::State &state) {
  std::vector<ca_wchar> buffer(65536);
  for (auto _ : state) {
    uint32_t count = static_cast<uint32_t>(buffer.size());
    if (CA_ListReaders(buffer.data(), &count) != CA_SCARD_S_SUCCESS) state.SkipWithError("list");
  }
}
BENCHMARK(BM_ListReaders_Export)->UseRealTime();

void BM_ListReaders_PcscLite(benchmark::State &state) {
  std::vector<char> buffer(65536);
  for (auto _ : state) {
    SCARDCONTEXT context;
    DWORD size = static_cast<DWORD>(buffer.size());
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS ||
        SCardListReaders(context, nullptr, buffer.data(), &size) != SCARD_S_SUCCESS)
      state.SkipWithError("list");
    SCardReleaseContext(context);
  }
}
BENCHMARK(BM_ListReaders_PcscLite)->UseRealTime();

const char *reader_utf8() {
  const char *r = getenv("BENCH_READER");
  return r != nullptr ? r : "Lecteur été € 00 00";
}

std::vector<ca_wchar> reader_utf16() {
  const std::string utf8 = reader_utf8();
  std::vector<ca_wchar> name(utf8.size() + 1, 0);
  utf16::from_utf8(utf8.data(), utf8.size(), name.data(), utf8.size());
  return name;
}

void BM_ProbeReader_Export(benchmark::State &state) {
  const std::vector<ca_wchar> name = reader_utf16();
  for (auto _ : state) {
    uint32_t protocol = 0;
    if (CA_ProbeReader(name.data(), &protocol) != CA_SCARD_S_SUCCESS) state.SkipWithError("probe");
  }
}
BENCHMARK(BM_ProbeReader_Export)->UseRealTime();

// N threads probing at once, each call with its own context: the probes per
// second of all threads together. solvane makes its pcsc-lite calls one at a
// time, so this shows what that costs against one thread.
void BM_ProbeReader_Threads(benchmark::State &state) {
  const std::vector<ca_wchar> name = reader_utf16();
  for (auto _ : state) {
    uint32_t protocol = 0;
    if (CA_ProbeReader(name.data(), &protocol) != CA_SCARD_S_SUCCESS) state.SkipWithError("probe");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProbeReader_Threads)->UseRealTime()->Threads(1)->Threads(2)->Threads(4)->Threads(8);

void BM_ProbeReader_PcscLite(benchmark::State &state) {
  const char *name = reader_utf8();
  for (auto _ : state) {
    SCARDCONTEXT context;
    SCARDHANDLE card;
    DWORD protocol = 0;
    LONG status = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    if (status == SCARD_S_SUCCESS)
      status = SCardConnect(context, name, SCARD_SHARE_SHARED,
                            SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    if (status == SCARD_S_SUCCESS) status = SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    if (status != SCARD_S_SUCCESS) state.SkipWithError("probe");
  }
}
BENCHMARK(BM_ProbeReader_PcscLite)->UseRealTime();

// Conversions over 1 MiB of mixed text (ASCII, Latin, euro signs, emoji).
std::string mixed_text() {
  std::string unit = "Lecteur \xc3\xa9t\xc3\xa9 \xe2\x82\xac 00 00 \xf0\x9f\x92\xb3 ";
  std::string text;
  while (text.size() < (1u << 20)) text += unit;
  return text;
}

void BM_Utf8ToUtf16(benchmark::State &state) {
  const std::string text = mixed_text();
  std::vector<uint16_t> out(text.size());
  for (auto _ : state)
    benchmark::DoNotOptimize(utf16::from_utf8(text.data(), text.size(), out.data(), out.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8ToUtf16);

void BM_Utf16ToUtf8(benchmark::State &state) {
  const std::string text = mixed_text();
  std::vector<uint16_t> wide(text.size());
  const size_t n = utf16::from_utf8(text.data(), text.size(), wide.data(), wide.size());
  std::string out(text.size() + 16, '\0');
  for (auto _ : state)
    benchmark::DoNotOptimize(utf16::to_utf8(wide.data(), n, &out[0], out.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * 2));
}
BENCHMARK(BM_Utf16ToUtf8);

}  // namespace

BENCHMARK_MAIN();
