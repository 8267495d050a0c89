"""The window's button pictures, the busy panel and the two package-marker pictures."""

from PIL import Image, ImageDraw, ImageFont

from canvas import Canvas, font_path
from palette import BLUE_EDGE, BLUE_STOPS, CYAN, INK, NAVY_EDGE, NAVY_STOPS, WHITE

SCALE = 4


def crisp_text(image, xy, text, font_name, size, colour=WHITE, shadow=INK, anchor="ls", zoom=1):
    """Text drawn at the picture's own resolution (hinted, sharp) with a shadow one 96-DPI pixel below right;
    xy and size in 96-DPI pixels."""
    font = ImageFont.truetype(font_path(font_name), size * zoom)
    d = ImageDraw.Draw(image)
    x, y = xy[0] * zoom, xy[1] * zoom
    if shadow is not None:
        d.text((x + zoom, y + zoom), text, font=font, fill=shadow, anchor=anchor)
    d.text((x, y), text, font=font, fill=colour, anchor=anchor)


def face(c, box, stops, edge, lit=True):
    """A button face: vertical gradient, a bright top line, a soft sheen on the upper half, a dark rim."""
    x0, y0, x1, y1 = box
    inside = c.rect(box)
    c.fill(c.gradient((0, y0), (0, y1), stops), inside)
    sheen = c.both(c.rect((x0, y0, x1, y0 + (y1 - y0) * 0.45)), c.linear((0, y0), (0, y0 + (y1 - y0) * 0.5)))
    c.screen(WHITE, sheen.point(lambda v: (255 - v) // 5 if lit else (255 - v) // 12))
    c.fill(edge, c.rect((x0, y0, x1, y0 + 1)), 0.8)
    c.fill(INK, c.rect((x0, y1 - 1, x1, y1)), 0.6)
    c.fill(edge, c.rect((x0, y0, x0 + 1, y1)), 0.35)
    c.fill(INK, c.rect((x1 - 1, y0, x1, y1)), 0.45)


def close_button(hover, zoom=1):
    c = Canvas(39, 35, SCALE, zoom=zoom)
    face(c, (0, 0, 39, 35), NAVY_STOPS if hover else BLUE_STOPS, NAVY_EDGE if hover else BLUE_EDGE, not hover)
    cross = c.line([(12.5, 11), (26.5, 25)], 3.6)
    c.line([(26.5, 11), (12.5, 25)], 3.6, mask=cross)
    outline = c.grow(cross, 2.2)
    c.fill(INK, c.blur(c.shift(outline, 0.8, 1.2), 0.8), 0.6)
    c.fill(INK, outline)
    if hover:
        c.glow(cross, CYAN, 2.5, 0.7)
    c.fill(WHITE, cross)
    return c.final("RGB")


def folder_button(hover, zoom=1):
    c = Canvas(93, 34, SCALE, zoom=zoom)
    face(c, (0, 0, 93, 34), NAVY_STOPS if hover else BLUE_STOPS, NAVY_EDGE if hover else BLUE_EDGE, not hover)
    if hover:
        c.glow(c.rect((18, 12, 75, 23)), CYAN, 7, 0.35)
    img = c.final("RGB")
    crisp_text(img, (46, 22), "Alterar", "LiberationSans-BoldItalic", 15, anchor="ms", zoom=zoom)
    return img


def slanted_panel(c, stops, edge):
    """The install button's shape: the left edge slants, the top row is half transparent."""
    shape = c.poly([(12, 0), (175, 0), (175, 68), (1, 68)])
    c.fill(c.gradient((0, 0), (0, 68), stops), shape)
    sheen = c.both(shape, c.linear((0, 0), (0, 30)))
    c.screen(WHITE, c.both(shape, sheen.point(lambda v: (255 - v) // 6)))
    # A lit rim along the slanted edge and under the top row.
    c.fill(edge, c.both(shape, c.poly([(12, 0), (15, 0), (4, 68), (1, 68)])), 0.55)
    c.fill(edge, c.both(shape, c.rect((0, 1, 175, 2))), 0.7)
    alpha = shape.copy()
    alpha.paste(shape.crop((0, 0, c.size[0], c.s)).point(lambda v: v // 2), (0, 0))  # the top row only half covers
    c.set_alpha(alpha)
    return shape


def install_button(hover, zoom=1):
    c = Canvas(175, 68, SCALE, zoom=zoom)
    slanted_panel(c, NAVY_STOPS if hover else BLUE_STOPS, NAVY_EDGE if hover else BLUE_EDGE)
    # Centred by hand because letter spacing is added per character.
    width = Canvas.text_width("INSTALAR", "LiberationSans-BoldItalic", 27, spacing=1.2)
    word = c.text((94 - width / 2, 44), "INSTALAR", "LiberationSans-BoldItalic", 27, spacing=1.2)
    c.glow(word, CYAN if hover else (150, 210, 255), 5, 0.8 if hover else 0.35)
    c.fill(INK, c.blur(c.shift(word, 1.2, 1.6), 0.8), 0.7)
    c.fill(WHITE, word)
    return c.final()


def busy_panel(zoom=1):
    c = Canvas(175, 68, SCALE, zoom=zoom)
    slanted_panel(c, NAVY_STOPS, NAVY_EDGE)
    # A dim rule over the caption, fading out to both sides.
    rule = c.rect((30, 47, 160, 48))
    centre = c.radial((95, 47.5), 66, 3)
    c.fill(NAVY_EDGE, c.both(rule, centre), 0.9)
    img = c.final()
    crisp_text(img, (95, 60), "Baixando arquivos", "LiberationSans-Italic", 12, anchor="ms", zoom=zoom)
    return img


def marker(chosen, zoom=1):
    c = Canvas(20, 18, 8, colour=(0, 0, 0, 0), zoom=zoom)
    disc = c.ellipse((2, 1, 18, 17))
    pic = Image.new("RGBA", c.size, WHITE + (255,))
    if chosen:
        centre = c.ellipse((6.2, 5.2, 13.8, 12.8))
        lit = c.radial((9, 8), 5)  # a faint sheen up and to the left of the middle
        navy = Image.composite(Image.new("RGBA", c.size, (30, 46, 96, 255)),
                               Image.new("RGBA", c.size, (6, 10, 28, 255)), lit)
        pic.paste(navy, (0, 0), centre)
    pic.putalpha(disc)
    c.img = pic
    return c.final()
