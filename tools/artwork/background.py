"""The window's background picture: night sky, armoured creatures, the silver statue, the red dragon,
the title, the logo, the package panel with its painted labels, the install block and the folder band."""

from PIL import Image, ImageChops, ImageDraw, ImageFont

from canvas import Canvas, Noise, font_path, mix, scale_mask, stretch
from palette import BLUE_EDGE, BLUE_STOPS, CYAN, INK, WHITE, install_edge_x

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
LABELS = [  # painted package labels: baseline, main text, smaller text, sizes
    (93, "Com Som (290MB)", "", 15, 0),
    (123, "Sem Som (130MB)", "", 15, 0),
    (151, "Versão Lite ", "(Sem Efeitos)", 13, 10.5),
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
    mist = stretch(noise.field(c.size, (24, 4), octaves=3), 90, 200)
    c.screen((60, 90, 140), c.both(mist, c.radial((320, 150), 330, 40)), 0.45)


def armour_lines(c, body, strokes, colour, opacity):
    m = c.mask()
    for pts, width in strokes:
        c.line(pts, width, mask=m, smooth=len(pts) > 2)
    c.fill(colour, c.both(body, c.blur(m, 0.3)), opacity)


def creatures(c, noise):
    """Two blue-lit armoured creatures on the left, the far one larger and dimmer."""
    # The far creature: a horned brute in plate, facing the viewer.
    far = c.poly([(54, 229), (60, 168), (68, 126), (80, 96), (96, 76), (118, 66), (124, 54), (126, 36), (142, 26),
                  (158, 36), (160, 54), (166, 66), (190, 74), (206, 94), (212, 124), (204, 160), (198, 229)],
                 smooth=True, steps=6)
    horns = c.poly([(128, 36), (116, 24), (106, 8), (104, 2), (112, 12), (124, 22), (134, 30)])
    c.poly([(156, 36), (168, 24), (178, 8), (181, 2), (174, 14), (162, 24), (150, 30)], mask=horns)
    pauldrons = c.ellipse((76, 64, 124, 104))
    c.ellipse((160, 64, 212, 106), mask=pauldrons)
    body = c.union(c.union(far, horns), pauldrons)
    c.fill(c.gradient((0, 10), (0, 200), [(0.0, (40, 62, 108)), (0.6, (16, 28, 56)), (1.0, (8, 14, 30))]), body)
    grain = stretch(noise.field(c.size, (60, 24), octaves=2), 60, 200)
    c.shade(c.both(body, grain), 0.25)
    c.fill(c.gradient((0, 60), (0, 110), [(0.0, (70, 100, 150)), (1.0, (20, 34, 66))]), pauldrons, 0.8)
    c.add((60, 150, 255), c.edge(body, -1.5, -1.2, 0.4), 0.9)  # rim light from the magic behind
    c.add((120, 190, 255), c.edge(pauldrons, -1, -1.5, 0.3), 0.7)
    armour_lines(c, body, [([(82, 84), (98, 74), (120, 72)], 1.0), ([(84, 94), (100, 84), (122, 82)], 0.8),
                           ([(164, 74), (186, 74), (206, 86)], 1.0), ([(164, 84), (186, 84), (208, 96)], 0.8),
                           ([(128, 76), (142, 84), (156, 76)], 1.2), ([(142, 84), (142, 130)], 0.8)],
                 (130, 180, 240), 0.45)
    eyes = c.rect((133, 42, 152, 44.4))
    c.glow(eyes, CYAN, 3, 1.0)
    c.fill((210, 255, 255), eyes)

    # The near creature: a spiked beast in armour, half out of the picture, turned to the right.
    near = c.poly([(-12, 229), (-12, 104), (6, 82), (26, 66), (38, 54), (50, 44), (64, 42), (78, 50), (84, 60),
                   (78, 70), (90, 82), (106, 98), (116, 124), (120, 160), (124, 229)], smooth=True, steps=6)
    spikes = c.poly([(4, 86), (-4, 62), (16, 76)])
    c.poly([(20, 72), (16, 48), (32, 62)], mask=spikes)
    c.poly([(34, 58), (36, 34), (46, 50)], mask=spikes)
    c.poly([(50, 46), (58, 26), (62, 44)], mask=spikes)
    shoulder = c.ellipse((52, 74, 118, 128))
    body = c.union(c.union(near, spikes), shoulder)
    c.fill(c.gradient((0, 30), (0, 229), [(0.0, (22, 36, 70)), (0.5, (8, 14, 32)), (1.0, (4, 6, 14))]), body)
    c.shade(c.both(body, grain), 0.3)
    c.fill(c.gradient((60, 80), (110, 120), [(0.0, (60, 96, 160)), (1.0, (10, 18, 40))]), shoulder, 0.85)
    c.add((90, 180, 255), c.edge(body, 1.6, -1.0, 0.4), 1.0)  # lit by the statue's light on the right
    c.add((170, 220, 255), c.edge(shoulder, 1.2, -1.4, 0.3), 0.8)
    armour_lines(c, body, [([(60, 86), (84, 80), (108, 92)], 1.0), ([(58, 98), (84, 92), (112, 106)], 0.9),
                           ([(56, 110), (84, 104), (114, 120)], 0.8), ([(40, 60), (56, 52), (72, 54)], 0.8)],
                 (150, 200, 255), 0.4)
    eye = c.ellipse((66, 50, 72, 55))
    c.glow(eye, CYAN, 4, 1.0)
    c.fill((230, 255, 255), eye)

    # A halberd in the near creature's grip, leaning across the far one.
    shaft = c.line([(96, 229), (150, 36)], 2.2)
    blade = c.poly([(146, 52), (132, 40), (128, 56), (140, 64)], smooth=False)
    c.poly([(150, 36), (147, 14), (154, 34)], mask=blade)
    weapon = c.union(shaft, blade)
    c.fill((18, 26, 46), weapon)
    c.add((130, 200, 255), c.edge(weapon, 0.8, -0.8, 0.2), 0.9)
    c.fill((8, 12, 24), c.rect((0, 200, WIDTH, HEIGHT)), 0.0)


def statue(c, noise):
    """A silver winged knight on a plinth, holding a sword point down, lit by the moon above."""
    wing_l = [(304, 58), (296, 46), (282, 30), (264, 16), (242, 4), (232, 8), (244, 20), (236, 28), (248, 34),
              (240, 44), (254, 48), (250, 58), (264, 60), (266, 70), (282, 68), (296, 72)]
    wing_r = [(2 * 312 - x, y) for x, y in wing_l]
    wings = c.poly(wing_l, smooth=True, steps=6)
    c.poly(wing_r, mask=wings, smooth=True, steps=6)
    silver = [(0.0, (236, 240, 248)), (0.35, (170, 180, 196)), (0.75, (90, 98, 118)), (1.0, (46, 52, 70))]
    c.fill(c.gradient((240, 0), (300, 80), silver), wings)
    feathers = c.mask()
    for i in range(7):
        t = i / 6
        for side in (-1, 1):
            x0 = 312 + side * (14 + 6 * t)
            c.line([(x0, 60 - 4 * t), (312 + side * (36 + 38 * t), 52 - 40 * t + 10 * t * t)], 0.7, mask=feathers)
    c.shade(c.both(wings, feathers), 0.35)
    c.add((140, 160, 200), c.edge(wings, -0.8, -1, 0.3), 0.8)

    body = c.poly([(300, 46), (324, 46), (332, 60), (328, 78), (324, 100), (332, 150), (292, 150), (300, 100),
                   (296, 78), (292, 60)], smooth=True, steps=6)
    head = c.ellipse((304, 24, 320, 42))
    crest = c.poly([(310, 26), (312, 14), (314, 26)])
    blade = c.poly([(308.5, 90), (315.5, 90), (312, 168)])
    guard = c.rect((297, 86, 327, 90))
    grip = c.rect((310, 74, 314, 86))
    pommel = c.ellipse((308.5, 69, 315.5, 76))
    sword = c.union(c.union(blade, guard), c.union(grip, pommel))
    figure = c.union(c.union(body, head), crest)
    c.fill(c.gradient((296, 30), (330, 60), silver), figure)
    c.fill(c.gradient((300, 0), (324, 0), [(0.0, (250, 252, 255)), (0.5, (190, 198, 212)), (1.0, (80, 88, 108))]),
           sword)
    c.shade(c.both(figure, c.linear((0, 80), (0, 150))), 0.55)
    c.add((200, 215, 240), c.edge(c.union(figure, sword), -0.8, -1.0, 0.3), 0.9)
    visor = c.rect((306, 32, 318, 33.5))
    c.fill((20, 26, 40), visor, 0.8)
    c.glow(c.union(head, c.ellipse((300, 40, 324, 60))), (200, 220, 255), 14, 0.25)


def dragon(c, noise):
    """A red dragon rising behind the package panel, wing spread, jaws glowing."""
    wing = c.poly([(598, 104), (586, 80), (572, 62), (552, 52), (540, 34), (522, 26), (506, 8), (520, 0),
                   (621, 0), (621, 110)], smooth=True, steps=6)
    c.fill(c.gradient((540, 0), (621, 100), [(0.0, (96, 14, 12)), (1.0, (34, 4, 6))]), wing)
    scallop = c.mask()
    for p in [(556, 54), (534, 32), (514, 12)]:
        c.ellipse((p[0] - 9, p[1] - 7, p[0] + 9, p[1] + 7), mask=scallop)
    c.shade(c.both(wing, c.blur(scallop, 1.0)), 0.35)
    bones = c.mask()
    for tip in [(510, 4), (532, 28), (554, 50), (578, 70)]:
        c.line([(612, 20), tip], 1.4, mask=bones)
    c.line([(600, 104), (612, 20)], 3.0, mask=bones)
    c.fill((150, 40, 24), c.both(c.grow(wing, 1), bones), 0.9)
    c.add((255, 110, 40), c.edge(wing, -0.8, -1.0, 0.4), 0.6)

    neck = c.poly([(621, 150), (592, 150), (580, 118), (566, 94), (548, 78), (530, 70), (512, 74), (508, 56),
                   (526, 46), (552, 52), (578, 66), (604, 92), (621, 112)], smooth=True, steps=6)
    head = c.poly([(456, 58), (470, 50), (492, 46), (508, 36), (526, 34), (536, 44), (534, 60), (520, 70),
                   (500, 70), (484, 66), (470, 74), (458, 70), (466, 64)], smooth=True, steps=5)
    horns = c.poly([(518, 38), (548, 16), (566, 10), (550, 22), (530, 44)])
    c.poly([(526, 54), (556, 42), (574, 44), (556, 50), (532, 62)], mask=horns)
    c.poly([(500, 46), (506, 32), (512, 40)], mask=horns)
    beast = c.union(c.union(neck, head), horns)
    c.fill(c.gradient((470, 30), (600, 140), [(0.0, (200, 40, 22)), (0.5, (130, 16, 12)), (1.0, (50, 4, 6))]),
           beast)
    scales = stretch(noise.field(c.size, (160, 60), octaves=1), 90, 200)
    c.shade(c.both(beast, scales), 0.3)
    c.fill(c.gradient((520, 20), (570, 10), [(0.0, (200, 180, 150)), (1.0, (80, 60, 50))]), horns)
    c.add((255, 150, 60), c.edge(beast, -1.0, -1.2, 0.35), 0.9)
    c.add((255, 80, 20), c.edge(beast, -1.0, 1.0, 0.4), 0.6)
    belly = c.both(neck, c.shift(neck, -3, 3))
    c.fill(c.gradient((560, 80), (600, 140), [(0.0, (220, 120, 60)), (1.0, (90, 30, 14))]),
           c.cut(neck, c.shift(neck, 3, -3)), 0.55)
    mouth = c.poly([(460, 66), (490, 60), (502, 64), (470, 70)], smooth=True, steps=4)
    c.glow(mouth, (255, 140, 40), 6, 1.0)
    c.fill((255, 210, 120), mouth)
    teeth = c.mask()
    for x in range(466, 500, 6):
        c.poly([(x, 61), (x + 2, 66), (x + 4, 61)], mask=teeth)
    c.fill((255, 245, 220), c.both(teeth, c.grow(mouth, 1)), 0.9)
    eye = c.poly([(506, 48), (516, 45), (514, 50)])
    c.glow(eye, (255, 210, 60), 3, 1.0)
    c.fill((255, 245, 160), eye)
    # Sparks rising from the jaws.
    rng = noise.rng
    sparks = c.mask()
    for _ in range(26):
        x, y = 420 + rng.random() * 110, 20 + rng.random() * 60
        r = 0.4 + rng.random() * 0.7
        c.ellipse((x - r, y - r, x + r, y + r), mask=sparks)
    c.glow(sparks, (255, 120, 30), 1.5, 1.0)
    c.screen((255, 200, 120), sparks, 0.8)
    del belly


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


def labels(img):
    d = ImageDraw.Draw(img)
    for baseline, main, small, size, small_size in LABELS:
        font = ImageFont.truetype(font_path("LiberationSans-Bold"), size)
        x = LABEL_X
        parts = [(main, font)]
        if small:
            parts.append((small, ImageFont.truetype(font_path("LiberationSans-Bold"), int(small_size))))
        for text, f in parts:
            d.text((x + 1, baseline + 1), text, font=f, fill=INK + (255,), anchor="ls")
            d.text((x, baseline), text, font=f, fill=(255, 255, 255, 255), anchor="ls")
            x += f.getlength(text)


def background():
    noise = Noise(20261215)
    c = Canvas(WIDTH, HEIGHT, SCALE)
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
    labels(img)
    # A faint star at the end of the title's rule: the picture's only not quite opaque pixels, where the
    # window's own colour may glimmer through.
    sx, sy = int(title_end) + 4, 34
    for dx, dy, a in [(0, 0, 236), (-1, 0, 248), (1, 0, 248), (0, -1, 248), (0, 1, 248)]:
        r, g, b, _ = img.getpixel((sx + dx, sy + dy))
        img.putpixel((sx + dx, sy + dy), (max(r, 200), max(g, 225), 255, a))
    return img
