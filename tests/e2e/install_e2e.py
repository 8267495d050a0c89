"""Complete installations: the package the player chose is fetched, checked, extracted into the folder,
the archive removed, the shortcut written and the launcher started in the install folder."""

import os
import re

import e2e_common
from e2e_common import DEFAULT_FOLDER, HOVER_PAIRS, LAUNCHER_RECORD, PACKAGES, SHORTCUT_NAME, InstallerTest, centre


def collapsed(path):
    """A Windows path with repeated backslashes made one and no trailing one, as the system reads it."""
    return re.sub(r"\\+", r"\\", path).rstrip("\\")


def read_text(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


class Install(InstallerTest):
    SESSION_NAME = "e2e-install"

    def serve_all(self):
        self.server.serve("/", b"<html>ok</html>")
        for name in PACKAGES:
            self.server.serve_file("/" + name, self.package(name))
        self.start_server()

    def install(self, folder):
        """Presses INSTALAR and checks what a complete installation leaves behind in `folder`."""
        self.press_install()
        self.assertEqual(self.wait_for_exit(timeout=90), 0, "a complete installation ends with exit code 0")
        local = self.install_path(folder)
        self.assertFalse(os.path.exists(os.path.join(local, "Cliente.zip")), "the archive is removed")
        launcher = folder + "\\" + "Jogar.exe"

        shortcut = os.path.join(self.desktop(), SHORTCUT_NAME)
        self.assertEqual(os.listdir(self.desktop()), [SHORTCUT_NAME], "one shortcut on the desktop")
        target, working = self.read_shortcut(shortcut)
        self.assertEqual(collapsed(target).lower(), collapsed(launcher).lower(), "the shortcut starts the launcher")
        self.assertTrue(working.endswith("\\"), f"working folder {working!r} is the folder part, with its '\\'")
        self.assertEqual(collapsed(working).lower(), collapsed(folder).lower())

        # The launcher is started without waiting for it: give it a moment to write its record.
        record_path = os.path.join(local, LAUNCHER_RECORD)
        self.assertTrue(self.session.wait_until(lambda: os.path.exists(record_path), timeout=20), "the launcher ran")
        self.session.wait_until(lambda: read_text(record_path).count("\n") >= 2, timeout=5)
        with open(record_path, encoding="utf-8") as file:
            command_line, current_folder = file.read().splitlines()[:2]
        self.assertRegex(command_line.strip(), r'^"[^"]+"$', "the launcher's command line is its quoted path")
        self.assertEqual(collapsed(command_line.strip()[1:-1]).lower(), collapsed(launcher).lower())
        if not folder.endswith("\\"):
            self.assertEqual(command_line.strip(), f'"{launcher}"')
        self.assertEqual(collapsed(current_folder).lower(), collapsed(folder).lower(),
                         "the launcher runs in the install folder")
        return local, target, working

    def test_each_package_installs(self):
        self.serve_all()
        for package, button in (("Cliente.zip", "left"), ("Cliente2.zip", "left"), ("Cliente3.zip", "right")):
            with self.subTest(package=package, button=button):
                self.clean_drive()
                self.server.forget_requests()
                self.start_installer()
                self.choose(package, button)
                local, target, working = self.install(DEFAULT_FOLDER)
                self.assertEqual(self.server.request_paths(), ["/", "/" + package],
                                 "the server is checked, then the chosen package fetched")
                self.assertEqual(target, DEFAULT_FOLDER + "\\Jogar.exe")
                self.assertEqual(working, DEFAULT_FOLDER + "\\")
                self.assert_package_extracted(package, local)
                self.session.stop_program(self.installer)
        requests = self.server.requests()
        self.assertTrue(all(line.endswith("HTTP/1.1") or line.endswith("HTTP/1.0") for line, _ in requests),
                        requests)
        self.assertTrue(all(headers.get("Host", "").startswith("127.0.0.1") for _, headers in requests), requests)

    def test_package_signed_with_plain_openssl_installs(self):
        # A publisher who keeps the key in a store of their own signs with standard tools (README's commands).
        signed = self.signed_by_openssl("Cliente3.zip", self.build_private_key())
        self.server.serve("/", b"<html>ok</html>")
        self.server.serve_file("/Cliente3.zip", signed)
        self.start_server()
        self.start_installer()
        self.choose("Cliente3.zip")
        local, _, _ = self.install(DEFAULT_FOLDER)
        self.assert_package_extracted("Cliente3.zip", local)

    def test_press_elsewhere_and_accented_folder_with_trailing_backslash(self):
        self.serve_all()
        self.start_installer()
        # A left press on the folder button released on the third marker chooses nothing (and opens
        # no folder picker).
        self.move(*centre(HOVER_PAIRS["folder"][2]))
        self.session.press("left")
        left, top = e2e_common.MARKERS["Image11"]
        self.move(left + 10, top + 9)
        self.session.release("left")
        # Accented, with a trailing backslash: taken as typed.
        folder = "C:\\Jogos\\Valdera Ação\\"
        self.type_folder(folder)
        self.assertEqual([w for w in self.probe.windows() if w["visible"] and w["cls"] != "ValderaForm"], [],
                         "a press on the folder button released elsewhere opens nothing")
        self.install(folder)
        self.assertEqual(self.server.request_paths(), ["/", "/Cliente.zip"],
                         "the package stays the first one: a press made elsewhere chose nothing")
        self.assert_package_extracted("Cliente.zip", self.install_path(folder))
        self.assertFalse(os.path.exists(self.install_path(DEFAULT_FOLDER)), "nothing goes to the default folder")
        # The folder and the parent made on the way carry an access list without Everyone, which Wine keeps
        # as Unix permissions with nothing for others (a folder made without one gets r-x).
        for made in (self.install_path("C:\\Jogos"), self.install_path(folder)):
            self.assertEqual(os.stat(made).st_mode & 0o007, 0, f"{made}: others may not even read it")

    def test_second_press_while_the_check_waits(self):
        self.serve_all()
        self.server.serve("/", b"ok", delay=3)
        self.start_installer()
        self.choose("Cliente2.zip")
        self.press_install()
        self.assertTrue(self.session.wait_until(self.server.requests, timeout=10), "the check is under way")
        self.press_install()
        self.install(DEFAULT_FOLDER)
        self.assertEqual(self.server.request_paths(), ["/", "/Cliente2.zip"], "the install runs once")
        self.assert_package_extracted("Cliente2.zip", self.install_path(DEFAULT_FOLDER))


if __name__ == "__main__":
    e2e_common.main()
