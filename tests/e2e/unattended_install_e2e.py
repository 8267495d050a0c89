"""The unattended install, `/S [/PACOTE=1|2|3] [/D=pasta]`: the same steps as a press of INSTALAR, with no window
and no message box at any time, the shortcuts made and the launcher not started; its exit code tells the
outcome and the log the rest."""

import os
import time

import e2e_common
from e2e_common import DEFAULT_FOLDER, LAUNCHER_RECORD, SHORTCUT_NAME, InstallerTest
from package_server import ClosedPort

# How often the test looks for a window while the installer runs.
WINDOW_LOOK_INTERVAL = 0.2


class Unattended(InstallerTest):
    SESSION_NAME = "e2e-unattended"

    def run_unattended(self, arguments, timeout=120):
        """Starts the installer with `arguments` and waits for its end, looking all the while for any window of
        it that shows; returns its exit code."""
        self.installer = self.session.start_installer(arguments)
        self.addCleanup(self.session.stop_program, self.installer)
        deadline = time.monotonic() + timeout
        while self.installer.poll() is None and time.monotonic() < deadline:
            self.assertEqual(self.shown_windows(), [], "no window shows")
            time.sleep(WINDOW_LOOK_INTERVAL)
        return self.wait_for_exit(timeout=1)

    def shown_windows(self):
        """The installer's visible top-level windows (none before its window is made or after it ended)."""
        code, out = self.session.run_program(e2e_common.ARGS.probe, ["list"])
        if code == self.probe.NO_WINDOW:
            return []
        self.assertEqual(code, 0)
        return [line for line in out.splitlines() if line.split()[2] == "1"]

    def serve_all(self):
        self.server.serve("/", b"ok")
        for name in e2e_common.PACKAGES:
            self.server.serve_file("/" + name, self.package(name))
        self.start_server()

    def test_package_and_folder_given(self):
        self.serve_all()
        # As typed after the program's name: the folder's blank separates two of Wine's arguments.
        code = self.run_unattended(["/S", "/PACOTE=3", "/D=C:\\Jogos\\Valdera", "QX"])
        self.assertEqual(code, 0)
        self.assertEqual(self.server.request_paths(), ["/", "/Cliente3.zip"])
        local = self.install_path("C:\\Jogos\\Valdera QX")
        self.assert_package_extracted("Cliente3.zip", local)
        self.assertFalse(os.path.exists(os.path.join(local, "Cliente.zip")), "the archive is removed")
        # Under Wine the install runs as an administrator: the uninstaller goes to the protected folder.
        uninstaller = self.install_path("C:\\ProgramData\\Valdera QX\\Desinstalar", "Desinstalar.exe")
        self.assertTrue(os.path.exists(uninstaller), "the uninstaller is there")
        self.assertEqual(os.listdir(self.desktop()), [SHORTCUT_NAME], "the shortcut is made")
        time.sleep(2)  # a launcher started would have written its record by now
        self.assertFalse(os.path.exists(os.path.join(local, LAUNCHER_RECORD)), "the launcher is not started")
        self.assertFalse(os.path.exists(self.install_path(DEFAULT_FOLDER)))
        log = self.the_log()
        self.assertIn("folder C:\\Jogos\\Valdera QX, package Cliente3.zip, unattended", log)
        self.assertIn("not started (unattended install) in ", log[-2])
        self.assertEqual(log[-1], "exit code 0 (installed)")

    def test_switches_in_any_case_and_quoted(self):
        self.serve_all()
        code = self.run_unattended(["/s", "/pacote=2", "/d=C:\\Jogos\\Valdera QX"])  # Wine quotes the last
        self.assertEqual(code, 0)
        self.assertEqual(self.server.request_paths(), ["/", "/Cliente2.zip"])
        self.assert_package_extracted("Cliente2.zip", self.install_path("C:\\Jogos\\Valdera QX"))

    def test_failing_server(self):
        with ClosedPort(e2e_common.server_port()):
            code = self.run_unattended(["/S"])
        self.assertEqual(code, 1, "the failure's exit code, with no message")
        self.assertFalse(os.path.exists(self.install_path(DEFAULT_FOLDER)))
        log = self.the_log()
        self.assertTrue(any(line.startswith("check: GET ") for line in log), log)
        self.assertTrue(any(line.startswith("failed: EIdSocketError") for line in log), log)
        self.assertEqual(log[-1], "exit code 1 (the install failed)")

    def test_malformed_switch(self):
        self.serve_all()
        code = self.run_unattended(["/S", "/PACOTE=4"], timeout=30)
        self.assertEqual(code, 6, "a malformed switch, told in the log alone")
        self.assertEqual(self.server.request_paths(), [])
        log = self.the_log()
        self.assertIn("bad command line: O pacote escolhido com /PACOTE= deve ser 1, 2 ou 3.", log)
        self.assertEqual(log[-1], "exit code 6 (bad command line)")


if __name__ == "__main__":
    e2e_common.main()
