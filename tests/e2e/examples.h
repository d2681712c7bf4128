// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The README's Python and C# examples, run through the library of this build.
#ifndef TREVIK_TESTS_E2E_EXAMPLES_H
#define TREVIK_TESTS_E2E_EXAMPLES_H

#include <string>

#include "support/process.h"

inline ProcessResult run_python_example() {
  return run_process(
      {"/usr/bin/python3", EXAMPLES_DIR "/python/solvane_example.py", SOLVANE_PATH},
      {"PYTHONIOENCODING=utf-8", "LC_ALL=C.UTF-8", "ASAN_OPTIONS=detect_leaks=0"});
}

#ifdef CSHARP_EXAMPLE
// Under Mono, with the library's folder as its search path.
inline ProcessResult run_csharp_example() {
  const std::string lib_dir = std::string(SOLVANE_PATH).substr(0, std::string(SOLVANE_PATH).rfind('/'));
  return run_process({MONO_PATH, CSHARP_EXAMPLE}, {"LD_LIBRARY_PATH=" + lib_dir, "LC_ALL=C.UTF-8"});
}
#endif

#endif
