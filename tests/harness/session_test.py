"""The base of the tests of the real program: one Wine session per test class with its session probe, the
installer started and seen painted, and the pointer moved in window coordinates."""

import os
import unittest

from harness import command_line
from harness.session import WineSession
from harness.session_probe import SessionProbe

# The window colour (COLOR_BTNFACE) of a fresh Wine prefix. It shows along the window's bottom edge once
# the first paint is done.
WINDOW_COLOUR = (245, 245, 245)


def window_title(build_dir):
    """The title of the build's window: "Form1", or a warning when the build trusts a throwaway key (the build
    writes it, cmake/Options.cmake)."""
    with open(os.path.join(build_dir, "window-title.txt"), encoding="utf-8") as title:
        return title.read()


class SessionTest(unittest.TestCase):
    SESSION_NAME = "session"

    @classmethod
    def setUpClass(cls):
        args = command_line.arguments()
        cls.window_title = window_title(args.build_dir)
        cls.session = WineSession(args.build_dir, cls.SESSION_NAME)
        cls.session.start()
        cls.probe = SessionProbe(cls.session, args.probe)

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def start_installer(self, args=(), program=None):
        """Starts the installer (or another link of it, `program`), stopped after the test, and waits for its
        window's first paint. Returns the window's (left, top, width, height) and keeps its corner in `left`
        and `top`."""
        self.installer = self.session.start_installer(args, program)
        self.addCleanup(self.session.stop_program, self.installer)
        window = self.session.wait_for_window(self.window_title, program=self.installer)
        geometry = self.session.window_geometry(window)
        self.left, self.top, _, height = geometry
        self.session.wait_until(lambda: self.shot().pixel(self.left, self.top + height - 1) == WINDOW_COLOUR)
        return geometry

    def shot(self):
        return self.session.screenshot()

    def at(self, x, y):
        """The screen point of a window point."""
        return self.left + x, self.top + y

    def move(self, x, y):
        self.session.move(*self.at(x, y))

    def click(self, x, y, button="left"):
        self.session.click(*self.at(x, y), button=button)
