/* SPDX-FileCopyrightText: 2026 the trevik authors */
/* SPDX-License-Identifier: MIT */
/* A pcsc-lite reader driver with one slot: it forwards every call to the
 * vpcd driver, but answers that the reader has a single slot, so that
 * discovery can be measured with exactly one reader (vpcd alone always
 * gives two). Benchmark equipment only. */
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>
#include <ifdhandler.h>

/* Loaded by absolute path, so the dynamic loader's search path plays no part in which driver
   answers. */
#define VPCD "/usr/lib/pcsc/drivers/serial/libifdvpcd.so"

/* Opens vpcd on first use and keeps the handle for the life of the process. A failed open leaves
   the handle NULL, so the next call tries again. NULL comes back both for a library that does not
   open and for a symbol it lacks. RTLD_LOCAL keeps vpcd's IFDH names, the same as the ones defined
   here, out of global symbol lookup. */
static void *real(const char *name) {
  static void *vpcd;
  if (vpcd == NULL) vpcd = dlopen(VPCD, RTLD_NOW | RTLD_LOCAL);
  return vpcd == NULL ? NULL : dlsym(vpcd, name);
}

/* `params` and `args` arrive with their parentheses, so `f args` becomes a call: for
   IFDHICCPresence it expands to `f(lun)`. `#name` makes the exported name the string to look up,
   so the two cannot drift apart. */
#define FORWARD(type, name, params, args)                        \
  RESPONSECODE name params {                                     \
    type f = (type)real(#name);                                  \
    return f == NULL ? IFD_COMMUNICATION_ERROR : f args;         \
  }

/* dlsym returns an untyped pointer, so the compiler cannot check these types against vpcd; each
   must match the signature of the functions it is used for. */
typedef RESPONSECODE (*by_name_fn)(DWORD, LPSTR);
typedef RESPONSECODE (*channel_fn)(DWORD, DWORD);
typedef RESPONSECODE (*lun_fn)(DWORD);
typedef RESPONSECODE (*caps_fn)(DWORD, DWORD, PDWORD, PUCHAR);
typedef RESPONSECODE (*set_caps_fn)(DWORD, DWORD, DWORD, PUCHAR);
typedef RESPONSECODE (*protocol_fn)(DWORD, DWORD, UCHAR, UCHAR, UCHAR, UCHAR);
typedef RESPONSECODE (*power_fn)(DWORD, DWORD, PUCHAR, PDWORD);
typedef RESPONSECODE (*transmit_fn)(DWORD, SCARD_IO_HEADER, PUCHAR, DWORD, PUCHAR, PDWORD,
                                    PSCARD_IO_HEADER);
typedef RESPONSECODE (*control_fn)(DWORD, DWORD, PUCHAR, DWORD, PUCHAR, DWORD, LPDWORD);

FORWARD(by_name_fn, IFDHCreateChannelByName, (DWORD lun, LPSTR device), (lun, device))
FORWARD(channel_fn, IFDHCreateChannel, (DWORD lun, DWORD channel), (lun, channel))
FORWARD(lun_fn, IFDHCloseChannel, (DWORD lun), (lun))
FORWARD(lun_fn, IFDHICCPresence, (DWORD lun), (lun))
FORWARD(set_caps_fn, IFDHSetCapabilities, (DWORD lun, DWORD tag, DWORD length, PUCHAR value),
        (lun, tag, length, value))
FORWARD(protocol_fn, IFDHSetProtocolParameters,
        (DWORD lun, DWORD protocol, UCHAR flags, UCHAR pts1, UCHAR pts2, UCHAR pts3),
        (lun, protocol, flags, pts1, pts2, pts3))
FORWARD(power_fn, IFDHPowerICC, (DWORD lun, DWORD action, PUCHAR atr, PDWORD atr_length),
        (lun, action, atr, atr_length))
FORWARD(transmit_fn, IFDHTransmitToICC,
        (DWORD lun, SCARD_IO_HEADER send_pci, PUCHAR tx, DWORD tx_length, PUCHAR rx,
         PDWORD rx_length, PSCARD_IO_HEADER recv_pci),
        (lun, send_pci, tx, tx_length, rx, rx_length, recv_pci))
FORWARD(control_fn, IFDHControl,
        (DWORD lun, DWORD code, PUCHAR tx, DWORD tx_length, PUCHAR rx, DWORD rx_length,
         LPDWORD returned),
        (lun, code, tx, tx_length, rx, rx_length, returned))

RESPONSECODE IFDHGetCapabilities(DWORD lun, DWORD tag, PDWORD length, PUCHAR value) {
  /* The slot count is a single byte. Without a length, or with no room for that byte, the query
     goes on to vpcd like any other tag. */
  if (tag == TAG_IFD_SLOTS_NUMBER && length != NULL && *length >= 1) {
    *length = 1;
    value[0] = 1;
    return IFD_SUCCESS;
  }
  caps_fn f = (caps_fn)real("IFDHGetCapabilities");
  return f == NULL ? IFD_COMMUNICATION_ERROR : f(lun, tag, length, value);
}
