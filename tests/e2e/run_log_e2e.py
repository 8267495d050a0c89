"""The log of every run, %LOCALAPPDATA%\\Valdera QX\\Logs\\instalacao-AAAAMMDD-HHMMSS.log: what a support person
reads after an install and after a failure, and the uninstaller's desinstalacao-...log beside it. Each line
begins with the milliseconds since the start; the last says how the run ended."""

import os
import re

import e2e_common
from e2e_common import DEFAULT_FOLDER, InstallerTest

LOG_NAME = re.compile(r"^instalacao-\d{8}-\d{6}\.log$")
LINE = re.compile(r"^ *\d+ ms  \S")


class RunLog(InstallerTest):
    SESSION_NAME = "e2e-run-log"

    def read_log(self):
        found = self.logs()
        self.assertEqual(len(found), 1, found)
        self.assertRegex(os.path.basename(found[0]), LOG_NAME)
        with open(found[0], encoding="utf-8") as log:
            lines = log.read().splitlines()
        for line in lines:
            self.assertRegex(line, LINE)
        times = [int(line.split(" ms  ")[0]) for line in lines]
        self.assertEqual(times, sorted(times), "the times go forward")
        return [line.split(" ms  ", 1)[1] for line in lines]

    def assert_in_order(self, log, patterns):
        """Each pattern matches a line, after the line the one before it matched."""
        at = 0
        for pattern in patterns:
            while at < len(log) and not re.search(pattern, log[at]):
                at += 1
            self.assertLess(at, len(log), f"no line {pattern!r} in order in:\n" + "\n".join(log))
            at += 1

    def test_after_an_install_and_its_removal(self):
        self.server.serve("/", b"ok")
        self.server.serve_file("/Cliente2.zip", self.package("Cliente2.zip"))
        self.start_server()
        self.start_installer()
        self.choose("Cliente2.zip")
        self.press_install()
        self.assertEqual(self.wait_for_exit(timeout=90), 0)
        url = e2e_common.ARGS.server_url
        size = os.path.getsize(self.package("Cliente2.zip"))
        log = self.read_log()
        self.assert_in_order(log, [
            r"^Valdera QX installer \d+\.\d+\.\d+ \(64-bit\)$",
            rf"^build: server {re.escape(url)}, minimum package release {e2e_common.ARGS.minimum_release}, ",
            r"^Windows \d+\.\d+\.\d+ \(Wine .+\), (not )?elevated$",
            r"^command line: ",
            r"^display: 96 DPI$",
            rf"^folder {re.escape(DEFAULT_FOLDER)}, package Cliente2\.zip$",
            rf"^check: GET {re.escape(url)}$",
            r"^check: HTTP/1\.[01] 200 OK; Content-Length: 2$",
            r"^check: the server answers in \d+ ms$",
            r"^folder: made ",
            rf"^download: GET {re.escape(url)}Cliente2\.zip$",
            rf"^download: HTTP/1\.[01] 200 OK; Content-Length: {size}",
            rf"^download: {size} bytes in \d+ ms$",
            r"^signature: signed for valdera-qx-client, release \d+, " + str(size) + r" bytes checked in \d+ ms$",
            r"^extraction: file \d+ Jogar\.exe$",
            r"^extraction: \d+ files of \d+ bytes and \d+ folders into ",
            r"^registration: uninstaller .+Desinstalar\.exe, entry HK(LM|CU)\\.+ValderaQX, \d+ bytes in \d+ ms$",
            r"^finish: desktop shortcut C:\\.+\\ValderaQX - OLD - Clássico\.lnk$",
            r"^finish: Start menu shortcut C:\\.+\.lnk$",
            r"^finish: launcher .+Jogar\.exe started in \d+ ms$",
            r"^exit code 0 \(installed\)$",
        ])
        self.assertEqual(log[-1], "exit code 0 (installed)", "the last line")

        # The uninstaller, quietly: its own log beside the installer's.
        # Under Wine the install runs as an administrator: its uninstaller is in the protected folder.
        uninstaller = self.install_path("C:\\ProgramData\\Valdera QX\\Desinstalar", "Desinstalar.exe")
        code, _ = self.session.run_program(uninstaller, ["/S"], timeout=120)
        self.assertEqual(code, 0)
        uninstall_log = self.session.wait_until(lambda: self.logs("desinstalacao"), timeout=30)
        self.assertEqual(len(uninstall_log), 1, uninstall_log)
        with open(uninstall_log[0], encoding="utf-8") as file:
            lines = [line.split(" ms  ", 1)[1] for line in file.read().splitlines()]
        self.assertIn(f"folder {DEFAULT_FOLDER}, uninstaller in C:\\ProgramData\\Valdera QX\\Desinstalar, quiet",
                      lines)
        self.assertEqual(lines[-1], "exit code 0 (uninstalled)")

    def test_after_a_404(self):
        self.server.serve("/", b"ok")
        self.server.not_found("/Cliente.zip")
        self.start_server()
        self.start_installer()
        self.press_install()
        self.assertIsNotNone(self.failure_box(timeout=60))
        self.session.key("Return")
        self.assertEqual(self.wait_for_exit(timeout=30), 1)
        url = e2e_common.ARGS.server_url
        log = self.read_log()
        self.assert_in_order(log, [
            rf"^download: GET {re.escape(url)}Cliente\.zip$",
            r"^download: HTTP/1\.[01] 404 ",
            r"^download: failed after 0 bytes \(EIdHTTPProtocolException: HTTP/1\.[01] 404 ",
            r"^failed: ",
            r"^exit code 1 \(the install failed\)$",
        ])
        self.assertEqual(log[-1], "exit code 1 (the install failed)")


if __name__ == "__main__":
    e2e_common.main()
