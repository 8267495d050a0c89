"""The window's background picture: night sky, armoured creatures, the silver statue, the red dragon,
the title, the logo, the package panel with its painted labels, the install block and the folder band."""

from PIL import ImageDraw, ImageFont

from canvas import Canvas, Noise, font_path, stretch
from creatures import creatures
from dragon import dragon
from palette import BLUE_EDGE, BLUE_STOPS, CYAN, INK, WHITE, install_edge_x
from statue import statue

WIDTH, HEIGHT = 621, 229
SCALE = 4
TITLE = "VALDERA QX"
LOGO_NAME = "VALDERA"
LOGO_TAG = "QX"

# Where the window puts things over the artwork (client pixels).
PANEL = (455, 74, 621, 158)  # the package choice panel
BLOCK_TOP = 162  # the install block; the install button sits on it at x 446
BLOCK_LEFT = 446
BAND = (0, 166, 458, 220)  # the strip behind the edit box and the folder button
LABELS = [  # painted package labels: baseline, text and size, then the smaller text and its size
    (92, "Com Som (290MB)", 14, "", 0),
    (122, "Sem Som (130MB)", 14, "", 0),
    (151, "Versão Lite ", 12, "(Sem Efeitos)", 10),
]
LABEL_X = 486


def sky(c, noise):
    c.fill(c.gradient((0, 0), (0, HEIGHT), [(0.0, (5, 8, 22)), (0.5, (14, 28, 60)), (1.0, (6, 10, 24))]),
           c.rect((0, 0, WIDTH, HEIGHT)))
    c.screen((80, 110, 165), c.radial((312, 48), 190, 130), 0.75)  # moonlight behind the statue
    c.screen((200, 215, 240), c.radial((312, 36), 70, 50), 0.35)
    c.screen((20, 80, 190), c.radial((70, 100), 170, 140), 0.6)  # cold magic on the left
    c.screen((190, 50, 18), c.radial((575, 70), 170, 140), 0.7)  # dragon fire on the right
    clouds = stretch(noise.field(c.size, (18, 6), octaves=4), 110, 200)
    c.screen((70, 100, 150), c.both(clouds, c.linear((0, 150), (0, 20))), 0.35)
    c.screen((150, 60, 40), c.both(clouds, c.radial((560, 40), 150, 90)), 0.35)
    # Far hills and towers.
    far = c.poly([(0, 150), (40, 132), (90, 140), (140, 120), (200, 132), (232, 124), (236, 96), (240, 96),
                  (242, 86), (246, 96), (250, 96), (252, 124), (290, 118), (372, 118), (376, 92), (380, 92),
                  (383, 80), (386, 92), (390, 92), (392, 120), (430, 112), (480, 126), (540, 110), (621, 124),
                  (621, 229), (0, 229)])
    c.fill(c.gradient((0, 80), (0, 170), [(0.0, (34, 50, 86)), (1.0, (10, 16, 34))]), far)
    c.fill((70, 100, 150), c.edge(far, 0, -0.8, 0.3), 0.5)
    stars = c.mask()
    for _ in range(70):
        x, y = noise.rng.random() * WIDTH, noise.rng.random() * 100
        r = 0.25 + noise.rng.random() ** 3 * 0.6
        c.ellipse((x - r, y - r, x + r, y + r), mask=stars)
    c.screen((200, 225, 255), c.both(stars, c.linear((0, 110), (0, 20))), 0.9)
    mist = stretch(noise.field(c.size, (24, 4), octaves=3), 90, 200)
    c.screen((60, 90, 140), c.both(mist, c.radial((320, 150), 330, 40)), 0.45)


def logo(c):
    """The server's name in bright cyan outlined letters on a dark-blue plate."""
    plate_pts = [(198, 123), (214, 98), (410, 98), (426, 123), (410, 150), (214, 150)]
    rim = c.poly(plate_pts)
    inner = c.poly([(204, 123), (217, 102), (407, 102), (420, 123), (407, 146), (217, 146)])
    c.fill((0, 0, 0), c.blur(c.shift(rim, 0, 3), 3), 0.7)
    c.glow(rim, (40, 140, 255), 10, 0.5)
    c.fill(c.gradient((0, 98), (0, 150), [(0.0, (200, 215, 235)), (0.5, (90, 104, 130)), (1.0, (40, 48, 66))]), rim)
    c.fill(c.gradient((0, 102), (0, 146), [(0.0, (24, 50, 110)), (0.5, (10, 24, 64)), (1.0, (4, 10, 32))]), inner)
    c.screen((60, 120, 220), c.both(inner, c.radial((312, 122), 110, 24)), 0.5)
    hair = c.cut(inner, c.poly([(206.5, 123), (218.5, 104), (405.5, 104), (417.5, 123), (405.5, 144),
                                (218.5, 144)]))
    c.fill((90, 200, 255), hair, 0.6)

    name_size, spacing = 31, 2.2
    width = Canvas.text_width(LOGO_NAME, "LiberationSerif-Bold", name_size, spacing) - spacing
    name = c.text((312 - width / 2, 133), LOGO_NAME, "LiberationSerif-Bold", name_size, spacing=spacing)
    tag_size, tag_spacing = 10, 3
    tag_w = Canvas.text_width(LOGO_TAG, "LiberationSans-Bold", tag_size, tag_spacing) - tag_spacing
    tag = c.text((312 - tag_w / 2, 144.5), LOGO_TAG, "LiberationSans-Bold", tag_size, spacing=tag_spacing)
    letters = c.union(name, tag)
    outline = c.grow(letters, 2.2)
    c.glow(outline, CYAN, 6, 0.9)
    c.fill(INK, outline)
    c.fill((40, 200, 255), c.cut(c.grow(letters, 1.1), letters))  # the bright outline
    c.fill(c.gradient((0, 110), (0, 134), [(0.0, (235, 255, 255)), (0.45, (110, 240, 255)), (1.0, (0, 150, 230))]),
           letters)
    for x0, x1 in ((250, 296), (328, 374)):
        rule = c.rect((x0, 140.5, x1, 141.5))
        c.fill(CYAN, c.both(rule, c.linear((x0 if x0 < 312 else x1, 0), (x1 if x0 < 312 else x0, 0))), 0.9)
    glint = c.star((262, 112), 7, thin=0.12)
    c.glow(glint, (160, 240, 255), 2, 1.0)
    c.screen(WHITE, glint)
    c.screen(WHITE, c.blur(c.ellipse((260.5, 110.5, 263.5, 113.5)), 0.5))


def title(c):
    size, spacing = 21, 2.0
    word = c.text((12, 29), TITLE, "LiberationSerif-Bold", size, spacing=spacing)
    c.glow(c.grow(word, 1.0), (60, 150, 255), 6, 0.9)
    c.fill(INK, c.blur(c.shift(word, 1.0, 1.4), 0.6), 0.8)
    c.fill(WHITE, word)
    width = Canvas.text_width(TITLE, "LiberationSerif-Bold", size, spacing) - spacing
    rule = c.rect((12, 34, 12 + width, 35))
    c.fill((150, 210, 255), c.both(rule, c.linear((12 + width, 0), (12, 0))), 1.0)
    return 12 + width


def panel_and_block(c):
    x0, y0, x1, y1 = PANEL
    box = c.rect(PANEL)
    c.fill(c.gradient((0, y0), (0, y1), [(0.0, (8, 16, 40)), (1.0, (2, 6, 18))]), box, 0.68)
    c.fill(BLUE_EDGE, c.both(c.rect((x0, y0, x1, y0 + 1)), c.linear((x0, 0), (x0 + 60, 0))), 0.7)
    c.fill((40, 90, 170), c.rect((x0, y0, x0 + 1, y1)), 0.8)
    c.fill((40, 90, 170), c.rect((x0, y1 - 1, x1, y1)), 0.6)
    for y in (102.5, 131.5):
        sep = c.rect((480, y, 612, y + 0.5))
        c.fill((90, 150, 230), c.both(sep, c.radial((546, y), 70, 2)), 0.8)

    band = c.rect(BAND)
    c.fill(c.gradient((0, BAND[1]), (0, BAND[3]), [(0.0, (20, 70, 150)), (1.0, (6, 24, 70))]), band, 0.6)
    c.fill(BLUE_EDGE, c.both(c.rect((0, BAND[1], BAND[2], BAND[1] + 1)), c.linear((0, 0), (200, 0))), 0.8)
    c.fill((60, 130, 220), c.rect((0, BAND[3] - 1, BAND[2], BAND[3])), 0.6)

    top_edge = BLOCK_LEFT + install_edge_x(0)
    block = c.poly([(top_edge, BLOCK_TOP), (WIDTH, BLOCK_TOP), (WIDTH, BLOCK_TOP + 68),
                    (BLOCK_LEFT + install_edge_x(68), BLOCK_TOP + 68)])
    c.fill((0, 0, 0), c.blur(c.shift(block, -2, 0), 2), 0.6)
    c.fill(c.gradient((0, BLOCK_TOP), (0, BLOCK_TOP + 68), BLUE_STOPS), block)


def labels(img, zoom):
    """Drawn at the picture's own resolution, hinted, like the window's own text."""
    d = ImageDraw.Draw(img)
    for baseline, main, size, small, small_size in LABELS:
        x, y = LABEL_X * zoom, baseline * zoom
        parts = [(main, ImageFont.truetype(font_path("LiberationSans-Bold"), size * zoom))]
        if small:  # narrow, so that the whole label fits the panel
            parts.append((small, ImageFont.truetype(font_path("LiberationSansNarrow-Bold"), small_size * zoom)))
        for text, f in parts:
            d.text((x + zoom, y + zoom), text, font=f, fill=INK + (255,), anchor="ls")
            d.text((x, y), text, font=f, fill=(255, 255, 255, 255), anchor="ls")
            x += f.getlength(text)


def background(zoom=1):
    noise = Noise(20261215)
    c = Canvas(WIDTH, HEIGHT, SCALE, zoom=zoom)
    sky(c, noise)
    statue(c, noise)
    dragon(c, noise)
    creatures(c, noise)
    vignette = c.radial((310, 110), 420, 200).point(lambda v: 255 - v)
    c.shade(vignette, 0.5)
    logo(c)
    title_end = title(c)
    panel_and_block(c)
    img = c.final()
    labels(img, zoom)
    # A faint star at the end of the title's rule: the picture's only not quite opaque pixels, where the
    # window's own colour may glimmer through. Each of its 96-DPI pixels is zoom x zoom pixels here.
    sx, sy = int(title_end) + 4, 34
    for dx, dy, a in [(0, 0, 236), (-1, 0, 248), (1, 0, 248), (0, -1, 248), (0, 1, 248)]:
        for x in range((sx + dx) * zoom, (sx + dx + 1) * zoom):
            for y in range((sy + dy) * zoom, (sy + dy + 1) * zoom):
                r, g, b, _ = img.getpixel((x, y))
                img.putpixel((x, y), (max(r, 200), max(g, 225), 255, a))
    return img
