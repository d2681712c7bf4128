// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The Windows deliverables as the Windows loader sees them, read with
// objdump -p: solvane.dll exports exactly the five names, undecorated, on
// both architectures, and imports from WinSCard.dll only the five PC/SC
// functions; trevik.exe imports the five by name from solvane.dll; neither
// needs a C++, gcc or threading runtime DLL. Both carry the version resource
// Windows shows under File > Properties, read back from the PE file.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

// Comparing whole sets ignores order but fails on an extra name as well as on a missing one.
const std::set<std::string> kExports = {"CA_ABIVersion", "CA_ListReaders", "CA_ProbeReader",
                                        "CA_Transition", "CA_ValidateAmount"};

struct PeTables {
  std::set<std::string> exports;
  std::map<std::string, std::set<std::string>> imports;  // DLL -> names imported by name
  int ordinal_imports = 0;
};

// The cast to unsigned char matters because tolower is undefined for negative char values other
// than EOF.
std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Walks the objdump text line by line, with section telling how to read the current row. Heading
// lines switch it and a blank line ends it. The DLL name comes before its table of names, so dll
// is kept for the rows that follow.
PeTables read_tables(const std::string &path) {
  const ProcessResult r = run_process({"/usr/bin/x86_64-w64-mingw32-objdump", "-p", path});
  // A failed run does not stop here. It usually leaves the tables empty, and the exact comparisons
  // in the callers then fail too.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  PeTables t;
  std::istringstream in(r.out);
  std::string line, dll;
  enum { kNone, kExportNames, kImportNames } section = kNone;
  while (std::getline(in, line)) {
    if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
      section = kExportNames;
      continue;
    }
    if (line.find("DLL Name:") != std::string::npos) {
      // The + 2 skips the colon and the space after it. Lower case gives one key per DLL however
      // the linker spelled it.
      dll = lower(line.substr(line.find(':') + 2));
      // Indexing creates the entry even when no name follows, so a DLL imported only by ordinal is
      // still listed.
      t.imports[dll];
      section = kNone;
      continue;
    }
    if (line.find("Hint/Ord") != std::string::npos) {
      section = kImportNames;
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      section = kNone;
      continue;
    }
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (section == kExportNames && f.size() >= 3) t.exports.insert(f.back());
    // Rows with fewer than three fields also count as ordinal imports, so an unexpected row raises
    // the count instead of vanishing.
    if (section == kImportNames) {
      // "vma  hint  name" for an import by name; "vma  ordinal  <none>" by ordinal
      if (f.size() >= 3 && f[2] != "<none>") t.imports[dll].insert(f[2]);
      else ++t.ordinal_imports;
    }
  }
  return t;
}

// The parameter is the root of one build tree, so each test below runs once for every
// architecture.
class PeArtifacts : public testing::TestWithParam<const char *> {
 protected:
  std::string dir() const { return std::string(GetParam()) + "/bin/"; }
};

TEST_P(PeArtifacts, SolvaneExportsExactlyTheFiveUndecorated) {
  EXPECT_EQ(read_tables(dir() + "solvane.dll").exports, kExports);
}

TEST_P(PeArtifacts, SolvaneImportsOnlyTheFivePcscFunctions) {
  const PeTables t = read_tables(dir() + "solvane.dll");
  // ASSERT must come first: at() throws when the DLL is not in the map.
  ASSERT_EQ(t.imports.count("winscard.dll"), 1u);
  EXPECT_EQ(t.imports.at("winscard.dll"),
            (std::set<std::string>{"SCardEstablishContext", "SCardListReadersW", "SCardConnectW",
                                   "SCardDisconnect", "SCardReleaseContext"}));
}

TEST_P(PeArtifacts, TrevikImportsTheFiveByNameFromSolvane) {
  const PeTables t = read_tables(dir() + "trevik.exe");
  ASSERT_EQ(t.imports.count("solvane.dll"), 1u);
  EXPECT_EQ(t.imports.at("solvane.dll"), kExports);
  // The count covers every DLL that trevik.exe imports from, not just solvane.dll.
  EXPECT_EQ(t.ordinal_imports, 0);
}

TEST_P(PeArtifacts, NoRuntimeDllBeyondWindowsOwn) {
  for (const char *file : {"solvane.dll", "trevik.exe", "trevik-reading.exe"}) {
    // Looping over a member of the returned temporary keeps the whole PeTables alive until the
    // loop ends. Through an accessor returning a reference, this would not hold before C++23.
    for (const auto &entry : read_tables(dir() + file).imports) {
      const std::string &dll = entry.first;
      EXPECT_TRUE(dll == "kernel32.dll" || dll == "msvcrt.dll" || dll == "advapi32.dll" ||
                  dll == "winscard.dll" ||
                  dll == "solvane.dll")
          << file << " imports from " << dll;
    }
  }
}

// The StringFileInfo values of a binary's version resource, as binutils'
// windres reads them back from the PE file ("VALUE "Name", "text"" lines).
std::map<std::string, std::string> version_strings(const std::string &windres,
                                                   const std::string &path) {
  const ProcessResult r = run_process({windres, "-i", path, "-O", "rc"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, std::string> values;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("VALUE \"");
    const size_t comma = line.find("\", \"");
    // Lines without two quoted strings are skipped. back() is reached only after both searches
    // succeeded, so the line is not empty.
    if (at == std::string::npos || comma == std::string::npos || line.back() != '"') continue;
    // 7 is the length of VALUE and its opening quote, 4 that of the separator between the strings.
    // In VALUE "ProductName", "trevik" the separator is at 18 and the line has 29 characters, so
    // the value starts at 22 and is 29 - 18 - 5 = 6 long.
    values[line.substr(at + 7, comma - at - 7)] = line.substr(comma + 4, line.size() - comma - 5);
  }
  return values;
}

TEST_P(PeArtifacts, VersionResourceNamesTheFileAndTheProjectVersion) {
  const std::string d = GetParam();
  // The tool is picked from the directory name: a path containing i686 gets the 32-bit windres,
  // any other the x86_64 one.
  const std::string windres = std::string("/usr/bin/") +
                              (d.find("i686") != std::string::npos ? "i686" : "x86_64") +
                              "-w64-mingw32-windres";
  const struct {
    const char *file, *description;
  } binaries[] = {{"trevik.exe", "trevik smart-card reader diagnostic (PC/SC)"},
                  {"solvane.dll", "solvane card adapter library (PC/SC)"},
                  {"trevik-reading.exe", "trevik lane reading for monitoring engines"}};
  for (const auto &b : binaries) {
    // The maps are compared whole, so an additional string in the resource fails as well.
    // InternalName is the file name up to its first dot, such as trevik-reading for
    // trevik-reading.exe.
    const std::map<std::string, std::string> want = {
        {"CompanyName", "the trevik authors"},
        {"FileDescription", b.description},
        {"FileVersion", PROJECT_VERSION},
        {"InternalName", std::string(b.file).substr(0, std::string(b.file).find('.'))},
        {"LegalCopyright", "Copyright (c) the trevik authors. MIT License."},
        {"OriginalFilename", b.file},
        {"ProductName", "trevik"},
        {"ProductVersion", PROJECT_VERSION},
    };
    EXPECT_EQ(version_strings(windres, dir() + b.file), want) << b.file;
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, PeArtifacts, testing::Values(WINDOWS_BUILD_DIRS),
                         [](const testing::TestParamInfo<const char *> &info) {
                           // The names must be unique within the suite, so two build directories
                           // without i686 in their path would clash as x86_64.
                           const std::string d = info.param;
                           return d.find("i686") != std::string::npos ? std::string("i686")
                                                                      : std::string("x86_64");
                         });

}  // namespace
