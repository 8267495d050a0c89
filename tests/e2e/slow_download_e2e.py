"""A slow transfer: the window keeps painting and answering, the close button ends the program at once
and leaves the partial archive; a slow transfer that completes installs as a fast one does."""

import os
import time

import e2e_common
from e2e_common import ARGS, DEFAULT_FOLDER, HOVER_PAIRS, InstallerTest, centre

# Slow enough that the transfer of the largest sample package lasts well over ten seconds.
CHUNK, PAUSE = 16384, 0.1


class SlowDownload(InstallerTest):
    SESSION_NAME = "e2e-slow"

    def save(self, image, name):
        if ARGS.screenshots:
            image.save_png(os.path.join(ARGS.screenshots, name))

    def archive(self):
        return self.install_path(DEFAULT_FOLDER, "Cliente.zip")

    def sent(self):
        return self.server.sent("/Cliente.zip")

    def start_slow_transfer(self):
        self.server.serve("/", b"ok")
        self.server.serve_slowly("/Cliente.zip", self.package("Cliente.zip"), CHUNK, PAUSE)
        self.start_server()
        self.start_installer()
        self.save(self.window_shot(), "idle.png")
        self.choose("Cliente.zip")
        self.press_install()
        self.assertTrue(self.session.wait_until(lambda: self.sent() > 4 * CHUNK, timeout=30),
                        "the transfer is under way")

    def test_window_answers_and_close_button_ends_at_once(self):
        self.start_slow_transfer()
        first = self.window_shot()
        self.save(first, "progress.png")
        self.assertTrue(self.window_answers(1000), "the window answers within a second during the transfer")

        # The progress texts and bar move on: the window is repainted while the transfer runs.
        self.assertTrue(self.session.wait_until(lambda: self.window_shot().data != first.data, timeout=10),
                        "the window is repainted as the transfer progresses")

        # The close button's hover picture shows when the pointer comes over it.
        box = HOVER_PAIRS["close"][2]
        x, y = centre(box)
        before = self.window_shot().crop(*box)
        self.move(x, y)
        self.assertTrue(self.session.wait_until(lambda: self.window_shot().crop(*box).data != before.data,
                                                timeout=5), "the close button lights up under the pointer")

        self.click(x, y)
        pressed = time.monotonic()
        self.assertEqual(self.wait_for_exit(timeout=10), 2, "the close button ends the program with exit code 2")
        self.assertLess(time.monotonic() - pressed, 10)
        sent = self.sent()
        with open(self.package("Cliente.zip"), "rb") as file:
            package = file.read()
        self.assertLess(sent, len(package), "the transfer was cut short")
        self.assertTrue(os.path.exists(self.archive()), "the partial archive stays")
        with open(self.archive(), "rb") as file:
            partial = file.read()
        # The archive is sized to the announced length up front; what arrived is the package's beginning.
        self.assertLessEqual(len(partial), len(package))
        self.assertEqual(partial[:4 * CHUNK], package[:4 * CHUNK], "what arrived was written")
        self.assertNotEqual(partial, package, "it is only part of the package")
        self.assertFalse(os.path.exists(self.install_path(DEFAULT_FOLDER, "Jogar.exe")), "nothing is extracted")

    def test_close_button_while_the_server_check_waits(self):
        self.server.serve("/", b"ok", delay=30)
        self.start_server()
        self.start_installer()
        self.press_install()
        self.assertTrue(self.session.wait_until(self.server.requests, timeout=10), "the check is under way")
        self.assertTrue(self.window_answers(1000), "the window answers while the check waits")
        self.click(*centre(HOVER_PAIRS["close"][2]))
        self.assertEqual(self.wait_for_exit(timeout=10), 2, "the close button ends the program with exit code 2")
        self.assertFalse(os.path.exists(self.install_path(DEFAULT_FOLDER)), "no folder is made")

    def test_slow_transfer_completes(self):
        self.start_slow_transfer()
        size = os.path.getsize(self.package("Cliente.zip"))
        # Neither the install button (inert in the progress look) nor a marker chosen now changes
        # what is being fetched.
        self.press_install()
        self.choose("Cliente3.zip", "right")
        pings = 0
        while self.sent() < size and self.wait_for_exit(timeout=0) is None:
            # The last bytes can arrive while the probe starts, and the program may then finish (with exit
            # code 0, checked below) before the probe looks for its window: no window is a failure only
            # when the program does not end.
            found = self.probe.ping(1000)
            self.assertTrue(found == self.probe.ANSWERED or
                            (found == self.probe.NO_WINDOW and self.wait_for_exit(timeout=5) is not None),
                            f"the window keeps answering through the transfer (ping: {found})")
            pings += 1
            time.sleep(0.5)
        self.assertGreater(pings, 2)
        # The extraction look, as long as it lasts; kept for a person to look at.
        shot = self.window_shot()
        while self.wait_for_exit(timeout=0) is None and shot is not None:
            self.save(shot, "extraction.png")
            shot = self.window_shot() if self.wait_for_exit(timeout=0) is None else None
        self.assertEqual(self.wait_for_exit(timeout=60), 0)
        self.assertEqual(self.server.request_paths(), ["/", "/Cliente.zip"])
        self.assertFalse(os.path.exists(self.archive()), "the archive is removed after the extraction")
        self.assert_package_extracted("Cliente.zip", self.install_path(DEFAULT_FOLDER))


if __name__ == "__main__":
    e2e_common.main()
