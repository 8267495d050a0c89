#!/usr/bin/env python3
"""Makes every picture and icon of the installer window into resources/.

Regenerate (from the repository root, with Debian's python3-pil and fonts-liberation installed):

    python3 tools/artwork/generate.py

The output is deterministic: running it again gives byte-identical files. They are committed, so a build
needs no Python.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from background import background  # noqa: E402
from controls import busy_panel, close_button, folder_button, install_button, marker  # noqa: E402
from ico import icon_bytes  # noqa: E402
from knight import knight_icon  # noqa: E402

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")


def pictures():
    """File name, picture and the channel layout the window expects of it."""
    return [
        ("image1.png", background(), "RGBA"),
        ("image2.png", close_button(hover=False), "RGB"),
        ("image3.png", close_button(hover=True), "RGB"),
        ("image4.png", folder_button(hover=False), "RGB"),
        ("image5.png", folder_button(hover=True), "RGB"),
        ("image6.png", install_button(hover=False), "RGBA"),
        ("image7.png", install_button(hover=True), "RGBA"),
        ("image8.png", busy_panel(), "RGBA"),
        ("imgoff.png", marker(chosen=False), "RGBA"),
        ("imgon.png", marker(chosen=True), "RGBA"),
    ]


def write(name, data):
    with open(os.path.join(RESOURCES, name), "wb") as f:
        f.write(data)


def main():
    for name, image, mode in pictures():
        # Plain 8-bit RGB or RGBA, not interlaced: what the program's PNG decoder reads.
        image.convert(mode).save(os.path.join(RESOURCES, name), "PNG", optimize=False)
    write("window.ico", icon_bytes(knight_icon(grey=False)))
    write("program.ico", icon_bytes(knight_icon(grey=True)))


if __name__ == "__main__":
    main()
