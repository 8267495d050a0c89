"""The program's icons: a cartoon armoured knight in blue and gold holding a sceptre.

The window icon shows him in colour; the program file's icon shows him in greys with "OLD" in large
red letters across the top.
"""

from PIL import Image, ImageOps

from canvas import Canvas

WIDTH, HEIGHT = 245, 256
SCALE = 4
OUTLINE = (14, 18, 40)

STEEL = [(0.0, (150, 200, 255)), (0.4, (52, 112, 214)), (1.0, (18, 40, 110))]
GOLD = [(0.0, (255, 246, 170)), (0.45, (242, 190, 50)), (1.0, (150, 90, 10))]
DARK = [(0.0, (40, 50, 80)), (1.0, (6, 8, 20))]


class Painter:
    """Cel-shaded parts with a dark outline, painted back to front."""

    def __init__(self):
        self.c = Canvas(WIDTH, HEIGHT, SCALE, colour=(0, 0, 0, 0))
        self.c.img = Image.new("RGBA", self.c.size, OUTLINE + (0,))
        self.coverage = self.c.mask()

    def part(self, mask, stops, box, outline=3.0, shine=0.8, shadow=0.45):
        c = self.c
        ring = c.grow(mask, outline)
        self._lay(OUTLINE, ring)
        x0, y0, x1, y1 = box
        self._lay(c.gradient((x0, y0), (x1, y1), stops), mask)
        c.screen((255, 255, 255), c.edge(mask, -2.5, -2.5, 1.0), shine)
        c.fill((0, 0, 20), c.edge(mask, 3.5, 3.5, 1.5), shadow)

    def _lay(self, paint, mask):
        c = self.c
        if isinstance(paint, tuple):
            paint = c.solid(paint)
        layer = paint.convert("RGBA")
        layer.putalpha(255)
        c.img.paste(layer, (0, 0), mask)
        self.coverage = c.union(self.coverage, mask)

    def spark(self, centre, r):
        self.c.fill((255, 255, 255), self.c.star(centre, r))

    def finish(self):
        self.c.img.putalpha(self.coverage)
        return self.c.final()


def knight():
    p = Painter()
    c = p.c

    # Plume behind the helmet, sweeping back.
    plume = c.poly([(118, 30), (132, 6), (160, 2), (186, 14), (200, 36), (190, 34), (196, 52), (180, 42),
                    (170, 58), (158, 40), (138, 40)], smooth=True, steps=8)
    p.part(plume, [(0.0, (120, 190, 255)), (0.5, (40, 90, 210)), (1.0, (16, 34, 110))], (130, 0, 190, 60))

    # Cape behind the body.
    cape = c.poly([(76, 150), (164, 150), (186, 238), (124, 230), (58, 240)], smooth=True, steps=6)
    p.part(cape, [(0.0, (90, 150, 255)), (1.0, (20, 40, 120))], (60, 150, 180, 240), shine=0.3)

    # Legs and boots.
    for x in (92, 128):
        leg = c.rect((x, 196, x + 26, 232))
        p.part(leg, STEEL, (x, 196, x + 26, 232))
        boot = c.poly([(x - 4, 226), (x + 28, 226), (x + 30, 248), (x - 8, 248)], smooth=False)
        p.part(boot, GOLD, (x, 226, x + 26, 250))

    # Body: breastplate with a gold belt and emblem.
    torso = c.poly([(80, 134), (160, 134), (166, 170), (156, 204), (84, 204), (74, 170)], smooth=True, steps=8)
    p.part(torso, STEEL, (80, 134, 160, 204))
    belt = c.both(torso, c.rect((60, 186, 180, 196)))
    p.part(belt, GOLD, (80, 186, 160, 196), outline=1.6)
    emblem = c.poly([(120, 146), (132, 160), (120, 178), (108, 160)])
    p.part(emblem, GOLD, (108, 146, 132, 178), outline=1.6)
    gem = c.ellipse((116, 157, 124, 165))
    p.part(gem, [(0.0, (255, 160, 170)), (1.0, (190, 10, 40))], (116, 157, 124, 165), outline=1.0)

    # Free arm resting at the side.
    arm = c.poly([(160, 144), (176, 150), (182, 186), (168, 192), (158, 170)], smooth=True, steps=6)
    p.part(arm, STEEL, (156, 144, 182, 192))
    fist = c.ellipse((164, 182, 186, 202))
    p.part(fist, GOLD, (164, 182, 186, 202))

    # Sceptre, held upright in the other hand.
    shaft = c.rect((44, 56, 54, 240))
    p.part(shaft, GOLD, (44, 56, 54, 240), outline=2.4)
    for y in (96, 210):
        ring = c.rect((40, y, 58, y + 7))
        p.part(ring, GOLD, (40, y, 58, y + 7), outline=1.8)
    crown = c.poly([(30, 46), (36, 30), (44, 40), (49, 24), (54, 40), (62, 30), (68, 46), (62, 58), (36, 58)])
    p.part(crown, GOLD, (30, 24, 68, 58), outline=2.4)
    orb = c.ellipse((35, 12, 63, 40))
    p.part(orb, [(0.0, (200, 240, 255)), (0.4, (60, 170, 255)), (1.0, (10, 40, 150))], (35, 12, 63, 40))
    p.spark((44, 20), 5)

    upper = c.poly([(62, 146), (80, 140), (86, 164), (70, 184), (54, 176)], smooth=True, steps=6)
    p.part(upper, STEEL, (54, 140, 86, 184))
    hand = c.poly([(36, 164), (58, 160), (64, 172), (60, 188), (38, 188), (34, 176)], smooth=True, steps=5)
    p.part(hand, GOLD, (36, 160, 62, 188))
    for y in (168, 174.5, 181):  # the fingers closed round the shaft
        c.fill((120, 70, 8), c.line([(39, y), (58, y - 1)], 1.3), 0.85)

    # Shoulder plates.
    for box in ((54, 122, 102, 160), (138, 122, 186, 160)):
        pauldron = c.ellipse(box)
        c.rect((box[0], (box[1] + box[3]) / 2 + 4, box[2], box[3]), mask=pauldron, value=0)
        p.part(pauldron, STEEL, box)
        trim = c.both(pauldron, c.rect((box[0], (box[1] + box[3]) / 2, box[2], (box[1] + box[3]) / 2 + 4)))
        p.part(trim, GOLD, box, outline=1.2)

    # The helmet: a big round great helm with a gold crest and visor band.
    helm = c.ellipse((62, 24, 178, 138))
    p.part(helm, STEEL, (70, 24, 170, 138), outline=3.5)
    c.screen((255, 255, 255), c.blur(c.ellipse((82, 38, 108, 60)), 3), 0.65)
    crest = c.both(helm, c.rect((114, 20, 126, 80)))
    p.part(crest, GOLD, (114, 24, 126, 80), outline=1.6)
    band = c.both(helm, c.poly([(56, 78), (184, 78), (184, 96), (56, 96)]))
    p.part(band, GOLD, (60, 78, 180, 96), outline=1.6)
    visor = c.poly([(78, 98), (162, 98), (156, 112), (126, 112), (126, 128), (114, 128), (114, 112), (84, 112)])
    p.part(visor, DARK, (78, 98, 162, 128), outline=1.2, shine=0.2)
    for x in (100, 140):
        eye = c.ellipse((x - 5, 101, x + 5, 109))
        c.glow(eye, (120, 220, 255), 3, 0.9)
        c.fill((235, 250, 255), eye)
    for x, y in ((72, 72), (168, 72), (92, 124), (148, 124)):
        rivet = c.ellipse((x - 3, y - 3, x + 3, y + 3))
        p.part(rivet, GOLD, (x - 3, y - 3, x + 3, y + 3), outline=1.0)
    p.spark((92, 46), 7)
    return p.finish()


def old_stamp(image):
    """The grey knight with "OLD" across the top in large red letters."""
    c = Canvas(WIDTH, HEIGHT, SCALE, colour=(0, 0, 0, 0))
    c.img = image.resize(c.size, Image.LANCZOS)
    letters = c.text((122.5, 84), "OLD", "LiberationSans-Bold", 96, anchor="ms")
    outline = c.grow(letters, 5)
    shadow = c.blur(c.shift(outline, 2, 4), 2)
    alpha = c.union(c.img.getchannel("A"), c.union(outline, shadow))
    c.fill((0, 0, 0), shadow, 0.6)
    c.fill((255, 255, 255), outline)
    c.fill((60, 0, 0), c.grow(letters, 2))
    c.fill(c.gradient((0, 14), (0, 84), [(0.0, (255, 110, 90)), (0.45, (228, 24, 20)), (1.0, (150, 0, 0))]),
           letters)
    c.img.putalpha(alpha)
    return c.final()


def knight_icon(grey):
    image = knight()
    if not grey:
        return image
    alpha = image.getchannel("A")
    greys = ImageOps.autocontrast(image.convert("L"), cutoff=0.5)
    image = Image.merge("RGBA", (greys, greys, greys, alpha))
    return old_stamp(image)
