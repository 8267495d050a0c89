"""The installer over HTTPS under Wine, with the system's TLS and the test's throwaway root in the session's
machine root store: a server URL that is https (a test link of the installer, tests/e2e/CMakeLists.txt), a
package redirected from http to https, a download resumed over TLS after drops, and every TLS failure, which
ends in a message and an exit code with no request sent over TLS and nothing written beyond the emptied
archive: a certificate not valid at the computer's date has its own (exit code 5), since trying again will not
mend it, the others the failure message (exit code 1)."""

import os
import shutil
import tempfile
import urllib.parse

import e2e_common
from e2e_common import CERTIFICATE_DATE_TEXT, DEFAULT_FOLDER, FAILURE_CAPTION, FAILURE_TEXT, InstallerTest
from package_server import HandshakeCloser, PackageServer, cut, tls_context

import test_certificates


# Names a web site could give a library it leaves in Downloads beside the installer: those the installer loads
# late (cmake/DelayLoad.cmake), and two the system's own libraries load on the program's behalf. Not shcore
# (which the installer loads itself at run time) nor version: Wine's own loader looks for them beside the
# program while it starts the program, as dependencies of its built-in shlwapi, before any of the program's
# code runs (Windows maps a known DLL's dependencies from the system folder).
PLANTED_LIBRARIES = ["bcrypt.dll", "crypt32.dll", "secur32.dll", "userenv.dll", "msimg32.dll", "oleacc.dll", "winhttp.dll",
                     "comctl32.dll", "uxtheme.dll", "dwmapi.dll"]


def https_port():
    return urllib.parse.urlsplit(e2e_common.ARGS.https_server_url).port


class Https(InstallerTest):
    SESSION_NAME = "e2e-https"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.https_lock = e2e_common.lock_port(https_port())
        cls.https_installer = os.path.join(e2e_common.ARGS.build_dir, "tests", "e2e", "valdera-installer-https.exe")
        cls.certificates = test_certificates.make(tempfile.mkdtemp(prefix="valdera-https-e2e-"))
        try:
            cls.session.trust_root(e2e_common.ARGS.probe, os.path.join(cls.certificates, "root.der"))
        except RuntimeError:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.certificates, ignore_errors=True)
        cls.https_lock.close()
        super().tearDownClass()

    def secure_server(self, certificate="localhost"):
        context = tls_context(os.path.join(self.certificates, certificate + ".pem"),
                              os.path.join(self.certificates, certificate + ".key"))
        return PackageServer(https_port(), tls=context)

    def secure_url(self, path):
        return f"https://localhost:{https_port()}{path}"

    def install_completes(self, package):
        self.press_install()
        self.assertEqual(self.wait_for_exit(timeout=90), 0, "a complete installation ends with exit code 0")
        local = self.install_path(DEFAULT_FOLDER)
        self.assertFalse(os.path.exists(os.path.join(local, "Cliente.zip")), "the archive is removed")
        self.assert_package_extracted(package, local)

    def install_fails(self, text=FAILURE_TEXT, code=1):
        self.press_install()
        self.assertIsNotNone(self.failure_box(timeout=60), "the failure message box appears")
        self.assertEqual(self.message_box(), [FAILURE_CAPTION, text])
        self.session.key("Return")
        self.assertEqual(self.wait_for_exit(timeout=10), code, f"the program ends with exit code {code}")

    def assert_log_names_the_dates(self):
        """The newest log tells the system's verdict and sets the certificate's dates beside the clock's."""
        with open(self.logs()[-1], encoding="utf-8") as log:
            text = log.read()
        date = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC"
        self.assertRegex(text, r"TLS with localhost failed: EIdTlsCertificateExpired: .* \(system: 0x[0-9A-F]{8} "
                               rf"CERT_\w+\); the certificate is valid from {date} until {date}, and this "
                               rf"computer's clock says {date}\n")
        self.assertRegex(text, r"exit code 5 \(the server's certificate is not valid at this computer's date\)\n$")

    def test_https_server_url_end_to_end(self):
        with self.secure_server() as secure:
            secure.serve("/", b"<html>ok</html>")
            secure.serve_file("/Cliente2.zip", self.package("Cliente2.zip"))
            self.start_installer(program=self.https_installer)
            self.choose("Cliente2.zip")
            self.install_completes("Cliente2.zip")
            self.assertEqual(secure.request_paths(), ["/", "/Cliente2.zip"])
            for _, headers in secure.requests():
                self.assertEqual(list(headers), ["Cache-control", "Host", "Accept", "User-Agent"])
                self.assertEqual(headers["Host"], f"localhost:{https_port()}")
            self.assertTrue(all(version in ("TLSv1.2", "TLSv1.3") for version in secure.handshakes()),
                            secure.handshakes())

    def test_libraries_planted_beside_the_installer_are_not_loaded(self):
        # An HTTPS installation reaches every library: the window's, TLS's, the signature check's and the
        # launcher's.
        downloads = self.session.windows_path("Downloads")
        os.makedirs(downloads, exist_ok=True)
        self.addCleanup(shutil.rmtree, downloads, True)
        installer = os.path.join(downloads, "valdera-installer.exe")
        shutil.copyfile(self.https_installer, installer)
        planted = os.path.join(e2e_common.ARGS.build_dir, "tests", "e2e", "planted_library.dll")
        for name in PLANTED_LIBRARIES:
            shutil.copyfile(planted, os.path.join(downloads, name))
        with self.secure_server() as secure:
            secure.serve("/", b"<html>ok</html>")
            secure.serve_file("/Cliente3.zip", self.package("Cliente3.zip"))
            self.start_installer(program=installer)
            self.choose("Cliente3.zip")
            self.install_completes("Cliente3.zip")
        loaded = [name for name in PLANTED_LIBRARIES if os.path.exists(os.path.join(downloads, name + ".loaded"))]
        self.assertEqual(loaded, [], "no library beside the installer is loaded")

    def test_package_redirected_from_http_to_https(self):
        self.server.serve("/", b"<html>ok</html>")
        self.server.redirect("/Cliente.zip", self.secure_url("/Cliente.zip"))
        self.start_server()
        with self.secure_server() as secure:
            secure.serve_file("/Cliente.zip", self.package("Cliente.zip"))
            self.start_installer()
            self.install_completes("Cliente.zip")
            self.assertEqual(self.server.request_paths(), ["/", "/Cliente.zip"])
            self.assertEqual(secure.request_paths(), ["/Cliente.zip"])

    def test_download_resumed_over_tls(self):
        size = os.path.getsize(self.package("Cliente2.zip"))
        first, second = size // 3, size * 2 // 3
        tag = '"valdera-tls"'
        with self.secure_server() as secure:
            secure.serve("/", b"<html>ok</html>")
            secure.serve_resumable("/Cliente2.zip", self.package("Cliente2.zip"), [cut(first), cut(second, "reset")],
                                   etag=tag)
            self.start_installer(program=self.https_installer)
            self.choose("Cliente2.zip")
            self.install_completes("Cliente2.zip")
            ranges = [(headers.get("Range"), headers.get("If-Range"))
                      for line, headers in secure.requests() if line.split(" ")[1] == "/Cliente2.zip"]
            self.assertEqual(len(ranges), 3, ranges)
            self.assertEqual(ranges[:2], [(None, None), (f"bytes={first}-", tag)])
            # After a reset the bytes on their way may be lost: the last range starts at most where it was cut.
            self.assertTrue(ranges[2][0].startswith("bytes=") and 0 < int(ranges[2][0][6:-1]) <= second, ranges)
            self.assertEqual(ranges[2][1], tag)

    def test_tls_failures(self):
        plain_check = f"http://127.0.0.1:{e2e_common.server_port()}/"
        clock = (CERTIFICATE_DATE_TEXT, 5)
        failure = (FAILURE_TEXT, 1)
        cases = [
            # (what, certificate (None: the server closes during the handshake), the https server URL (else
            #  the plain one), plain server's rules, TLS server's rules, requests each server sees, the message
            #  and the exit code)
            ("untrusted certificate", "untrusted", True, None, None, [], [], failure),
            ("certificate for another host", "other-host", True, None, None, [], [], failure),
            ("expired certificate", "expired", True, None, None, [], [], clock),
            ("certificate not valid yet", "not-yet-valid", True, None, None, [], [], clock),
            ("server closes during the handshake", None, True, None, None, [], None, failure),
            ("downgrade from https to http", "localhost", True, lambda s: s.serve("/", b"ok"),
             lambda s: s.redirect("/", plain_check), [], ["/"], failure),
            ("package redirected to an expired certificate", "expired", False,
             lambda s: (s.serve("/", b"ok"), s.redirect("/Cliente.zip", self.secure_url("/Cliente.zip"))), None,
             ["/", "/Cliente.zip"], [], clock),
        ]
        for what, certificate, https_url, plain_rules, secure_rules, plain_requests, secure_requests, (text, code) \
                in cases:
            with self.subTest(what):
                self.clean_drive()
                self.server = e2e_common.PackageServer(e2e_common.server_port())
                if plain_rules:
                    plain_rules(self.server)
                self.server.start()
                secure = HandshakeCloser(https_port()) if certificate is None else self.secure_server(certificate)
                try:
                    with secure:
                        if secure_rules:
                            secure_rules(secure)
                        self.start_installer(program=self.https_installer if https_url else None)
                        self.install_fails(text, code)
                        if code == 5:
                            self.assert_log_names_the_dates()
                        self.assertEqual(self.server.request_paths(), plain_requests)
                        if secure_requests is not None:
                            self.assertEqual(secure.request_paths(), secure_requests,
                                             "no request goes over a refused TLS set-up")
                        local = self.install_path(DEFAULT_FOLDER)
                        if https_url:
                            self.assertFalse(os.path.exists(local), "no folder is made before the check")
                        else:
                            self.assertEqual(os.listdir(local), [], "the emptied archive is deleted")
                finally:
                    self.server.stop()
                    self.session.stop_program(self.installer)


if __name__ == "__main__":
    e2e_common.main()
