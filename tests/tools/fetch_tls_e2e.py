"""valdera-fetch.exe over TLS under Wine: the system's TLS (Schannel) against a Python TLS server, with the
test's throwaway root in the session's machine root store. A trusted server's bytes arrive whole, and the
request over TLS is the request over plain HTTP; every TLS failure ends with exit code 1 and its own error
class before any request reaches the server."""

import os
import shutil
import ssl
import socket
import sys
import tempfile
import unittest

_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(_TESTS, "e2e"))
sys.path.insert(0, os.path.join(_TESTS, "core", "http"))

import test_certificates  # noqa: E402
from harness import command_line  # noqa: E402
from harness.session import WineSession  # noqa: E402
from package_server import HandshakeCloser, LoopbackListener, PackageServer, tls_context  # noqa: E402

PACKAGE_SIZE = 24 * 1024 * 1024 + 1234  # many records and many receive buffers' worth


class UnframedServer(LoopbackListener):
    """Answers every request over TLS with a body without length, read to the end of the connection: for
    /goodbye it ends with TLS's close_notify, for any other path with the TCP end alone."""

    def __init__(self, port, context):
        super().__init__(port)
        self._context = context

    def _take(self, raw):
        try:
            raw.settimeout(10)
            connection = self._context.wrap_socket(raw, server_side=True)
            request = b""
            while b"\r\n\r\n" not in request:
                request += connection.recv(4096)
            connection.sendall(b"HTTP/1.1 200 OK\r\n\r\nabc")
            if request.split(b" ")[1] == b"/goodbye":
                # close_notify, then the TCP end, without waiting for the client's own close_notify.
                connection.setblocking(False)
                try:
                    connection.unwrap()
                except ssl.SSLWantReadError:
                    pass
                connection.close()
            else:
                connection.shutdown(socket.SHUT_WR)  # the TCP end alone: Python sends no close_notify here
                connection.close()
        except (OSError, ssl.SSLError):
            raw.close()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class FetchTls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        args = command_line.arguments()
        cls.fetch = os.path.join(args.build_dir, "tools", "valdera-fetch.exe")
        cls.folder = tempfile.mkdtemp(prefix="valdera-fetch-tls-")
        cls.certificates = test_certificates.make(os.path.join(cls.folder, "certificates"))
        cls.package = os.path.join(cls.folder, "Cliente.zip")
        with open(cls.package, "wb") as file:
            file.write(os.urandom(PACKAGE_SIZE))
        cls.session = WineSession(args.build_dir, "fetch-tls")
        cls.session.start()
        try:
            cls.session.trust_root(args.probe, os.path.join(cls.certificates, "root.der"))
        except RuntimeError:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def context(self, name):
        return tls_context(os.path.join(self.certificates, name + ".pem"),
                           os.path.join(self.certificates, name + ".key"))

    def old_context(self):
        """A server for localhost that offers TLS 1.1 and older only."""
        context = self.context("localhost")
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.minimum_version = ssl.TLSVersion.MINIMUM_SUPPORTED
        context.maximum_version = ssl.TLSVersion.TLSv1_1
        return context

    def run_fetch(self, *args):
        """(exit code, standard error) of valdera-fetch.exe with args, writing C:\\out.bin."""
        out = self.session.windows_path("out.bin")
        if os.path.exists(out):
            os.unlink(out)
        code, _, err = self.session.run_console(self.fetch, [*args, "C:\\out.bin"], timeout=120)
        return code, err.strip()

    def fetched(self):
        with open(self.session.windows_path("out.bin"), "rb") as file:
            return file.read()

    def test_trusted_server_sends_the_package_whole(self):
        port = free_port()
        with PackageServer(port, tls=self.context("localhost")) as server:
            server.serve_file("/Cliente.zip", self.package)
            code, err = self.run_fetch(f"https://localhost:{port}/Cliente.zip")
            self.assertEqual((code, err), (0, ""))
            with open(self.package, "rb") as file:
                self.assertTrue(self.fetched() == file.read(), "the package arrives byte for byte")
            versions = server.handshakes()
        print(f"TLS version Schannel chose under this Wine: {versions}", file=sys.stderr)
        self.assertEqual(len(versions), 1)
        self.assertIn(versions[0], ("TLSv1.2", "TLSv1.3"))

    def test_request_over_tls_is_the_request_over_plain_http(self):
        requests = {}
        for tls in (False, True):
            port = free_port()
            with PackageServer(port, tls=self.context("localhost") if tls else None) as server:
                server.serve("/", b"ok")
                server.serve("/Cliente.zip", b"package")
                scheme = "https" if tls else "http"
                code, err = self.run_fetch("--check", f"{scheme}://localhost:{port}/",
                                           f"{scheme}://localhost:{port}/Cliente.zip")
                self.assertEqual((code, err), (0, ""))
                # The port differs between the two servers: compare with it taken out.
                requests[tls] = [(line, [(name, value.replace(str(port), "PORT")) for name, value in headers.items()])
                                 for line, headers in server.requests()]
        self.assertEqual(requests[True], requests[False])
        package_line, package_headers = requests[True][1]
        self.assertEqual(package_line, "GET /Cliente.zip HTTP/1.1")
        self.assertEqual(package_headers, [("Cache-control", "no-cache"), ("Host", "localhost:PORT"),
                                           ("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"),
                                           ("User-Agent", "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 "
                                                          "Firefox/12.0")])

    def test_redirects_from_http_to_https_are_followed_and_back_refused(self):
        plain_port, secure_port = free_port(), free_port()
        with PackageServer(plain_port) as plain, PackageServer(secure_port, tls=self.context("localhost")) as secure:
            plain.redirect("/Cliente.zip", f"https://localhost:{secure_port}/Cliente.zip")
            secure.serve("/Cliente.zip", b"over tls")
            code, err = self.run_fetch(f"http://localhost:{plain_port}/Cliente.zip")
            self.assertEqual((code, err), (0, ""))
            self.assertEqual(self.fetched(), b"over tls")

            secure.redirect("/Cliente2.zip", f"http://localhost:{plain_port}/Cliente2.zip")
            plain.serve("/Cliente2.zip", b"in the clear")
            code, err = self.run_fetch(f"https://localhost:{secure_port}/Cliente2.zip")
            self.assertEqual((code, err), (1, "EIdRedirectDowngrade: Redirect from https to http refused."))
            self.assertEqual(plain.request_paths(), ["/Cliente.zip"], "the plain server never hears of it")
            self.assertEqual(self.fetched(), b"")

    def test_only_the_servers_goodbye_ends_a_body_without_length(self):
        # Wine's Schannel tells the TLS end without close_notify from the one with it.
        port = free_port()
        with UnframedServer(port, self.context("localhost")):
            base = f"https://localhost:{port}"
            code, err = self.run_fetch("--check", f"{base}/goodbye", f"{base}/goodbye")
            self.assertEqual((code, err), (0, ""))
            self.assertEqual(self.fetched(), b"abc")
            code, err = self.run_fetch("--check", f"{base}/cut", f"{base}/goodbye")
            self.assertEqual(code, 1, err)
            self.assertTrue(err.startswith("EIdBodyTruncated: Connection closed without TLS close_notify after 3 "
                                           "bytes"), err)

    def test_each_tls_failure_has_its_own_error_and_no_request_goes(self):
        cases = [
            # (what, certificate, or None for a server closing in the handshake, error class)
            ("issued by a root nobody trusts", "untrusted", "EIdTlsUntrustedCertificate"),
            ("for another host", "other-host", "EIdTlsWrongHost"),
            ("expired", "expired", "EIdTlsCertificateExpired"),
            ("server closes during the handshake", None, "EIdTlsClosedDuringHandshake"),
            ("a plain HTTP server", "plain", "EIdTlsHandshakeFailed"),
            # Wine's Schannel ignores the credentials' list of protocols and agrees to TLS 1.1.
            ("a server that speaks TLS 1.1 at the most", "tls1.1", "EIdTlsHandshakeFailed"),
        ]
        for what, certificate, error in cases:
            with self.subTest(what):
                port = free_port()
                if certificate is None:
                    server = HandshakeCloser(port)
                else:
                    server = PackageServer(port, tls=None if certificate == "plain" else self.old_context()
                                           if certificate == "tls1.1" else self.context(certificate))
                with server:
                    if certificate is not None:
                        server.serve("/Cliente.zip", b"package")
                    code, err = self.run_fetch(f"https://localhost:{port}/Cliente.zip")
                    self.assertEqual(code, 1, err)
                    self.assertTrue(err.startswith(error + ": TLS: "), err)
                    self.assertEqual(self.fetched(), b"")
                    if certificate is not None:
                        self.assertEqual(server.requests(), [], "no request reaches the server")


if __name__ == "__main__":
    command_line.main()
