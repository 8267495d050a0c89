#!/usr/bin/env python3
"""README's plain-openssl commands, taken from README.md and run as written: a package they sign passes
valdera-sign verify (for this product, as the release they name) and still reads as a ZIP archive; signing it
again replaces the signature; and their check accepts what valdera-sign signs and refuses a changed package.

usage: test_openssl_recipe.py README.md VALDERA_SIGN
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import readme_recipe

README = None
TOOL = None


def recipe(marker):
    return readme_recipe.recipe(README, marker)


class OpensslRecipe(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.folder = self.scratch.name
        self.run_in_folder([TOOL, "keygen", "."])
        with zipfile.ZipFile(self.path("Cliente.zip"), "w") as archive:
            archive.writestr("Jogar.exe", b"MZ" + bytes(range(256)) * 40)
            archive.writestr("data/mapa.dat", "região\n" * 3000, compress_type=zipfile.ZIP_DEFLATED)
            archive.comment = b"an earlier comment"

    def tearDown(self):
        self.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def run_in_folder(self, command, check=True, shell=False):
        return subprocess.run(["bash", "-euo", "pipefail", "-c", command] if shell else command, cwd=self.folder,
                              capture_output=True, text=True, check=check)

    def verify_with_tool(self, name="Cliente.zip", minimum_release=None):
        minimum = ["--minimum-release", str(minimum_release)] if minimum_release is not None else []
        return self.run_in_folder([TOOL, "verify", "--pubkey", "publisher.pub.pem"] + minimum + [name], check=False)

    def sign_with_recipe(self, release=None):
        script = recipe("sign")
        if release is not None:
            self.assertIn(" release=1 ", script)
            script = script.replace(" release=1 ", " release=%d " % release, 1)
        self.run_in_folder(script, shell=True)

    def test_signed_by_the_recipe_installs_as_signed_by_the_tool(self):
        self.sign_with_recipe()
        result = self.verify_with_tool()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.run_in_folder(["unzip", "-tq", "Cliente.zip"]).returncode, 0)
        listing = self.run_in_folder(["bsdtar", "-tf", "Cliente.zip"]).stdout
        self.assertEqual(listing.split(), ["Jogar.exe", "data/mapa.dat"])
        with zipfile.ZipFile(self.path("Cliente.zip")) as archive:
            self.assertTrue(archive.comment.startswith(b"valdera-signature-v2 valdera-qx-client 1 ME"),
                            archive.comment)
            self.assertEqual(len(archive.comment), 192)

        size = os.path.getsize(self.path("Cliente.zip"))
        with open(self.path("Cliente.zip"), "rb") as package:
            first = package.read()
        self.sign_with_recipe()
        with open(self.path("Cliente.zip"), "rb") as package:
            again = package.read()
        self.assertEqual(len(again), size, "signing again replaces the signature")
        self.assertEqual(again[:-192], first[:-192])
        self.assertEqual(self.verify_with_tool().returncode, 0)

        # The name is bound: the same bytes as Cliente2.zip are refused.
        shutil.copyfile(self.path("Cliente.zip"), self.path("Cliente2.zip"))
        result = self.verify_with_tool("Cliente2.zip")
        self.assertEqual(result.returncode, 1)
        self.assertIn("Wrong signature", result.stderr)

    def test_the_release_the_recipe_names_is_the_one_signed(self):
        self.sign_with_recipe(release=20250614)
        self.assertEqual(self.verify_with_tool(minimum_release=20250614).returncode, 0)
        result = self.verify_with_tool(minimum_release=20250615)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Old release: the package was signed as release 20250614", result.stderr)

    def test_the_recipe_signs_low_s_every_time(self):
        # openssl's s is high half the time and the tool refuses those: eight in a row pass only by a chance
        # of 1 in 256 unless the recipe signs again until s is low.
        for round in range(8):
            self.sign_with_recipe()
            result = self.verify_with_tool()
            self.assertEqual(result.returncode, 0, "round %d: %s" % (round, result.stderr))

    def test_the_recipes_check_agrees_with_the_tool(self):
        self.run_in_folder([TOOL, "sign", "--key", "publisher.pem", "--release", "31", "Cliente.zip"])
        result = self.run_in_folder(recipe("verify"), shell=True, check=False)
        self.assertEqual((result.returncode, result.stdout), (0, "Verified OK\n"), result.stderr)

        with open(self.path("Cliente.zip"), "r+b") as package:
            package.seek(40)
            byte = package.read(1)
            package.seek(40)
            package.write(bytes([byte[0] ^ 1]))
        result = self.run_in_folder(recipe("verify"), shell=True, check=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Verification failure", result.stdout + result.stderr)


if __name__ == "__main__":
    README, TOOL = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main()
