"""An RGB(A) picture held as raw bytes: a screenshot of a session's display or a decoded PNG file."""

import os
import subprocess


class Image:
    def __init__(self, width, height, channels, data):
        self.width, self.height, self.channels, self.data = width, height, channels, data

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel {x},{y} outside {self.width}x{self.height}")
        start = (y * self.width + x) * self.channels
        return tuple(self.data[start:start + self.channels])

    def crop(self, left, top, width, height):
        rows = []
        for y in range(top, top + height):
            start = (y * self.width + left) * self.channels
            rows.append(self.data[start:start + width * self.channels])
        return Image(width, height, self.channels, b"".join(rows))

    def save_png(self, path):
        kind = "rgba" if self.channels == 4 else "rgb"
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        subprocess.run(["convert", "-size", f"{self.width}x{self.height}", "-depth", "8", f"{kind}:-", path],
                       input=self.data, check=True)
        return path

    @staticmethod
    def load_png(path, size=None, resample="area"):
        """Decodes a picture file with ImageMagick into straight-alpha RGBA; with `size` (width, height),
        resized to exactly that by `resample`: "area" averages what each pixel covers, "bilinear"
        interpolates between the nearest pixels."""
        if size is None:
            found = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                                   check=True)
            width, height = (int(v) for v in found.stdout.split())
            resize = []
        else:
            width, height = size
            # -scale is ImageMagick's plain area average; its box-filtered -resize samples pixel centres.
            resize = {"area": ["-scale"], "bilinear": ["-filter", "Triangle", "-resize"]}[resample]
            resize = [*resize, f"{width}x{height}!"]
        raw = subprocess.run(["convert", path, *resize, "-depth", "8", "rgba:-"], capture_output=True,
                             check=True).stdout
        return Image(width, height, 4, raw)

    @staticmethod
    def from_ppm(ppm):
        """Decodes a binary PPM (P6, 8 bits), as ImageMagick's `import` writes a screenshot."""
        # Header: magic, width, height, maximum value, each ended by whitespace.
        fields, position = [], 0
        while len(fields) < 4:
            while ppm[position:position + 1].isspace():
                position += 1
            end = position
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[position:end])
            position = end
        width, height = int(fields[1]), int(fields[2])
        return Image(width, height, 3, ppm[position + 1:position + 1 + width * height * 3])
