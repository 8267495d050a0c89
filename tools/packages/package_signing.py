#!/usr/bin/env python3
"""Signs and checks packages with the openssl command, for the builds that cannot run the native
valdera-sign (the Windows builds sign their sample packages with it, the install benchmark its package).

The format is the installer's own (install/signature_format.h; README.md, "Package signatures"): the
archive's comment is a block of 128 bytes, the tag "valdera-signature-v1 ", the base64 of the DER signature
and spaces; the signature is ECDSA P-256 over the SHA-256 of the package's name, a zero byte, and every byte
of the file before the block.

usage: package_signing.py sign --key PRIVATE.pem [--name NAME] PACKAGE...
       package_signing.py verify --pubkey PUBLIC.pem [--name NAME] PACKAGE...
NAME, the name bound, is the package's own file name unless given.
"""

import argparse
import base64
import os
import struct
import subprocess
import sys
import tempfile

BLOCK_SIZE = 128
TAG = b"valdera-signature-v1 "
END_RECORD_SIGNATURE = b"PK\x05\x06"
END_RECORD_SIZE = 22  # the comment's length is its last field
MAX_COMMENT_SIZE = 65535
READ_SIZE = 1 << 20
# The order n of P-256 (FIPS 186-4 D.1.2.3). Of the two valid signatures (r, s) and (r, n - s), the
# installer takes only the one with s at most (n - 1) // 2.
ORDER = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551


class SigningError(Exception):
    pass


def der_integers(der):
    """r and s of a DER ECDSA-Sig-Value as openssl writes it (short lengths only, as P-256 needs)."""
    if len(der) < 2 or der[0] != 0x30 or der[1] != len(der) - 2:
        raise SigningError("not a DER signature")
    values, at = [], 2
    while at < len(der):
        if der[at] != 0x02 or at + 2 > len(der):
            raise SigningError("not a DER signature")
        length = der[at + 1]
        values.append(int.from_bytes(der[at + 2 : at + 2 + length], "big"))
        at += 2 + length
    if len(values) != 2 or at != len(der):
        raise SigningError("not a DER signature")
    return values


def der_of(r, s):
    def integer(value):
        body = value.to_bytes(value.bit_length() // 8 + 1, "big")  # a zero byte in front where the top bit is set
        return b"\x02" + bytes([len(body)]) + body

    body = integer(r) + integer(s)
    return b"\x30" + bytes([len(body)]) + body


def low_s(der):
    """The signature with s in its low form: (r, n - s) for a high s, which verifies just the same."""
    r, s = der_integers(der)
    return der if s <= (ORDER - 1) // 2 else der_of(r, ORDER - s)


def kept_size(path):
    """The bytes that stay when the file is signed: up to its end record's comment length."""
    size = os.path.getsize(path)
    with open(path, "rb") as package:
        start = max(0, size - END_RECORD_SIZE - MAX_COMMENT_SIZE)
        package.seek(start)
        tail = package.read()
    # The last end record whose comment runs exactly to the end of the file, as ZIP readers search.
    at = tail.rfind(END_RECORD_SIGNATURE)
    while at >= 0:
        if len(tail) - at >= END_RECORD_SIZE:
            (comment,) = struct.unpack_from("<H", tail, at + END_RECORD_SIZE - 2)
            if at + END_RECORD_SIZE + comment == len(tail):
                return start + at + END_RECORD_SIZE - 2
        at = tail.rfind(END_RECORD_SIGNATURE, 0, at)
    raise SigningError("%s: not a ZIP archive: no end of central directory record ends the file" % path)


def write_message(out, name, path, size):
    """The signed message: the name, a zero byte, the file's first `size` bytes, the block's length."""
    out.write(name.encode("utf-8") + b"\0")
    with open(path, "rb") as package:
        left = size
        while left:
            block = package.read(min(READ_SIZE, left))
            if not block:
                raise SigningError("%s: shorter than its end record says" % path)
            out.write(block)
            left -= len(block)
    out.write(struct.pack("<H", BLOCK_SIZE))


def sign(path, key, name=None):
    """Signs the package in place; any comment it had, an earlier signature included, is replaced."""
    name = name or os.path.basename(path)
    keep = kept_size(path)
    command = ["openssl", "dgst", "-sha256", "-sign", key, "-binary"]
    with subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE) as openssl:
        write_message(openssl.stdin, name, path, keep)
        openssl.stdin.close()
        der = openssl.stdout.read()
    if openssl.returncode != 0:
        raise SigningError("%s: openssl could not sign with %s" % (path, key))
    der = low_s(der)
    block = (TAG + base64.b64encode(der)).ljust(BLOCK_SIZE, b" ")
    with open(path, "r+b") as package:
        package.seek(keep)
        package.write(struct.pack("<H", BLOCK_SIZE) + block)
        package.truncate()


def verify(path, public_key, name=None):
    """None when the package carries the key's signature under its name, else the reason."""
    name = name or os.path.basename(path)
    size = os.path.getsize(path)
    with open(path, "rb") as package:
        package.seek(max(0, size - BLOCK_SIZE - END_RECORD_SIZE))
        end = package.read()
    if len(end) < BLOCK_SIZE + END_RECORD_SIZE or not end[END_RECORD_SIZE:].startswith(TAG):
        return "no signature block"
    if not end.startswith(END_RECORD_SIGNATURE) or end[END_RECORD_SIZE - 2 : END_RECORD_SIZE] != struct.pack("<H", BLOCK_SIZE):
        return "the signature block is not the archive's comment"
    try:
        der = base64.b64decode(end[END_RECORD_SIZE + len(TAG) :].rstrip(b" "), validate=True)
    except ValueError:
        return "the signature is not base64 text"
    try:
        if der_integers(der)[1] > (ORDER - 1) // 2:
            return "s is not in its low form"
    except SigningError as error:
        return str(error)
    with tempfile.TemporaryDirectory() as scratch:
        signature = os.path.join(scratch, "signature.der")
        with open(signature, "wb") as out:
            out.write(der)
        command = ["openssl", "dgst", "-sha256", "-verify", public_key, "-signature", signature]
        with subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL) as openssl:
            write_message(openssl.stdin, name, path, size - BLOCK_SIZE - 2)
            openssl.stdin.close()
    return None if openssl.returncode == 0 else "wrong signature"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    signing = commands.add_parser("sign")
    signing.add_argument("--key", required=True)
    checking = commands.add_parser("verify")
    checking.add_argument("--pubkey", required=True)
    for command in (signing, checking):
        command.add_argument("--name")
        command.add_argument("packages", nargs="+")
    args = parser.parse_args()
    failed = False
    for path in args.packages:
        try:
            if args.command == "sign":
                sign(path, args.key, args.name)
            else:
                reason = verify(path, args.pubkey, args.name)
                if reason:
                    print("%s: %s" % (path, reason), file=sys.stderr)
                    failed = True
        except (OSError, SigningError) as error:
            print(error, file=sys.stderr)
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
