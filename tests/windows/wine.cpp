// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "wine.h"

#include <dirent.h>
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "e2e/private_pcscd.h"

// Runs Windows programs under Wine, on the host or inside a root folder through chroot, and
// prepares the expected text and files to compare with. launch() and wine_env() turn a WineSetup
// into the command and environment that both the session functions and run_wine() use. A caller
// enters the emulated root first if it needs one, checks wine_usable(), starts a session and stops
// it last. Paths in the setup are as seen inside the root, so code that touches them from the host
// puts the root in front.
std::string crlf(const std::string &lf_text) {
  std::string out;
  for (char c : lf_text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

namespace {
std::vector<std::string> wine_env(const WineSetup &setup, const std::vector<std::string> &extra) {
  // No desktop integration: winemenubuilder would only leave processes behind.
  std::vector<std::string> env = {"WINEPREFIX=" + setup.prefix, "WINEDEBUG=-all",
                                  "LC_ALL=C.UTF-8", "DISPLAY=",
                                  "WINEDLLOVERRIDES=winemenubuilder.exe=d"};
  // Later entries replace earlier ones of the same name.
  for (const std::vector<std::string> *more : {&setup.env, &extra}) {
    for (const std::string &entry : *more) {
      // The name keeps its '=', so "WINE=" cannot match "WINEPREFIX=...". The first '=' ends it:
      // "WINEDLLOVERRIDES=winscard=n" replaces the whole default override list, which is why
      // callers repeat winemenubuilder there.
      const std::string name = entry.substr(0, entry.find('=') + 1);
      for (std::string &e : env)
        if (e.compare(0, name.size(), name) == 0) e.clear();
      env.push_back(entry);
    }
  }
  // Replaced entries were only emptied above, which kept the loop over env valid; they are dropped
  // here.
  env.erase(std::remove(env.begin(), env.end(), std::string()), env.end());
  return env;
}

// The command that runs `program` where Wine lives.
std::vector<std::string> launch(const WineSetup &setup, const std::string &program) {
  if (setup.root.empty()) return {program};
  return {"/usr/sbin/chroot", setup.root, program};
}

bool is_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

bool wine_usable(const WineSetup &setup, std::string *why) {
  if (!is_file(setup.root + setup.wine)) {
    *why = "Wine is not installed (" + setup.wine + "): the Windows binaries were not run";
    return false;
  }
  // The registry file stands for an initialised prefix; a bare folder does not count.
  if (!is_file(setup.root + setup.prefix + "/system.reg")) {
    *why = "no Wine prefix at " + setup.prefix + ": the Windows binaries were not run";
    return false;
  }
  return true;
}

std::string crash_report_path(const WineSetup &setup) {
  return setup.root + setup.prefix + "/drive_c/trevik-crashes.log";
}

namespace {
// Whether the process holds a listening socket: wineserver makes its master
// socket only once it holds the prefix's lock.
bool holds_socket(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR *dir = opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent *e = readdir(dir)) {
    char target[64];
    const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind("socket:", 0) == 0) found = true;
  }
  closedir(dir);
  return found;
}
}  // namespace

bool start_wine_session(const WineSetup &setup, WineSession *session, std::string *why) {
  // A report left by a run that never looked is not this session's.
  remove(crash_report_path(setup).c_str());
  for (const std::string &e : wine_env(setup, {})) putenv(strdup(e.c_str()));
  // A server an earlier run left (one that a plain wine start made lingers
  // for seconds, its helpers shutting down) must not serve this session:
  // --kill returns once it has gone.
  std::vector<std::string> kill_left = launch(setup, setup.wineserver);
  kill_left.push_back("--kill");
  run_process(kill_left, wine_env(setup, {}));
  std::vector<std::string> argv = launch(setup, setup.wineserver);
  argv.insert(argv.end(), {"--foreground", "--persistent"});
  session->server = start_background(argv);
  if (session->server <= 0) {
    *why = "could not start " + setup.wineserver;
    return false;
  }
  // Serving before the first program starts: otherwise that program starts
  // a server of its own, which stops seconds after its last client.
  for (;;) {
    int status = 0;
    if (waitpid(session->server, &status, WNOHANG) == session->server) {
      session->server = -1;
      *why = setup.wineserver + " ended before it served (exit " + std::to_string(WEXITSTATUS(status)) +
             "): another server holds the prefix " + setup.prefix;
      return false;
    }
    if (holds_socket(session->server)) return true;
    usleep(10 * 1000);
  }
}

std::string stop_wine_session(WineSession *session, const WineSetup &setup) {
  if (session->server <= 0) return "";
  // Wine's own helpers (services, device hosts, rpcss) outlive their server
  // if left alone: the server kills every client of this prefix first.
  std::vector<std::string> kill_clients = launch(setup, setup.wineserver);
  kill_clients.push_back("--kill");
  run_process(kill_clients, wine_env(setup, {}));
  stop_background(session->server);
  session->server = -1;
  return take_crash_report(setup);
}

std::string take_crash_report(const WineSetup &setup) {
  const std::string report = read_file(crash_report_path(setup));
  remove(crash_report_path(setup).c_str());
  return report;
}

ProcessResult run_wine(const WineSetup &setup, const std::string &exe,
                       const std::vector<std::string> &args,
                       const std::vector<std::string> &extra_env) {
  std::vector<std::string> argv = launch(setup, setup.wine);
  argv.push_back(exe);
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, wine_env(setup, extra_env));
}

std::string stage_files(const WineSetup &setup, const std::vector<std::string> &files,
                        const char *tag) {
  std::string dir;
  if (setup.root.empty()) {
    dir = make_temp_dir(tag);
  } else {
    std::string pattern = setup.root + "/tmp/" + tag + "-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) return "";
    dir = pattern;
  }
  for (const std::string &f : files) run_process({"/bin/cp", "--", f, dir + "/"});
  // With root "/r", "/r/tmp/tag-Ab12Cd" becomes "/tmp/tag-Ab12Cd"; to remove the folder, the
  // caller adds the root again.
  return dir.substr(setup.root.size());
}

namespace {
bool write_proc_file(const char *path, const char *text, std::string *why) {
  FILE *f = fopen(path, "w");
  const bool ok = f != nullptr && fputs(text, f) >= 0;
  if (f != nullptr && fclose(f) != 0) return false;
  if (!ok) *why = std::string("cannot write ") + path + ": " + strerror(errno);
  return ok;
}
}  // namespace

bool enter_emulated_i386_root(const std::string &root, std::string *why) {
  if (geteuid() != 0) {
    *why = "not root: the 32-bit Wine runs in namespaces of the suite's own";
    return false;
  }
  // The kernel refuses this in a process with more than one thread. Nothing here undoes it if a
  // later step fails.
  if (unshare(CLONE_NEWUSER) != 0) {
    *why = std::string("unshare(CLONE_NEWUSER): ") + strerror(errno);
    return false;
  }
  // Root, and only root, maps to itself: what the root's programs need.
  if (!write_proc_file("/proc/self/setgroups", "deny", why) ||
      !write_proc_file("/proc/self/uid_map", "0 0 1", why) ||
      !write_proc_file("/proc/self/gid_map", "0 0 1", why))
    return false;
  if (!enter_private_namespace(why, root)) return false;
  // Runs after both namespaces are entered, so the script works from inside them.
  const ProcessResult r = run_process({I386_BINFMT_SCRIPT, root});
  if (r.exit_code != 0) {
    *why = "cannot register qemu-i386: " + r.err;
    return false;
  }
  return true;
}

std::string json_state_and_readers(const std::string &json) {
  const std::string dir = make_temp_dir("reading-json"), file = dir + "/reading.json";
  FILE *f = fopen(file.c_str(), "wb");
  if (f == nullptr) return "cannot write " + file;
  fwrite(json.data(), 1, json.size(), f);
  fclose(f);
  // Opening the file as ASCII makes any unescaped non-ASCII byte an error. A state of "no_reader"
  // with an empty list gives "no_reader\n".
  const ProcessResult r = run_process(
      {"/usr/bin/python3", "-c",
       "import json, sys\n"
       "d = json.load(open(sys.argv[1], encoding='ascii'))\n"
       "print(d['state'])\n"
       "for name in d['readers']: print(name)\n",
       file});
  remove_tree(dir);
  return r.exit_code == 0 ? r.out : "python3: " + r.err;
}
