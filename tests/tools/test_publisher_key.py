#!/usr/bin/env python3
"""The build's check of the publisher's key (tools/packages/publisher_key.py): the point of a P-256 public
key in PEM reaches the header, whatever the point's form, and every other file is refused with a reason.

usage: test_publisher_key.py PUBLISHER_KEY_SCRIPT
"""

import base64
import os
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None


def openssl(*arguments, stdin=None):
    return subprocess.run(["openssl", *arguments], input=stdin, capture_output=True, check=True).stdout


class PublisherKeyCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.folder = cls.scratch.name
        cls.private = cls.path("publisher.pem")
        openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", cls.private)
        cls.public = openssl("pkey", "-in", cls.private, "-pubout")
        der = openssl("pkey", "-in", cls.private, "-pubout", "-outform", "DER")
        cls.point = der[-64:]  # an uncompressed SubjectPublicKeyInfo ends with X and Y

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.folder, name)

    @staticmethod
    def read(path):
        with open(path, "rb") as file:
            return file.read()

    def run_check(self, pem_bytes, header="key.h"):
        key = self.path("key.pem")
        with open(key, "wb") as out:
            out.write(pem_bytes)
        return subprocess.run([sys.executable, SCRIPT, key, "--header", self.path(header)],
                              capture_output=True, text=True)

    def header_point(self, header="key.h"):
        with open(self.path(header)) as text:
            return bytes(int(value, 16) for value in re.findall(r"0x([0-9a-f]{2})", text.read()))

    def test_the_point_reaches_the_header_in_either_form(self):
        compressed = openssl("pkey", "-pubin", "-ec_conv_form", "compressed", stdin=self.public)
        for what, pem in (("uncompressed", self.public), ("compressed", compressed),
                          ("with text around it", b"a comment\n" + self.public + b"\n")):
            with self.subTest(what):
                result = self.run_check(pem, header=what + ".h")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.header_point(what + ".h"), self.point)

    def test_the_header_is_rewritten_only_when_it_changes(self):
        self.assertEqual(self.run_check(self.public).returncode, 0)
        os.utime(self.path("key.h"), (1000000000, 1000000000))
        self.assertEqual(self.run_check(self.public).returncode, 0)
        self.assertEqual(os.stat(self.path("key.h")).st_mtime, 1000000000, "an unchanged key rebuilds nothing")

    def test_anything_else_is_refused_with_a_reason(self):
        rsa = openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024")
        p384 = openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384")
        sec1 = openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout")
        der = bytearray(openssl("pkey", "-pubin", "-outform", "DER", stdin=self.public))
        der[-1] ^= 0x01  # Y no longer fits X

        def pem(body):
            return b"-----BEGIN PUBLIC KEY-----\n" + base64.encodebytes(body) + b"-----END PUBLIC KEY-----\n"

        cases = [
            ("the private key", self.read(self.private), "private key"),
            ("a SEC 1 private key", sec1, "private key"),
            ("an RSA key", openssl("pkey", "-pubout", stdin=rsa), "not a P-256 key"),
            ("a P-384 key", openssl("pkey", "-pubout", stdin=p384), "not a P-256 key"),
            ("a point off the curve", pem(bytes(der)), "not on the P-256 curve"),
            ("a key cut short", pem(bytes(der[:-10])), "cut short"),
            ("bytes after the key", pem(bytes(der) + b"\0"), "bytes follow"),
            ("not base64", self.public.replace(b"M", b"*", 1), "not base64"),
            ("two keys", self.public + self.public, "one PUBLIC KEY block"),
            ("a certificate", self.public.replace(b"PUBLIC KEY", b"CERTIFICATE"), "one PUBLIC KEY block"),
            ("no PEM at all", b"just text\n", "not a key in PEM"),
            ("an empty file", b"", "not a key in PEM"),
        ]
        for what, content, reason in cases:
            with self.subTest(what):
                result = self.run_check(content, header="refused.h")
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, result.stderr)
                self.assertEqual(result.stderr.count("\n"), 1, "one line: " + result.stderr)
                self.assertFalse(os.path.exists(self.path("refused.h")))

    def test_a_missing_file(self):
        result = subprocess.run([sys.executable, SCRIPT, self.path("none.pem"), "--header", self.path("none.h")],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("none.pem", result.stderr)


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()
