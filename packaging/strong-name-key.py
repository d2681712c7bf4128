#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""The .NET binding's strong-name public key, which the repository keeps as
hex text (dotnet/Solvane/Solvane.Net.public-key.hex: the public-key blob as
`sn -p` writes it, the signature and hash algorithms, the blob's size, then
a CryptoAPI PUBLICKEYBLOB), never as a key file.
  check PAIR.snk PUBLIC.hex   exit 0 when the key pair (a CryptoAPI
                              PRIVATEKEYBLOB) is the one whose public half
                              PUBLIC.hex holds, 1 with a message when not
  write PUBLIC.hex OUT.snk    writes the blob as the file the compiler takes
                              for public signing
  public-of PAIR.snk          prints the hex of a key pair's public half, as
                              the compiler writes it (CALG_RSA_SIGN)
Exit 2 when a file is not a key of that form.
Usage: strong-name-key.py check PAIR.snk PUBLIC.hex | write PUBLIC.hex OUT.snk | public-of PAIR.snk"""
import struct
import sys

RSA_SIGN = b"\x00\x24\x00\x00"  # CALG_RSA_SIGN, little-endian
SHA1 = b"\x04\x80\x00\x00"      # CALG_SHA1


def rsa_key(blob, kind, magic):
    """(bit length, exponent, modulus) of a CryptoAPI key blob of the given type."""
    if len(blob) < 20 or blob[0] != kind or blob[8:12] != magic:
        return None
    bits, exponent = struct.unpack_from("<II", blob, 12)
    modulus = blob[20:20 + bits // 8]
    return (bits, exponent, modulus) if len(modulus) == bits // 8 else None


def read_public(path):
    with open(path) as text:
        try:
            return bytes.fromhex(text.read().strip())
        except ValueError:
            return b""


def read_pair(path):
    with open(path, "rb") as pair:
        return pair.read()


def public_of(pair):
    """The public-key blob the compiler writes for a key pair: the pair's header
    made a PUBLICKEYBLOB, a signing key, and its modulus."""
    bits, exponent, modulus = rsa_key(pair, 0x07, b"RSA2")
    blob = bytes([0x06, 0x02, 0, 0]) + RSA_SIGN + b"RSA1" + struct.pack("<II", bits, exponent) + modulus
    return RSA_SIGN + SHA1 + struct.pack("<I", len(blob)) + blob


def check(pair_path, public_path):
    pair, public = read_pair(pair_path), read_public(public_path)
    private_key = rsa_key(pair, 0x07, b"RSA2")
    public_key = rsa_key(public[12:], 0x06, b"RSA1") if len(public) > 12 else None
    if private_key is None:
        print(f"strong-name-key.py: {pair_path} is not a strong-name key pair (.snk)", file=sys.stderr)
        return 2
    if public_key is None:
        print(f"strong-name-key.py: {public_path} is not a strong-name public key", file=sys.stderr)
        return 2
    # The compiler writes the public key of a key pair as an RSA signing key
    # (CALG_RSA_SIGN); a file that says otherwise gives public-signed builds
    # another identity (public key token) than builds signed with the pair.
    if public[0:4] != RSA_SIGN or public[16:20] != RSA_SIGN:
        print(f"strong-name-key.py: {public_path} is not an RSA signing key (CALG_RSA_SIGN): "
              "public-signed builds would have another identity than signed ones", file=sys.stderr)
        return 1
    if private_key != public_key:
        print(f"strong-name-key.py: {pair_path} is not the key whose public half is {public_path}: "
              "the binding's identity would change", file=sys.stderr)
        return 1
    return 0


def main(args):
    if len(args) == 3 and args[0] == "check":
        return check(args[1], args[2])
    if len(args) == 3 and args[0] == "write":
        public = read_public(args[1])
        if rsa_key(public[12:], 0x06, b"RSA1") is None:
            print(f"strong-name-key.py: {args[1]} is not a strong-name public key", file=sys.stderr)
            return 2
        with open(args[2], "wb") as out:
            out.write(public)
        return 0
    if len(args) == 2 and args[0] == "public-of":
        pair = read_pair(args[1])
        if rsa_key(pair, 0x07, b"RSA2") is None:
            print(f"strong-name-key.py: {args[1]} is not a strong-name key pair (.snk)", file=sys.stderr)
            return 2
        print(public_of(pair).hex())
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
