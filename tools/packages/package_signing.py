#!/usr/bin/env python3
"""Signs and checks packages with the openssl command, for the builds that cannot run the native
valdera-sign (the Windows builds sign their sample packages with it, the install benchmark its package).

The format is the installer's own (install/trust/signature_format.h; README.md, "Package signatures"): the
archive's comment is a block of 192 bytes, the tag "valdera-signature-v2 " then the product identifier, the
release number and the base64 of the DER signature, each after one space, then spaces; the signature is
ECDSA P-256, with s in its low form, over the SHA-256 of the statement: the product identifier, a zero byte,
the package's name, a zero byte, the release number, a zero byte, and the SHA-256 of every byte of the file
before the block.

usage: package_signing.py sign --key PRIVATE.pem --release N [--name NAME] PACKAGE...
       package_signing.py verify --pubkey PUBLIC.pem [--minimum-release N] [--name NAME] PACKAGE...
NAME, the name bound, is the package's own file name unless given.
"""

import argparse
import base64
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile

BLOCK_SIZE = 192
TAG = b"valdera-signature-v2 "
END_RECORD_SIGNATURE = b"PK\x05\x06"
END_RECORD_SIZE = 22  # the comment's length is its last field
MAX_COMMENT_SIZE = 65535
READ_SIZE = 1 << 20
MAX_RELEASE = 10**18 - 1  # at most 18 digits
PRODUCT_PATTERN = re.compile(rb"[a-z0-9.-]{1,32}")
RELEASE_PATTERN = re.compile(rb"0|[1-9][0-9]{0,17}")
# The order n of P-256 (FIPS 186-4 D.1.2.3). Of the two valid signatures (r, s) and (r, n - s), the
# installer takes only the one with s at most (n - 1) // 2.
ORDER = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551


def product_identifier():
    """The product the installer's packages are signed for, from its one home in the sources."""
    header = os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "install", "trust", "product_identifier.h"
    )
    with open(header, encoding="ascii") as text:
        return re.search(r'kProductIdentifier = "([^"]+)"', text.read()).group(1)


PRODUCT = product_identifier()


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


def archive_digest(path, size, ending=b""):
    """The SHA-256 of the file's first `size` bytes followed by `ending`."""
    digest = hashlib.sha256()
    with open(path, "rb") as package:
        left = size
        while left:
            block = package.read(min(READ_SIZE, left))
            if not block:
                raise SigningError("%s: shorter than its end record says" % path)
            digest.update(block)
            left -= len(block)
    digest.update(ending)
    return digest.digest()


def statement(product, name, release, digest):
    """What the key signs: product, name and release, each ended by a zero byte, then the archive's digest."""
    return b"%s\0%s\0%d\0" % (product.encode("ascii"), name.encode("utf-8"), release) + digest


def openssl_sign(key, message):
    result = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key, "-binary"], input=message,
                            capture_output=True)
    if result.returncode != 0:
        raise SigningError("openssl could not sign with %s: %s" % (key, result.stderr.decode(errors="replace")))
    return result.stdout


def sign(path, key, release, name=None, product=PRODUCT):
    """Signs the package in place; any comment it had, an earlier signature included, is replaced."""
    name = name or os.path.basename(path)
    if not 0 <= release <= MAX_RELEASE:
        raise SigningError("a release number has at most 18 digits")
    keep = kept_size(path)
    length = struct.pack("<H", BLOCK_SIZE)
    der = low_s(openssl_sign(key, statement(product, name, release, archive_digest(path, keep, length))))
    block = b"%s%s %d %s" % (TAG, product.encode("ascii"), release, base64.b64encode(der))
    with open(path, "r+b") as package:
        package.seek(keep)
        package.write(length + block.ljust(BLOCK_SIZE, b" "))
        package.truncate()


def read_block(path):
    """The product, release and DER signature of the package's block; raises SigningError with the reason."""
    size = os.path.getsize(path)
    with open(path, "rb") as package:
        package.seek(max(0, size - BLOCK_SIZE - END_RECORD_SIZE))
        end = package.read()
    if len(end) < BLOCK_SIZE + END_RECORD_SIZE or not end[END_RECORD_SIZE:].startswith(TAG):
        raise SigningError("no signature block")
    if not end.startswith(END_RECORD_SIGNATURE) or end[END_RECORD_SIZE - 2 : END_RECORD_SIZE] != struct.pack("<H", BLOCK_SIZE):
        raise SigningError("the signature block is not the archive's comment")
    words = end[END_RECORD_SIZE + len(TAG) :].rstrip(b" ").split(b" ")
    if len(words) != 3 or not PRODUCT_PATTERN.fullmatch(words[0]) or not RELEASE_PATTERN.fullmatch(words[1]):
        raise SigningError("the block does not hold a product, a release and a signature")
    try:
        der = base64.b64decode(words[2], validate=True)
    except ValueError:
        raise SigningError("the signature is not base64 text") from None
    r, s = der_integers(der)
    if not (0 < r < ORDER and 0 < s <= (ORDER - 1) // 2):
        raise SigningError("r or s is out of range, or s is not in its low form")
    return words[0].decode("ascii"), int(words[1]), der


def verify(path, public_key, name=None, minimum_release=0):
    """None when the package carries the key's signature for this product under its name, at
    `minimum_release` or later; else the reason."""
    name = name or os.path.basename(path)
    try:
        product, release, der = read_block(path)
    except SigningError as error:
        return str(error)
    message = statement(product, name, release, archive_digest(path, os.path.getsize(path) - BLOCK_SIZE))
    with tempfile.TemporaryDirectory() as scratch:
        signature = os.path.join(scratch, "signature.der")
        with open(signature, "wb") as out:
            out.write(der)
        command = ["openssl", "dgst", "-sha256", "-verify", public_key, "-signature", signature]
        if subprocess.run(command, input=message, capture_output=True).returncode != 0:
            return "wrong signature"
    if product != PRODUCT:
        return "signed for another product, %s" % product
    if release < minimum_release:
        return "release %d is older than %d" % (release, minimum_release)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    signing = commands.add_parser("sign")
    signing.add_argument("--key", required=True)
    signing.add_argument("--release", required=True, type=int)
    checking = commands.add_parser("verify")
    checking.add_argument("--pubkey", required=True)
    checking.add_argument("--minimum-release", type=int, default=0)
    for command in (signing, checking):
        command.add_argument("--name")
        command.add_argument("packages", nargs="+")
    args = parser.parse_args()
    failed = False
    for path in args.packages:
        try:
            if args.command == "sign":
                sign(path, args.key, args.release, args.name)
            else:
                reason = verify(path, args.pubkey, args.name, args.minimum_release)
                if reason:
                    print("%s: %s" % (path, reason), file=sys.stderr)
                    failed = True
        except (OSError, SigningError) as error:
            print(error, file=sys.stderr)
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
