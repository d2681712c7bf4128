// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The reading's platform on Linux (and other POSIX systems).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform.h"
#include "text.h"

namespace {

// More than any trevik writes; a program that writes more is not trevik.
constexpr size_t kMostOutput = 1 << 20;

// The process group of the program that runs now (0: none), for the stop
// handler: the one piece of state a signal handler may read.
volatile sig_atomic_t running_group = 0;
// Set before the handlers are installed, and a sig_atomic_t so that the handler reads a whole
// value.
volatile sig_atomic_t stop_exit_code = 1;

// Calls only kill and _exit, which are async-signal-safe; anything that allocates, locks or
// formats text could deadlock here.
void stop_handler(int) {
  const pid_t group = static_cast<pid_t>(running_group);
  // A negative id addresses a whole process group. Without the test, group 0 would turn this into
  // kill(0, ...), which hits this process's own group.
  if (group > 0) kill(-group, SIGKILL);
  _exit(stop_exit_code);
}

double since(double start) { return monotonic_seconds() - start; }

void sleep_seconds(double seconds) {
  timespec t;
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>((seconds - static_cast<double>(t.tv_sec)) * 1e9);
  // nanosleep writes the unslept time back into t, so an interrupted sleep resumes with the rest
  // and does not start over.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// Starts the program in a process group of its own, its output into `out`.
int spawn(const std::string &program, const std::vector<std::string> &arguments, int out, pid_t *pid) {
  // The pointers borrow from program and arguments, which must outlive the posix_spawn call.
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // dup2 leaves descriptor 1 without close-on-exec, so the program keeps its output while both
  // original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  // end_children_on_stop ignores SIGPIPE, and an ignored signal stays ignored across exec unless
  // it is reset here.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Group 0 means a new group whose id is the child's own pid; kill(-pid) in run_program and the
  // stop handler rely on that.
  posix_spawnattr_setpgroup(&attributes, 0);
  // Without its flag, an attribute set above has no effect.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                            POSIX_SPAWN_SETSIGMASK);
  // posix_spawn returns the error number itself and takes the path as given, without searching
  // PATH.
  const int error = posix_spawn(pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

// Reads the program's output until it closes it or the deadline passes.
// Returns false at the deadline.
bool collect(int in, double start, double timeout, std::string *output) {
  char buffer[4096];
  for (;;) {
    // Counted from the run's start, so a program that trickles output cannot push the deadline
    // back.
    const double left = timeout - since(start);
    if (left <= 0) return false;
    pollfd p = {in, POLLIN, 0};
    // The added millisecond rounds up: 0.0004 s left would become 0 and make the loop spin.
    const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;  // the loop's deadline check decides
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file arrives once every holder of the write end has closed it, including processes
    // the program started. A read error also stops here, and reap then decides how the run ended.
    if (n <= 0) return true;
    // Output over the limit is still read but dropped, so the program does not block on a full
    // pipe. The size is tested before appending, so the text can pass the limit by less than one
    // buffer.
    if (output->size() < kMostOutput) output->append(buffer, static_cast<size_t>(n));
  }
}

// Waits for the program to end until the deadline. Returns false at it.
bool reap(pid_t pid, double start, double timeout, int *status) {
  // Doubles from 0.5 ms up to 32 ms: quick programs are noticed at once, slow ones cost few
  // wake-ups.
  double pause = 0.0005;
  for (;;) {
    const pid_t done = waitpid(pid, status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return true;  // nothing to wait for
    if (since(start) >= timeout) return false;
    sleep_seconds(pause);
    if (pause < 0.02) pause *= 2;
  }
}

}  // namespace

// Success needs two things within one time-out: the output closed (collect) and the program ended
// (reap). The clock starts before the spawn, so starting the program counts too.
CommandRun run_program(const std::string &program, const std::vector<std::string> &arguments,
                       double timeout, const std::string &label) {
  CommandRun run;
  const double start = monotonic_seconds();
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    run.state = kRunNotExecutable;
    run.detail = formatted("%s cannot be run: %s", program.c_str(), strerror(errno));
    return run;
  }
  pid_t pid = 0;
  const int error = spawn(program, arguments, pipe_ends[1], &pid);
  // This copy of the write end must go, or collect would not see end of file and would wait until
  // the deadline.
  close(pipe_ends[1]);
  if (error != 0) {
    close(pipe_ends[0]);
    run.state = error == ENOENT ? kRunMissing : kRunNotExecutable;
    run.detail = error == ENOENT ? formatted("%s not found", program.c_str())
                                 : formatted("%s cannot be run: %s", program.c_str(), strerror(error));
    run.seconds = since(start);
    return run;
  }
  running_group = pid;
  int status = 0;
  const bool answered = collect(pipe_ends[0], start, timeout, &run.output) &&
                        reap(pid, start, timeout, &status);
  if (!answered) {
    // The whole group: a program that started others leaves none behind.
    kill(-pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait gets the leader's status and leaves no
    // zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.state = kRunTimedOut;
    run.detail = formatted("%s did not answer within %g s", label.c_str(), timeout);
    // Cut-off output is dropped, so nobody parses half an answer.
    run.output.clear();
  } else if (WIFSIGNALED(status)) {
    run.state = kRunKilled;
    run.detail = formatted("%s was killed by signal %d", label.c_str(), WTERMSIG(status));
    run.output.clear();
  } else {
    run.exited = true;
    run.exit_code = WEXITSTATUS(status);
  }
  // Once reaped, the pid may be reused, and the handler must not kill a stranger's group.
  running_group = 0;
  close(pipe_ends[0]);
  run.seconds = since(start);
  return run;
}

void end_children_on_stop(int exit_code) {
  stop_exit_code = exit_code;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = stop_handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A reader of our output that went away must not end us mid-write.
  signal(SIGPIPE, SIG_IGN);
}

namespace {

// "a.prom" gives ".", "/a.prom" gives "/", and "/x/a.prom" gives "/x".
std::string folder_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// write may take only part of the text, so the loop carries on from what was accepted.
bool write_all(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string replace_file(const std::string &path, const std::string &text) {
  // node_exporter reads only *.prom: the temporary file is never read half-written.
  std::string temporary = folder_of(path) + "/.trevik-XXXXXX.tmp";
  // The 4 is the length of ".tmp". mkstemps fills in the X's in place, so temporary then holds the
  // real name for rename and unlink.
  const int fd = mkstemps(&temporary[0], 4);
  if (fd < 0) return formatted("cannot write in %s: %s", folder_of(path).c_str(), strerror(errno));
  int error = 0;
  // fsync comes before the rename so that the new name does not point at data not yet on disk.
  // mkstemps creates the file for its owner only; 0644 lets an exporter under another user read
  // it.
  if (!write_all(fd, text) || fsync(fd) != 0 || fchmod(fd, 0644) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  // Both names are in one folder, so the rename stays within a file system and replaces the target
  // atomically.
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return formatted("cannot write %s: %s", path.c_str(), strerror(error));
  }
  return std::string();
}

// Locks a separate file, "/x/.a.prom.lock" for "/x/a.prom", because replace_file swaps the target
// for a new file and a lock on the old one would protect nothing.
std::string lock_beside(const std::string &path, double wait_seconds, intptr_t *lock) {
  const std::string lock_path = folder_of(path) + "/." + base_name(path) + ".lock";
  // Close-on-exec matters: a trevik that inherited the descriptor would share the lock and could
  // hold it past this process's end.
  const int fd = open(lock_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return formatted("cannot write in %s: %s", folder_of(lock_path).c_str(), strerror(errno));
  const double start = monotonic_seconds();
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      close(fd);
      return formatted("cannot lock %s: %s", lock_path.c_str(), strerror(error));
    }
    // Tested after a failed attempt, so even a wait of 0 tries the lock once.
    if (since(start) > wait_seconds) {
      close(fd);
      return formatted("another run holds %s", lock_path.c_str());
    }
    sleep_seconds(0.1);
  }
  *lock = fd;
  return std::string();
}

void note_state_change(intptr_t, const std::string &, const std::string &) {}

// readlink adds no terminating null, so the text is built from the returned length. Empty when the
// link cannot be read.
std::string own_program() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n <= 0 ? std::string() : std::string(path, static_cast<size_t>(n));
}

std::string own_folder() {
  const std::string program = own_program();
  return program.empty() ? "." : folder_of(program);
}

// A bare file name checks the current folder, and stat follows links, so a link to a folder
// counts.
bool holding_folder_exists(const std::string &path) {
  struct stat st;
  return stat(folder_of(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string default_textfile() { return "/var/lib/prometheus/node-exporter/trevik.prom"; }

std::string trevik_beside(const std::string &folder) { return folder + "/trevik"; }

std::string package_version(const std::string &trevik) {
  // A Debian package build gives its version (TREVIK_PACKAGE_VERSION), and
  // trevik-monitoring depends on exactly that version of trevik: the packaged
  // trevik-reading knows the packaged trevik's version without asking dpkg.
  const char *const version = TREVIK_PACKAGE_VERSION;
  char resolved[PATH_MAX];
  // This program must itself run from /usr/bin, and trevik must resolve to the packaged path; a
  // link elsewhere that leads there is accepted.
  if (version[0] == '\0' || own_folder() != "/usr/bin" || realpath(trevik.c_str(), resolved) == nullptr ||
      strcmp(resolved, "/usr/bin/trevik") != 0) {
    return std::string();
  }
  return std::string(version);
}

// Unaffected by setting the system clock, so time-outs and durations are measured with it.
double monotonic_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Can jump when the clock is set, so it suits timestamps but not durations.
double epoch_seconds() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
