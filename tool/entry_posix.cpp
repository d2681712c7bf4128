// POSIX entry: the arguments arrive as bytes, taken as UTF-8 and turned into
// UTF-16 so that dispatch and the commands see exactly what Windows gives.
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include "../common/utf16.h"
#include "commands.h"

namespace {

// A malformed byte becomes U+FFFD. NULL when no memory can be had.
ca_wchar *widen(const char *arg) {
  const size_t bytes = strlen(arg);
  const size_t units = utf16::from_utf8(arg, bytes, nullptr, 0);
  ca_wchar *wide = static_cast<ca_wchar *>(calloc(units + 1, sizeof *wide));
  if (wide != nullptr) utf16::from_utf8(arg, bytes, wide, units);
  return wide;
}

void release(ca_wchar **args, int count) {
  for (int i = 0; i < count; ++i) free(args[i]);
  free(static_cast<void *>(args));
}

}  // namespace

int main(int argc, char **argv) {
  // A reader of our output that has gone away must not end the process: the
  // exit code stays the command's, and failed writes are not looked at.
  signal(SIGPIPE, SIG_IGN);
  const int count = argc > 0 ? argc : 0;
  ca_wchar **args = static_cast<ca_wchar **>(calloc(static_cast<size_t>(count) + 1, sizeof *args));
  if (args == nullptr) return kExitFailure;
  for (int i = 0; i < count; ++i) {
    args[i] = widen(argv[i]);
    if (args[i] == nullptr) {
      release(args, i);
      return kExitFailure;
    }
  }
  const int code = run_command_line(count, args);
  release(args, count);
  return code;
}
