// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Running the Windows deliverables under Wine from the Linux test suite.
#ifndef TREVIK_TESTS_WINE_H
#define TREVIK_TESTS_WINE_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/skip_or_fail.h"

// CR LF for every line end, as Windows writes text-mode output.
std::string crlf(const std::string &lf_text);

struct WineSetup {
  std::string root;        // empty, or a root folder Wine runs in under chroot
  std::string wine;        // the loader to run programs with
  std::string wineserver;  // its server, kept alive for the session
  std::string prefix;      // WINEPREFIX (inside the root, if any)
  std::vector<std::string> env;  // extra environment for every run
};

// A wineserver of our own for the prefix. Stopping it ends every Wine
// process of the prefix, then the server itself, by its id.
struct WineSession {
  pid_t server = -1;
};
bool start_wine_session(const WineSetup &setup, WineSession *session, std::string *why);
// Returns winedbg's report of every Wine process that crashed during the
// session (empty when none did): the test prefixes' debugger writes it to a
// file (test_prefix.reg), so a crash of a helper that outlived its
// program's pipes is seen too.
std::string stop_wine_session(WineSession *session, const WineSetup &setup);
// The report so far, taken: what a test that crashes a program on purpose reads.
std::string take_crash_report(const WineSetup &setup);
// Where the prefix's debugger appends its reports (C:\trevik-crashes.log).
std::string crash_report_path(const WineSetup &setup);

// Runs a Windows program with arguments (and extra environment) under Wine.
ProcessResult run_wine(const WineSetup &setup, const std::string &exe,
                       const std::vector<std::string> &args,
                       const std::vector<std::string> &extra_env = {});

// A folder holding copies of the given files, as a user would unpack them,
// where the setup's Wine sees it: under the root's /tmp when it has a root.
// Returns the folder as Wine's programs see it.
std::string stage_files(const WineSetup &setup, const std::vector<std::string> &files,
                        const char *tag);

// Moves this process into a user namespace of its own (root in it is root
// outside), then into the private PC/SC namespace of `root` (see
// enter_private_namespace), and lets the root's 32-bit Wine run there under
// qemu (i386_binfmt.sh). Needs root; call before any thread starts.
bool enter_emulated_i386_root(const std::string &root, std::string *why);

// trevik-reading's JSON document as Python's json module reads it: the
// lane's state, then its readers, one line each (or what went wrong).
std::string json_state_and_readers(const std::string &json);

// Whether Wine can run here; when not, why.
bool wine_usable(const WineSetup &setup, std::string *why);

#endif
