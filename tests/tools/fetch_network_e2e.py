"""valdera-fetch.exe under Wine on the networks players have: behind a proxy set in the user's Internet
settings (a manual one, lists per scheme, a bypass list, a configuration script the test server serves, a
proxy that asks for a password), and to servers on IPv6, by address or by a name of both families whose first
address never answers. The proxy is squid, which alone knows the download host's name; a name of both
families is known to one run of the program alone, through a hosts file of its own; every server is on
loopback.
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(_TESTS, "e2e"))
sys.path.insert(0, os.path.join(_TESTS, "core", "http"))

import proxies  # noqa: E402
import test_certificates  # noqa: E402
from harness import command_line  # noqa: E402
from harness.session import WINE, WineSession  # noqa: E402
from package_server import PackageServer, tls_context  # noqa: E402

ORIGIN = "downloads.valdera.test"  # a name only squid resolves
PACKAGE = os.urandom(3 * 1024 * 1024 + 77)
FAST_ENOUGH = 10  # seconds: far below the search's own limit, which auto-detection without WPAD must not wait out
DUAL = "dual.valdera.test"  # a name of both families, in the hosts file of one run
# Seconds: a run that waited on an address that never answers would reach the 30 s connect limit; one that
# moves on after a quarter of a second ends within a few, Wine's start included.
FAR_BELOW_CONNECT_LIMIT = 15


class FetchNetwork(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        args = command_line.arguments()
        cls.fetch = os.path.join(args.build_dir, "tools", "valdera-fetch.exe")
        cls.folder = tempfile.mkdtemp(prefix="valdera-fetch-network-")
        cls.certificates = test_certificates.make(os.path.join(cls.folder, "certificates"))
        cls.session = WineSession(args.build_dir, "fetch-network")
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

    def setUp(self):
        self.port = proxies.free_port()
        self.server = PackageServer(self.port).start()
        self.addCleanup(self.server.stop)
        self.server.serve("/Cliente.zip", PACKAGE)
        self.secure_port = proxies.free_port()
        self.secure = PackageServer(self.secure_port, tls=tls_context(
            os.path.join(self.certificates, "localhost.pem"), os.path.join(self.certificates, "localhost.key"))).start()
        self.addCleanup(self.secure.stop)
        self.secure.serve("/Cliente.zip", PACKAGE)
        self.squid = proxies.Squid(proxies.free_port(), {ORIGIN: "127.0.0.1", "localhost": "127.0.0.1"}).start()
        self.addCleanup(self.squid.stop)
        proxies.set_proxy_settings(self.session, 1)  # direct, until a test says otherwise

    def run_fetch(self, url, command_prefix=()):
        """(exit code, standard error) of valdera-fetch.exe for url, writing C:\\out.bin."""
        out = self.session.windows_path("out.bin")
        if os.path.exists(out):
            os.unlink(out)
        if not command_prefix:
            code, _, err = self.session.run_console(self.fetch, [url, "C:\\out.bin"], timeout=120)
            return code, err.strip()
        result = subprocess.run([*command_prefix, WINE, self.fetch, url, "C:\\out.bin"], env=self.session.env(),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        return result.returncode, result.stderr.strip()

    def assert_fetched(self, url, command_prefix=()):
        code, err = self.run_fetch(url, command_prefix)
        self.assertEqual((code, err), (0, ""), url)
        with open(self.session.windows_path("out.bin"), "rb") as file:
            self.assertTrue(file.read() == PACKAGE, f"{url}: the package arrives byte for byte")

    def plain(self, host=ORIGIN):
        return f"http://{host}:{self.port}/Cliente.zip"

    def tls(self):
        return f"https://localhost:{self.secure_port}/Cliente.zip"

    def via_squid(self):
        return self.squid.requests()

    def use(self, flags, proxy="", bypass="", script=""):
        proxies.set_proxy_settings(self.session, flags, proxy, bypass, script)

    def squid_address(self):
        return f"127.0.0.1:{self.squid.port}"

    # ---- the user's proxy ----

    def test_manual_proxy_carries_http_and_tunnels_https(self):
        self.use(3, self.squid_address())
        self.assert_fetched(self.plain())
        self.assert_fetched(self.tls())
        self.assertEqual(self.via_squid(), [("GET", self.plain()), ("CONNECT", f"localhost:{self.secure_port}")])
        # Through the proxy the server sees the request it sees without one.
        line, headers = self.server.requests()[0]
        self.assertEqual(line, "GET /Cliente.zip HTTP/1.1")
        self.assertEqual(headers["Host"], f"{ORIGIN}:{self.port}")

    def test_lists_per_scheme_send_each_scheme_its_own_way(self):
        self.use(3, f"https={self.squid_address()}")
        self.assert_fetched(self.plain("127.0.0.1"))  # no proxy for http: straight to the server
        self.assert_fetched(self.tls())
        self.assertEqual(self.via_squid(), [("CONNECT", f"localhost:{self.secure_port}")])

        self.use(3, f"http={self.squid_address()}")
        self.assert_fetched(self.plain())
        self.assert_fetched(self.tls())
        self.assertEqual(self.via_squid()[1:], [("GET", self.plain())])

    def test_bypass_list_goes_direct(self):
        self.use(3, self.squid_address(), "<local>;10.*")
        self.assert_fetched(self.plain("localhost"))
        self.assert_fetched(self.plain())
        self.assertEqual(self.via_squid(), [("GET", self.plain())])

    def test_configuration_script_served_by_a_web_server(self):
        script = ('function FindProxyForURL(url, host) {\n'
                  f'  if (host == "{ORIGIN}") return "PROXY {self.squid_address()}";\n'
                  '  return "DIRECT";\n}\n')
        self.server.serve("/proxy.pac", script.encode())
        self.use(5, script=f"http://127.0.0.1:{self.port}/proxy.pac")
        self.assert_fetched(self.plain())
        self.assert_fetched(self.plain("127.0.0.1"))
        self.assertEqual(self.via_squid(), [("GET", self.plain())])
        self.assertIn("/proxy.pac", self.server.request_paths())

    def test_a_script_that_cannot_be_had_falls_back_to_the_manual_proxy(self):
        self.server.not_found("/missing.pac")
        self.use(7, self.squid_address(), script=f"http://127.0.0.1:{self.port}/missing.pac")
        self.assert_fetched(self.plain())
        self.assertEqual(self.via_squid(), [("GET", self.plain())])

    def test_a_proxy_that_asks_for_a_password_ends_the_download(self):
        for challenge in ('Basic realm="valdera"', "NTLM", "Negotiate"):
            with self.subTest(challenge), proxies.PasswordProxy(proxies.free_port(), challenge) as proxy:
                self.use(3, f"127.0.0.1:{proxy.port}")
                for url, first_line in ((self.plain(), f"GET {self.plain()} HTTP/1.1"),
                                        (self.tls(), f"CONNECT localhost:{self.secure_port} HTTP/1.1")):
                    proxy.asked.clear()
                    code, err = self.run_fetch(url)
                    self.assertEqual(code, 1, err)
                    self.assertTrue(err.startswith("EIdProxyAuthenticationRequired: HTTP/1.1 407"), err)
                    self.assertEqual(proxy.asked[0], (first_line, None))
                    # Basic would need a password typed in: never asked again. NTLM and Negotiate are answered
                    # with the logged-on user's own credentials where the system has them; Wine has none here.
                    if challenge.startswith("Basic"):
                        self.assertEqual(len(proxy.asked), 1)
                self.assertEqual(self.server.requests(), [], "nothing reaches the server")

    def test_no_proxy_settings_and_auto_detection_without_wpad_go_direct(self):
        for flags in (1, 9):
            with self.subTest(flags=flags):
                self.use(flags)
                start = time.monotonic()
                self.assert_fetched(self.plain("127.0.0.1"))
                self.assertLess(time.monotonic() - start, FAST_ENOUGH)
        self.assertEqual(self.via_squid(), [])

    # ---- both families ----

    def test_a_server_on_ipv6_by_its_address(self):
        port = proxies.free_port(socket.AF_INET6, "::1")
        server = PackageServer(port, host="::1").start()
        self.addCleanup(server.stop)
        server.serve("/Cliente.zip", PACKAGE)
        self.assert_fetched(f"http://[::1]:{port}/Cliente.zip")
        line, headers = server.requests()[0]
        self.assertEqual((line, headers["Host"]), ("GET /Cliente.zip HTTP/1.1", f"[::1]:{port}"))

    def test_a_name_whose_first_address_never_answers_is_reached_through_the_other_family(self):
        if not proxies.own_hosts_file_possible():
            self.skipTest("no mount namespace can be made here (a chroot), so no hosts file of the test's own; "
                          "connect_race_test and tcp_connection_test still race silent addresses")
        for silent, answering in (("::1", "127.0.0.1"), ("127.0.0.1", "::1")):
            with self.subTest(silent=silent):
                port = proxies.free_port_on_both()
                server = PackageServer(port, host=answering).start()
                self.addCleanup(server.stop)
                server.serve("/Cliente.zip", PACKAGE)
                # The silent address comes first in the resolver's order.
                prefix = proxies.run_with_hosts(self.folder, {DUAL: [silent, answering]},
                                                ipv4_first=silent == "127.0.0.1")
                with proxies.SilentAddress(silent, port):
                    start = time.monotonic()
                    self.assert_fetched(f"http://{DUAL}:{port}/Cliente.zip", prefix)
                    self.assertLess(time.monotonic() - start, FAR_BELOW_CONNECT_LIMIT)
                self.assertEqual(server.request_paths(), ["/Cliente.zip"])


if __name__ == "__main__":
    command_line.main()
