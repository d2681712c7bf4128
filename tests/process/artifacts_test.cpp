// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// What the built binaries promise the loader: solvane's dynamic symbol table
// holds the five CA_ exports and nothing else; neither binary needs a shared
// C++ or gcc runtime; trevik imports the five by name from solvane.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

const std::set<std::string> kExports = {"CA_ABIVersion", "CA_ListReaders", "CA_ProbeReader",
                                        "CA_Transition", "CA_ValidateAmount"};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> fields_of(const std::string &line) {
  std::vector<std::string> f;
  std::istringstream in(line);
  for (std::string w; in >> w;) f.push_back(w);
  return f;
}

// Dynamic symbols as readelf prints them: Num: Value Size Type Bind Vis Ndx Name
struct DynSym {
  std::string type, bind, ndx, name;
};

std::vector<DynSym> dynamic_symbols(const std::string &path) {
  const ProcessResult r = run_process({"/usr/bin/readelf", "--dyn-syms", "--wide", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<DynSym> syms;
  for (const std::string &line : lines_of(r.out)) {
    const std::vector<std::string> f = fields_of(line);
    if (f.size() < 8 || f[0].size() < 2 || f[0].back() != ':') continue;
    if (f[0].find_first_not_of("0123456789") != f[0].size() - 1) continue;  // the header row
    std::string name = f[7];
    name = name.substr(0, name.find('@'));
    syms.push_back({f[3], f[4], f[6], name});
  }
  return syms;
}

std::vector<std::string> dynamic_entries(const std::string &path, const std::string &tag) {
  const ProcessResult r = run_process({"/usr/bin/readelf", "--dynamic", "--wide", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> values;
  for (const std::string &line : lines_of(r.out)) {
    if (line.find("(" + tag + ")") == std::string::npos) continue;
    const size_t open = line.find('['), close = line.rfind(']');
    if (open != std::string::npos && close != std::string::npos)
      values.push_back(line.substr(open + 1, close - open - 1));
  }
  return values;
}

TEST(Artifacts, SolvaneExportsExactlyTheFiveFunctions) {
  std::set<std::string> defined;
  for (const DynSym &s : dynamic_symbols(SOLVANE_PATH)) {
    if (s.ndx == "UND" || s.name.empty()) continue;
    EXPECT_EQ(s.type, "FUNC") << s.name;
    EXPECT_EQ(s.bind, "GLOBAL") << s.name;
    defined.insert(s.name);
  }
  EXPECT_EQ(defined, kExports);
}

TEST(Artifacts, SolvaneHasItsSonameAndBindsPcscLite) {
  EXPECT_EQ(dynamic_entries(SOLVANE_PATH, "SONAME"), std::vector<std::string>{"libsolvane.so.1"});
  const std::vector<std::string> needed = dynamic_entries(SOLVANE_PATH, "NEEDED");
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libpcsclite.so.1"), needed.end());
}

TEST(Artifacts, SolvaneCallsOnlyTheFivePcscOperations) {
  std::set<std::string> pcsc;
  for (const DynSym &s : dynamic_symbols(SOLVANE_PATH))
    if (s.ndx == "UND" && s.name.rfind("SCard", 0) == 0) pcsc.insert(s.name);
  EXPECT_EQ(pcsc, (std::set<std::string>{"SCardEstablishContext", "SCardListReaders",
                                         "SCardConnect", "SCardDisconnect",
                                         "SCardReleaseContext"}));
}

#ifndef TREVIK_SANITIZED
// Every import costs the loader a search at every start: the library binds
// the five PC/SC operations and the lock around them, and nothing else.
TEST(Artifacts, SolvaneBindsOnlyPcscLiteAndItsLock) {
  std::set<std::string> imports;
  for (const DynSym &s : dynamic_symbols(SOLVANE_PATH))
    if (s.ndx == "UND" && !s.name.empty()) imports.insert(s.name.substr(0, s.name.find('@')));
  EXPECT_EQ(imports, (std::set<std::string>{"SCardEstablishContext", "SCardListReaders",
                                            "SCardConnect", "SCardDisconnect",
                                            "SCardReleaseContext", "pthread_mutex_lock",
                                            "pthread_mutex_unlock"}));
  std::vector<std::string> needed = dynamic_entries(SOLVANE_PATH, "NEEDED");
  std::sort(needed.begin(), needed.end());
  EXPECT_EQ(needed, (std::vector<std::string>{"libc.so.6", "libpcsclite.so.1"}));
}
#endif

TEST(Artifacts, NeitherBinaryNeedsASharedCxxOrGccRuntime) {
  for (const char *path : {SOLVANE_PATH, TREVIK_PATH}) {
    for (const std::string &lib : dynamic_entries(path, "NEEDED")) {
      EXPECT_EQ(lib.find("libstdc++"), std::string::npos) << path << " needs " << lib;
      EXPECT_EQ(lib.find("libgcc_s"), std::string::npos) << path << " needs " << lib;
    }
  }
}

TEST(Artifacts, TrevikImportsTheFiveByNameFromSolvane) {
  const std::vector<std::string> needed = dynamic_entries(TREVIK_PATH, "NEEDED");
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libsolvane.so.1"), needed.end());
  std::set<std::string> imported;
  for (const DynSym &s : dynamic_symbols(TREVIK_PATH))
    if (s.ndx == "UND" && s.name.rfind("CA_", 0) == 0) imported.insert(s.name);
  EXPECT_EQ(imported, kExports);
  // Found through one search entry relative to the program, with no
  // absolute path baked in and no LD_LIBRARY_PATH.
  EXPECT_EQ(dynamic_entries(TREVIK_PATH, "RUNPATH"), std::vector<std::string>{"$ORIGIN/../lib"});
}

}  // namespace
