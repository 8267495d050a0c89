#!/usr/bin/env python3
"""Writes a deterministic ZIP package that looks like a game client: about 3,000 files in nested
folders (text configuration and scripts, incompressible assets) plus a few large data files.

usage: make_package.py OUTPUT.zip deflated|stored
"""
import random
import sys
import zipfile

SEED = 20210615
TIMESTAMP = (2021, 6, 15, 10, 30, 0)
FOLDERS = ["data", "data/maps", "data/maps/regions", "data/sound", "data/sound/music", "data/sound/fx",
           "data/textures", "data/textures/chars", "data/textures/items", "data/textures/ui",
           "scripts", "scripts/npc", "scripts/quests", "config", "locale/pt-BR", "locale/en", "bin"]
WORDS = ("valdera knight castle sword shield potion quest dragon forest river village merchant gold "
         "silver armor helmet ring amulet spell mana health stamina level experience guild party "
         "enemy boss dungeon cave tower bridge gate key door chest reward npc dialog talk attack "
         "defend cast heal run walk jump north south east west return true false if then else end "
         "function local self id name value 0 1 2 3 10 25 100 250 1000").split()


def text_corpus(rng, size):
    parts = []
    length = 0
    while length < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14))) + "\n"
        parts.append(line)
        length += len(line)
    return "".join(parts).encode()[:size]


def main():
    output, variant = sys.argv[1], sys.argv[2]
    method = zipfile.ZIP_DEFLATED if variant == "deflated" else zipfile.ZIP_STORED
    rng = random.Random(SEED)
    corpus = text_corpus(rng, 4 << 20)
    files = []
    for i in range(2990):
        folder = rng.choice(FOLDERS)
        if rng.random() < 0.35:
            size = int(rng.lognormvariate(9.6, 1.2))  # text: around 15 KB, a few up to a few hundred KB
            start = rng.randrange(0, len(corpus) - min(size, len(corpus) - 1))
            data = (corpus[start:] + corpus)[: size]
            files.append((f"{folder}/file{i:04d}.txt", data))
        else:
            size = int(rng.lognormvariate(10.5, 1.0))  # assets: around 36 KB, a tail of larger ones
            files.append((f"{folder}/asset{i:04d}.bin", rng.randbytes(size)))
    for name, size in [("data/world.pak", 80 << 20), ("data/sound/music.pak", 40 << 20),
                       ("bin/Jogar.exe", 8 << 20), ("data/textures/atlas.pak", 24 << 20)]:
        # Large files mix incompressible blocks with text, as packed game data does.
        chunks = []
        while sum(map(len, chunks)) < size:
            chunks.append(rng.randbytes(256 << 10) if rng.random() < 0.7 else corpus[: 256 << 10])
        files.append((name, b"".join(chunks)[:size]))
    with zipfile.ZipFile(output, "w", compression=method, compresslevel=6) as archive:
        for folder in FOLDERS:
            archive.writestr(zipfile.ZipInfo(folder + "/", TIMESTAMP), b"")
        for name, data in files:
            info = zipfile.ZipInfo(name, TIMESTAMP)
            info.compress_type = method
            info.external_attr = 0o100644 << 16
            archive.writestr(info, data, compress_type=method, compresslevel=6)


if __name__ == "__main__":
    main()
