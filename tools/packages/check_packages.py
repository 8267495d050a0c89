#!/usr/bin/env python3
"""Checks the sample packages of a build: readable archives with the promised layout, rebuilt
byte-identical from the same launcher, and digests that agree with SHA256SUMS and the header."""

import hashlib
import os
import re
import subprocess
import sys
import tempfile
import zipfile

NAMES = ("Cliente.zip", "Cliente2.zip", "Cliente3.zip")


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


def main():
    make_script, launcher, packages_dir, header, pinned = sys.argv[1:6]
    digests = {}
    for name in NAMES:
        path = os.path.join(packages_dir, name)
        check_layout(path)
        with open(path, "rb") as package:
            digests[name] = hashlib.sha256(package.read()).hexdigest()
    if len(set(digests.values())) != 3:
        fail("the three packages are not different")

    with open(os.path.join(packages_dir, "SHA256SUMS")) as sums:
        listed = dict(reversed(line.split()) for line in sums if line.strip())
    if listed != digests:
        fail("SHA256SUMS does not list the packages' digests")

    with open(header) as text:
        in_header = re.findall(r'VALDERA_PACKAGE_DIGEST_(\d) "([0-9a-f]{64})"', text.read())
    expected = pinned.split(";") if pinned else [digests[name] for name in NAMES]
    if [digest for _, digest in sorted(in_header)] != expected:
        fail("the header does not hold the pinned digests")

    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([sys.executable, make_script, "--launcher", launcher, "--out", scratch,
                        "--header", os.path.join(scratch, "digests.h")], check=True)
        for name in NAMES:
            with open(os.path.join(scratch, name), "rb") as again:
                if hashlib.sha256(again.read()).hexdigest() != digests[name]:
                    fail("%s is not rebuilt byte-identical" % name)
    print("sample packages: " + ", ".join("%s %s" % (name, digests[name][:12]) for name in NAMES))


if __name__ == "__main__":
    main()
