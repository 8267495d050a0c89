"""What the installer's window should look like, composed from its picture files.

Pictures are blended over the window colour in stacking order, as the window draws them; the comparison
leaves out what fonts and native controls draw. At zoom 2 the window is the one at 192 DPI, drawn from the
pictures' 2x files (the mark "@2x" before the extension); places and sizes stay in 96-DPI pixels here.
"""

import os

from harness.image import Image
from harness.session_test import WINDOW_COLOUR

WIDTH, HEIGHT = 621, 230

# Picture components: resource file and top-left corner.
PICTURES = {
    "Image1": ("image1.png", 0, 0),
    "Image2": ("image2.png", 577, 3),
    "Image3": ("image3.png", 577, 3),
    "Image4": ("image4.png", 343, 177),
    "Image5": ("image5.png", 343, 177),
    "Image6": ("image6.png", 446, 162),
    "Image7": ("image7.png", 446, 162),
    "Image8": ("image8.png", 445, 161),
    "Image9": ("imgon.png", 459, 80),
    "Image10": ("imgoff.png", 459, 107),
    "Image11": ("imgoff.png", 459, 136),
}
STACKING = ["Image1", "Image2", "Image3", "Image4", "Image5", "Image6", "Image7", "Image8", "Image9", "Image10",
            "Image11"]
IDLE = ["Image1", "Image2", "Image4", "Image6", "Image9", "Image10", "Image11"]
# The boxes of the three hover pairs: (normal, hover, (left, top, width, height)).
HOVER_PAIRS = {
    "close": ("Image2", "Image3", (577, 3, 39, 35)),
    "folder": ("Image4", "Image5", (343, 177, 93, 34)),
    "install": ("Image6", "Image7", (446, 162, 175, 68)),
}
MARKERS = {"Image9": (459, 80), "Image10": (459, 107), "Image11": (459, 136)}
EDIT_BOX = (10, 183, 330, 26)  # left, top, width, height


def centre(box):
    """The middle of a (left, top, width, height) box."""
    left, top, width, height = box
    return left + width // 2, top + height // 2


def zoomed_file(file, zoom):
    """The file of a picture drawn at `zoom` times its 96-DPI size."""
    if zoom == 1:
        return file
    stem, extension = os.path.splitext(file)
    return f"{stem}@{zoom}x{extension}"


class Look:
    def __init__(self, resources_dir, zoom=1):
        self._pictures = {}
        self._resources = resources_dir
        self.zoom = zoom

    def picture(self, name, file=None):
        file = zoomed_file(file or PICTURES[name][0], self.zoom)
        if file not in self._pictures:
            self._pictures[file] = Image.load_png(os.path.join(self._resources, file))
        return self._pictures[file]

    def compose(self, shown):
        """The window's pixels with the named pictures shown."""
        pixels = [list(WINDOW_COLOUR) for _ in range(WIDTH * HEIGHT * self.zoom * self.zoom)]
        for name in STACKING:
            if name in shown:
                self._blend(pixels, name)
        return pixels

    def with_picture(self, pixels, name):
        """`pixels` with one more picture on top; right when no shown picture above it overlaps it."""
        pixels = [list(p) for p in pixels]
        self._blend(pixels, name)
        return pixels

    def _blend(self, pixels, name):
        file, left, top = PICTURES[name]
        picture = self.picture(name, file)
        zoom, width = self.zoom, WIDTH * self.zoom
        for y in range(picture.height):
            for x in range(picture.width):
                r, g, b, a = picture.pixel(x, y)
                if a == 0:
                    continue
                target = pixels[(top * zoom + y) * width + left * zoom + x]
                if a == 255:
                    target[:] = (r, g, b)
                else:
                    for i, value in enumerate((r, g, b)):
                        target[i] = (value * a + target[i] * (255 - a)) / 255

    @staticmethod
    def differences(expected, shot, window_left, window_top, tolerance=3, skip=(EDIT_BOX,), region=None, zoom=1):
        """Window pixels (x, y, expected, seen) that differ from the composition by more than `tolerance`,
        in `region` (left, top, width, height) or the whole window; boxes in 96-DPI pixels, the pixels
        found in the window's pixels at `zoom`."""
        def scaled(box):
            return tuple(v * zoom for v in box)

        skip = [scaled(box) for box in skip]

        def skipped(x, y):
            return any(l <= x < l + w and t <= y < t + h for l, t, w, h in skip)

        left, top, width, height = scaled(region or (0, 0, WIDTH, HEIGHT))
        found = []
        for y in range(top, top + height):
            for x in range(left, left + width):
                if skipped(x, y):
                    continue
                want = expected[y * WIDTH * zoom + x]
                seen = shot.pixel(window_left + x, window_top + y)
                if any(abs(round(w) - s) > tolerance for w, s in zip(want, seen)):
                    found.append((x, y, tuple(round(v) for v in want), seen))
        return found


def marker_is_chosen(shot, window_left, window_top, marker):
    """The chosen-marker picture has a dark centre, the unchosen one is white all over."""
    left, top = MARKERS[marker]
    r, g, b = shot.pixel(window_left + left + 10, window_top + top + 9)
    if min(r, g, b) > 200:
        return False
    if max(r, g, b) < 120:
        return True
    raise AssertionError(f"{marker} shows neither marker picture (centre {r},{g},{b})")
