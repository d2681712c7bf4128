#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""The digest Windows computes of a signed PowerShell file (.ps1, .psm1,
.psd1), compared with the one its Authenticode signature holds. Written from
what Windows-made signatures show (fixtures/README.md), not from a signing
tool: the file's text, decoded from UTF-16LE (with its BOM) or UTF-8 (a BOM
kept as U+FEFF), up to the line break before "# SIG # Begin signature block",
every line break made CRLF, as UTF-16LE, hashed with the signature's
algorithm. A signer that hashes LF lines as they are makes a digest that
Windows' script SIP does not compute (HashMismatch under AllSigned).
Prints one line per file; exit 1 when any digest differs or a file is not
signed.
Usage: ps_sip_digest.py FILE..."""
import base64
import hashlib
import sys

SPC_INDIRECT_DATA = bytes.fromhex("2b060104018237020104")  # 1.3.6.1.4.1.311.2.1.4
ALGORITHMS = {bytes.fromhex("608648016503040201"): "sha256", bytes.fromhex("2b0e03021a"): "sha1",
              bytes.fromhex("608648016503040202"): "sha384", bytes.fromhex("608648016503040203"): "sha512"}
BEGIN = "# SIG # Begin signature block"
END = "# SIG # End signature block"


def elements(der, start=0, end=None):
    """Every element of a DER encoding in order, nested ones included: (tag, value)."""
    end = len(der) if end is None else end
    found = []
    while start < end:
        tag, length, start = der[start], der[start + 1], start + 2
        if length & 0x80:
            size = length & 0x7F
            length, start = int.from_bytes(der[start:start + size], "big"), start + size
        found.append((tag, der[start:start + length]))
        if tag & 0x20:
            found.extend(elements(der, start, start + length))
        start += length
    return found


def signed_digest(signature):
    """(algorithm, digest) of the SpcIndirectDataContent: its DigestInfo follows the SIP's own data."""
    found = elements(signature)
    at = next(i for i, (tag, value) in enumerate(found) if tag == 0x06 and value == SPC_INDIRECT_DATA)
    for i in range(at + 1, len(found)):
        tag, value = found[i]
        if tag == 0x06 and value in ALGORITHMS:
            digest = next(v for t, v in found[i + 1:] if t == 0x04)
            return ALGORITHMS[value], digest
    raise ValueError("no digest in the signature")


def text_of(raw):
    if raw.startswith(b"\xff\xfe"):
        return raw.decode("utf-16-le")  # the BOM stays, as U+FEFF
    return raw.decode("utf-8")          # likewise a UTF-8 BOM


def check(path):
    text = text_of(open(path, "rb").read())
    lines = text.replace("\r\n", "\n").split("\n")
    if BEGIN not in lines or END not in lines:
        return f"{path}: not signed", False
    begin = lines.index(BEGIN)
    body = "\r\n".join(lines[:begin])
    block = lines[begin + 1:lines.index(END)]
    signature = base64.b64decode("".join(line[2:] for line in block))
    algorithm, digest = signed_digest(signature)
    computed = hashlib.new(algorithm, body.encode("utf-16-le")).digest()
    same = computed == digest
    return (f"{path}: {algorithm} {'matches' if same else 'differs'}: signed {digest.hex()}"
            + ("" if same else f", Windows computes {computed.hex()}")), same


def main(paths):
    if not paths:
        print(__doc__, file=sys.stderr)
        return 2
    failed = False
    for path in paths:
        line, same = check(path)
        print(line)
        failed |= not same
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
