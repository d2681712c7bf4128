#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Calling solvane from Python with ctypes: the exact declarations.

Usage: solvane_example.py [PATH_TO_LIBRARY]

Without a path the library is found as the system finds it: libsolvane.so.1
on Linux (installed by the libsolvane1 package), solvane.dll on Windows (in
the folder of the script or on PATH). Prints the interface version, a
transition, two amount checks, the readers and, for each, its probe.

What naive ctypes use gets wrong, and the declarations below get right:
- The status codes are 32-bit unsigned (0x80100004 and so on): declare
  restype c_uint32, or Python sees negative numbers.
- The amount is a 64-bit signed integer: without argtypes, ctypes passes a
  Python int as a 32-bit C int, and 2**32 + 1 arrives as 1, which is valid.
- Reader names and lists are UTF-16 code units on every platform. ctypes'
  c_wchar is 32 bits on Linux: use c_uint16 buffers, and UTF-16-LE.
- The functions use the C calling convention (cdecl) on every platform:
  load with CDLL, never WinDLL, also on 32-bit Windows.

examples/csharp/SolvaneExample.cs does the same from C# and prints the same
lines; the test suite holds the two to each other.
"""
import ctypes
import ctypes.util
import os
import sys

SCARD_S_SUCCESS = 0x00000000
SCARD_E_INSUFFICIENT_BUFFER = 0x80100008


def load(path=None):
    """The library with the five functions declared."""
    if path is None:
        name = "solvane" if os.name == "nt" else "libsolvane.so.1"
        path = ctypes.util.find_library("solvane") or name
    lib = ctypes.CDLL(path)  # cdecl everywhere: CDLL, not WinDLL
    lib.CA_ABIVersion.argtypes = []
    lib.CA_ABIVersion.restype = ctypes.c_int32
    lib.CA_Transition.argtypes = [ctypes.c_int32, ctypes.c_int32]
    lib.CA_Transition.restype = ctypes.c_int32
    lib.CA_ValidateAmount.argtypes = [ctypes.c_int64]
    lib.CA_ValidateAmount.restype = ctypes.c_int32
    lib.CA_ListReaders.argtypes = [ctypes.POINTER(ctypes.c_uint16),
                                   ctypes.POINTER(ctypes.c_uint32)]
    lib.CA_ListReaders.restype = ctypes.c_uint32
    lib.CA_ProbeReader.argtypes = [ctypes.POINTER(ctypes.c_uint16),
                                   ctypes.POINTER(ctypes.c_uint32)]
    lib.CA_ProbeReader.restype = ctypes.c_uint32
    return lib


def utf16_buffer(text):
    """A NUL-terminated UTF-16 buffer for a reader name."""
    units = text.encode("utf-16-le", errors="surrogatepass")
    buffer = (ctypes.c_uint16 * (len(units) // 2 + 1))()
    ctypes.memmove(buffer, units, len(units))
    return buffer


def list_readers(lib):
    """(status, [names]): a size query, then a fill; again if the list grew."""
    for _ in range(3):
        count = ctypes.c_uint32(0)
        status = lib.CA_ListReaders(None, ctypes.byref(count))
        if status != SCARD_S_SUCCESS:
            return status, []
        buffer = (ctypes.c_uint16 * count.value)()
        status = lib.CA_ListReaders(buffer, ctypes.byref(count))
        if status == SCARD_S_SUCCESS:
            units = bytes(buffer)[: 2 * count.value]
            # On Linux a name that is not UTF-8 keeps each stray byte as
            # U+DC80..U+DCFF, Python's own "surrogateescape" form of it:
            # name.encode("utf-8", "surrogateescape") gives the bytes.
            names = units.decode("utf-16-le", errors="surrogatepass").split("\0")
            return status, [n for n in names if n]
        if status != SCARD_E_INSUFFICIENT_BUFFER:
            return status, []
    return status, []


def probe(lib, name):
    """(status, protocol) of one reader: 1 is T=0, 2 is T=1, 0 no connection."""
    protocol = ctypes.c_uint32(0)
    status = lib.CA_ProbeReader(utf16_buffer(name), ctypes.byref(protocol))
    return status, protocol.value


def main():
    # A name's stray bytes are printed as the bytes themselves, as trevik does.
    sys.stdout.reconfigure(errors="surrogateescape")
    lib = load(sys.argv[1] if len(sys.argv) > 1 else None)
    print("version", lib.CA_ABIVersion())
    print("transition 0 2 ->", lib.CA_Transition(0, 2))
    print("amount 99999999 ->", lib.CA_ValidateAmount(99999999))
    print("amount 2^32+1 ->", lib.CA_ValidateAmount(2**32 + 1))
    protocol = ctypes.c_uint32(7)
    print("list guard 0x%08X" % lib.CA_ListReaders(None, None))
    print("probe guard 0x%08X protocol %d"
          % (lib.CA_ProbeReader(None, ctypes.byref(protocol)), protocol.value))
    status, names = list_readers(lib)
    print("readers 0x%08X %d" % (status, len(names)))
    for name in names:
        status, active = probe(lib, name)
        print("probe %s: 0x%08X protocol %d" % (name, status, active))


if __name__ == "__main__":
    main()
