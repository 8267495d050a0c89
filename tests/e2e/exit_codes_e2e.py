"""Each way the installer ends has its exit code, and each failure that trying again will not mend its own
message, which waits for OK; one table, one row per code (two for the room, checked before the download and
again before the extraction), on a drive D: of 4 MB for the room (a tmpfs the test mounts, linked as the
session's drive D:), and with the https test link for a certificate that the computer's clock makes invalid.

    0 installed                     4 the folder is refused or cannot be made
    1 the failure message           5 the server's certificate is not valid at the computer's date
    2 closed before the end         6 a malformed switch of ours
    3 not enough room
"""

import io
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse
import zipfile

import e2e_common
from e2e_common import (CERTIFICATE_DATE_TEXT, DEFAULT_FOLDER, FAILURE_CAPTION, FAILURE_TEXT, FOLDER_REFUSED_TEXT,
                        HOVER_PAIRS, InstallerTest, centre)
from package_server import PackageServer, tls_context

import test_certificates

SMALL_DRIVE_BYTES = 4 * 1024 * 1024
SMALL_FOLDER = "D:\\Valdera QX"
# As a player types it: the folder's blank separates two of Wine's arguments, which it joins with one blank.
SMALL_FOLDER_ARGUMENTS = ["/D=D:\\Valdera", "QX"]
NO_ROOM = re.compile(r"Não há espaço suficiente em D:\\ para instalar o jogo: são necessários (.+) e há (.+) livres\. "
                     r"Libere espaço ou escolha outra pasta e tente novamente!")
USAGE_START = "O pacote escolhido com /PACOTE= deve ser 1, 2 ou 3."


def https_port():
    return urllib.parse.urlsplit(e2e_common.ARGS.https_server_url).port


def zeros_package():
    """A package of 6 MB of files that deflate to a few kilobytes: its archive fits on the small drive, its
    files do not."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("Jogar.exe", b"MZ")
        archive.writestr("dados/mundo.dat", bytes(6 * 1024 * 1024))
    return data.getvalue()


class ExitCodes(InstallerTest):
    SESSION_NAME = "e2e-exit-codes"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.https_lock = e2e_common.lock_port(https_port())
        cls.https_installer = os.path.join(e2e_common.ARGS.build_dir, "tests", "e2e", "valdera-installer-https.exe")
        cls.certificates = test_certificates.make(tempfile.mkdtemp(prefix="valdera-exit-codes-"))
        cls.small_drive = None
        try:
            cls.session.trust_root(e2e_common.ARGS.probe, os.path.join(cls.certificates, "root.der"))
        except RuntimeError:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.unmount_small_drive()
        shutil.rmtree(cls.certificates, ignore_errors=True)
        cls.https_lock.close()
        super().tearDownClass()

    # ---- the small drive ----

    @classmethod
    def unmount_small_drive(cls):
        if cls.small_drive:
            subprocess.run(["umount", cls.small_drive], check=False)
            os.rmdir(cls.small_drive)
            cls.small_drive = None

    def mount_small_drive(self):
        """A 4 MB tmpfs, empty, as the session's drive D:; skips where this machine cannot mount one."""
        cls = type(self)
        cls.unmount_small_drive()
        folder = tempfile.mkdtemp(prefix="valdera-small-drive-")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={SMALL_DRIVE_BYTES},mode=0755", "tmpfs", folder],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            os.rmdir(folder)
            self.skipTest(f"cannot mount a small tmpfs here: {mounted.stderr.strip()}")
        cls.small_drive = folder
        link = os.path.join(self.session.prefix, "dosdevices", "d:")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(folder, link)

    # ---- the rows ----

    def press(self):
        self.press_install()

    def close(self):
        self.click(*centre(HOVER_PAIRS["close"][2]))

    def secure(self, certificate):
        server = PackageServer(https_port(), tls=tls_context(os.path.join(self.certificates, certificate + ".pem"),
                                                           os.path.join(self.certificates, certificate + ".key")))
        server.serve("/", b"ok")
        server.start()
        self.addCleanup(server.stop)

    def refused_folder(self):
        os.makedirs(self.install_path(DEFAULT_FOLDER))
        os.chmod(self.install_path(DEFAULT_FOLDER), 0o777)

    def test_each_exit_code(self):
        zeros = self.signed_by_openssl("Cliente.zip", self.build_private_key(), data=zeros_package())
        big = os.urandom(SMALL_DRIVE_BYTES + 1024 * 1024)
        rows = [
            # (code, what, arrange before the start, command line, program, what the player does, the message:
            #  a text, a pattern or None, requests the server sees)
            (0, "installed", lambda: None, [], None, self.press, None, ["/", "/Cliente.zip"]),
            (1, "the package is not found", lambda: self.server.not_found("/Cliente.zip"), [], None, self.press,
             FAILURE_TEXT, ["/", "/Cliente.zip"]),
            (2, "closed before the end", lambda: None, [], None, self.close, None, []),
            (3, "the archive does not fit", lambda: (self.mount_small_drive(), self.server.serve("/Cliente.zip", big)),
             SMALL_FOLDER_ARGUMENTS, None, self.press, NO_ROOM, ["/", "/Cliente.zip"]),
            (3, "its files do not fit", lambda: (self.mount_small_drive(), self.server.serve_file("/Cliente.zip", zeros)),
             SMALL_FOLDER_ARGUMENTS, None, self.press, NO_ROOM, ["/", "/Cliente.zip"]),
            (4, "a folder others may change", self.refused_folder, [], None, self.press, FOLDER_REFUSED_TEXT, ["/"]),
            (5, "a certificate not valid yet", lambda: self.secure("not-yet-valid"), [], self.https_installer,
             self.press, CERTIFICATE_DATE_TEXT, []),
            (6, "a package that does not exist", lambda: None, ["/PACOTE=4"], None, None, USAGE_START, []),
        ]
        for code, what, arrange, arguments, program, action, message, requests in rows:
            with self.subTest(f"{code}: {what}"):
                self.clean_drive()
                self.server = PackageServer(e2e_common.server_port())
                self.server.serve("/", b"ok")
                self.server.serve_file("/Cliente.zip", self.package("Cliente.zip"))
                arrange()
                self.server.start()
                try:
                    if code == 6:
                        # No window: the usage message comes first.
                        self.installer = self.session.start_installer(arguments, program)
                    else:
                        self.start_installer(arguments, program)
                    if action:
                        action()
                    if message is not None:
                        box = self.failure_box(timeout=60)
                        self.assertIsNotNone(box, "a message box appears")
                        caption, text = self.message_box()[:2]
                        self.assertEqual(caption, FAILURE_CAPTION)
                        if isinstance(message, re.Pattern):
                            self.assertRegex(text, message)
                        elif message == USAGE_START:
                            self.assertTrue(text.startswith(message), text)
                            self.assertIn("/PACOTE=", text, "the box shows how to write the command line")
                        else:
                            self.assertEqual(text, message)
                        if message is not FAILURE_TEXT:
                            self.assertIsNone(self.wait_for_exit(timeout=5), "the box waits for OK")
                        self.session.focus(box)
                        self.session.key("Return")
                    self.assertEqual(self.wait_for_exit(timeout=90), code)
                    self.assertEqual(self.server.request_paths(), requests)
                    with open(self.logs()[-1], encoding="utf-8") as log:
                        last = log.read().splitlines()[-1]
                    self.assertRegex(last, rf"^ *\d+ ms  exit code {code} \(.+\)$")
                    if code == 3:
                        local = os.path.join(self.small_drive, "Valdera QX")
                        self.assertEqual(os.listdir(local), [], "nothing is extracted, the archive is gone")
                finally:
                    self.server.stop()
                    self.session.stop_program(self.installer)
                    self.unmount_small_drive()


if __name__ == "__main__":
    e2e_common.main()
