"""The whole job by the keyboard alone, each key sequence checked by its effect: the package installed, the
window closed as its close button closes it, or nothing changed; and during the download, what a screen
reader reads and what Escape and Alt+F4 do."""

import os
import re
import sys

from e2e_common import ARGS, DEFAULT_FOLDER, HOVER_PAIRS, LAUNCHER_RECORD, PACKAGES, InstallerTest, centre, main

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from keyboard_e2e import BACKGROUND, parse_accessible  # noqa: E402

# Slow enough that the transfer lasts well over ten seconds.
CHUNK, PAUSE = 16384, 0.1
# MSAA roles and states (oleacc.h).
ROLE_STATICTEXT, ROLE_PROGRESSBAR, ROLE_PUSHBUTTON, ROLE_RADIOBUTTON = 0x29, 0x30, 0x2B, 0x2D
UNAVAILABLE, FOCUSABLE = 0x1, 0x100000


class KeyboardInstall(InstallerTest):
    SESSION_NAME = "e2e-keyboard"

    def serve_all(self):
        self.server.serve("/", b"ok")
        for name in PACKAGES:
            self.server.serve_file("/" + name, self.package(name))
        self.start_server()

    def keys(self, sequence):
        # Keys go to the window under the pointer (no window manager gives the focus here).
        self.move(*BACKGROUND)
        self.session.key(*sequence.split())

    def assert_installed(self, package):
        """The installer ends as a complete installation does, having fetched `package`; the launcher it
        started has written its record (and let go of the folder)."""
        self.assertEqual(self.wait_for_exit(timeout=90), 0, "a complete installation")
        self.assertEqual(self.server.request_paths(), ["/", "/" + package])
        folder = self.install_path(DEFAULT_FOLDER)
        self.assert_package_extracted(package, folder)
        record = os.path.join(folder, LAUNCHER_RECORD)

        def record_written():
            with open(record, encoding="utf-8") as file:
                return file.read().count("\n") >= 2

        self.assertTrue(self.session.wait_until(lambda: os.path.exists(record) and record_written(), timeout=20),
                        "the launcher ran")

    def close_button_exit_code(self):
        """What the close button ends the program with, for the keys to match."""
        self.start_installer()
        self.move(*centre(HOVER_PAIRS["close"][2]))
        self.click(*centre(HOVER_PAIRS["close"][2]))
        code = self.wait_for_exit(timeout=30)
        self.assertIsNotNone(code)
        return code

    def test_key_sequences(self):
        self.serve_all()
        closed = self.close_button_exit_code()
        cases = [
            ("Tab Tab Tab Tab Return", "Cliente.zip"),
            ("Tab Down Down Tab Tab Tab space", "Cliente3.zip"),
            ("shift+Tab shift+Tab Up Up space", "Cliente.zip"),  # Instalar, where the arrows choose nothing
            ("Escape", "closed"),
            ("alt+F4", "closed"),
            ("shift+Tab Return", "closed"),
            ("Tab Up Up shift+Tab Return", "closed"),
        ]
        for keys, effect in cases:
            with self.subTest(keys=keys):
                self.clean_drive()
                self.server.forget_requests()
                self.start_installer()
                self.keys(keys)
                if effect == "closed":
                    self.assertEqual(self.wait_for_exit(timeout=30), closed, "ends as the close button does")
                    self.assertEqual(self.server.request_paths(), [], "before anything was fetched")
                else:
                    self.assert_installed(effect)
                self.session.stop_program(self.installer)

    def test_keys_typed_before_any_tab_change_nothing(self):
        self.serve_all()
        self.start_installer()
        self.move(*BACKGROUND)
        before = self.window_shot()
        self.keys("x y z Down Down space Return Right BackSpace Home")
        self.assertIsNone(self.wait_for_exit(timeout=2), "still running")
        self.assertEqual(self.window_shot().data, before.data, "the window looks as it did")
        self.assertEqual(self.probe.edit_text(), DEFAULT_FOLDER)
        self.assertEqual(self.server.request_paths(), [])
        # The choice is still the first package: Tab then brings the focus to it.
        self.keys("Tab Tab Tab Tab Return")
        self.assert_installed("Cliente.zip")

    def serve_slowly(self):
        self.server.serve("/", b"ok")
        self.server.serve_slowly("/Cliente2.zip", self.package("Cliente2.zip"), CHUNK, PAUSE)
        self.start_server()

    def start_slow_transfer(self):
        """Chooses the second package and presses INSTALAR by the keyboard; returns the bytes the server had
        sent of it before, once this transfer is under way."""
        before = self.server.sent("/Cliente2.zip")
        self.start_installer()
        self.keys("Tab Down Tab Tab Tab Return")
        self.assertTrue(self.session.wait_until(lambda: self.server.sent("/Cliente2.zip") > before + 4 * CHUNK,
                                                timeout=30), "the transfer is under way")
        return before

    def test_readers_during_the_download(self):
        self.serve_slowly()
        self.start_slow_transfer()
        parts = parse_accessible(self.probe._run("accessible"))
        if ARGS.screenshots:
            self.window_shot().save_png(os.path.join(ARGS.screenshots, "progress.png"))
        by_name = {p["name"]: p for p in parts}
        progress = by_name.get("Progresso")
        self.assertIsNotNone(progress, parts)
        self.assertEqual(progress["role"], ROLE_PROGRESSBAR)
        self.assertRegex(progress["value"], r"^\d{1,3}%$")
        status = [p for p in parts if p["role"] == ROLE_STATICTEXT]
        self.assertEqual(len(status), 1, parts)
        self.assertRegex(status[0]["name"], r"^(Baixado .+ de .+|Aguarde\.\.\.)$")
        self.assertNotIn("Pasta de instalação", by_name, "the folder box is hidden")
        self.assertNotIn("Alterar", by_name)
        self.assertTrue(by_name["Instalar"]["state"] & UNAVAILABLE)
        self.assertTrue(all(p["state"] & UNAVAILABLE for p in parts if p["role"] == ROLE_RADIOBUTTON))
        self.assertTrue(by_name["Fechar"]["state"] & FOCUSABLE)

        # The value follows the percentage as the transfer goes on.
        def percentage():
            value = next((p["value"] for p in parse_accessible(self.probe._run("accessible"))
                          if p["name"] == "Progresso"), "")
            found = re.fullmatch(r"(\d+)%", value)
            return int(found.group(1)) if found else None

        first = percentage()
        self.assertTrue(self.session.wait_until(lambda: (percentage() or 0) > first, timeout=30),
                        f"the percentage grows from {first}%")
        self.keys("Escape")
        self.assertIsNotNone(self.wait_for_exit(timeout=10))

    def test_close_keys_during_the_download(self):
        self.serve_slowly()
        closed = self.close_button_exit_code()
        with open(self.package("Cliente2.zip"), "rb") as package:
            size = len(package.read())
        for keys in ("Escape", "alt+F4"):
            with self.subTest(keys=keys):
                self.clean_drive()
                before = self.start_slow_transfer()
                self.keys(keys)
                self.assertEqual(self.wait_for_exit(timeout=10), closed, "ends at once, as the close button does")
                self.assertLess(self.server.sent("/Cliente2.zip") - before, size, "mid-transfer")
                self.assertTrue(os.path.exists(self.install_path(DEFAULT_FOLDER, "Cliente.zip")), "the partial archive")
                self.assertFalse(os.path.exists(self.install_path(DEFAULT_FOLDER, "Jogar.exe")), "nothing extracted")
                self.session.stop_program(self.installer)


if __name__ == "__main__":
    main()
