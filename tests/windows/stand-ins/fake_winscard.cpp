// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// A stand-in winscard.dll for the rows a real PC/SC service cannot be made to
// give. Placed next to trevik.exe and chosen with WINEDLLOVERRIDES=winscard=n.
//
// The scenario comes from the environment variable TREVIK_WINSCARD_SCENARIO:
// steps separated by ';', each "OP STATUS [ARG] [NAMES]", consumed in order
// per operation:
//   establish STATUS
//   list STATUS COUNT [NAMES]   COUNT is what the call leaves in the count;
//                               NAMES, for a successful fill, are written as
//                               the list: '|' between names, closing NULs
//                               added. "[XXXX*N]" is the UTF-16 unit XXXX
//                               (hex) N times; other text is UTF-8.
//   connect STATUS PROTOCOL
//   disconnect STATUS
//   release STATUS
//   freeze 0                    the next establish never returns, as a frozen
//                               service leaves its callers
// An operation without a step left answers success (list: SCARD_F_INTERNAL_ERROR).
// With TREVIK_WINSCARD_LOG set to a file, every call is appended to it as a
// line: "establish", "list size COUNT_IN", "list fill COUNT_IN", "connect
// NAME", "disconnect", "release".
// Without winscard.h's declarations: they would import what this file defines.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct Step {
  std::string op;
  LONG status = 0;
  unsigned long arg = 0;
  std::wstring list;  // with its NULs
  bool has_list = false;
};

std::vector<Step> g_steps;
bool g_loaded = false;

// Environment values arrive as UTF-16; the ANSI form would lose non-ASCII names.
std::string env(const wchar_t *name) {
  static wchar_t buf[65536];
  const DWORD n = GetEnvironmentVariableW(name, buf, 65536);
  if (n == 0 || n >= 65536) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), &out[0], bytes, nullptr, nullptr);
  return out;
}

void log_call(const std::string &line) {
  const std::string path = env(L"TREVIK_WINSCARD_LOG");
  if (path.empty()) return;
  FILE *f = fopen(path.c_str(), "ab");
  if (f == nullptr) return;
  fprintf(f, "%s\n", line.c_str());
  fclose(f);
}

std::wstring widen(const std::string &utf8) {
  if (utf8.empty()) return L"";
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
  return w;
}

std::wstring parse_names(const std::string &names) {
  std::wstring list;
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == '|') {
      list += widen(text) + L'\0';
      text.clear();
    } else if (names[i] == '[') {
      const size_t close = names.find(']', i);
      const std::string inner = names.substr(i + 1, close - i - 1);
      const size_t star = inner.find('*');
      const wchar_t unit = static_cast<wchar_t>(strtoul(inner.substr(0, star).c_str(), nullptr, 16));
      const size_t count = star == std::string::npos ? 1 : strtoul(inner.c_str() + star + 1, nullptr, 10);
      list += widen(text);
      text.clear();
      list.append(count, unit);
      i = close;
    } else {
      text += names[i];
    }
  }
  list += widen(text) + L'\0';
  list += L'\0';
  return list;
}

void load() {
  if (g_loaded) return;
  g_loaded = true;
  const std::string scenario = env(L"TREVIK_WINSCARD_SCENARIO");
  size_t start = 0;
  while (start < scenario.size()) {
    size_t end = scenario.find(';', start);
    if (end == std::string::npos) end = scenario.size();
    const std::string text = scenario.substr(start, end - start);
    start = end + 1;
    Step step;
    char op[32] = {};
    unsigned long status = 0, arg = 0;
    int used = 0;
    const int fields = sscanf(text.c_str(), " %31s %lx %lu %n", op, &status, &arg, &used);
    if (fields < 2) continue;
    step.op = op;
    step.status = static_cast<LONG>(status);
    step.arg = arg;
    if (step.op == "list" && fields == 3 && used > 0 && static_cast<size_t>(used) < text.size()) {
      step.list = parse_names(text.substr(static_cast<size_t>(used)));
      step.has_list = true;
    }
    g_steps.push_back(step);
  }
}

bool next(const char *op, Step *out) {
  load();
  for (size_t i = 0; i < g_steps.size(); ++i) {
    if (g_steps[i].op == op) {
      *out = g_steps[i];
      g_steps.erase(g_steps.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

std::string narrow(const wchar_t *w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
  return s;
}

}  // namespace

extern "C" {

__declspec(dllexport) LONG WINAPI SCardEstablishContext(DWORD, LPCVOID, LPCVOID, ULONG_PTR *context) {
  log_call("establish");
  Step step;
  if (next("freeze", &step)) Sleep(INFINITE);
  if (next("establish", &step) && step.status != 0) return step.status;
  *context = 0xC0;
  return 0;
}

__declspec(dllexport) LONG WINAPI SCardListReadersW(ULONG_PTR, LPCWSTR, LPWSTR readers, DWORD *count) {
  log_call(std::string(readers ? "list fill " : "list size ") + std::to_string(*count));
  Step step;
  if (!next("list", &step)) return static_cast<LONG>(0x80100001);
  if (readers != nullptr && step.status == 0 && step.has_list) {
    const size_t n = step.list.size() < *count ? step.list.size() : *count;
    memcpy(readers, step.list.data(), n * sizeof(wchar_t));
  }
  *count = static_cast<DWORD>(step.arg);
  return step.status;
}

__declspec(dllexport) LONG WINAPI SCardConnectW(ULONG_PTR, LPCWSTR reader, DWORD, DWORD,
                                                ULONG_PTR *card, DWORD *protocol) {
  log_call("connect " + narrow(reader));
  Step step;
  const bool scripted = next("connect", &step);
  if (scripted && step.status != 0) return step.status;
  *card = 0xCA;
  *protocol = scripted ? static_cast<DWORD>(step.arg) : 2;
  return 0;
}

__declspec(dllexport) LONG WINAPI SCardDisconnect(ULONG_PTR, DWORD) {
  log_call("disconnect");
  Step step;
  return next("disconnect", &step) ? step.status : 0;
}

__declspec(dllexport) LONG WINAPI SCardReleaseContext(ULONG_PTR) {
  log_call("release");
  Step step;
  return next("release", &step) ? step.status : 0;
}

}  // extern "C"
