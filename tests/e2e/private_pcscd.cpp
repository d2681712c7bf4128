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

#include "support/process.h"

namespace {

constexpr char kSocketDir[] = "/run/pcscd";
constexpr char kSocket[] = "/run/pcscd/pcscd.comm";
constexpr char kPcscd[] = "/usr/sbin/pcscd";
constexpr char kVpcdDriver[] = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";

bool fail(std::string *why, const std::string &what) {
  *why = what + ": " + strerror(errno);
  return false;
}

bool loopback_up(std::string *why) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return fail(why, "socket");
  ifreq req{};
  strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &req) == 0;
  if (ok) {
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
    ok = ioctl(fd, SIOCSIFFLAGS, &req) == 0;
  }
  if (!ok) fail(why, "bringing loopback up");
  close(fd);
  return ok;
}

bool copy_file(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return in.good() && out.good();
}

}  // namespace

bool enter_private_namespace(std::string *why) {
  if (geteuid() != 0) {
    *why = "not root: a private pcscd needs its own mount namespace";
    return false;
  }
  if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return fail(why, "unshare");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return fail(why, "making / private");
  mkdir(kSocketDir, 0755);  // exists already where pcscd is installed
  if (mount("tmpfs", kSocketDir, "tmpfs", 0, "mode=0755") != 0)
    return fail(why, "tmpfs on /run/pcscd");
  return loopback_up(why);
}

std::string slot_name(const std::string &entry, int slot) {
  return entry + (slot == 0 ? " 00 00" : " 00 01");
}

bool start_daemon(const std::vector<VirtualReader> &readers, PrivateDaemon *daemon,
                  std::string *why) {
  daemon->dir = make_temp_dir("pcscd");
  if (daemon->dir.empty()) return fail(why, "temporary folder");
  const std::string conf_dir = daemon->dir + "/reader.conf.d";
  mkdir(conf_dir.c_str(), 0755);
  int index = 0;
  for (const VirtualReader &r : readers) {
    const std::string driver = daemon->dir + "/libifdvpcd-" + std::to_string(index) + ".so";
    if (!copy_file(kVpcdDriver, driver)) {
      *why = std::string("cannot copy ") + kVpcdDriver;
      return false;
    }
    char port[16];
    snprintf(port, sizeof port, "0x%X", r.port);
    std::ofstream conf(conf_dir + "/reader" + std::to_string(index));
    conf << "FRIENDLYNAME \"" << r.name << "\"\n"
         << "DEVICENAME   /dev/null:" << port << "\n"
         << "LIBPATH      " << driver << "\n"
         << "CHANNELID    " << port << "\n";
    ++index;
  }
  daemon->pid = start_background({kPcscd, "--foreground", "--config", conf_dir},
                                 daemon->dir + "/pcscd.log");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat st;
  while (stat(kSocket, &st) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      *why = "pcscd did not open its socket; log: " + read_file(daemon->dir + "/pcscd.log");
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
  unlink(kSocket);
  remove_tree(daemon->dir);
  daemon->dir.clear();
}

pid_t insert_card(int port, const char *atr) {
  return start_background({VIRTUAL_CARD_PATH, std::to_string(port), atr});
}
