// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "private_pcscd.h"

#include <errno.h>
#include <net/if.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/expected.h"
#include "support/process.h"

namespace {

// Builds a pcscd that shares neither its socket nor its reader ports with the rest of the machine,
// and puts virtual readers and cards behind it. The process must first enter its private
// namespaces, because everything later uses fixed socket paths and ports. The daemon is then
// configured from a temporary folder and counts as started once its socket file appears. Cards are
// attached after that, and a caller-supplied probe decides when both are usable. Teardown runs
// from the state kept in the daemon and service structs.
constexpr char kSocketDir[] = "/run/pcscd";
constexpr char kSocket[] = "/run/pcscd/pcscd.comm";
constexpr char kPcscd[] = "/usr/sbin/pcscd";
constexpr char kVpcdDriver[] = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
constexpr char kMultiarchLibDir[] = "/usr/lib/x86_64-linux-gnu";

// Reads errno, so it must be called before any other call can overwrite it. It returns false so
// that callers can report and leave in one statement.
bool fail(std::string *why, const std::string &what) {
  *why = what + ": " + strerror(errno);
  return false;
}

// A new network namespace starts with its loopback down, and the readers' ports could not be
// reached without this.
bool loopback_up(std::string *why) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return fail(why, "socket");
  ifreq req{};
  strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &req) == 0;
  if (ok) {
    // The flags were read first, so the interface keeps the others it had.
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
    ok = ioctl(fd, SIOCSIFFLAGS, &req) == 0;
  }
  // Reported before close(), which could change errno.
  if (!ok) fail(why, "bringing loopback up");
  close(fd);
  return ok;
}

// An empty source also counts as a failure: inserting a stream buffer that yields no characters
// sets failbit on `out`.
bool copy_file(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return in.good() && out.good();
}

}  // namespace

bool enter_private_namespace(std::string *why, const std::string &root) {
  if (geteuid() != 0) {
    *why = "not root: a private pcscd needs its own mount namespace";
    return false;
  }
  if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return fail(why, "unshare");
  // A new mount namespace can inherit shared propagation. Without this step, the mounts below
  // could spread back to the host.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return fail(why, "making / private");
  if (!root.empty()) {
    // Bound, not mounted anew: a user namespace may not mount a proc of a
    // process namespace it does not own.
    if (mount("/proc", (root + "/proc").c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      return fail(why, "proc in " + root);
    if (mount("/dev", (root + "/dev").c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      return fail(why, "dev in " + root);
    if (mount("tmpfs", (root + "/tmp").c_str(), "tmpfs", 0, "mode=1777") != 0)
      return fail(why, "tmp in " + root);
  }
  const std::string socket_dir = root + kSocketDir;
  mkdir(socket_dir.c_str(), 0755);  // exists already where pcscd is installed
  // Covers whatever the folder held, so a socket of the machine's own daemon is not found at this
  // path.
  if (mount("tmpfs", socket_dir.c_str(), "tmpfs", 0, "mode=0755") != 0)
    return fail(why, "tmpfs on " + socket_dir);
  return loopback_up(why);
}

// Slot 0 of "Empty Reader" gives "Empty Reader 00 00"; a slot other than 0 gives the " 00 01"
// name.
std::string slot_name(const std::string &entry, int slot) {
  return entry + (slot == 0 ? " 00 00" : " 00 01");
}

bool start_daemon(const std::vector<VirtualReader> &readers, PrivateDaemon *daemon,
                  std::string *why, const std::string &root, const std::string &prefix) {
  daemon->root = root;
  // Inside a root, its /tmp is a tmpfs of this namespace and goes with it.
  if (root.empty()) {
    daemon->dir = make_temp_dir("pcscd");
  } else {
    std::string pattern = root + "/tmp/pcscd-XXXXXX";
    daemon->dir = mkdtemp(&pattern[0]) != nullptr ? pattern : "";
  }
  if (daemon->dir.empty()) return fail(why, "temporary folder");
  // With root "/srv/r", "/srv/r/tmp/pcscd-ab12cd" becomes "/tmp/pcscd-ab12cd"; with no root,
  // nothing is cut off.
  const std::string seen_dir = daemon->dir.substr(root.size());  // as the daemon sees it
  const std::string conf_dir = daemon->dir + "/reader.conf.d";
  mkdir(conf_dir.c_str(), 0755);
  int index = 0;
  for (const VirtualReader &r : readers) {
    const std::string driver = "/libifdvpcd-" + std::to_string(index) + ".so";
    if (!copy_file(root + kVpcdDriver, daemon->dir + driver)) {
      *why = "cannot copy " + root + kVpcdDriver;
      return false;
    }
    char port[16];
    snprintf(port, sizeof port, "0x%X", r.port);
    std::ofstream conf(conf_dir + "/reader" + std::to_string(index));
    conf << "FRIENDLYNAME \"" << r.name << "\"\n"
         << "DEVICENAME   /dev/null:" << port << "\n"
         << "LIBPATH      " << seen_dir + driver << "\n"
         << "CHANNELID    " << port << "\n";
    ++index;
  }
  // How the daemon is started: in the root, with the pcsc-lite it serves.
  std::vector<std::string> launch = {prefix + kPcscd};
  if (!prefix.empty()) {
    // Inserted before chroot is, so the final order is chroot, root, env, pcscd: env and the
    // library path are resolved inside the root.
    launch.insert(launch.begin(), {"/usr/bin/env", "LD_LIBRARY_PATH=" + prefix + kMultiarchLibDir});
  }
  if (!root.empty()) launch.insert(launch.begin(), {"/usr/sbin/chroot", root});
  std::vector<std::string> argv = launch;
  argv.insert(argv.end(), {"--foreground", "--config", seen_dir + "/reader.conf.d"});
  // pcscd 2.x asks polkit, which a bare root or a machine without polkitd
  // has no daemon for; only this test's clients reach the private socket.
  std::vector<std::string> help = launch;
  help.push_back("--help");
  // The help text decides, since a pcscd that does not know the option could refuse to start with
  // it.
  const ProcessResult usage = run_process(help);
  if ((usage.out + usage.err).find("--disable-polkit") != std::string::npos) {
    argv.push_back("--disable-polkit");
  }
  daemon->pid = start_background(argv, daemon->dir + "/pcscd.log");
  const std::string socket = root + kSocket;
  const auto deadline = std::chrono::steady_clock::now() + kReadyWithin;
  struct stat st;
  while (stat(socket.c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      *why = "pcscd did not open its socket; log: " + read_file(daemon->dir + "/pcscd.log");
      // The log is read before this call, which may remove its folder and clears `dir`.
      stop_daemon(daemon);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void stop_daemon(PrivateDaemon *daemon) {
  stop_background(daemon->pid);
  daemon->pid = -1;
  // A socket file left behind would make the next start_daemon believe its daemon was ready at
  // once.
  unlink((daemon->root + kSocket).c_str());
  if (daemon->root.empty()) remove_tree(daemon->dir);
  daemon->dir.clear();
}

pid_t insert_card(int port, const char *atr) {
  return start_background({VIRTUAL_CARD_PATH, std::to_string(port), atr});
}

bool start_card_service(const std::string &other_reader, const ProbeAnswers &answers,
                        CardService *service, std::string *why, const std::string &root,
                        const std::string &prefix) {
  if (!start_daemon({{kCardReader, kCardPort}, {other_reader, kOtherPort}}, &service->daemon, why,
                    root, prefix))
    return false;
  // The push order makes cards[0] the card in slot 0 and cards[1] the one in slot 1, whose port is
  // 0x9A11.
  service->cards.push_back(insert_card(kCardPort, kAtrT1));
  service->cards.push_back(insert_card(kCardPort + 1, kAtrT0));
  for (int slot : {0, 1}) {
    const std::string name = slot_name(kCardReader, slot);
    // PC/SC numbers the protocols as bits: T=0 is 1 and T=1 is 2.
    const int protocol = slot == 0 ? 2 : 1;
    // A running daemon may not have noticed the cards yet. On a time-out the daemon and cards stay
    // recorded in `service`, for stop_card_service to end.
    if (!poll_until([&] { return answers(name, protocol); }, std::chrono::milliseconds(50))) {
      *why = "the card in " + name + " never answered; pcscd said:\n" +
             read_file(service->daemon.dir + "/pcscd.log");
      return false;
    }
  }
  return true;
}

void stop_card_service(CardService *service) {
  for (pid_t card : service->cards) stop_background(card);
  service->cards.clear();
  // The pid is -1 when no daemon was started or it was already stopped, so a repeated call does
  // nothing here.
  if (service->daemon.pid > 0) stop_daemon(&service->daemon);
}

// Exit code 0 goes only with status 00000000; the empty name is refused with a different status
// from an empty slot.
std::vector<ProbeCase> card_service_probe_cases(const std::string &other_reader) {
  return {
      {slot_name(kCardReader, 0), probe_line("00000000", 2), 0},   // T=1
      {slot_name(kCardReader, 1), probe_line("00000000", 1), 0},   // T=0
      {slot_name(other_reader, 0), probe_line("8010000C", 0), 2},  // no card
      {"", probe_line("80100004", 0), 2},
  };
}
