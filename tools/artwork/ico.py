"""Writes a one-image Windows icon file with a 32-bit BGRA bitmap.

Pillow's icon writer only makes square images; the program's icons are 245 x 256, so the file is built
here: ICONDIR, one ICONDIRENTRY, then a BITMAPINFOHEADER bitmap (height doubled for the colour rows plus
the AND mask, rows bottom-up).
"""

import struct

ICONDIR_SIZE = 6  # reserved, type (1 = icon), image count
ICONDIRENTRY_SIZE = 16
BITMAPINFOHEADER_SIZE = 40


def _size_byte(n):
    # A width or height of 256 is stored as 0.
    if not 1 <= n <= 256:
        raise ValueError("icon sides must be 1 to 256 pixels")
    return n % 256


def icon_bytes(image):
    """The bytes of an .ico file holding the RGBA picture as its one image."""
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
    bitmap = header + colour + mask
    offset = ICONDIR_SIZE + ICONDIRENTRY_SIZE
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", _size_byte(w), _size_byte(h), 0, 0, 1, 32, len(bitmap), offset)
    return icondir + entry + bitmap
