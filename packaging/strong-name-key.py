#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Checks that a strong-name key pair (.snk, a CryptoAPI PRIVATEKEYBLOB) is the
one whose public half a public-key file (.snk as sn -p writes it: the
signature and hash algorithms, the blob's size, then a PUBLICKEYBLOB) holds:
the same RSA modulus and exponent. Exit 0 when it is, 1 with a message when
not, 2 when a file is not a key of that form.
Usage: strong-name-key.py KEY_PAIR.snk PUBLIC_KEY.snk"""
import struct
import sys


def rsa_key(blob, kind, magic):
    """(bit length, exponent, modulus) of a CryptoAPI key blob of the given type."""
    if len(blob) < 20 or blob[0] != kind or blob[8:12] != magic:
        return None
    bits, exponent = struct.unpack_from("<II", blob, 12)
    modulus = blob[20:20 + bits // 8]
    return (bits, exponent, modulus) if len(modulus) == bits // 8 else None


def main(pair_path, public_path):
    with open(pair_path, "rb") as pair_file, open(public_path, "rb") as public_file:
        pair, public = pair_file.read(), public_file.read()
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
    if public[0:4] != b"\x00\x24\x00\x00" or public[16:20] != b"\x00\x24\x00\x00":
        print(f"strong-name-key.py: {public_path} is not an RSA signing key (CALG_RSA_SIGN): "
              "public-signed builds would have another identity than signed ones", file=sys.stderr)
        return 1
    if private_key != public_key:
        print(f"strong-name-key.py: {pair_path} is not the key whose public half is {public_path}: "
              "the binding's identity would change", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
