"""The armoured creatures on the left of the background, lit by cold blue magic.

A horned brute stands in the mist behind; a hunched, spike-crested warrior looms in front of him and
raises a glowing blade across the scene.
"""

from canvas import stretch
from palette import CYAN

FAR_RIM = (90, 160, 255)
NEAR_RIM = (120, 200, 255)


def lames(c, cx, top, rx, ry, count, step, stops, rim, light):
    """A shoulder guard of overlapping curved plates, lowest first so that upper plates overlap."""
    whole = c.mask()
    for i in reversed(range(count)):
        y = top + i * step
        lame = c.ellipse((cx - rx - i * 1.5, y, cx + rx + i * 1.5, y + ry * 2))
        c.rect((cx - rx - 10, y + ry * 1.15, cx + rx + 10, y + ry * 2 + 1), mask=lame, value=0)
        c.lit(lame, c.gradient((0, y), (0, y + ry * 1.2), stops), rim, light, 0.9, 0.55, drop=1.2)
        whole = c.union(whole, lame)
    return whole


def far_brute(c, grain):
    light = (-0.8, -1.2)
    stops = [(0.0, (78, 110, 165)), (1.0, (22, 36, 70))]
    body = c.poly([(112, 229), (114, 180), (118, 130), (128, 100), (146, 84), (184, 84), (202, 100), (212, 130),
                   (216, 180), (218, 229)], smooth=True, steps=6)
    c.lit(body, c.gradient((0, 84), (0, 229), [(0.0, (36, 56, 98)), (0.5, (16, 28, 56)), (1.0, (8, 14, 30))]),
          FAR_RIM, light, 0.8, 0.4)
    c.shade(c.both(body, grain), 0.25)
    chest = c.poly([(140, 96), (190, 96), (194, 126), (165, 146), (136, 126)], smooth=True, steps=4)
    c.lit(chest, c.gradient((150, 96), (180, 146), stops), (150, 200, 255), light, 0.6, 0.5)
    ridge = c.line([(165, 98), (165, 142)], 0.8)
    c.add((120, 170, 240), ridge, 0.5)

    horns = c.poly([(152, 52), (136, 46), (124, 32), (122, 16), (128, 6), (128, 20), (136, 32), (152, 40)],
                   smooth=True, steps=5)
    c.poly([(178, 52), (194, 46), (206, 32), (208, 16), (202, 6), (202, 20), (194, 32), (178, 40)], mask=horns,
           smooth=True, steps=5)
    c.lit(horns, c.gradient((0, 6), (0, 52), [(0.0, (210, 220, 235)), (1.0, (80, 90, 110))]), (200, 230, 255),
          light, 0.7, 0.5)
    helm = c.poly([(150, 40), (165, 32), (180, 40), (184, 62), (176, 82), (165, 88), (154, 82), (146, 62)],
                  smooth=True, steps=6)
    c.lit(helm, c.gradient((150, 34), (182, 88), stops), (160, 210, 255), light, 1.0, 0.55, drop=1.5)
    visor = c.poly([(153, 58), (177, 58), (176, 61), (167, 62), (166, 76), (164, 76), (163, 62), (154, 61)])
    c.fill((4, 8, 18), visor)
    eyes = c.rect((155, 58.6, 175, 60.4))
    c.glow(eyes, CYAN, 3, 1.0)
    c.fill((220, 255, 255), eyes)

    lames(c, 136, 78, 20, 12, 3, 6, stops, (150, 205, 255), light)
    lames(c, 194, 78, 20, 12, 3, 6, stops, (150, 205, 255), light)
    # The great axe resting against him.
    haft = c.line([(222, 229), (222, 96)], 2.4)
    head = c.poly([(222, 100), (238, 92), (242, 108), (238, 126), (222, 118)], smooth=True, steps=4)
    axe = c.union(haft, head)
    c.lit(axe, c.gradient((0, 90), (0, 130), [(0.0, (150, 170, 200)), (1.0, (30, 40, 66))]), FAR_RIM, light,
          0.8, 0.4, drop=1.0)


def near_warrior(c, grain):
    light = (1.2, -1.0)  # lit from the statue's side
    body = c.poly([(-14, 229), (-14, 112), (2, 92), (22, 80), (44, 76), (70, 84), (92, 98), (108, 120), (118, 150),
                   (122, 190), (126, 229)], smooth=True, steps=6)
    c.lit(body, c.gradient((0, 76), (0, 229), [(0.0, (26, 42, 80)), (0.4, (10, 18, 40)), (1.0, (3, 5, 12))]),
          NEAR_RIM, light, 1.0, 0.5)
    c.shade(c.both(body, grain), 0.3)

    spikes = c.mask()
    for base, tip in [((6, 92), (-4, 64)), ((20, 82), (14, 52)), ((34, 74), (34, 46)), ((46, 66), (52, 40))]:
        c.poly([(base[0] - 6, base[1] + 4), tip, (base[0] + 7, base[1] - 2)], mask=spikes)
    c.lit(spikes, c.gradient((0, 40), (0, 90), [(0.0, (150, 180, 220)), (1.0, (20, 30, 56))]), NEAR_RIM, light,
          0.9, 0.4, drop=1.0)

    helm = c.poly([(40, 66), (52, 52), (68, 48), (82, 54), (96, 66), (92, 72), (80, 74), (78, 82), (62, 88),
                   (46, 82)], smooth=True, steps=6)
    fin = c.poly([(46, 60), (40, 38), (56, 50), (60, 34), (68, 50)], smooth=False)
    c.lit(fin, c.gradient((0, 34), (0, 60), [(0.0, (150, 190, 240)), (1.0, (20, 34, 70))]), (170, 225, 255),
          light, 0.8, 0.4, drop=1.0)
    c.lit(helm, c.gradient((50, 48), (90, 88), [(0.0, (90, 130, 190)), (1.0, (14, 24, 52))]), (170, 225, 255),
          light, 1.0, 0.55, drop=1.5)
    horn = c.poly([(60, 52), (66, 42), (76, 34), (90, 30), (80, 38), (74, 48), (70, 54)], smooth=True, steps=5)
    c.lit(horn, c.gradient((60, 54), (90, 30), [(0.0, (70, 80, 100)), (1.0, (220, 230, 245))]), (200, 235, 255),
          light, 0.7, 0.5, drop=1.0)
    slit = c.poly([(66, 62), (92, 66), (92, 69), (66, 66)])
    c.fill((2, 4, 10), slit)
    for x in (74, 79, 84):
        c.fill((2, 4, 10), c.ellipse((x, 72, x + 2, 74)), 0.9)
    eye = c.ellipse((80, 63.5, 86, 67))
    c.glow(eye, CYAN, 3.5, 1.0)
    c.fill((230, 255, 255), eye)

    stops = [(0.0, (96, 136, 196)), (1.0, (14, 24, 52))]
    lames(c, 58, 84, 30, 16, 3, 8, stops, (180, 230, 255), light)

    # Forearm and the raised, glowing blade.
    arm = c.poly([(70, 120), (96, 112), (112, 140), (104, 154), (84, 146)], smooth=True, steps=5)
    c.lit(arm, c.gradient((70, 110), (110, 156), stops), NEAR_RIM, light, 0.9, 0.5, drop=1.0)
    blade = c.poly([(110, 131), (118, 134), (127, 58), (124.5, 44), (121, 57)])
    c.glow(blade, (40, 150, 255), 9, 1.0)
    c.glow(blade, CYAN, 3, 1.0)
    c.fill(c.gradient((110, 0), (120, 0), [(0.0, (170, 230, 255)), (1.0, (90, 190, 255))]), blade)
    c.fill((255, 255, 255), c.line([(114.5, 132), (124.2, 52)], 0.6))
    guard = c.line([(101, 127), (127, 141)], 3.0)
    fist = c.ellipse((102, 134, 118, 150))
    c.lit(c.union(guard, fist), c.gradient((0, 128), (0, 150), stops), (200, 240, 255), light, 1.0, 0.5, drop=1.0)


def creatures(c, noise):
    grain = stretch(noise.field(c.size, (60, 24), octaves=2), 60, 200)
    c.screen((40, 120, 255), c.radial((150, 60), 120, 90), 0.55)  # magic haze behind the brute
    far_brute(c, grain)
    c.screen((50, 80, 130), c.both(stretch(noise.field(c.size, (20, 6), octaves=3), 100, 220),
                                   c.linear((0, 120), (0, 229))), 0.35)  # mist between the two
    near_warrior(c, grain)
    # Dark ground mist swallows their legs, so that no rim light runs down behind the folder band.
    c.shade(c.both(c.rect((0, 0, 450, 229)), c.linear((0, 128), (0, 176))), 0.94)
