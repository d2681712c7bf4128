#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""The .NET binding's PcscStatus against the platforms' own headers: every
PC/SC code that Windows (mingw-w64's winerror.h) or pcsc-lite (pcsclite.h)
defines has a member of that value; each member that names a Windows code
in its summary ("SCARD_E_...") has Windows' value for it; and the codes
solvane's header names (CA_SCARD_*) have the same values there. Prints
"FAIL: ..." for each fault.
Usage: pcsc_status.py PCSCSTATUS_CS SOLVANE_H WINERROR_H PCSCLITE_H"""
import re
import sys


def platform_codes(path, pattern):
    codes = {}
    for line in open(path, encoding="utf-8", errors="replace"):
        if line.lstrip().startswith(("/*", "//")):  # pcsc-lite keeps old values in comments
            continue
        m = re.match(pattern, line)
        if m:
            codes[m.group(1)] = int(m.group(2), 16)
    return codes


def main():
    cs, header, winerror, pcsclite = sys.argv[1:5]
    windows = platform_codes(winerror, r"\s*#define\s+(SCARD_[SEWFP]_\w+)\s+_HRESULT_TYPEDEF_\((0x[0-9A-Fa-f]+)\)")
    windows.setdefault("SCARD_S_SUCCESS", 0)  # winerror.h: NO_ERROR
    lite = platform_codes(pcsclite, r"\s*#define\s+(SCARD_[SEWFP]_\w+)\s+\(\(LONG\)(0x[0-9A-Fa-f]+)\)")
    ours = platform_codes(header, r"\s*#define\s+CA_(SCARD_\w+)\s+\(\(ca_status\)(0x[0-9A-Fa-f]+)u\)")
    members = {}  # value -> [(name, summary)]
    for summary, name, value in re.findall(
            r"/// <summary>((?:(?!<summary>).)*?)</summary>\s*(\w+) = (0x[0-9A-Fa-f]+),",
            open(cs, encoding="utf-8").read(), re.S):
        members.setdefault(int(value, 16), []).append((name, summary.strip()))
    faults = []
    if len(windows) < 60 or len(lite) < 55 or len(ours) < 6:
        faults.append("too few codes read: %d Windows, %d pcsc-lite, %d solvane" % (len(windows), len(lite), len(ours)))
    for source, codes in (("Windows", windows), ("pcsc-lite", lite), ("solvane.h", ours)):
        for code, value in sorted(codes.items(), key=lambda kv: kv[1]):
            if value not in members:
                faults.append("%s's %s (0x%08X) has no member" % (source, code, value))
    for value, named in members.items():
        for name, summary in named:
            code = re.match(r"(SCARD_[SEWFP]_\w+)", summary)
            if code and code.group(1) in windows and windows[code.group(1)] != value:
                faults.append("%s says %s, whose value is 0x%08X, not 0x%08X" % (name, code.group(1), windows[code.group(1)], value))
    for code, value in ours.items():
        if code in windows and windows[code] != value:
            faults.append("solvane.h's CA_%s is 0x%08X, Windows' 0x%08X" % (code, value, windows[code]))
    for fault in faults:
        print("FAIL: " + fault)
    print("%d members; %d Windows codes, %d pcsc-lite codes, %d of solvane's%s" %
          (sum(len(v) for v in members.values()), len(windows), len(lite), len(ours),
           "" if faults else ", each with a member"))
    return 1 if faults else 0


sys.exit(main())
