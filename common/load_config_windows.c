/* SPDX-FileCopyrightText: 2026 the trevik authors
 * SPDX-License-Identifier: MIT
 * The module's load configuration record, which the linker (lld) points the
 * PE load configuration directory at. Its one setting is where Windows
 * (10 version 1607 and later) looks for this module's imported DLLs: with
 * TREVIK_DEPENDENT_LOAD_FLAGS set to LOAD_LIBRARY_SEARCH_SYSTEM32, a
 * WinSCard.dll planted beside the module, or in the current or any PATH
 * folder, is never loaded in its place. MSVC's runtime brings a record of
 * its own and takes the flags from /DEPENDENTLOADFLAG instead. */
#include <windows.h>

#ifndef TREVIK_DEPENDENT_LOAD_FLAGS
#error "TREVIK_DEPENDENT_LOAD_FLAGS: the LOAD_LIBRARY_SEARCH_* flags for this module's imports"
#endif

/* mingw-w64 names the dependent load flags field Reserved1: it follows
 * CSDVersion in both the 32- and the 64-bit layout. */
extern const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used;
const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = {
  .Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY),
  .Reserved1 = TREVIK_DEPENDENT_LOAD_FLAGS,
};
