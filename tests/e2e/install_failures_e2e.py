"""Every way the install can fail that trying again later may mend tells the player in the same message box and
ends with exit code 1; a folder that others may change or that cannot be made has a message of its own and exit
code 4. Nothing is extracted and no launcher runs."""

import os
import time

import e2e_common
from package_server import ClosedPort
from e2e_common import (DEFAULT_FOLDER, FAILURE_CAPTION, FAILURE_TEXT, FOLDER_NOT_MADE_TEXT, FOLDER_REFUSED_TEXT,
                        LAUNCHER_RECORD, InstallerTest)

FAILURE_TIME_LIMIT = 4.0  # seconds the message box waits before it closes itself
UNINSTALL_RECORD = "Desinstalar.dat"  # made before the extraction starts, to record what it creates
RETRY_WAITS = 5  # the waits of a download that fails again and again (kRetryWaits), each followed by a request


class Failures(InstallerTest):
    SESSION_NAME = "e2e-failures"

    def expect_failure(self, close_with_ok):
        """Presses INSTALAR and waits for the failure message; closes it with OK or lets it close itself."""
        self.press_install()
        box = self.failure_box(timeout=60)
        self.assertIsNotNone(box, "the failure message box appears")
        shown = time.monotonic()
        self.assertEqual(self.message_box(), [FAILURE_CAPTION, FAILURE_TEXT])
        if e2e_common.ARGS.screenshots and not close_with_ok:
            self.shot().save_png(os.path.join(e2e_common.ARGS.screenshots, "failure.png"))
        self.assertIsNone(self.wait_for_exit(timeout=0.5), "the program waits for the player while the box is up")
        if close_with_ok:
            self.session.key("Return")
            code = self.wait_for_exit(timeout=FAILURE_TIME_LIMIT - 1)
            self.assertEqual(code, 1, "OK ends the program at once, with exit code 1")
        else:
            code = self.wait_for_exit(timeout=30)
            self.assertEqual(code, 1, "the box closes itself and the program ends with exit code 1")
            # Generous: only that it did not close at once, and did not wait forever.
            self.assertGreater(time.monotonic() - shown, FAILURE_TIME_LIMIT / 2, "the box stays up for a while")
        local = self.install_path(DEFAULT_FOLDER)
        self.assertFalse(os.path.exists(os.path.join(local, LAUNCHER_RECORD)), "no launcher ran")
        self.assertEqual(os.listdir(self.desktop()), [], "no shortcut")

    def test_server_down_closes_by_itself(self):
        with ClosedPort(e2e_common.server_port()):
            self.start_installer()
            self.expect_failure(close_with_ok=False)
        self.assertFalse(os.path.exists(self.install_path(DEFAULT_FOLDER)), "no folder is made before the check")

    def test_server_check_answered_404(self):
        self.server.not_found("/")
        self.server.serve_file("/Cliente.zip", self.package("Cliente.zip"))
        self.start_server()
        self.start_installer()
        self.expect_failure(close_with_ok=True)
        self.assertEqual(self.server.request_paths(), ["/"], "no package is asked for after a failed check")
        self.assertFalse(os.path.exists(self.install_path(DEFAULT_FOLDER)), "no folder is made before the check")

    def test_failures_after_the_check(self):
        other_bytes = bytearray(open(self.package("Cliente2.zip"), "rb").read())
        other_bytes[len(other_bytes) // 2] ^= 0x01  # a valid archive no more: one bit differs
        other_publisher = self.signed_by_openssl("Cliente2.zip", self.other_private_key())
        older = []
        if e2e_common.ARGS.minimum_release > 0 and os.path.exists(self.build_private_key_path()):
            # Signed with the build's own key, one release before the oldest the installer takes.
            old_release = self.signed_by_openssl("Cliente3.zip", self.build_private_key(),
                                                 release=e2e_common.ARGS.minimum_release - 1)
            older = [("an older release", lambda s: s.serve_file("/Cliente3.zip", old_release), "Cliente3.zip",
                      None, True, ["/", "/Cliente3.zip"])]
        cases = older + [
            # (what, rules, package chosen, folder typed, close with OK, requests expected)
            ("package 404", lambda s: s.not_found("/Cliente2.zip"), "Cliente2.zip", None, True,
             ["/", "/Cliente2.zip"]),
            ("one byte changed", lambda s: s.serve("/Cliente2.zip", bytes(other_bytes)), "Cliente2.zip", None,
             False, ["/", "/Cliente2.zip"]),
            ("signed with another publisher's key", lambda s: s.serve_file("/Cliente2.zip", other_publisher),
             "Cliente2.zip", None, True, ["/", "/Cliente2.zip"]),
            ("another package's bytes", lambda s: s.serve_file("/Cliente3.zip", self.package("Cliente.zip")),
             "Cliente3.zip", None, True, ["/", "/Cliente3.zip"]),
            # Asked for again after each wait, until the waits run out.
            ("connection dropped", lambda s: s.drop("/Cliente.zip"), "Cliente.zip", None, True,
             ["/"] + ["/Cliente.zip"] * (1 + RETRY_WAITS)),
        ]
        for what, rules, package, folder, close_with_ok, requests in cases:
            with self.subTest(what):
                self.clean_drive()
                self.server = e2e_common.PackageServer(e2e_common.server_port())
                self.server.serve("/", b"ok")
                rules(self.server)
                self.start_server()
                self.start_installer()
                try:
                    self.choose(package)
                    if folder:
                        self.type_folder(folder)
                    self.expect_failure(close_with_ok)
                    self.assertEqual(self.server.request_paths(), requests)
                    if folder is None:
                        self.assertEqual(os.listdir(self.install_path(DEFAULT_FOLDER)), [],
                                         "the archive is deleted, nothing extracted")
                finally:
                    # A failed row must not leave its server on the port or its program running for the next.
                    self.server.stop()
                    self.session.stop_program(self.installer)

    def test_a_signed_package_that_readers_read_differently(self):
        # Signed with the build's own key, so the signature holds; but its first local header names another
        # file than the central directory, and the reader refuses it before writing anything.
        with open(self.package("Cliente.zip"), "rb") as package:
            data = bytearray(package.read())
        name_at = data.find(b"PK\x03\x04") + 30
        data[name_at] = ord("X") if data[name_at] != ord("X") else ord("Y")
        self.server.serve("/", b"ok")
        self.server.serve_file("/Cliente.zip", self.signed_by_openssl("Cliente.zip", self.build_private_key(),
                                                                      data=bytes(data)))
        self.start_server()
        self.start_installer()
        self.expect_failure(close_with_ok=True)
        left = os.listdir(self.install_path(DEFAULT_FOLDER))
        self.assertEqual([name for name in left if name != UNINSTALL_RECORD], ["Cliente.zip"],
                         "nothing is extracted; the archive stays, as after any failed extraction")

    def expect_folder_message(self, text):
        """Presses INSTALAR; the folder's own message waits for OK past the failure message's time limit, and OK
        ends the program with exit code 4."""
        self.press_install()
        self.assertIsNotNone(self.failure_box(timeout=60), "a message box appears")
        self.assertEqual(self.message_box(), [FAILURE_CAPTION, text])
        # It asks the player to choose again, so it waits for them past the download failure's time limit.
        time.sleep(FAILURE_TIME_LIMIT + 1)
        self.assertIsNone(self.wait_for_exit(timeout=0.5), "the box waits for the player")
        self.session.key("Return")
        self.assertEqual(self.wait_for_exit(timeout=FAILURE_TIME_LIMIT - 1), 4, "OK ends the program, exit code 4")
        self.assertEqual(os.listdir(self.desktop()), [], "no shortcut")

    def test_folders_that_cannot_be_made(self):
        cases = [
            # (what, folder typed (None: the default), a file in its place)
            ("a file in place of the folder", None, True),
            ("a relative folder", "relativo\\pasta", False),
            ("a drive that does not exist", "Q:\\Jogos\\Valdera", False),
        ]
        for what, folder, file_in_place in cases:
            with self.subTest(what):
                self.clean_drive()
                self.server = e2e_common.PackageServer(e2e_common.server_port())
                self.server.serve("/", b"ok")
                self.server.serve_file("/Cliente.zip", self.package("Cliente.zip"))
                self.start_server()
                if file_in_place:
                    with open(self.install_path(DEFAULT_FOLDER), "wb") as file:
                        file.write(b"not a folder")
                self.start_installer()
                try:
                    if folder:
                        self.type_folder(folder)
                    self.expect_folder_message(FOLDER_NOT_MADE_TEXT)
                    self.assertEqual(self.server.request_paths(), ["/"], "nothing is fetched without a place for it")
                    if file_in_place:
                        with open(self.install_path(DEFAULT_FOLDER), "rb") as file:
                            self.assertEqual(file.read(), b"not a folder", "the file is left as it was")
                finally:
                    self.server.stop()
                    self.session.stop_program(self.installer)

    def test_folder_others_may_change(self):
        # Made by hand under C:\ long ago, writable by everyone: someone could swap the launcher there.
        self.server.serve("/", b"ok")
        self.server.serve_file("/Cliente.zip", self.package("Cliente.zip"))
        self.start_server()
        local = self.install_path(DEFAULT_FOLDER)
        os.makedirs(local)
        os.chmod(local, 0o777)  # what Wine reads back as a grant of full control to Everyone
        self.start_installer()
        self.expect_folder_message(FOLDER_REFUSED_TEXT)
        self.assertEqual(self.server.request_paths(), ["/"], "no package is fetched")
        self.assertEqual(os.listdir(local), [], "nothing is written into the folder")

    def test_folder_on_the_way_others_may_change(self):
        # C:\Jogos made by hand, writable by everyone: anyone could rename it and put their own folder, or a
        # link, in its place, under the shortcuts and the entry. Refused whether the install folder is
        # already in it or not.
        for what, install_folder_exists in (("folder missing", False), ("folder there", True)):
            with self.subTest(what):
                self.clean_drive()
                self.server = e2e_common.PackageServer(e2e_common.server_port())
                self.server.serve("/", b"ok")
                self.server.serve_file("/Cliente.zip", self.package("Cliente.zip"))
                self.server.start()
                try:
                    parent = self.session.windows_path("Jogos")
                    local = os.path.join(parent, "Valdera")
                    os.makedirs(local if install_folder_exists else parent)
                    os.chmod(parent, 0o777)
                    self.start_installer()
                    self.type_folder("C:\\Jogos\\Valdera")
                    self.press_install()
                    self.assertIsNotNone(self.failure_box(timeout=60), "a message box appears")
                    self.assertEqual(self.message_box(), [FAILURE_CAPTION, FOLDER_REFUSED_TEXT])
                    self.session.key("Return")
                    self.assertEqual(self.wait_for_exit(timeout=FAILURE_TIME_LIMIT), 4, "exit code 4: the folder is refused")
                    self.assertEqual(self.server.request_paths(), ["/"], "no package is fetched")
                    self.assertEqual(os.listdir(parent), ["Valdera"] if install_folder_exists else [],
                                     "nothing is written")
                    if install_folder_exists:
                        self.assertEqual(os.listdir(local), [])
                finally:
                    self.server.stop()
                    self.session.stop_program(self.installer)


if __name__ == "__main__":
    e2e_common.main()
