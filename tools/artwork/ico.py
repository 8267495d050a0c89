"""Windows icon files: one icon drawn at every size Windows asks for, each a 32-bit BGRA bitmap.

    icon_file(drawing)  # the .ico bytes of a drawing 256 pixels tall

Pillow's icon writer only makes square images, and the program's icons are 245 x 256 at their largest, so
the file is built here: ICONDIR, one ICONDIRENTRY per size, then each size as a BITMAPINFOHEADER bitmap
(height doubled for the colour rows plus the AND mask, rows bottom-up).
"""

import struct

from PIL import Image

ICONDIR_SIZE = 6  # reserved, type (1 = icon), image count
ICONDIRENTRY_SIZE = 16
BITMAPINFOHEADER_SIZE = 40

# The sizes Windows asks an icon for: the small and large icons at 100% to 300% (16, 20, 24, 32, 40, 48,
# 64, 96), the Explorer's large views (128) and its largest (256). The drawing itself stands at 256, first.
ICON_SIZES = (256, 128, 96, 64, 48, 40, 32, 24, 20, 16)


def _size_byte(n):
    # A width or height of 256 is stored as 0.
    if not 1 <= n <= 256:
        raise ValueError("icon sides must be 1 to 256 pixels")
    return n % 256


def square_picture(drawing, side):
    """The drawing scaled down to `side` pixels on its longer edge, centred on a transparent square of that
    side: the system stretches every icon image to a square, so a narrower one would come out widened."""
    w, h = drawing.size
    longest = max(w, h)
    if side > longest:
        raise ValueError("an icon size is drawn by scaling down, never up")
    # Doubled by pixel repetition, the drawing sits exactly in the middle even when the sides differ by an odd
    # number of pixels; the box filter back down averages the repeats into what the drawing covers.
    doubled = drawing.convert("RGBA").resize((w * 2, h * 2), Image.NEAREST)
    square = Image.new("RGBA", (longest * 2, longest * 2), (0, 0, 0, 0))
    square.paste(doubled, (longest - w, longest - h))
    return square.resize((side, side), Image.BOX)


def icon_pictures(drawing, sizes=ICON_SIZES):
    """The icon's picture at each size: the drawing as it is where its height is the size, a square picture
    made from it at every other size."""
    return [drawing if size == drawing.size[1] else square_picture(drawing, size) for size in sizes]


def _bitmap(image):
    image = image.convert("RGBA")
    w, h = image.size
    pixels = image.tobytes()  # RGBA, top row first

    colour_rows = []
    mask_rows = []
    mask_stride = ((w + 31) // 32) * 4  # AND-mask rows are padded to 32 bits
    for y in range(h - 1, -1, -1):
        row = pixels[y * w * 4:(y + 1) * w * 4]
        bgra = bytearray(len(row))
        bgra[0::4] = row[2::4]
        bgra[1::4] = row[1::4]
        bgra[2::4] = row[0::4]
        bgra[3::4] = row[3::4]
        colour_rows.append(bytes(bgra))  # 4 bytes a pixel keeps every row 32-bit aligned
        bits = bytearray(mask_stride)
        for x in range(w):
            if row[x * 4 + 3] == 0:  # a set bit marks a transparent pixel for systems that ignore alpha
                bits[x // 8] |= 0x80 >> (x % 8)
        mask_rows.append(bytes(bits))
    colour = b"".join(colour_rows)
    mask = b"".join(mask_rows)

    header = struct.pack("<IiiHHIIiiII", BITMAPINFOHEADER_SIZE, w, h * 2, 1, 32, 0, len(colour) + len(mask),
                         0, 0, 0, 0)
    return header + colour + mask


def icon_bytes(images):
    """The bytes of an .ico file holding the RGBA pictures, one image each, in the order given."""
    bitmaps = [_bitmap(image) for image in images]
    offset = ICONDIR_SIZE + ICONDIRENTRY_SIZE * len(images)
    entries = []
    for image, bitmap in zip(images, bitmaps):
        w, h = image.size
        entries.append(struct.pack("<BBBBHHII", _size_byte(w), _size_byte(h), 0, 0, 1, 32, len(bitmap), offset))
        offset += len(bitmap)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(bitmaps)


def icon_file(drawing):
    """The .ico bytes of an icon drawn 256 pixels tall, at every size of ICON_SIZES."""
    return icon_bytes(icon_pictures(drawing))
