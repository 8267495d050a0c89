"""Painting helpers: a supersampled RGBA canvas, shape masks, gradients, glows and text.

Everything here is deterministic: no clocks, no unseeded randomness, only Pillow operations whose output
depends on their inputs alone. Coordinates passed to a Canvas are in the pixels of the picture at its
96-DPI size; the canvas multiplies them by its scale, paints at that size, and box-filters down at the end
for smooth edges.
"""

import math
import random
from array import array
from contextlib import contextmanager

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont, ImageMath

FONT_DIR = "/usr/share/fonts/truetype/liberation/"


def font_path(name):
    return FONT_DIR + name + ".ttf"


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c0, c1, t):
    return tuple(int(round(lerp(a, b, t))) for a, b in zip(c0, c1))


def ramp(stops):
    """A 256-entry colour table from (position 0..1, (r, g, b)) stops, for mapping a grey mask to colours."""
    table = []
    for i in range(256):
        t = i / 255
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p0 <= t <= p1:
                table.append(mix(c0, c1, 0 if p1 == p0 else (t - p0) / (p1 - p0)))
                break
        else:
            table.append(stops[0][1] if t < stops[0][0] else stops[-1][1])
    return table


def colourise(grey, stops):
    """An RGB picture whose colour at each pixel is the ramp of stops at that pixel's grey value."""
    table = ramp(stops)
    bands = [grey.point([c[i] for c in table]) for i in range(3)]
    return Image.merge("RGB", bands)


def catmull_rom(points, closed=True, steps=10):
    """A dense polygon through the given points, rounded by a Catmull-Rom spline."""
    pts = list(points)
    n = len(pts)
    out = []
    last = n if closed else n - 1
    for i in range(last):
        p0 = pts[(i - 1) % n] if closed or i > 0 else pts[0]
        p1 = pts[i]
        p2 = pts[(i + 1) % n]
        p3 = pts[(i + 2) % n] if closed or i + 2 < n else pts[-1]
        for s in range(steps):
            t = s / steps
            t2, t3 = t * t, t * t * t
            out.append(tuple(
                0.5 * ((2 * p1[k]) + (-p0[k] + p2[k]) * t + (2 * p0[k] - 5 * p1[k] + 4 * p2[k] - p3[k]) * t2 +
                       (-p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k]) * t3) for k in range(2)))
    if not closed:
        out.append(pts[-1])
    return out


class Noise:
    """Smooth value noise from a seeded generator, used for mist, stone grain and scales."""

    def __init__(self, seed):
        self.rng = random.Random(seed)

    def field(self, size, cells, octaves=3, blur=0):
        """A grey picture of the given size: octaves of random cells scaled up smoothly, summed."""
        w, h = size
        acc = Image.new("F", size, 0.0)
        weight, total = 1.0, 0.0
        cw, ch = cells
        for _ in range(octaves):
            small = Image.new("L", (cw, ch))
            small.putdata([int(self.rng.random() * 255) for _ in range(cw * ch)])
            layer = small.resize(size, Image.BICUBIC).convert("F")
            acc = ImageMath.eval("a + b * w", a=acc, b=layer, w=weight)
            total += weight
            weight *= 0.5
            cw, ch = cw * 2, ch * 2
        grey = ImageMath.eval("convert(a / t, 'L')", a=acc, t=total)
        if blur:
            grey = grey.filter(ImageFilter.GaussianBlur(blur))
        return grey


def stretch(grey, lo, hi):
    """Maps grey values lo..hi to 0..255 (clamped), for contrast on noise fields."""
    return grey.point(lambda v: max(0, min(255, int((v - lo) * 255 / max(1, hi - lo)))))


def scale_mask(mask, factor):
    return mask.point(lambda v: int(v * factor))


class Canvas:
    """An RGBA picture painted at `scale` times its final size.

    `zoom` makes the picture at that many times its size (2 for the set high-DPI screens draw from): its
    shapes keep their coordinates, widths and radii in the size-1 picture's pixels and are painted at the
    finer resolution, so that edges and text come out sharp instead of enlarged."""

    def __init__(self, width, height, scale=4, colour=(0, 0, 0, 255), zoom=1):
        self.w, self.h, self.s = width * zoom, height * zoom, scale * zoom
        self.size = (width * self.s, height * self.s)
        self.img = Image.new("RGBA", self.size, colour)
        self._xy = None
        self.offset = (0.0, 0.0)

    @contextmanager
    def moved(self, dx, dy):
        """Shapes drawn inside the block are shifted by (dx, dy) picture pixels."""
        saved = self.offset
        self.offset = (saved[0] + dx, saved[1] + dy)
        try:
            yield
        finally:
            self.offset = saved

    # Geometry ---------------------------------------------------------------------------------

    def p(self, pts):
        ox, oy = self.offset
        return [((x + ox) * self.s, (y + oy) * self.s) for x, y in pts]

    def mask(self):
        return Image.new("L", self.size, 0)

    def poly(self, pts, mask=None, value=255, smooth=False, steps=10):
        m = mask if mask is not None else self.mask()
        if smooth:
            pts = catmull_rom(pts, steps=steps)
        ImageDraw.Draw(m).polygon(self.p(pts), fill=value)
        return m

    def ellipse(self, box, mask=None, value=255):
        m = mask if mask is not None else self.mask()
        (x0, y0), (x1, y1) = self.p([box[:2], box[2:]])
        ImageDraw.Draw(m).ellipse([x0, y0, x1, y1], fill=value)
        return m

    def rect(self, box, mask=None, value=255):
        m = mask if mask is not None else self.mask()
        (x0, y0), (x1, y1) = self.p([box[:2], box[2:]])
        ImageDraw.Draw(m).rectangle([x0, y0, x1 - 1, y1 - 1], fill=value)
        return m

    def star(self, centre, r, mask=None, thin=0.22):
        """A four-pointed glint."""
        x, y = centre
        t = r * thin
        return self.poly([(x, y - r), (x + t, y - t), (x + r, y), (x + t, y + t), (x, y + r), (x - t, y + t),
                          (x - r, y), (x - t, y - t)], mask=mask)

    def line(self, pts, width, mask=None, value=255, smooth=False):
        m = mask if mask is not None else self.mask()
        if smooth:
            pts = catmull_rom(pts, closed=False)
        d = ImageDraw.Draw(m)
        sp = self.p(pts)
        d.line(sp, fill=value, width=max(1, int(width * self.s)), joint="curve")
        r = width * self.s / 2
        for x, y in (sp[0], sp[-1]):
            d.ellipse([x - r, y - r, x + r, y + r], fill=value)
        return m

    def text(self, xy, text, font_name, size, mask=None, anchor="ls", stroke=0, spacing=0):
        """Text into a mask; xy in picture pixels, size in picture pixels (em height)."""
        m = mask if mask is not None else self.mask()
        font = ImageFont.truetype(font_path(font_name), int(round(size * self.s)))
        d = ImageDraw.Draw(m)
        x, y = xy[0] * self.s, xy[1] * self.s
        if spacing:
            for ch in text:
                d.text((x, y), ch, fill=255, font=font, anchor=anchor, stroke_width=int(stroke * self.s),
                       stroke_fill=255)
                x += font.getlength(ch) + spacing * self.s
        else:
            d.text((x, y), text, fill=255, font=font, anchor=anchor, stroke_width=int(stroke * self.s),
                   stroke_fill=255)
        return m

    @staticmethod
    def text_width(text, font_name, size, spacing=0):
        font = ImageFont.truetype(font_path(font_name), int(round(size * 16)))
        return (sum(font.getlength(ch) for ch in text) / 16 + spacing * len(text)) if spacing else \
            font.getlength(text) / 16

    # Mask operations ---------------------------------------------------------------------------

    def blur(self, mask, radius):
        return mask.filter(ImageFilter.GaussianBlur(radius * self.s)) if radius > 0 else mask

    def shift(self, mask, dx, dy):
        out = Image.new(mask.mode, mask.size, 0)
        out.paste(mask, (int(round(dx * self.s)), int(round(dy * self.s))))
        return out

    def grow(self, mask, radius):
        """Dilates a mask by about radius picture pixels (blur, then a hard threshold)."""
        b = self.blur(mask, radius / 2)
        return b.point(lambda v: 255 if v > 8 else v * 32)

    def edge(self, mask, dx, dy, soften=0.0):
        """The band of a shape lit from the direction (dx, dy): the shape minus itself shifted away."""
        e = ImageChops.subtract(mask, self.shift(mask, -dx, -dy))
        return self.blur(e, soften)

    @staticmethod
    def cut(mask, by):
        return ImageChops.subtract(mask, by)

    @staticmethod
    def both(a, b):
        return ImageChops.multiply(a, b)

    @staticmethod
    def union(a, b):
        return ImageChops.lighter(a, b)

    # Coordinate fields -------------------------------------------------------------------------

    def coords(self):
        if self._xy is None:
            w, h = self.size
            xs = Image.frombytes("F", self.size, (array("f", [(i + 0.5) / self.s for i in range(w)]) * h).tobytes())
            ys = Image.frombytes("F", self.size, b"".join(
                array("f", [(j + 0.5) / self.s]).tobytes() * w for j in range(h)))
            self._xy = (xs, ys)
        return self._xy

    def linear(self, p0, p1):
        """Grey 0 at p0 rising to 255 at p1, constant across the line between them."""
        xs, ys = self.coords()
        dx, dy = p1[0] - p0[0], p1[1] - p0[1]
        n = dx * dx + dy * dy
        return ImageMath.eval("convert(min(max(((x - x0) * dx + (y - y0) * dy) / n, 0.0), 1.0) * 255, 'L')",
                              x=xs, y=ys, x0=p0[0], y0=p0[1], dx=dx, dy=dy, n=n)

    def radial(self, centre, rx, ry=None):
        """Grey 255 at the centre falling to 0 at the ellipse of radii rx, ry (smooth falloff)."""
        xs, ys = self.coords()
        ry = ry or rx
        return ImageMath.eval(
            "convert((1.0 - min(((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2, 1.0)) ** 2 * 255, 'L')",
            x=xs, y=ys, cx=centre[0], cy=centre[1], rx=rx, ry=ry)

    # Painting ----------------------------------------------------------------------------------

    def solid(self, colour):
        return Image.new("RGB", self.size, colour[:3])

    def gradient(self, p0, p1, stops):
        return colourise(self.linear(p0, p1), stops)

    def fill(self, paint, mask, opacity=1.0):
        """Lays paint (a colour or an RGB picture) over the canvas through mask."""
        if isinstance(paint, tuple):
            paint = self.solid(paint)
        if opacity < 1.0:
            mask = scale_mask(mask, opacity)
        self.img.paste(paint.convert("RGBA") if paint.mode != "RGBA" else paint, (0, 0), mask)

    def add(self, paint, mask, strength=1.0):
        """Adds light: paint times mask (times strength) is added to the canvas colours."""
        if isinstance(paint, tuple):
            paint = self.solid(paint)
        m = scale_mask(mask, strength) if strength != 1.0 else mask
        black = Image.new("RGB", self.size, (0, 0, 0))
        light = Image.composite(paint.convert("RGB"), black, m)
        r, g, b, a = self.img.split()
        rgb = ImageChops.add(Image.merge("RGB", (r, g, b)), light)
        self.img = Image.merge("RGBA", (*rgb.split(), a))

    def screen(self, paint, mask, strength=1.0):
        if isinstance(paint, tuple):
            paint = self.solid(paint)
        m = scale_mask(mask, strength) if strength != 1.0 else mask
        black = Image.new("RGB", self.size, (0, 0, 0))
        light = Image.composite(paint.convert("RGB"), black, m)
        r, g, b, a = self.img.split()
        rgb = ImageChops.screen(Image.merge("RGB", (r, g, b)), light)
        self.img = Image.merge("RGBA", (*rgb.split(), a))

    def shade(self, mask, strength=1.0):
        """Darkens through mask: 255 at full strength turns the canvas black."""
        self.fill((0, 0, 0), mask, strength)

    def glow(self, mask, colour, radius, strength=1.0):
        self.screen(colour, self.blur(mask, radius), strength)

    def lit(self, mask, paint, rim=(255, 255, 255), light=(-1.0, -1.0), rim_strength=0.8, shade=0.5,
            drop=0.0):
        """A solid form: optional drop shadow, its paint, a lit rim towards the light, a dark rim opposite."""
        if drop:
            self.shade(self.blur(self.shift(mask, -light[0] * drop, -light[1] * drop), drop), 0.6)
        self.fill(paint, mask)
        lx, ly = light
        if rim_strength:
            self.add(rim, self.edge(mask, lx, ly, 0.35), rim_strength)
        if shade:
            self.shade(self.both(mask, self.edge(mask, -lx * 2.5, -ly * 2.5, 1.2)), shade)

    def draw_layer(self):
        """A transparent layer to draw on with ImageDraw in canvas pixels, and its drawing context."""
        layer = Image.new("RGBA", self.size, (0, 0, 0, 0))
        return layer, ImageDraw.Draw(layer)

    def lay(self, layer):
        self.img.alpha_composite(layer)

    def set_alpha(self, alpha_mask):
        self.img.putalpha(alpha_mask)

    def final(self, mode="RGBA"):
        out = self.img.resize((self.w, self.h), Image.BOX)
        return out.convert(mode) if mode != "RGBA" else out


def tri_wave(t):
    return 1 - abs((t % 2) - 1)


def deg(a):
    return math.radians(a)
