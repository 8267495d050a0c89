"""A package download over a network that fails: after a drop, a stall or a server that goes away for a
while, the installer connects again and asks for the rest, and the installation completes; a server that
keeps failing ends in the failure message once the waits have run out. The window keeps answering while it
waits, and its close button works there too."""

import os
import time

import e2e_common
from e2e_common import (DEFAULT_FOLDER, FAILURE_CAPTION, FAILURE_TEXT, HOVER_PAIRS, LAUNCHER_RECORD, InstallerTest,
                        centre)
from package_server import cut, fail, refuse, replace, stall

PACKAGE = "Cliente.zip"
PATH = "/" + PACKAGE
TAG = '"valdera-1"'
# A longer stall than the installer's 30 s read limit.
STALL_SECONDS = 40


class UpTo:
    """A "Range: bytes=N-" whose N is at most `offset`, and more than none: after a reset, the bytes that were
    on their way are lost, and the installer asks again from the last one it received."""

    def __init__(self, offset):
        self.offset = offset

    def __eq__(self, other):
        return isinstance(other, str) and other.startswith("bytes=") and other.endswith("-") and \
            0 < int(other[6:-1]) <= self.offset

    def __repr__(self):
        return f"bytes=(up to {self.offset})-"


class ResumedDownload(InstallerTest):
    SESSION_NAME = "e2e-resume"

    def archive(self):
        return self.install_path(DEFAULT_FOLDER, PACKAGE)

    def package_requests(self):
        """The Range and If-Range of each request of the package, None for either when it had none."""
        return [(headers.get("Range"), headers.get("If-Range"))
                for line, headers in self.server.requests() if line.split(" ")[1] == PATH]

    def run_install(self, serve):
        """Serves the check and, through `serve(server)`, the package; starts the installer and presses
        INSTALAR with the package chosen."""
        self.server.serve("/", b"ok")
        serve(self.server)
        self.start_server()
        self.start_installer()
        self.choose(PACKAGE)
        self.press_install()

    def wait_for_launcher(self):
        """Waits for the launcher, started without waiting for it, to have written its whole record, so that
        it leaves the folder alone from then on."""
        record = self.install_path(DEFAULT_FOLDER, LAUNCHER_RECORD)

        def written():
            if not os.path.exists(record):
                return False
            with open(record, encoding="utf-8") as file:
                return file.read().count("\n") >= 2

        self.assertTrue(self.session.wait_until(written, timeout=20), "the launcher ran")

    def replacement(self):
        """Another package, signed by the build's key under the name of the one asked for: what the publisher
        uploads in its place."""
        return self.signed_by_openssl("Cliente2.zip", self.build_private_key(), as_name=PACKAGE)

    def test_the_rest_is_fetched_after_each_failure(self):
        size = os.path.getsize(self.package(PACKAGE))
        first, second, third = size // 4, size // 2, size * 3 // 4
        replaced = self.replacement()
        cases = [
            # (what, failures and rules, package installed, (Range, If-Range) of each package request)
            ("drops at three points, answered with the rest",
             dict(failures=[cut(first), cut(second, "reset"), cut(third)], etag=TAG), PACKAGE,
             [(None, None), (f"bytes={first}-", TAG), (UpTo(second), TAG), (f"bytes={third}-", TAG)]),
            ("a server that ignores ranges sends it all again",
             dict(failures=[cut(second)], etag=TAG, ranges=False), PACKAGE,
             [(None, None), (f"bytes={second}-", TAG)]),
            ("replaced on the server between attempts: the new package whole",
             dict(failures=[cut(second), replace(replaced, '"valdera-2"')], etag=TAG), "Cliente2.zip",
             [(None, None), (f"bytes={second}-", TAG)]),
            ("dates only: If-Range carries Last-Modified",
             dict(failures=[cut(first, "reset")], last_modified="Sat, 01 Jun 2024 10:00:00 GMT"), PACKAGE,
             [(None, None), (UpTo(first), "Sat, 01 Jun 2024 10:00:00 GMT")]),
            ("a server that goes away for a while",
             dict(failures=[cut(first), refuse(4)], etag=TAG), PACKAGE,
             [(None, None), (f"bytes={first}-", TAG), (f"bytes={first}-", TAG)]),
            ("a stall past the read limit", dict(failures=[stall(second, STALL_SECONDS)], etag=TAG), PACKAGE,
             [(None, None), (f"bytes={second}-", TAG)]),
        ]
        for what, rules, installed, requests in cases:
            with self.subTest(what):
                self.clean_drive()
                self.server = e2e_common.PackageServer(e2e_common.server_port())
                try:
                    self.run_install(lambda server: server.serve_resumable(PATH, self.package(PACKAGE), **rules))
                    self.assertEqual(self.wait_for_exit(timeout=180), 0, "the installation completes")
                    self.wait_for_launcher()
                    self.assertEqual(self.package_requests(), requests)
                    self.assertFalse(os.path.exists(self.archive()), "the archive is removed")
                    self.assert_package_extracted(installed, self.install_path(DEFAULT_FOLDER))
                finally:
                    self.server.stop()
                    self.session.stop_program(self.installer)

    def test_a_server_that_keeps_failing(self):
        self.run_install(lambda server: server.serve_resumable(PATH, self.package(PACKAGE), [fail(503)] * 10))
        # The first attempt and five more, after waits of 1, 2, 4, 8 and 8 s.
        box = self.failure_box(timeout=120)
        self.assertIsNotNone(box, "the failure message box appears")
        self.assertEqual(self.message_box(), [FAILURE_CAPTION, FAILURE_TEXT])
        self.session.key("Return")
        self.assertEqual(self.wait_for_exit(timeout=10), 1)
        self.assertEqual(self.package_requests(), [(None, None)] * 6)
        self.assertEqual(os.listdir(self.install_path(DEFAULT_FOLDER)), [], "the archive is deleted")
        self.assertEqual(os.listdir(self.desktop()), [], "no shortcut")

    def test_window_answers_while_it_waits_and_closes(self):
        size = os.path.getsize(self.package(PACKAGE))
        # Down for longer than all the waits: the installer waits until the close button ends it.
        self.run_install(lambda server: server.serve_resumable(PATH, self.package(PACKAGE),
                                                               [cut(size // 2), refuse(60)], etag=TAG))
        self.assertTrue(self.session.wait_until(lambda: len(self.package_requests()) >= 2, timeout=60),
                        "the installer asks again after the drop")
        time.sleep(1.5)  # into the waits that follow the refused connections
        self.assertTrue(self.window_answers(1000), "the window answers while the download waits")
        if e2e_common.ARGS.screenshots:
            self.window_shot().save_png(os.path.join(e2e_common.ARGS.screenshots, "reconnecting.png"))
        self.click(*centre(HOVER_PAIRS["close"][2]))
        self.assertEqual(self.wait_for_exit(timeout=10), 2, "the close button ends the program with exit code 2")
        with open(self.archive(), "rb") as file, open(self.package(PACKAGE), "rb") as package:
            self.assertEqual(file.read(), package.read(size // 2), "the part received stays, cut to its end")


if __name__ == "__main__":
    e2e_common.main()
