#!/usr/bin/env python3
"""Makes every picture and icon of the installer window, and the uninstaller's icon, into resources/.

Regenerate (from the repository root, with Debian's python3-pil and fonts-liberation installed):

    python3 tools/artwork/generate.py

The output is deterministic: running it again gives byte-identical files. They are committed, so a build
needs no Python. `python3 tools/artwork/generate.py --check` writes nothing and fails if the committed files
differ from what the generator makes now.
"""

import io
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

try:
    import PIL  # noqa: F401
except ImportError:
    # Another Python first on PATH (a virtual environment, pyenv) lacks Debian's Pillow: use the system's.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", os.path.abspath(__file__)] + sys.argv[1:])
    raise

from background import background  # noqa: E402
from controls import busy_panel, close_button, folder_button, install_button, marker  # noqa: E402
from ico import icon_bytes  # noqa: E402
from knight import knight_icon  # noqa: E402
from uninstaller import uninstaller_icon  # noqa: E402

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


def png_bytes(image, mode):
    # Plain 8-bit RGB or RGBA, not interlaced: what the program's PNG decoder reads.
    out = io.BytesIO()
    image.convert(mode).save(out, "PNG", optimize=False)
    return out.getvalue()


def outputs():
    files = [(name, png_bytes(image, mode)) for name, image, mode in pictures()]
    files.append(("window.ico", icon_bytes(knight_icon(grey=False))))
    files.append(("program.ico", icon_bytes(knight_icon(grey=True))))
    files.append(("uninstaller.ico", icon_bytes(uninstaller_icon())))
    return files


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for name, data in outputs():
        path = os.path.join(RESOURCES, name)
        if check:
            with open(path, "rb") as f:
                if f.read() != data:
                    stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("out of date: " + ", ".join(stale), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
