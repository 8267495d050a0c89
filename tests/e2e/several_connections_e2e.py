"""A large package over a link that caps each connection, as a long lossy one does: the installer fetches it
over several connections, each asking for a closed range of it, and installs it in well under the time that
one connection takes for it from the same server."""

import io
import os
import random
import time
import zipfile

import e2e_common
from e2e_common import DEFAULT_FOLDER, LAUNCHER_RECORD, InstallerTest

PATH = "/Cliente.zip"
TAG = '"valdera-large-1"'
# Large enough for several connections (from 8 MiB), small enough for one capped connection to take
# about ten seconds.
SIZE = 12 << 20
# Bytes a second that the server sends on each connection.
RATE = 1500000
# Connections at once and over the whole download, the server check's included.
MOST_CONNECTIONS = 8


def closed_range(value):
    """Whether a Range value asks for a closed range, "bytes=N-M"."""
    first, _, last = value[6:].partition("-") if value and value.startswith("bytes=") else ("", "", "")
    return first.isdigit() and last.isdigit()


class SeveralConnections(InstallerTest):
    SESSION_NAME = "e2e-connections"

    def large_package(self):
        """The launcher stand-in and a map of random bytes, stored: a package of SIZE bytes, signed by the
        build's key as Cliente.zip."""
        with zipfile.ZipFile(self.package("Cliente.zip")) as sample:
            launcher = sample.read("Jogar.exe")
        data = io.BytesIO()
        with zipfile.ZipFile(data, "w") as package:
            package.writestr(zipfile.ZipInfo("Jogar.exe", (2024, 6, 1, 10, 0, 0)), launcher, zipfile.ZIP_DEFLATED)
            package.writestr(zipfile.ZipInfo("dados/mapa.bin", (2024, 6, 1, 10, 0, 0)),
                             random.Random(27).randbytes(SIZE), zipfile.ZIP_STORED)
        return self.signed_by_openssl("Cliente.zip", self.build_private_key(), data=data.getvalue())

    def install_timed(self, package, ranges):
        """Installs `package` from a server capping each connection, which offers ranges when `ranges`;
        (seconds from the press to the end, Range of each package request, connections the server took)."""
        self.clean_drive()
        self.server = e2e_common.PackageServer(e2e_common.server_port())
        try:
            self.server.serve("/", b"ok")
            self.server.serve_resumable(PATH, package, etag=TAG, ranges=ranges, rate=RATE)
            self.server.start()
            self.start_installer()
            self.choose("Cliente.zip")
            self.press_install()
            pressed = time.monotonic()
            self.assertEqual(self.wait_for_exit(timeout=180), 0, "the installation completes")
            seconds = time.monotonic() - pressed
            record = self.install_path(DEFAULT_FOLDER, LAUNCHER_RECORD)
            self.assertTrue(self.session.wait_until(lambda: os.path.exists(record), timeout=20), "the launcher ran")
            with zipfile.ZipFile(package) as archive:
                with open(self.install_path(DEFAULT_FOLDER, "dados", "mapa.bin"), "rb") as installed:
                    self.assertEqual(installed.read(), archive.read("dados/mapa.bin"), "the map's bytes")
            requests = [(headers.get("Range"), headers.get("If-Range")) for line, headers in self.server.requests()
                        if line.split(" ")[1] == PATH]
            return seconds, requests, self.server.connections()
        finally:
            self.server.stop()
            self.session.stop_program(self.installer)

    def test_a_capped_link_is_shared_by_several_connections(self):
        package = self.large_package()
        one, one_requests, _ = self.install_timed(package, ranges=False)
        self.assertEqual(one_requests, [(None, None)], "a server without ranges: one request")
        several, requests, connections = self.install_timed(package, ranges=True)
        print(f"one connection {one:.1f} s, several {several:.1f} s, {len(requests)} requests, "
              f"{connections} connections")
        self.assertEqual(requests[0], (None, None), "the first request is the plain one")
        ranged = [request for request in requests[1:] if closed_range(request[0])]
        self.assertGreaterEqual(len(ranged), 2, f"several closed ranges asked for: {requests}")
        self.assertEqual({validator for _, validator in ranged}, {TAG}, "each with If-Range")
        self.assertLessEqual(connections, MOST_CONNECTIONS)
        self.assertLess(several, 0.6 * one, "well under one connection's time")


if __name__ == "__main__":
    e2e_common.main()
