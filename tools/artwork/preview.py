#!/usr/bin/env python3
"""Composes the window's looks from the generated pictures, for checking the artwork by eye.

    python3 tools/artwork/preview.py /tmp/preview.png

Writes the idle look above the progress look (each 621 x 230 on the window colour), enlarged twice below.
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")
BTNFACE = (245, 245, 245)


def pic(name):
    return Image.open(os.path.join(RESOURCES, name)).convert("RGBA")


def place(window, name, x, y):
    layer = Image.new("RGBA", window.size, (0, 0, 0, 0))
    layer.paste(pic(name), (x, y))
    window.alpha_composite(layer)


def label(window, box, text, size, italic=False):
    face = "LiberationSans-Italic" if italic else "LiberationSans-Regular"
    font = ImageFont.truetype("/usr/share/fonts/truetype/liberation/%s.ttf" % face, size)
    x, y, w, _ = box
    ImageDraw.Draw(window).text((x + w / 2, y), text, font=font, fill="white", anchor="ma")


def edit_box(window):
    d = ImageDraw.Draw(window)
    d.rectangle([10, 183, 339, 208], fill="white", outline=(122, 122, 122))
    font = ImageFont.truetype("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 16)
    d.text((14, 187), "C:\\Valdera QX 1.0h", font=font, fill=(128, 128, 128))


def look(progress, hover=False):
    w = Image.new("RGBA", (621, 230), BTNFACE + (255,))
    place(w, "image1.png", 0, 0)
    if progress:
        label(w, (10, 207, 421, 17), "Baixado 1,45 MB de 290 MB", 11)
    place(w, "image3.png" if hover else "image2.png", 577, 3)
    if not progress:
        place(w, "image5.png" if hover else "image4.png", 343, 177)
    place(w, "image7.png" if hover else "image6.png", 446, 162)
    if progress:
        place(w, "image8.png", 445, 161)
        label(w, (472, 169, 129, 45), "37%", 40, italic=True)
    place(w, "imgon.png", 459, 80)
    place(w, "imgoff.png", 459, 107)
    place(w, "imgoff.png", 459, 136)
    d = ImageDraw.Draw(w)
    if progress:
        d.rectangle([11, 183, 430, 206], fill=(230, 230, 230), outline=(188, 188, 188))
        d.rectangle([12, 184, 12 + int(418 * 0.37), 205], fill=(6, 176, 37))
    else:
        edit_box(w)
    return w


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/preview.png"
    looks = [look(False), look(False, hover=True), look(True)]
    sheet = Image.new("RGB", (621 * 2 + 10, 230 * 2 + 10 + 230 * 4 + 20), (60, 60, 60))
    sheet.paste(looks[0].convert("RGB"), (0, 0))
    sheet.paste(looks[1].convert("RGB"), (631, 0))
    sheet.paste(looks[2].convert("RGB"), (0, 240))
    sheet.paste(looks[0].convert("RGB").resize((1242, 460), Image.NEAREST), (0, 480))
    sheet.paste(looks[2].convert("RGB").resize((1242, 460), Image.NEAREST), (0, 950))
    sheet.save(out)
    print(out)


if __name__ == "__main__":
    main()
