#!/usr/bin/env python3
"""Builds the three sample client packages for demos and tests, signed with the build's throwaway key.

Cliente.zip, Cliente2.zip and Cliente3.zip are ZIP archives of a few megabytes with nested folders,
deflated and stored entries, an empty folder entry, names with accents (all names flagged UTF-8) and
the launcher stand-in Jogar.exe at the root. The output depends only on the launcher's bytes and the
seeds below: every entry carries the time 2021-06-15 10:30:00 and the content comes from seeded
generators, so a rebuild gives byte-identical archives, the signature block at their end aside (ECDSA
signatures are randomised).

Writes into --out: the archives, each signed under its own name as release --release with the private key
--key when given (unsigned otherwise), and SHA256SUMS (the archives' digests, in sha256sum's format).
"""

import argparse
import hashlib
import os
import random
import struct
import zlib

import package_signing
from package_names import PACKAGE_NAMES

# 2021-06-15 10:30:00 as an MS-DOS date and time.
DOS_DATE = ((2021 - 1980) << 9) | (6 << 5) | 15
DOS_TIME = (10 << 11) | (30 << 5)  # the seconds field counts pairs: 0

STORED = 0
DEFLATED = 8
FLAG_UTF8_NAMES = 0x0800
VERSION = 20  # 2.0: deflate and folders; the high byte 0 says MS-DOS attributes
ATTR_ARCHIVE = 0x20
ATTR_DIRECTORY = 0x10

WORDS = (
    "valdera mapa regiao castelo floresta rio ponte torre guerreiro mago arqueiro espada escudo "
    "pocao ouro prata ferro couro missao aldeia mercador ferreiro dragao lobo caverna montanha "
    "deserto neve ilha porto navio tesouro runa feitico cura veneno fogo gelo raio vento terra"
).split()


def text_content(rng, size):
    """Seeded text that compresses like game data files do (roughly 3:1)."""
    lines = []
    total = 0
    while total < size:
        line = "%05d %s %d,%d\n" % (
            rng.randrange(100000),
            " ".join(rng.choices(WORDS, k=rng.randrange(4, 12))),
            rng.randrange(4096),
            rng.randrange(4096),
        )
        lines.append(line)
        total += len(line)
    return "".join(lines).encode("utf-8")[:size]


def binary_content(rng, size):
    """Seeded bytes that do not compress: the kind of entry a packer stores."""
    return rng.randbytes(size)


class ZipWriter:
    """A minimal writer of exactly what the installer reads: no data descriptors, no ZIP64."""

    def __init__(self):
        self.data = bytearray()
        self.central = bytearray()
        self.count = 0

    def add(self, name, content, method, attributes=ATTR_ARCHIVE):
        raw_name = name.encode("utf-8")
        crc = zlib.crc32(content)
        if method == DEFLATED:
            compressor = zlib.compressobj(6, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY)
            packed = compressor.compress(content) + compressor.flush()
        else:
            packed = content
        offset = len(self.data)
        self.data += struct.pack(
            "<IHHHHHIIIHH", 0x04034B50, VERSION, FLAG_UTF8_NAMES, method, DOS_TIME, DOS_DATE,
            crc, len(packed), len(content), len(raw_name), 0,
        )
        self.data += raw_name + packed
        self.central += struct.pack(
            "<IHHHHHHIIIHHHHHII", 0x02014B50, VERSION, VERSION, FLAG_UTF8_NAMES, method, DOS_TIME,
            DOS_DATE, crc, len(packed), len(content), len(raw_name), 0, 0, 0, 0, attributes, offset,
        )
        self.central += raw_name
        self.count += 1

    def add_folder(self, name):
        self.add(name.rstrip("/") + "/", b"", STORED, ATTR_DIRECTORY)

    def finish(self):
        end = struct.pack(
            "<IHHHHIIH", 0x06054B50, 0, 0, self.count, self.count, len(self.central), len(self.data), 0,
        )
        return bytes(self.data + self.central + end)


def build_package(number, launcher):
    """One package; the three differ in seed, size and contents, like the real choices."""
    rng = random.Random(20210615 + number)
    zip_file = ZipWriter()
    zip_file.add("Jogar.exe", launcher, DEFLATED)
    zip_file.add("LEIA-ME.txt", "Valdera QX: pacote de demonstração %d.\r\n".encode("utf-8") % number, DEFLATED)
    zip_file.add("config/opções.ini", text_content(rng, 2000), DEFLATED)
    zip_file.add("config/vazio.cfg", b"", STORED)
    map_size = (1400, 1000, 600)[number - 1] * 1024
    for region in (1, 2):
        zip_file.add("data/mapas/região%d/mapa.dat" % region, text_content(rng, map_size), DEFLATED)
    texture_size = (1200, 900, 400)[number - 1] * 1024
    zip_file.add("data/texturas/pacote01.bin", binary_content(rng, texture_size), STORED)
    zip_file.add("data/texturas/pacote02.bin", binary_content(rng, 300 * 1024), DEFLATED)
    if number == 1:
        # Only the package "with sound" carries music.
        zip_file.add("som/Música/tema de abertura.wav", binary_content(rng, 800 * 1024), STORED)
    zip_file.add_folder("logs")
    return zip_file.finish()


def write(path, content):
    with open(path, "wb") as out:
        out.write(content)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", required=True, help="the launcher stand-in Jogar.exe")
    parser.add_argument("--out", required=True, help="folder for the packages and SHA256SUMS")
    parser.add_argument("--key", help="the private key that signs the packages; none: unsigned")
    parser.add_argument("--release", type=int, help="the release the packages are signed as (with --key)")
    args = parser.parse_args()
    if args.key and args.release is None:
        parser.error("--key needs --release")

    with open(args.launcher, "rb") as launcher_file:
        launcher = launcher_file.read()
    os.makedirs(args.out, exist_ok=True)
    digests = []
    for number, name in enumerate(PACKAGE_NAMES, start=1):
        path = os.path.join(args.out, name)
        write(path, build_package(number, launcher))
        if args.key:
            package_signing.sign(path, args.key, args.release)
        with open(path, "rb") as package:
            digests.append(hashlib.sha256(package.read()).hexdigest())
    sums = "".join("%s  %s\n" % (digest, name) for digest, name in zip(digests, PACKAGE_NAMES))
    write(os.path.join(args.out, "SHA256SUMS"), sums.encode("ascii"))


if __name__ == "__main__":
    main()
