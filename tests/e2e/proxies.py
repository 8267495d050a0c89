"""Proxies and network settings for the tests, on loopback only, each started by the test and stopped by it.

- `Squid`: the Debian package's squid with a configuration of its own: it listens on 127.0.0.1, keeps no
  cache, and looks names up in a hosts file of its own first, so that a name only the proxy knows proves
  that a request went through it; `requests()` reads its access log. Stopped by its process id.
- `PasswordProxy`: a proxy that answers every request and every CONNECT with 407 and a challenge.
- `SilentAddress`: a listener whose accept queue is full, on 127.0.0.1 or ::1: connection attempts to it
  are never answered.
- `set_proxy_settings`: the user's proxy settings in a Wine session's registry, as Windows keeps them.
- `run_with_hosts`: runs a command with a hosts file of its own (`unshare -m` and a bind mount).
"""

import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

from package_server import LoopbackListener

SQUID_START_LIMIT = 60  # seconds; squid starts in one or two on an idle machine


class Squid:
    def __init__(self, port, hosts):
        """`hosts`: {name: address} that only this proxy resolves."""
        self.port = port
        self.folder = tempfile.mkdtemp(prefix="valdera-squid-")
        # squid started by root works as the user "proxy", which must write its logs and pid file here.
        os.chmod(self.folder, 0o777)
        with open(self._path("hosts"), "w") as file:
            file.writelines(f"{address} {name}\n" for name, address in hosts.items())
        for log in ("access.log", "cache.log"):
            open(self._path(log), "w").close()
            os.chmod(self._path(log), 0o666)
        with open(self._path("squid.conf"), "w") as file:
            file.write(f"""http_port 127.0.0.1:{port}
pid_filename {self._path("squid.pid")}
access_log stdio:{self._path("access.log")}
cache_log {self._path("cache.log")}
coredump_dir {self.folder}
hosts_file {self._path("hosts")}
cache deny all
acl here src 127.0.0.1/32
http_access allow here
http_access deny all
pinger_enable off
shutdown_lifetime 0 seconds
logfile_rotate 0
""")
        self._process = None

    def _path(self, name):
        return os.path.join(self.folder, name)

    def start(self):
        self._process = subprocess.Popen(["squid", "-N", "-f", self._path("squid.conf")], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + SQUID_START_LIMIT
        while not self._listening():
            if self._process.poll() is not None or time.monotonic() > deadline:
                log = open(self._path("cache.log")).read()
                self.stop()
                raise RuntimeError(f"squid did not start:\n{log}")
            time.sleep(0.2)
        return self

    def _listening(self):
        if not os.path.exists(self._path("squid.pid")):
            return False
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def requests(self):
        """(method, URL) of each request the proxy has logged, in order. The start's probe, a connection that
        sent nothing, is logged with "-" for its method and left out."""
        with open(self._path("access.log")) as file:
            return [(fields[5], fields[6]) for fields in (line.split() for line in file)
                    if len(fields) > 6 and fields[5] != "-"]

    def stop(self):
        if self._process is not None and self._process.poll() is None:
            os.kill(self._process.pid, signal.SIGKILL)
            self._process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class PasswordProxy(LoopbackListener):
    """Answers whatever comes with 407 and `challenge` in Proxy-Authenticate, a body of its own, and keeps the
    connection for the next question; records each request's first line and its Proxy-Authorization."""

    def __init__(self, port, challenge='Basic realm="valdera"'):
        super().__init__(port)
        self.port = port
        self.challenge = challenge
        self.asked = []

    def _take(self, connection):
        threading.Thread(target=self._answer, args=(connection,), daemon=True).start()

    def _answer(self, connection):
        body = b"<html>Proxy Authentication Required</html>"
        with connection:
            connection.settimeout(10)
            pending = b""
            try:
                while not self._stopping.is_set():
                    while b"\r\n\r\n" not in pending:
                        data = connection.recv(4096)
                        if not data:
                            return
                        pending += data
                    head, pending = pending.split(b"\r\n\r\n", 1)
                    lines = head.decode("latin-1").split("\r\n")
                    authorization = [line.split(":", 1)[1].strip() for line in lines[1:]
                                     if line.lower().startswith("proxy-authorization:")]
                    self.asked.append((lines[0], authorization[0] if authorization else None))
                    connection.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                       b"Proxy-Authenticate: " + self.challenge.encode() + b"\r\n"
                                       b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
            except OSError:
                pass


class SilentAddress:
    """A listener on (host, port) that accepts nothing, its queue filled by connections of its own, so that
    further connection attempts get no answer at all."""

    FILLERS = 8

    def __init__(self, host, port):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self._listener = socket.socket(family, socket.SOCK_STREAM)
        if family == socket.AF_INET6:
            self._listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((host, port))
        self._listener.listen(0)
        self._fillers = []
        for _ in range(self.FILLERS):
            filler = socket.socket(family, socket.SOCK_STREAM)
            filler.setblocking(False)
            filler.connect_ex((host, port))
            self._fillers.append(filler)
        time.sleep(0.2)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for filler in self._fillers:
            filler.close()
        self._listener.close()


def connection_settings(flags, proxy="", bypass="", script=""):
    """The value of DefaultConnectionSettings: three DWORDs (0x46, a counter, the flags: 1 direct, 2 a named
    proxy, 4 a configuration script, 8 auto-detection), then the proxy list, the bypass list and the script's
    URL, each a DWORD length and its ANSI bytes, then zero bytes."""
    value = struct.pack("<III", 0x46, 1, flags)
    for text in (proxy, bypass, script):
        data = text.encode("ascii")
        value += struct.pack("<I", len(data)) + data
    return value + bytes(32)


def set_proxy_settings(session, flags, proxy="", bypass="", script=""):
    """Writes the user's proxy settings into the session's registry, where WinHTTP reads them."""
    value = ",".join(f"{byte:02x}" for byte in connection_settings(flags, proxy, bypass, script))
    text = ("REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections]\r\n"
            f'"DefaultConnectionSettings"=hex:{value}\r\n\r\n')
    with open(session.windows_path("proxy.reg"), "w", encoding="ascii") as file:
        file.write(text)
    code, _ = session.run_program("regedit", ["/S", "C:\\proxy.reg"])
    if code != 0:
        raise RuntimeError(f"regedit ended with {code}")


def free_port(family=socket.AF_INET, host="127.0.0.1"):
    with socket.socket(family) as probe:
        probe.bind((host, 0))
        return probe.getsockname()[1]


def free_port_on_both():
    """A port free on 127.0.0.1 and on ::1 alike."""
    while True:
        port = free_port()
        try:
            with socket.socket(socket.AF_INET6) as probe:
                probe.bind(("::1", port))
            return port
        except OSError:
            continue


def own_hosts_file_possible():
    """Whether a mount namespace of its own can be made here: not inside a chroot, whose root is no mount point
    (unshare cannot make it private, and a bind mount made without that could reach the system's own)."""
    return subprocess.run(["unshare", "-m", "true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def run_with_hosts(folder, hosts, ipv4_first=False):
    """The command prefix that runs a command with a hosts file of its own, {name: [addresses]}, in a mount
    namespace of its own (`unshare -m`, bind mounts; Wine's lookups are the system resolver's). The resolver
    sorts the addresses of a name itself (RFC 6724: ::1 before 127.0.0.1); `ipv4_first` turns that around with
    a gai.conf of its own."""
    hosts_file = os.path.join(folder, "hosts")
    with open(hosts_file, "w") as file:
        file.write("127.0.0.1 localhost\n")
        file.writelines(f"{address} {name}\n" for name, addresses in hosts.items() for address in addresses)
    gai_file = os.path.join(folder, "gai.conf")
    with open(gai_file, "w") as file:
        file.write("precedence ::ffff:0:0/96 100\n" if ipv4_first else "")
    return ["unshare", "-m", "sh", "-c",
            'mount --bind "$1" /etc/hosts && mount --bind "$2" /etc/gai.conf && shift 2 && exec "$@"',
            "sh", hosts_file, gai_file]
