"""The silver statue in the middle of the background: a winged knight resting both hands on a sword
whose blade runs down behind the logo, lit by the moon above."""

import math

from canvas import catmull_rom, mix

CX = 312  # the statue's axis
SILVER = [(0.0, (240, 244, 252)), (0.35, (178, 188, 204)), (0.75, (96, 104, 124)), (1.0, (44, 50, 68))]


def feather(base, angle, length, width):
    """Outline points of one feather from its base along angle (degrees, 0 = right, 90 = down)."""
    a = math.radians(angle)
    dx, dy = math.cos(a), math.sin(a)
    nx, ny = -dy, dx
    bx, by = base
    tip = (bx + dx * length, by + dy * length)
    mid = (bx + dx * length * 0.55, by + dy * length * 0.55)
    return catmull_rom([(bx + nx * width * 0.4, by + ny * width * 0.4),
                        (mid[0] + nx * width * 0.5, mid[1] + ny * width * 0.5), tip,
                        (mid[0] - nx * width * 0.5, mid[1] - ny * width * 0.5),
                        (bx - nx * width * 0.4, by - ny * width * 0.4)], steps=6)


def wing(c, side, rng):
    """One wing as rows of feathers hanging from its bone, longest first, painted straight onto a layer."""
    layer, d = c.draw_layer()
    shoulder = (CX + side * 12, 56)
    wrist = (CX + side * 44, 22)
    tip = (CX + side * 84, 4)

    def bone(t):
        if t < 0.5:
            u = t / 0.5
            return (shoulder[0] + (wrist[0] - shoulder[0]) * u, shoulder[1] + (wrist[1] - shoulder[1]) * u)
        u = (t - 0.5) / 0.5
        return (wrist[0] + (tip[0] - wrist[0]) * u, wrist[1] + (tip[1] - wrist[1]) * u)

    rows = [(14, 1.0, 34, 9.0), (12, 0.8, 21, 8.5), (10, 0.62, 11, 7.5)]  # count, reach along bone, size
    for r, (count, reach, length, width) in enumerate(rows):
        for i in range(count):
            t = 0.02 + (reach - 0.02) * i / (count - 1)
            base = bone(t)
            # Feathers hang down near the body and sweep outwards towards the tip.
            outward = 95 - 70 * t
            angle = outward if side > 0 else 180 - outward
            ln = length * (0.7 + 0.5 * t) if r == 0 else length * (0.8 + 0.3 * t)
            pts = [(x * c.s, y * c.s) for x, y in feather(base, angle, ln, width)]
            shade = 0.25 + 0.55 * (r / 2) + 0.2 * (1 - t) + (rng.random() - 0.5) * 0.12
            fill = mix((70, 80, 104), (236, 242, 252), max(0.0, min(1.0, shade)))
            d.polygon(pts, fill=fill + (255,), outline=(30, 34, 50, 255), width=max(1, int(c.s * 0.45)))
    # Covert plumage over the bone.
    arm = [(x * c.s, y * c.s) for x, y in catmull_rom(
        [shoulder, (wrist[0] - side * 4, wrist[1] + 4), tip, (wrist[0] + side * 2, wrist[1] + 6),
         (shoulder[0] + side * 2, shoulder[1] + 8)], steps=8)]
    d.polygon(arm, fill=(220, 226, 238, 255), outline=(30, 34, 50, 255), width=max(1, int(c.s * 0.45)))
    return layer


def statue(c, noise):
    c.screen((210, 225, 255), c.radial((CX, 40), 95, 70), 0.45)  # moon halo behind the head
    for side in (-1, 1):
        layer = wing(c, side, noise.rng)
        c.lay(layer)
        shape = layer.getchannel("A")
        c.shade(c.both(shape, c.linear((CX, 0), (CX + side * 90, 60))), 0.35)
        c.fill((90, 130, 200), shape, 0.18)  # moonlit sky reflected in the silver
        c.shade(c.both(shape, c.linear((0, 30), (0, 80))), 0.4)  # the lower feathers turn from the moon
        c.add((150, 170, 210), c.edge(shape, side * -0.6, -1.0, 0.3), 0.7)
        c.add((60, 120, 230), c.edge(shape, side * 1.0, 0.6, 0.4), 0.5)  # blue sky light on the far side

    light = (-0.8, -1.0)
    silver = c.gradient((296, 30), (330, 70), SILVER)
    white = (255, 255, 255)
    cloak = c.poly([(298, 50), (326, 50), (338, 96), (344, 166), (280, 166), (286, 96)], smooth=True, steps=6)
    c.lit(cloak, c.gradient((290, 50), (336, 130), [(0.0, (150, 160, 180)), (0.5, (80, 88, 108)),
                                                    (1.0, (30, 34, 48))]), (200, 215, 240), light, 0.7, 0.5)
    folds = c.mask()
    for x0, x1 in ((296, 288), (304, 300), (320, 324), (328, 336)):
        c.line([(x0, 84), (x1, 166)], 0.9, mask=folds)
    c.shade(c.both(cloak, c.blur(folds, 0.7)), 0.4)

    skirt = c.poly([(302, 82), (322, 82), (330, 110), (294, 110)])
    c.lit(skirt, c.gradient((296, 82), (330, 110), SILVER), white, light, 0.8, 0.5, drop=1.0)
    for y in (90, 98):
        c.shade(c.both(skirt, c.rect((290, y, 334, y + 0.8))), 0.4)
    chest = c.poly([(300, 50), (324, 50), (327, 64), (321, 84), (303, 84), (297, 64)], smooth=True, steps=6)
    c.lit(chest, silver, white, light, 0.9, 0.5, drop=1.0)
    c.add((255, 255, 255), c.blur(c.ellipse((302, 54, 310, 62)), 1.5), 0.5)
    c.shade(c.both(chest, c.line([(312, 52), (312, 82)], 0.6)), 0.3)

    for side in (-1, 1):
        arm = c.line([(CX + side * 16, 56), (CX + side * 18, 70), (CX + side * 6, 76)], 5.0)
        c.lit(arm, c.gradient((CX + side * 18, 56), (CX, 78), SILVER), white, light, 0.9, 0.55, drop=1.0)
    for px in (296, 328):
        pauldron = c.ellipse((px - 9, 46, px + 9, 62))
        c.rect((px - 10, 57, px + 10, 63), mask=pauldron, value=0)
        c.lit(pauldron, c.gradient((px - 8, 46), (px + 8, 58), SILVER), white, light, 1.0, 0.55, drop=1.0)
    head = c.ellipse((CX - 7.5, 26, CX + 7.5, 44))
    c.lit(head, c.gradient((CX - 8, 24), (CX + 8, 44), SILVER), white, light, 1.0, 0.55, drop=1.0)
    crest = c.poly([(CX - 2, 28), (CX, 14), (CX + 2, 28)])
    c.lit(crest, silver, white, light, 0.6, 0.3)
    c.fill((24, 28, 42), c.rect((CX - 5.5, 34, CX + 5.5, 35.6)), 0.9)
    c.fill((24, 28, 42), c.rect((CX - 0.7, 34, CX + 0.7, 41)), 0.8)

    blade = c.poly([(CX - 3.5, 81), (CX + 3.5, 81), (CX + 3.5, 150), (CX, 166), (CX - 3.5, 150)])
    c.lit(blade, c.gradient((CX - 4, 0), (CX + 4, 0), [(0.0, (250, 252, 255)), (0.5, (190, 198, 214)),
                                                      (1.0, (80, 88, 108))]), white, light, 0.6, 0.3, drop=1.2)
    guard = c.poly([(CX - 15, 78), (CX + 15, 78), (CX + 17, 81.5), (CX - 17, 81.5)])
    grip = c.rect((CX - 1.6, 66, CX + 1.6, 78))
    pommel = c.ellipse((CX - 3, 61, CX + 3, 67))
    c.lit(c.union(guard, grip), c.gradient((0, 66), (0, 82), SILVER), white, light, 0.9, 0.5, drop=1.0)
    c.lit(pommel, silver, white, light, 1.0, 0.4)
    for side in (-1, 1):
        hand = c.ellipse((CX + side * 4.5 - 4, 67, CX + side * 4.5 + 4, 76))
        c.lit(hand, c.gradient((CX - 8, 66), (CX + 8, 76), SILVER), white, light, 1.0, 0.55, drop=0.8)
    c.shade(c.both(c.union(cloak, blade), c.linear((0, 100), (0, 166))), 0.5)
