# SPDX-License-Identifier: MIT
"""Loads the installed solvane by file name and calls all five exports by name."""
import ctypes
import sys

lib = ctypes.CDLL(sys.argv[1])
lib.CA_ABIVersion.restype = ctypes.c_int32
lib.CA_Transition.argtypes = [ctypes.c_int32, ctypes.c_int32]
lib.CA_Transition.restype = ctypes.c_int32
lib.CA_ValidateAmount.argtypes = [ctypes.c_int64]
lib.CA_ValidateAmount.restype = ctypes.c_int32
lib.CA_ListReaders.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32)]
lib.CA_ListReaders.restype = ctypes.c_uint32
lib.CA_ProbeReader.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32)]
lib.CA_ProbeReader.restype = ctypes.c_uint32

protocol = ctypes.c_uint32(7)
print("version", lib.CA_ABIVersion())
print("transition 0 2 ->", lib.CA_Transition(0, 2))
print("amount 99999999 ->", lib.CA_ValidateAmount(99999999))
print("amount 2^32+1 ->", lib.CA_ValidateAmount(2**32 + 1))
print("list guard 0x%08X" % lib.CA_ListReaders(None, None))
print("probe guard 0x%08X protocol %d" % (lib.CA_ProbeReader(None, ctypes.byref(protocol)), protocol.value))
