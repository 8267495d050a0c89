#!/usr/bin/env python3
"""Checks the sample packages of a build: readable archives with the promised layout, digests that agree
with SHA256SUMS, signatures of the build's key for RELEASE, the build's minimum (when it signed them), and a
rebuild from the same launcher that is byte-identical apart from the signature block, which ECDSA's
randomness makes new each time.

usage: check_packages.py MAKE_SCRIPT LAUNCHER PACKAGES_DIR RELEASE [PRIVATE_KEY PUBLIC_KEY]
"""

import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile

import package_signing
from package_names import PACKAGE_NAMES as NAMES


def fail(message):
    sys.exit("check_packages: " + message)


def check_layout(path):
    with zipfile.ZipFile(path) as archive:
        if archive.testzip() is not None:
            fail("%s: damaged entry %s" % (path, archive.testzip()))
        entries = archive.infolist()
        names = [entry.filename for entry in entries]
        if "Jogar.exe" not in names:
            fail("%s: no Jogar.exe at the root" % path)
        if not any(entry.is_dir() for entry in entries):
            fail("%s: no folder entry" % path)
        if not any(name.count("/") >= 3 and not name.endswith("/") for name in names):
            fail("%s: no nested folders" % path)
        if not any(not name.isascii() for name in names):
            fail("%s: no name with an accent" % path)
        methods = {entry.compress_type for entry in entries if not entry.is_dir()}
        if methods != {zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED}:
            fail("%s: stored and deflated entries expected, got methods %s" % (path, methods))
        for entry in entries:
            if not entry.flag_bits & 0x800:
                fail("%s: %s is not flagged UTF-8" % (path, entry.filename))
            if entry.date_time != (2021, 6, 15, 10, 30, 0):
                fail("%s: %s has the time %s" % (path, entry.filename, entry.date_time))
        size = sum(entry.file_size for entry in entries)
        if size < 2 * 1024 * 1024:
            fail("%s: only %d bytes of content" % (path, size))


def read(path):
    with open(path, "rb") as package:
        return package.read()


def main():
    make_script, launcher, packages_dir, release = sys.argv[1:4] + [int(sys.argv[4])]
    private_key, public_key = (sys.argv[5:7] + [None, None])[:2]
    digests = {}
    for name in NAMES:
        path = os.path.join(packages_dir, name)
        check_layout(path)
        if public_key:
            reason = package_signing.verify(path, public_key, minimum_release=release)
            if reason:
                fail("%s: %s" % (path, reason))
            if package_signing.read_block(path)[1] != release:
                fail("%s: not signed as release %d, the build's minimum" % (path, release))
        digests[name] = hashlib.sha256(read(path)).hexdigest()
    if len(set(digests.values())) != 3:
        fail("the three packages are not different")

    with open(os.path.join(packages_dir, "SHA256SUMS")) as sums:
        listed = dict(reversed(line.split()) for line in sums if line.strip())
    if listed != digests:
        fail("SHA256SUMS does not list the packages' digests")

    if public_key:
        # The check above can refuse: a copy with one byte changed, or under another name, fails it.
        with tempfile.TemporaryDirectory() as scratch:
            package = bytearray(read(os.path.join(packages_dir, NAMES[0])))
            package[len(package) // 2] ^= 0x01
            for name, content in ((NAMES[0], bytes(package)), (NAMES[1], read(os.path.join(packages_dir, NAMES[0])))):
                with open(os.path.join(scratch, name), "wb") as copy:
                    copy.write(content)
                if package_signing.verify(os.path.join(scratch, name), public_key) is None:
                    fail("a changed or renamed package passes the signature check")

    # Only the signature block may differ: the comment's length before it is signed, and stays.
    unsigned = package_signing.BLOCK_SIZE if private_key else 0
    with tempfile.TemporaryDirectory() as scratch:
        command = [sys.executable, make_script, "--launcher", launcher, "--out", scratch]
        subprocess.run(command + (["--key", private_key, "--release", str(release)] if private_key else []),
                       check=True)
        for name in NAMES:
            built, again = read(os.path.join(packages_dir, name)), read(os.path.join(scratch, name))
            if len(built) != len(again) or built[: len(built) - unsigned] != again[: len(again) - unsigned]:
                fail("%s is not rebuilt byte-identical" % name)
            if public_key and package_signing.verify(os.path.join(scratch, name), public_key):
                fail("%s is rebuilt without a valid signature" % name)
    print("sample packages: " + ", ".join("%s %s" % (name, digests[name][:12]) for name in NAMES))


if __name__ == "__main__":
    main()
