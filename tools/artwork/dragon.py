"""The red dragon on the right of the background: a raised wing, a long neck rising from behind the package
panel, and a horned head with glowing jaws turned towards the middle."""

from canvas import stretch

FIRE = (255, 130, 40)
REDS = [(0.0, (226, 60, 30)), (0.45, (150, 20, 14)), (1.0, (50, 4, 6))]


def wing(c):
    light = (-1.0, -1.0)
    shoulder, elbow, wrist = (604, 84), (592, 40), (566, 8)
    tips = [(500, 4), (512, 34), (540, 54), (572, 72)]
    dips = [(520, 22), (534, 46), (562, 66), (590, 82)]
    outline = [shoulder, elbow, wrist, (530, 0), tips[0]]
    for dip, tip in zip(dips[:-1], tips[1:]):
        outline += [dip, tip]
    outline += [dips[-1]]
    membrane = c.poly(outline)
    c.fill(c.gradient((520, 0), (610, 90), [(0.0, (120, 22, 16)), (0.6, (64, 8, 8)), (1.0, (30, 3, 5))]), membrane)
    veins = c.mask()
    for tip in tips:
        bend = ((wrist[0] + tip[0]) / 2 + (tip[1] - wrist[1]) * 0.12, (wrist[1] + tip[1]) / 2 - 4)
        c.line([wrist, bend, tip], 1.6, mask=veins, smooth=True)
    c.shade(c.both(membrane, c.blur(c.edge(membrane, 0, 2.5, 0), 1.2)), 0.3)
    c.add((255, 120, 50), c.both(membrane, c.radial((560, 50), 60, 40)), 0.25)  # firelight through the skin
    arm = c.line([shoulder, elbow, wrist], 3.4, smooth=True)
    bones = c.union(arm, veins)
    c.lit(bones, c.gradient((560, 0), (604, 84), REDS), (255, 150, 80), light, 0.9, 0.4, drop=0.8)
    claw = c.poly([(wrist[0] - 2, wrist[1] - 2), (wrist[0] - 8, wrist[1] - 10), (wrist[0] + 2, wrist[1] - 4)])
    c.fill((230, 210, 180), claw)


def neck_and_head(c, noise):
    light = (-1.0, -1.2)
    scales = stretch(noise.field(c.size, (200, 74), octaves=1), 80, 210)
    neck = c.poly([(621, 160), (580, 160), (574, 130), (560, 98), (540, 74), (520, 61), (514, 43), (536, 37),
                   (560, 50), (584, 72), (604, 98), (621, 112)], smooth=True, steps=8)
    spikes = c.mask()
    for x, y, tx, ty in [(548, 43, 552, 27), (566, 57, 574, 41), (584, 74, 594, 60), (600, 92, 612, 80)]:
        c.poly([(x - 6, y + 3), (tx, ty), (x + 6, y + 2)], mask=spikes)
    c.lit(spikes, c.gradient((0, 30), (0, 96), [(0.0, (240, 220, 190)), (1.0, (90, 40, 30))]), (255, 200, 140),
          light, 0.8, 0.4, drop=0.8)
    c.lit(neck, c.gradient((520, 40), (610, 160), REDS), (255, 160, 80), light, 1.0, 0.5, drop=1.5)
    c.shade(c.both(neck, scales), 0.3)
    belly = c.cut(neck, c.shift(neck, 5, -4))
    c.fill(c.gradient((530, 70), (590, 160), [(0.0, (240, 160, 90)), (1.0, (120, 50, 20))]), belly, 0.7)
    rings = c.mask()
    for i in range(9):
        t = i / 8
        x, y = 526 + 52 * t, 74 + 84 * t
        c.line([(x - 6, y - 5), (x + 6, y + 3)], 0.5, mask=rings)
    c.shade(c.both(belly, rings), 0.5)

    with c.moved(0, -7):  # the head clear of the panel below it
        jaw = c.poly([(460, 74), (478, 68), (500, 66), (520, 62), (526, 70), (506, 76), (478, 80)], smooth=True,
                     steps=5)
        c.lit(jaw, c.gradient((470, 64), (520, 80), REDS), (255, 150, 70), light, 0.8, 0.5, drop=1.0)
        mouth = c.poly([(462, 66), (480, 62), (504, 60), (522, 62), (504, 70), (478, 72)], smooth=True, steps=5)
        c.glow(mouth, FIRE, 5, 1.0)
        c.fill(c.gradient((470, 0), (520, 0), [(0.0, (255, 240, 170)), (1.0, (255, 110, 30))]), mouth)
        teeth = c.mask()
        for x in range(468, 506, 5):
            c.poly([(x, 61), (x + 1.6, 66), (x + 3.2, 61)], mask=teeth)
            c.poly([(x + 2, 72), (x + 3.6, 67), (x + 5.2, 72)], mask=teeth)
        c.fill((255, 248, 230), c.both(teeth, c.grow(mouth, 1.5)))

        skull = c.poly([(456, 60), (466, 52), (486, 48), (502, 40), (520, 34), (536, 38), (544, 50), (536, 62),
                        (520, 64), (504, 60), (480, 62), (462, 64)], smooth=True, steps=6)
        horns = c.poly([(522, 36), (540, 22), (566, 12), (584, 12), (564, 20), (546, 34), (536, 44)], smooth=True,
                       steps=4)
        c.poly([(534, 54), (560, 46), (580, 50), (560, 56), (540, 62)], smooth=True, steps=4, mask=horns)
        c.lit(horns, c.gradient((530, 40), (584, 12), [(0.0, (210, 190, 160)), (1.0, (250, 240, 220))]),
              (255, 255, 240), light, 0.6, 0.6, drop=1.0)
        c.lit(skull, c.gradient((470, 36), (540, 66), REDS), (255, 170, 90), light, 1.0, 0.55, drop=1.0)
        c.shade(c.both(skull, scales), 0.25)
        brow = c.poly([(496, 46), (512, 40), (524, 42), (512, 46)], smooth=True, steps=4)
        c.lit(brow, c.gradient((0, 38), (0, 48), REDS), (255, 190, 120), light, 1.0, 0.4)
        eye = c.poly([(506, 49), (516, 46), (514, 51)])
        c.glow(eye, (255, 210, 60), 3.5, 1.0)
        c.fill((255, 250, 170), eye)
        nostril = c.ellipse((462, 55, 466, 57.5))
        c.fill((40, 0, 0), nostril, 0.8)
        c.glow(c.union(mouth, nostril), FIRE, 14, 0.45)


def embers(c, noise):
    rng = noise.rng
    sparks = c.mask()
    for _ in range(30):
        x, y = 410 + rng.random() * 120, 14 + rng.random() * 70
        r = 0.35 + rng.random() * 0.6
        c.ellipse((x - r, y - r, x + r, y + r), mask=sparks)
    c.glow(sparks, FIRE, 1.5, 1.0)
    c.screen((255, 210, 140), sparks, 0.9)


def dragon(c, noise):
    c.screen((200, 60, 20), c.radial((540, 60), 120, 80), 0.45)
    wing(c)
    neck_and_head(c, noise)
    embers(c, noise)
