#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Writes a copy of a PE file with one protection taken away, as a build
that lost it would look: the fixtures of the PE check's own test.

  no-aslr          DYNAMIC_BASE cleared
  no-relocations   base relocations stripped (flag set, directory emptied)
  no-high-entropy  HIGH_ENTROPY_VA cleared
  no-dep           NX_COMPAT cleared
  writable-code    the code section made writable too
  no-load-config   the load configuration directory emptied
  no-load-flags    the dependent load flags set to 0
  short-load-config  the record's size cut to end before the load flags
  no-stack-guard   the stack protector's symbols renamed away
  no-guard-cf      GUARD_CF cleared
  not-instrumented CF_INSTRUMENTED cleared from GuardFlags
  no-function-table  the guard function table and its flag removed
  short-guard-config the record's size cut to end inside the guard fields
  check-into-data  the guard check pointer aimed at the record itself (data)
  dispatch-into-data the guard dispatch pointer aimed at the record (x64)

Usage: weaken_pe.py IN OUT WHAT
"""
import struct
import sys

import pefile

from check_pe import GUARD_FIELDS_OFFSET, GUARD_FLAGS_END, LOAD_FLAGS_OFFSET

source, target, what = sys.argv[1:]
pe = pefile.PE(source)
opt = pe.OPTIONAL_HEADER
load_config = opt.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]]
relocations = opt.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
wide = opt.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
flags_offset = LOAD_FLAGS_OFFSET[opt.Magic]
# The guard fields: check, dispatch, table, count (pointer-sized), GuardFlags.
guard_offset = GUARD_FIELDS_OFFSET[opt.Magic]
width, pointer = (8, "<Q") if wide else (4, "<I")
guard_flags_offset = GUARD_FLAGS_END[opt.Magic] - 4
if what == "no-aslr":
    opt.DllCharacteristics &= ~0x0040
elif what == "no-relocations":
    pe.FILE_HEADER.Characteristics |= 0x0001
    relocations.VirtualAddress = relocations.Size = 0
elif what == "no-high-entropy":
    opt.DllCharacteristics &= ~0x0020
elif what == "no-dep":
    opt.DllCharacteristics &= ~0x0100
elif what == "writable-code":
    next(s for s in pe.sections if s.Name.startswith(b".text")).Characteristics |= 0x80000000
elif what == "no-load-config":
    load_config.VirtualAddress = load_config.Size = 0
elif what == "no-guard-cf":
    opt.DllCharacteristics &= ~0x4000
data = bytearray(pe.write())
record = pe.get_offset_from_rva(load_config.VirtualAddress) if load_config.VirtualAddress else None
if what == "no-load-flags":
    struct.pack_into("<H", data, record + flags_offset, 0)
elif what == "short-load-config":
    struct.pack_into("<I", data, record, flags_offset)
elif what == "no-stack-guard":
    table = pe.FILE_HEADER.PointerToSymbolTable
    for old in (b"__stack_chk_guard", b"__stack_chk_fail"):
        at = data.find(old, table)
        while at >= 0:
            data[at:at + len(old)] = old.replace(b"chk", b"xxx")
            at = data.find(old, at + 1)
elif what == "not-instrumented":
    flags = struct.unpack_from("<I", data, record + guard_flags_offset)[0]
    struct.pack_into("<I", data, record + guard_flags_offset, flags & ~0x100)
elif what == "no-function-table":
    flags = struct.unpack_from("<I", data, record + guard_flags_offset)[0]
    struct.pack_into("<I", data, record + guard_flags_offset, flags & ~0x400)
    struct.pack_into(pointer, data, record + guard_offset + 2 * width, 0)
    struct.pack_into(pointer, data, record + guard_offset + 3 * width, 0)
elif what == "short-guard-config":
    struct.pack_into("<I", data, record, guard_flags_offset)
elif what in ("check-into-data", "dispatch-into-data"):
    field = record + guard_offset + (width if what == "dispatch-into-data" else 0)
    holder = struct.unpack_from(pointer, data, field)[0] - opt.ImageBase
    struct.pack_into(pointer, data, pe.get_offset_from_rva(holder), opt.ImageBase + load_config.VirtualAddress)
elif what not in ("no-aslr", "no-relocations", "no-high-entropy", "no-dep", "writable-code",
                  "no-load-config", "no-guard-cf"):
    sys.exit(f"weaken_pe.py: unknown change {what}")
with open(target, "wb") as f:
    f.write(data)
