#!/usr/bin/env python3
"""Writes the install benchmark's package: the extraction benchmark's game-like package (deflated) with
the launcher stand-in added at its root as Jogar.exe, so the installer's whole job runs, launch included.

usage: make_package.py OUTPUT.zip GAME_PACKAGE.zip LAUNCHER.exe
"""
import shutil
import sys
import zipfile

TIMESTAMP = (2021, 6, 15, 10, 30, 0)


def main():
    output, game_package, launcher = sys.argv[1:4]
    shutil.copyfile(game_package, output)
    with open(launcher, "rb") as source:
        data = source.read()
    with zipfile.ZipFile(output, "a") as archive:
        info = zipfile.ZipInfo("Jogar.exe", TIMESTAMP)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o100644 << 16
        archive.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=6)


if __name__ == "__main__":
    main()
