#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Checks shipped Windows binaries for the protections Microsoft's binary
analysers look for and that apply to trevik.exe and solvane.dll:

  aslr          DYNAMIC_BASE, with base relocations present and not stripped
  high-entropy  HIGH_ENTROPY_VA (64-bit only)
  dep           NX_COMPAT
  w^x           no section both writable and executable
  load-config   a load configuration directory, large enough to hold the
                dependent load flags, holding the module's expected flags
  cfg           Control Flow Guard: GUARD_CF set; a load configuration record
                large enough for the guard fields; GuardFlags saying the code
                is instrumented and a function table is present; a function
                table with entries inside the image; the check pointer (and
                on x64 the dispatch pointer) aiming into an executable section
  stack         the stack protector's guard and failure handler linked in
                (read from the COFF symbol table that the build keeps)
  signature     an Authenticode signature present (with --signed)

Each file is judged by its name: solvane.dll takes its imports from System32
only; trevik.exe from its own folder (solvane.dll) and System32.

Prints one line per file and property that fails ("FAIL: FILE: PROPERTY:
why"), or one "ok:" line per file; exits 1 on any failure.

Usage: check_pe.py [--signed] FILE...
"""
import os
import struct
import sys

import pefile

LOAD_LIBRARY_SEARCH_APPLICATION_DIR = 0x200
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
EXPECTED_LOAD_FLAGS = {
    "solvane.dll": LOAD_LIBRARY_SEARCH_SYSTEM32,
    "trevik.exe": LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32,
    "trevik-reading.exe": LOAD_LIBRARY_SEARCH_SYSTEM32,
}
# Where the dependent load flags sit in IMAGE_LOAD_CONFIG_DIRECTORY.
LOAD_FLAGS_OFFSET = {pefile.OPTIONAL_HEADER_MAGIC_PE: 0x36, pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS: 0x4E}
# The guard fields: check and dispatch pointers, function table and count
# (pointer-sized each), then the 32-bit GuardFlags, whose end a record must reach.
GUARD_FIELDS_OFFSET = {pefile.OPTIONAL_HEADER_MAGIC_PE: 0x48, pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS: 0x70}
GUARD_FLAGS_END = {pefile.OPTIONAL_HEADER_MAGIC_PE: 0x5C, pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS: 0x94}
DLL_GUARD_CF = 0x4000
GUARD_CF_INSTRUMENTED = 0x100
GUARD_CF_FUNCTION_TABLE_PRESENT = 0x400

DLL_DYNAMIC_BASE = 0x0040
DLL_HIGH_ENTROPY_VA = 0x0020
DLL_NX_COMPAT = 0x0100
FILE_RELOCS_STRIPPED = 0x0001
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
STACK_PROTECTOR_SYMBOLS = {"__stack_chk_guard", "__stack_chk_fail"}


def coff_symbol_names(pe, data):
    """The names in the COFF symbol table (mingw-w64 and lld keep one)."""
    header = pe.FILE_HEADER
    table, count = header.PointerToSymbolTable, header.NumberOfSymbols
    if not table or not count or table + 18 * count > len(data):
        return set()
    strings = table + 18 * count
    names, index = set(), 0
    while index < count:
        record = data[table + 18 * index:table + 18 * (index + 1)]
        if record[:4] == b"\0\0\0\0":
            offset = struct.unpack_from("<I", record, 4)[0]
            end = data.find(b"\0", strings + offset)
            name = data[strings + offset:end]
        else:
            name = record[:8].rstrip(b"\0")
        name = name.decode("latin-1")
        if pe.FILE_HEADER.Machine == 0x14C and name.startswith("_"):
            name = name[1:]  # 32-bit x86 C names carry one leading underscore
        names.add(name)
        index += 1 + record[17]  # auxiliary records follow their symbol
    return names


def section_of(pe, rva):
    for section in pe.sections:
        if section.VirtualAddress <= rva < section.VirtualAddress + max(section.Misc_VirtualSize,
                                                                       section.SizeOfRawData):
            return section
    return None


def guard_problems(pe, data, record):
    """Why Control Flow Guard is not in force, or nothing: record is the
    load configuration record's file offset, or None."""
    opt = pe.OPTIONAL_HEADER
    wide = opt.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
    if not opt.DllCharacteristics & DLL_GUARD_CF:
        return ["GUARD_CF is not set"]
    if record is None:
        return ["no load configuration record for the guard fields"]
    size = struct.unpack_from("<I", data, record)[0]
    if size < GUARD_FLAGS_END[opt.Magic]:
        return [f"the record's {size} bytes end before the guard fields"]
    pointer = "<Q" if wide else "<I"
    width = 8 if wide else 4
    check_ptr, dispatch_ptr, table, count = (
        struct.unpack_from(pointer, data, record + GUARD_FIELDS_OFFSET[opt.Magic] + i * width)[0]
        for i in range(4))
    flags = struct.unpack_from("<I", data, record + GUARD_FIELDS_OFFSET[opt.Magic] + 4 * width)[0]
    problems = []
    if not flags & GUARD_CF_INSTRUMENTED:
        problems.append(f"GuardFlags 0x{flags:x} without CF_INSTRUMENTED")
    if not flags & GUARD_CF_FUNCTION_TABLE_PRESENT or not table or not count:
        problems.append(f"no function table (GuardFlags 0x{flags:x}, {count} entries)")
    elif section_of(pe, table - opt.ImageBase) is None:
        problems.append("the function table lies outside the image")
    pointers = [("check", check_ptr)] + ([("dispatch", dispatch_ptr)] if wide else [])
    for label, at in pointers:
        holder = section_of(pe, at - opt.ImageBase) if at else None
        if holder is None:
            problems.append(f"no {label} pointer")
            continue
        target = struct.unpack_from(pointer, data, pe.get_offset_from_rva(at - opt.ImageBase))[0]
        section = section_of(pe, target - opt.ImageBase)
        if section is None or not section.Characteristics & SCN_MEM_EXECUTE:
            where = section.Name.rstrip(b"\0").decode("latin-1") if section else "nowhere in the image"
            problems.append(f"the {label} pointer aims at {where}, not at code")
    return problems


def check(path, signed):
    name = os.path.basename(path).lower()
    with open(path, "rb") as f:
        data = f.read()
    pe = pefile.PE(data=data, fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]])
    opt = pe.OPTIONAL_HEADER
    wide = opt.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
    dirs = opt.DATA_DIRECTORY
    problems = []

    if not opt.DllCharacteristics & DLL_DYNAMIC_BASE:
        problems.append(("aslr", "DYNAMIC_BASE is not set"))
    elif pe.FILE_HEADER.Characteristics & FILE_RELOCS_STRIPPED or \
            not dirs[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]].Size or \
            not getattr(pe, "DIRECTORY_ENTRY_BASERELOC", None):
        problems.append(("aslr", "DYNAMIC_BASE without base relocations: it cannot move"))
    if wide and not opt.DllCharacteristics & DLL_HIGH_ENTROPY_VA:
        problems.append(("high-entropy", "64-bit, without HIGH_ENTROPY_VA"))
    if not opt.DllCharacteristics & DLL_NX_COMPAT:
        problems.append(("dep", "NX_COMPAT is not set"))
    for section in pe.sections:
        flags = section.Characteristics
        if flags & SCN_MEM_WRITE and flags & SCN_MEM_EXECUTE:
            label = section.Name.rstrip(b"\0").decode("latin-1")
            problems.append(("w^x", f"section {label} is writable and executable"))

    expected = EXPECTED_LOAD_FLAGS.get(name)
    directory = dirs[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]]
    offset = LOAD_FLAGS_OFFSET[opt.Magic]
    record = pe.get_offset_from_rva(directory.VirtualAddress) if directory.VirtualAddress and directory.Size else None
    if expected is None:
        problems.append(("load-config", "not a file this project ships: no expected load flags"))
    elif not directory.VirtualAddress or not directory.Size:
        problems.append(("load-config", "no load configuration directory"))
    else:
        size = struct.unpack_from("<I", data, record)[0]
        if size < offset + 2:
            problems.append(("load-config", f"the record's {size} bytes end before the dependent load flags"))
        else:
            flags = struct.unpack_from("<H", data, record + offset)[0]
            if flags != expected:
                problems.append(("load-config", f"dependent load flags 0x{flags:x}, not 0x{expected:x}"))
    problems += [("cfg", why) for why in guard_problems(pe, data, record)]

    missing = STACK_PROTECTOR_SYMBOLS - coff_symbol_names(pe, data)
    if missing:
        problems.append(("stack", f"no {', '.join(sorted(missing))} in the symbol table"))

    security = dirs[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    if signed and not (security.VirtualAddress and security.Size):
        problems.append(("signature", "no Authenticode signature"))
    return problems


def main(args):
    signed = args[:1] == ["--signed"]
    files = args[1:] if signed else args
    if not files:
        sys.exit(__doc__.strip().splitlines()[-1])
    failed = False
    for path in files:
        problems = check(path, signed)
        for prop, why in problems:
            print(f"FAIL: {path}: {prop}: {why}")
        if not problems:
            print(f"ok: {path}")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
