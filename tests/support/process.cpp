// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// Runs programs as child processes and gathers what they print and how they end. Both foreground
// entry points share one routine that forks, wires the child's standard streams to pipes, then
// alternates between polling those pipes and checking for the child's exit. Background children
// get a log file or /dev/null instead of pipes, and the caller must later stop them by pid so that
// they are reaped. The rest reads files, makes and removes temporary directories and waits for a
// condition.
extern char **environ;

namespace {

// The pointers refer into v's own strings, so v must outlive the result and stay unchanged. The
// closing null is how exec finds the end.
std::vector<char *> c_strings(const std::vector<std::string> &v) {
  std::vector<char *> out;
  for (const std::string &s : v) out.push_back(const_cast<char *>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// An inherited entry is dropped when extra sets the same name, so the child sees one value:
// LD_LIBRARY_PATH=/b replaces LD_LIBRARY_PATH=/a. "NAME=" sets an empty value; it does not unset
// the name.
std::vector<std::string> environment_with(const std::vector<std::string> &extra) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string &x : extra) replaced |= x.substr(0, x.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Just one branch applies to an ended child, so the other field keeps its default of -1 or 0.
void wait_status_to_result(int status, ProcessResult *r) {
  if (WIFEXITED(status)) r->exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r->signal = WTERMSIG(status);
}

}  // namespace

namespace {

ProcessResult run(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env,
                  bool closed_stdout) {
  ProcessResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.err = "pipe failed";
    return result;
  }
  if (closed_stdout) {
    // Nobody will ever read: every write to the pipe fails with EPIPE.
    close(out_pipe[0]);
    // poll ignores negative descriptors and the loop below skips them, so out stays empty.
    out_pipe[0] = -1;
  }
  const std::vector<std::string> env = environment_with(extra_env);
  std::vector<char *> args = c_strings(argv);
  std::vector<char *> envp = c_strings(env);

  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // What SIGPIPE does must be the program's own choice, not inherited.
    signal(SIGPIPE, SIG_DFL);
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    execve(args[0], args.data(), envp.data());
    // Reached only if execve fails. _exit avoids running the parent's exit handlers and flushing
    // its copied stdio buffers a second time.
    _exit(127);
  }
  // While the parent held a write end, its own reads could never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);

  // Read until the child has exited and its pipes are drained. Helpers it
  // leaves behind (Wine's services, say) may hold the pipes open for longer,
  // so the child's exit, not the pipes' end, decides when the run is over.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string *sinks[2] = {&result.out, &result.err};
  char buf[65536];
  int status = 0;
  bool exited = false;
  for (;;) {
    // The 50 ms limit lets a silent child's exit be noticed; after the exit, only data already
    // waiting is collected.
    const int ready = poll(fds, 2, exited ? 0 : 50);
    if (ready < 0 && errno != EINTR) break;
    bool got = false;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
        got = true;
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    // With both pipes at their end there is nothing left to poll, so block until the child exits.
    if (fds[0].fd < 0 && fds[1].fd < 0 && !exited) {
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      exited = true;
    }
    // One more round without data is needed after the exit, because output may have arrived
    // between the last read and waitpid.
    if (exited && !got) break;
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  for (pollfd &p : fds)
    if (p.fd >= 0) close(p.fd);
  wait_status_to_result(status, &result);
  return result;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string> &argv,
                          const std::vector<std::string> &extra_env) {
  return run(argv, extra_env, false);
}

ProcessResult run_with_closed_stdout(const std::vector<std::string> &argv,
                                     const std::vector<std::string> &extra_env) {
  return run(argv, extra_env, true);
}

// A failed exec is not reported here: the pid is still returned and the child ends with 127.
pid_t start_background(const std::vector<std::string> &argv, const std::string &log_path) {
  std::vector<char *> args = c_strings(argv);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null_in = open("/dev/null", O_RDONLY);
    const int log = log_path.empty() ? open("/dev/null", O_WRONLY)
                                     : open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(null_in, 0);
    dup2(log, 1);
    dup2(log, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void stop_background(pid_t pid, int grace_ms) {
  // kill treats 0 and negative pids as process groups, and -1 as every process it may signal.
  if (pid <= 0) return;
  kill(pid, SIGCONT);  // a stopped child could not act on SIGTERM
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this wait may block without a deadline.
  waitpid(pid, &status, 0);
}

std::string read_file(const std::string &path) {
  std::string data;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  close(fd);
  return data;
}

std::string make_temp_dir(const char *tag) {
  std::string pattern = std::string("/tmp/trevik-") + tag + "-XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable, terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return "";
  return std::string(buf.data());
}

void remove_tree(const std::string &path) {
  // This also stops the empty path that a failed make_temp_dir returns.
  if (path.rfind("/tmp/trevik-", 0) != 0) return;  // only what make_temp_dir made
  run_process({"/bin/rm", "-rf", "--", path});
}

// The deadline is checked only between calls, so a slow ready can overrun it.
bool poll_until(const std::function<bool()> &ready, std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + kReadyWithin;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(every);
  }
  return false;
}
