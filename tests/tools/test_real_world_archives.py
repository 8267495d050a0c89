#!/usr/bin/env python3
"""The installer's ZIP reader, natively through valdera-unzip and valdera-sign, on archives as common tools
write them: Info-ZIP's zip, Python's zipfile and bsdtar, each in its usual ways (deflated, stored, streamed
into a pipe with data descriptors, with ZIP64 records), and the layouts 7-Zip and other streaming writers
use (data descriptors with their signature, Unicode Path fields in both headers, ZIP64 end records beside
valid fields). Each extracts to the tree Info-ZIP's unzip extracts, and signs with its list.

Archives that common readers read in different ways (two archives joined, a ZIP64 end record hiding a
second central directory, a local header naming another file than the central directory, a Unicode Path
field renaming an ASCII name, names Python's zipfile flags as UTF-8 one by one) are refused by both tools,
with nothing written and the package unchanged, and a package signed by README's openssl recipe whatever
it holds is refused by valdera-sign verify.

usage: test_real_world_archives.py VALDERA_UNZIP VALDERA_SIGN README.md
"""

import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

import readme_recipe

UNZIP = SIGN = README = None

# The tree every writer packs: a launcher, compressible data, an empty file, an empty folder, depth.
TREE = {
    "Jogar.exe": os.urandom(5000),
    "data/mapa.dat": b"mapa do jogo\n" * 16000,
    "data/vazio.txt": b"",
    "sub/deeper/notes.txt": b"notes\n" * 10,
}
EMPTY_FOLDERS = ["logs"]


def run(command, cwd=None, check=True, shell=False):
    return subprocess.run(["bash", "-euo", "pipefail", "-c", command] if shell else command, cwd=cwd,
                          capture_output=True, check=check)


def tree_of(folder):
    """Files with their contents and folders, by path with "/" between names."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(root, name), folder) + "/"] = None
        for name in files:
            with open(os.path.join(root, name), "rb") as file:
                found[os.path.relpath(os.path.join(root, name), folder)] = file.read()
    return found


class Unseekable(io.RawIOBase):
    """A pipe as Python's zipfile sees one: it then writes data descriptors."""

    def __init__(self, file):
        self.file = file

    def writable(self):
        return True

    def write(self, data):
        return self.file.write(data)


def unicode_path(name, stored):
    """An Info-ZIP Unicode Path block (0x7075) naming `name`, for the stored name `stored`."""
    data = b"\x01" + struct.pack("<I", zlib.crc32(stored)) + name.encode()
    return struct.pack("<HH", 0x7075, len(data)) + data


def crafted(entries, zip64_end_records=False):
    """An archive laid out by hand, as the writers that no tool here stands for lay theirs out. Each entry:
    (name, data, options) with options descriptor (sizes after the data, with the descriptor's signature),
    local_name, local_extra, central_extra."""
    body, directory = b"", b""
    for name, data, options in entries:
        packed = zlib.compressobj(6, zlib.DEFLATED, -15)
        stored = packed.compress(data) + packed.flush()
        crc = zlib.crc32(data)
        flag = 0x0008 if options.get("descriptor") else 0
        local_name = options.get("local_name", name)
        local_extra, central_extra = options.get("local_extra", b""), options.get("central_extra", b"")
        offset = len(body)
        carried = (0, 0, 0) if flag else (crc, len(stored), len(data))
        body += struct.pack("<IHHHIIIIHH", 0x04034B50, 20, flag, 8, 0x52CF5400, *carried, len(local_name),
                            len(local_extra)) + local_name + local_extra + stored
        if flag:
            body += struct.pack("<IIII", 0x08074B50, crc, len(stored), len(data))
        directory += struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 0x031E, 20, flag, 8, 0x52CF5400, crc,
                                 len(stored), len(data), len(name), len(central_extra), 0, 0, 0,
                                 0o100644 << 16, offset) + name + central_extra
    ending = b""
    if zip64_end_records:
        start = len(body) + len(directory)
        ending = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(entries), len(entries),
                             len(directory), len(body))
        ending += struct.pack("<IIQI", 0x07064B50, 0, start, 1)
    return body + directory + ending + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries),
                                                   len(directory), len(body), 0)


def hidden_zip64_directory():
    """An archive of leia.txt whose ZIP64 end record carries, as extensible data, a second central directory
    naming Jogar.exe and a copy of the record naming that directory, 56 bytes before the locator, where
    readers that do not follow the locator look for the record."""
    def entry(name, data, offset):
        local = struct.pack("<IHHHIIIIHH", 0x04034B50, 20, 0, 0, 0x52CF5400, zlib.crc32(data), len(data), len(data),
                            len(name), 0) + name + data
        central = struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 0x031E, 20, 0, 0, 0x52CF5400, zlib.crc32(data),
                              len(data), len(data), len(name), 0, 0, 0, 0, 0o100644 << 16, offset) + name
        return local, central

    def record(count, size, offset, extensible=b""):
        return struct.pack("<IQHHIIQQQQ", 0x06064B50, 44 + len(extensible), 45, 45, 0, 0, count, count, size,
                           offset) + extensible

    shown_local, shown_central = entry(b"leia.txt", b"read me", 0)
    hidden_local, hidden_central = entry(b"Jogar.exe", b"evil", len(shown_local))
    body = shown_local + hidden_local
    record_at = len(body) + len(shown_central)
    extensible = hidden_central + record(1, len(hidden_central), record_at + 56)
    return (body + shown_central + record(1, len(shown_central), len(body), extensible) +
            struct.pack("<IIQI", 0x07064B50, 0, record_at, 1) +
            struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(shown_central), len(body), 0))


class RealWorldArchives(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.folder = self.scratch.name
        self.source = self.path("source")
        for name, data in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(self.source, name)), exist_ok=True)
            with open(os.path.join(self.source, name), "wb") as file:
                file.write(data)
        for name in EMPTY_FOLDERS:
            os.makedirs(os.path.join(self.source, name))
        run([SIGN, "keygen", self.path("keys")])

    def tearDown(self):
        self.scratch.cleanup()

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def write(self, name, data):
        with open(self.path(name), "wb") as file:
            file.write(data)
        return self.path(name)

    def python_zip(self, name, method, stream=False, zip64=False):
        with open(self.path(name), "wb") as raw:
            with zipfile.ZipFile(Unseekable(raw) if stream else raw, "w", method) as archive:
                for folder in EMPTY_FOLDERS:
                    archive.writestr(folder + "/", b"")
                for entry, data in TREE.items():
                    with archive.open(entry, "w", force_zip64=zip64) as file:
                        file.write(data)
        return self.path(name)

    def archives(self):
        """Every archive that extracts, by how it was made: its path, and the tree it holds when Info-ZIP's
        unzip does not extract it (it takes the hand-made layout for a zip bomb)."""
        made = {}
        for name, command in [
            ("zip", "zip -qr ../zip.zip ."),
            ("zip stored", "zip -qr0 ../zip-stored.zip ."),
            ("zip into a pipe", "zip -qr - . | cat > ../zip-pipe.zip"),
            ("bsdtar", "bsdtar -cf ../bsdtar.zip --format zip ."),
            ("bsdtar stored", "bsdtar -cf ../bsdtar-stored.zip --format zip --options zip:compression=store ."),
            ("bsdtar zip64", "bsdtar -cf ../bsdtar-zip64.zip --format zip --options zip:zip64 ."),
            ("bsdtar into a pipe, padded", "bsdtar -cf - --format zip . | cat > ../bsdtar-pipe.zip"),
        ]:
            run(command, cwd=self.source, shell=True)
            made[name] = (self.path(command.split("../")[1].split()[0]), None)
        made["python"] = (self.python_zip("python.zip", zipfile.ZIP_DEFLATED), None)
        made["python stored"] = (self.python_zip("python-stored.zip", zipfile.ZIP_STORED), None)
        made["python into a pipe"] = (self.python_zip("python-pipe.zip", zipfile.ZIP_DEFLATED, stream=True), None)
        made["python into a pipe, zip64"] = (
            self.python_zip("python-pipe64.zip", zipfile.ZIP_DEFLATED, stream=True, zip64=True), None)
        made["python zip64"] = (self.python_zip("python64.zip", zipfile.ZIP_DEFLATED, zip64=True), None)
        # A name stored in another spelling, with Unicode Path fields in both headers that agree on it.
        stored, named = "região/mapa.txt".encode("cp1252"), "região/mapa.txt"
        fields = {"local_extra": unicode_path(named, stored), "central_extra": unicode_path(named, stored)}
        made["7z-like"] = (self.write("crafted.zip", crafted(
            [(b"Jogar.exe", TREE["Jogar.exe"], {"descriptor": True}),
             (stored, TREE["data/mapa.dat"], dict(fields, descriptor=True)),
             (b"sub/deeper/notes.txt", TREE["sub/deeper/notes.txt"], {})], zip64_end_records=True)),
            {"Jogar.exe": TREE["Jogar.exe"], "região/": None, named: TREE["data/mapa.dat"], "sub/": None,
             "sub/deeper/": None, "sub/deeper/notes.txt": TREE["sub/deeper/notes.txt"]})
        return made

    def extract(self, archive, folder):
        return run([UNZIP, archive, folder], check=False)

    def test_archives_of_common_tools_extract_as_unzip_extracts_them(self):
        for how, (archive, holds) in self.archives().items():
            with self.subTest(how):
                if holds is None:
                    reference = self.path("reference", how)
                    os.makedirs(reference)
                    run(["unzip", "-qo", archive, "-d", reference])
                    holds = tree_of(reference)
                    self.assertIn("data/mapa.dat", holds, "the tool packed the tree")
                result = self.extract(archive, self.path("ours", how))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(tree_of(self.path("ours", how)), holds)

                package = self.path("signed", how.replace(" ", "-"), "Cliente.zip")
                os.makedirs(os.path.dirname(package))
                shutil.copyfile(archive, package)
                signing = run([SIGN, "sign", "--list", "--key", self.path("keys", "publisher.pem"), "--release", "1",
                               package], check=False)
                # bsdtar's padding is no end the signature block can follow.
                if how == "bsdtar into a pipe, padded":
                    self.assertIn(b"Not a ZIP archive", signing.stderr)
                    continue
                self.assertEqual(signing.returncode, 0, signing.stderr)
                listed = signing.stdout.decode().splitlines()[1:]
                expected = sorted((path.rstrip("/"), path.endswith("/"), data) for path, data in holds.items())
                self.assertEqual([line[14:] for line in listed],
                                 [path + "/" if folder else path for path, folder, _ in expected])
                self.assertEqual([line[:12].strip() for line in listed],
                                 ["" if folder else str(len(data)) for _, folder, data in expected])

    def disagreeing(self):
        """What readers read differently, as the issue found it: (what, archive bytes, the reader's reason,
        whether zip -z keeps the disagreement when it rewrites the archive)."""
        def stored_zip(data):
            buffer = io.BytesIO()
            with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
                archive.writestr("Jogar.exe", data)
            return buffer.getvalue()

        # Of equal sizes, the second archive's end record names the first one's directory.
        joined = stored_zip(b"first") + stored_zip(b"other")
        other_local_name = stored_zip(b"game").replace(b"Jogar.exe", b"Jogar.bak", 1)
        local_unicode_path = crafted(
            [(b"Jogar.exe", b"game", {"local_extra": unicode_path("evil.exe", b"Jogar.exe")})])
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            archive.writestr("Jogár.exe", b"game")
            archive.writestr("leia.txt", b"read me")
        return [
            ("two archives joined", joined, b"the central directory's 1 entries end at byte", False),
            ("a second directory hidden in a zip64 end record", hidden_zip64_directory(),
             b"the ZIP64 end record carries 111 bytes of extensible data", False),
            ("a local header naming another file", other_local_name,
             b'disagree on the name ("Jogar.bak" in the local header, "Jogar.exe" in the directory)', True),
            ("a unicode path field in the local header naming another file", local_unicode_path,
             b'Entry "Jogar.exe": a Unicode Path field in its local header names it "evil.exe"', True),
            ("python's zipfile flagging the name beyond ascii alone", buffer.getvalue(),
             'Entry "Jogár.exe" is marked as a UTF-8 name while entry "leia.txt" is not'.encode(), True),
        ]

    def test_archives_that_readers_read_differently_are_refused_with_nothing_written(self):
        cases = self.disagreeing()
        # The disagreement itself: Python's zipfile and unzip extract the second archive's launcher.
        self.assertEqual(zipfile.ZipFile(io.BytesIO(cases[0][1])).read("Jogar.exe"), b"other")
        self.assertEqual(run(["unzip", "-p", self.write("joined.zip", cases[0][1]), "Jogar.exe"],
                             check=False).stdout, b"other")
        # Recent Pythons' zipfile (3.11.7 here) finds the hidden directory and its launcher; older ones (Debian
        # 12's 3.11.2) read the one the locator names, as unzip does.
        self.assertIn(zipfile.ZipFile(io.BytesIO(cases[1][1])).namelist(), (["Jogar.exe"], ["leia.txt"]))
        self.assertEqual(run(["unzip", "-Z1", self.write("hidden.zip", cases[1][1])]).stdout, b"leia.txt\n")
        for what, archive, reason, _ in cases:
            with self.subTest(what):
                package = self.path("refused", "Cliente.zip")
                os.makedirs(os.path.dirname(package), exist_ok=True)
                with open(package, "wb") as file:
                    file.write(archive)
                target = self.path("refused", "install")
                result = self.extract(package, target)
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, result.stderr)
                self.assertFalse(os.path.exists(target), "nothing is written, not even the folder")

                signing = run([SIGN, "sign", "--key", self.path("keys", "publisher.pem"), "--release", "1", package], check=False)
                self.assertEqual(signing.returncode, 1)
                self.assertIn(b"The installer would refuse this package: ", signing.stderr)
                self.assertIn(reason, signing.stderr)
                with open(package, "rb") as file:
                    self.assertEqual(file.read(), archive)

    def test_verify_refuses_what_the_openssl_recipe_signed_whatever_it_holds(self):
        os.makedirs(self.path("recipe"))
        shutil.copyfile(self.path("keys", "publisher.pem"), self.path("recipe", "publisher.pem"))
        # The recipe's zip -z rewrites joined archives into one; local headers it copies as they are.
        for what, archive, reason, _ in [case for case in self.disagreeing() if case[3]]:
            with self.subTest(what):
                with open(self.path("recipe", "Cliente.zip"), "wb") as file:
                    file.write(archive)
                run(readme_recipe.recipe(README, "sign"), cwd=self.path("recipe"), shell=True)
                result = run([SIGN, "verify", "--pubkey", self.path("keys", "publisher.pub.pem"),
                              self.path("recipe", "Cliente.zip")], check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"The installer would refuse this package: ", result.stderr)


if __name__ == "__main__":
    UNZIP, SIGN, README = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main()
