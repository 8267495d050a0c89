#!/usr/bin/env python3
"""Makes every picture and icon of the installer window, and the uninstaller's icon, into resources/.

Regenerate (from the repository root, with Debian's python3-pil and fonts-liberation installed):

    python3 tools/artwork/generate.py

The output is deterministic: running it again gives byte-identical files. They are committed, so a build
needs no Python. `python3 tools/artwork/generate.py --check` writes nothing and fails if the committed files
differ from what the generator makes now.
"""

import io
import multiprocessing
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
from ico import icon_file  # noqa: E402
from knight import knight_icon  # noqa: E402
from uninstaller import uninstaller_icon  # noqa: E402

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")

# Each picture is drawn at its 96-DPI size and at twice that, for screens above 120 DPI; the file of the
# larger one carries this mark before its extension.
ZOOMS = {1: "", 2: "@2x"}


def pictures():
    """File name without extension: how to draw the picture at a zoom, and the channel layout the window
    expects of it."""
    return {
        "image1": (background, "RGBA"),
        "image2": (lambda zoom: close_button(False, zoom), "RGB"),
        "image3": (lambda zoom: close_button(True, zoom), "RGB"),
        "image4": (lambda zoom: folder_button(False, zoom), "RGB"),
        "image5": (lambda zoom: folder_button(True, zoom), "RGB"),
        "image6": (lambda zoom: install_button(False, zoom), "RGBA"),
        "image7": (lambda zoom: install_button(True, zoom), "RGBA"),
        "image8": (busy_panel, "RGBA"),
        "imgoff": (lambda zoom: marker(False, zoom), "RGBA"),
        "imgon": (lambda zoom: marker(True, zoom), "RGBA"),
    }


def icons():
    """File name: the icon's drawing, 256 pixels tall."""
    return {
        "window.ico": lambda: knight_icon(grey=False),
        "program.ico": lambda: knight_icon(grey=True),
        "uninstaller.ico": uninstaller_icon,
    }


def png_bytes(image, mode):
    # Plain 8-bit RGB or RGBA, not interlaced: what the program's PNG decoder reads.
    out = io.BytesIO()
    image.convert(mode).save(out, "PNG", optimize=False)
    return out.getvalue()


def jobs():
    """Every output as (file name, picture or icon name, zoom or None for an icon), the slowest first."""
    found = [(name + ZOOMS[zoom] + ".png", name, zoom) for zoom in sorted(ZOOMS, reverse=True) for name in pictures()]
    return found + [(name, name, None) for name in icons()]


def make(job):
    """The bytes of one output file."""
    _, name, zoom = job
    if zoom is None:
        return icon_file(icons()[name]())
    draw, mode = pictures()[name]
    return png_bytes(draw(zoom), mode)


def outputs():
    """(file name, bytes) of every output, made on every processor: the large pictures take a while."""
    found = jobs()
    with multiprocessing.Pool() as pool:
        return list(zip((job[0] for job in found), pool.map(make, found, chunksize=1)))


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for name, data in outputs():
        path = os.path.join(RESOURCES, name)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except FileNotFoundError:
                stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("out of date: " + ", ".join(stale), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
