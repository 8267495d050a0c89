"""A scripted package server on 127.0.0.1 for the installer's end-to-end tests.

Every path gets a rule: serve a file, answer 404, serve other bytes, serve a file slowly (chunks with
pauses between them), redirect, or drop the connection without an answer. Paths without a rule answer 404.
Each request is recorded with its request line and headers, in order of arrival.

    with PackageServer(port) as server:
        server.serve("/", body=b"ok")
        server.serve_file("/Cliente.zip", path)
        ...
        server.request_paths()   # ["/", "/Cliente.zip"]

Given a certificate and its key (tests/core/http/test_certificates.py), it speaks TLS: each connection's
handshake runs on the connection's own thread, and its outcome is recorded (`handshakes()`).
"""

import errno
import http.server
import socket
import ssl
import threading
import time


class _Rule:
    def __init__(self, body=None, path=None, status=200, chunk=None, pause=0.0, drop=False, delay=0.0,
                 location=None):
        self.body, self.path, self.status, self.delay = body, path, status, delay
        self.chunk, self.pause, self.drop, self.location = chunk, pause, drop, location

    def content(self):
        if self.path is not None:
            with open(self.path, "rb") as file:
                return file.read()
        return self.body or b""


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        # Over TLS the handshake is this connection's own, so that a client refusing the certificate
        # holds up no other.
        if isinstance(self.request, ssl.SSLSocket):
            try:
                self.request.do_handshake()
                self.server.owner._handshake(self.request.version())
            except (ssl.SSLError, OSError) as error:
                self.server.owner._handshake(f"failed: {error}")
                raise
        super().setup()

    def do_GET(self):
        server = self.server.owner
        server._record(self.requestline, dict(self.headers.items()))
        rule = server._rule(self.path)
        server._stopping.wait(rule.delay)
        if rule.drop:
            self.close_connection = True
            return
        if rule.location is not None:
            self.send_response(rule.status)
            self.send_header("Location", rule.location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if rule.status != 200:
            body = b"not here"
            self.send_response(rule.status)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        content = rule.content()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        try:
            if rule.chunk is None:
                self.wfile.write(content)
                server._count(self.path, len(content))
                return
            for start in range(0, len(content), rule.chunk):
                if server._stopping.is_set():
                    break
                self.wfile.write(content[start:start + rule.chunk])
                self.wfile.flush()
                server._count(self.path, len(content[start:start + rule.chunk]))
                server._stopping.wait(rule.pause)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the installer went away mid-transfer
        self.close_connection = server._stopping.is_set() or self.close_connection


class _Server(http.server.ThreadingHTTPServer):
    """Accepts without the handshake, which the connection's own thread runs (_Handler.setup)."""

    def __init__(self, address, tls_context):
        self._tls_context = tls_context
        super().__init__(address, _Handler)

    def get_request(self):
        connection, address = super().get_request()
        if self._tls_context is not None:
            connection = self._tls_context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False)
        return connection, address

    def handle_error(self, request, client_address):
        pass  # a refused certificate or a client gone mid-answer is what some tests are about


def tls_context(certificate, key):
    """A server context with the certificate (PEM file) and its key."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    return context


class PackageServer:
    def __init__(self, port, tls=None):
        """`tls`: a server context (tls_context()) to speak TLS with; None for plain HTTP."""
        self.port = port
        self._tls = tls
        self._handshakes = []
        self._rules = {}
        self._requests = []
        self._sent = {}
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._server = None
        self._thread = None

    # ---- rules ----

    def serve(self, path, body, delay=0.0):
        """`body` for `path`, answered after `delay` seconds."""
        self._rules[path] = _Rule(body=body, delay=delay)

    def serve_file(self, path, file_path):
        self._rules[path] = _Rule(path=file_path)

    def serve_slowly(self, path, file_path, chunk=16384, pause=0.1):
        """About chunk/pause bytes a second, announced with the full length."""
        self._rules[path] = _Rule(path=file_path, chunk=chunk, pause=pause)

    def not_found(self, path):
        self._rules[path] = _Rule(status=404)

    def redirect(self, path, location, status=301):
        self._rules[path] = _Rule(status=status, location=location)

    def drop(self, path):
        self._rules[path] = _Rule(drop=True)

    def _rule(self, path):
        return self._rules.get(path, _Rule(status=404))

    # ---- what arrived ----

    def _record(self, line, headers):
        with self._lock:
            self._requests.append((line, headers))

    def _handshake(self, outcome):
        with self._lock:
            self._handshakes.append(outcome)

    def handshakes(self):
        """Each TLS connection's version ("TLSv1.2", "TLSv1.3"), or "failed: reason", in order."""
        with self._lock:
            return list(self._handshakes)

    def requests(self):
        with self._lock:
            return list(self._requests)

    def _count(self, path, size):
        with self._lock:
            self._sent[path] = self._sent.get(path, 0) + size

    def sent(self, path):
        """Body bytes written so far for `path`, over all its requests."""
        with self._lock:
            return self._sent.get(path, 0)

    def forget_requests(self):
        with self._lock:
            self._requests.clear()

    def request_paths(self):
        return [line.split(" ")[1] for line, _ in self.requests()]

    # ---- lifetime ----

    def start(self, timeout=60):
        # Another program may still hold the port for a moment (a demo, a closing test): wait for it.
        deadline = time.monotonic() + timeout
        while True:
            try:
                self._server = _Server(("127.0.0.1", self.port), self._tls)
                break
            except OSError as error:
                if error.errno != errno.EADDRINUSE or time.monotonic() >= deadline:
                    raise
                time.sleep(0.5)
        self._server.daemon_threads = True
        self._server.owner = self
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._server is None:
            return
        self._stopping.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(timeout=10)
        self._server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class ClosedPort:
    """Holds the port bound but not listening, so connections to it are refused: a server that is down."""

    def __init__(self, port):
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # Connections of an earlier test may linger in TIME_WAIT; a listener still fails the bind.
        self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._socket.bind(("127.0.0.1", port))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._socket.close()


class HandshakeCloser:
    """Takes each connection, reads what the client sends first (a TLS client's hello) and closes it: a server
    that goes away during the handshake."""

    def __init__(self, port):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", port))
        self._listener.listen(8)
        self._listener.settimeout(0.2)
        self._stopping = threading.Event()
        self.connections = 0
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stopping.is_set():
            try:
                connection, _ = self._listener.accept()
            except socket.timeout:
                continue
            self.connections += 1
            with connection:
                connection.settimeout(5)
                try:
                    connection.recv(4096)
                except OSError:
                    pass

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stopping.set()
        self._thread.join(timeout=10)
        self._listener.close()
