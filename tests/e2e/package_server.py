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

A file can also be served as a web server serves one, with its validators and the part a "Range: bytes=N-"
or "Range: bytes=N-M" asks for, while the network between fails as scripted, one failure per request of the
path:

    server.serve_resumable("/Cliente.zip", path, [cut(1000000), fail(503), refuse(5), stall(2000000, 40)])

A long lossy link caps what each TCP connection carries; `rate` plays that, each answer's body sent at
that many bytes a second at most. Failures meant for the requests of closed ranges alone (those that a
download over several connections makes) go in `range_failures`, in the order those requests arrive:

    server.serve_resumable("/Cliente.zip", path, rate=2000000, range_failures=[whole(), cut_after(100000)])
    server.connections()   # connections accepted so far
"""

import errno
import http.server
import os
import socket
import ssl
import struct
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


# What a request of a resumable file meets, one per request in order (serve_resumable).


def cut(at, how="close"):
    """The answer stops once the file's bytes before `at` are sent, and the connection is closed ("close") or
    reset ("reset": the bytes still on their way may then never reach the client)."""
    return {"cut": at, "how": how}


def stall(at, seconds):
    """The answer stops once the file's bytes before `at` are sent, and the server goes silent for `seconds`,
    then closes the connection."""
    return {"cut": at, "stall": seconds}


def fail(status):
    """An answer with `status` and a short body."""
    return {"status": status}


def refuse(seconds):
    """The connection is reset without an answer, and the server stops listening for `seconds`: every
    connection meanwhile is refused."""
    return {"refuse": seconds}


def cut_after(count, how="close"):
    """The answer stops once `count` bytes of its body are sent, and the connection is closed or reset (as
    `cut`): a part cut midway, wherever it starts."""
    return {"cut_after": count, "how": how}


def whole():
    """The whole file with 200, whatever range was asked: a server, or a cache before it, that honours the first
    answer's promise of ranges no more."""
    return {"whole": True}


def other_range():
    """A 206 for the rest of the file from the offset asked, not for the closed range asked."""
    return {"other_range": True}


def other_tag(etag):
    """The range asked, with the entity tag `etag`: another version of the file, for a server that disregards
    If-Range."""
    return {"other_tag": etag}


def replace(file_path, etag):
    """The file is replaced by `file_path`, with the entity tag `etag`, before this request is answered."""
    return {"replace": (file_path, etag)}


class _Resumable:
    def __init__(self, path, etag, last_modified, ranges, if_range, failures, rate, range_failures):
        self.path, self.etag, self.last_modified = path, etag, last_modified
        self.ranges, self.if_range, self.rate = ranges, if_range, rate
        self.failures, self.range_failures = list(failures), list(range_failures)
        self.lock = threading.Lock()

    def next_failure(self, headers):
        with self.lock:
            if self.range_failures and _closed_range(headers.get("Range", "")):
                return self.range_failures.pop(0)
            return self.failures.pop(0) if self.failures else {}

    def current(self, headers):
        """Whether an If-Range in `headers` still names this file (RFC 9110 section 13.1.5)."""
        validator = headers.get("If-Range")
        if validator is None or not self.if_range:
            return True
        strong = self.etag is not None and not self.etag.startswith("W/")
        return (strong and validator == self.etag) or (self.last_modified is not None and
                                                       validator == self.last_modified)

    def part(self, headers):
        """The first and last byte (None: to the end) that a "Range: bytes=N-" or "bytes=N-M" asks for, when
        it is to be honoured; else None."""
        value = headers.get("Range", "")
        if not self.ranges or not self.current(headers):
            return None
        return _open_range(value) or _closed_range(value)


def _open_range(value):
    """(N, None) for "bytes=N-"; else None."""
    if value.startswith("bytes=") and value.endswith("-") and value[6:-1].isdigit():
        return int(value[6:-1]), None
    return None


def _closed_range(value):
    """(N, M) for "bytes=N-M" with N <= M; else None."""
    first, _, last = value[6:].partition("-") if value.startswith("bytes=") else ("", "", "")
    if first.isdigit() and last.isdigit() and int(first) <= int(last):
        return int(first), int(last)
    return None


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
        if isinstance(rule, _Resumable):
            self._serve_resumable(server, rule)
            return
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

    def _serve_resumable(self, server, rule):
        failure = rule.next_failure(self.headers)
        if "replace" in failure:
            rule.path, rule.etag = failure["replace"]
        if "refuse" in failure:
            self._reset()
            server._go_down(failure["refuse"])
            return
        if "status" in failure:
            body = b"busy"
            self.send_response(failure["status"])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        with open(rule.path, "rb") as file:
            content = file.read()
        size = len(content)
        part = None if "whole" in failure else rule.part(self.headers)
        if part is not None and part[0] >= size:
            self.send_response(416)
            self.send_header("Content-Range", f"bytes */{size}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if part is None:
            start, stop = 0, size
            self.send_response(200)
        else:
            start = part[0]
            stop = size if part[1] is None or "other_range" in failure else min(part[1] + 1, size)
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {start}-{stop - 1}/{size}")
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(stop - start))
        etag = failure.get("other_tag", rule.etag)
        if etag is not None:
            self.send_header("ETag", etag)
        if rule.last_modified is not None:
            self.send_header("Last-Modified", rule.last_modified)
        if rule.ranges:
            self.send_header("Accept-Ranges", "bytes")
        self.end_headers()
        end = min(max(failure.get("cut", stop), start), stop)
        if "cut_after" in failure:
            end = min(start + failure["cut_after"], stop)
        try:
            self._send_body(server, content, start, end, rule.rate)
            if "cut" not in failure and "cut_after" not in failure:
                return
            if "stall" in failure:
                server._stopping.wait(failure["stall"])
            if failure.get("how") == "reset":
                self._reset()
            else:
                self.connection.shutdown(socket.SHUT_WR)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the installer went away first
        self.close_connection = True

    def _send_body(self, server, content, start, end, rate):
        """content[start:end], at `rate` bytes a second at most when given."""
        if rate is None:
            self.wfile.write(content[start:end])
            self.wfile.flush()
            server._count(self.path, end - start)
            return
        # Pieces of a twentieth of a second's worth, each sent when the rate allows it.
        piece = max(1, rate // 20)
        began = time.monotonic()
        for offset in range(start, end, piece):
            if server._stopping.is_set():
                raise BrokenPipeError
            due = began + (offset - start) / rate
            server._stopping.wait(max(0.0, due - time.monotonic()))
            self.wfile.write(content[offset:min(offset + piece, end)])
            self.wfile.flush()
            server._count(self.path, min(offset + piece, end) - offset)

    def _reset(self):
        """Ends the connection with a reset rather than an orderly close."""
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True


class _Server(http.server.ThreadingHTTPServer):
    """Accepts without the handshake, which the connection's own thread runs (_Handler.setup)."""

    def __init__(self, address, tls_context):
        self._tls_context = tls_context
        if ":" in address[0]:
            self.address_family = socket.AF_INET6
        super().__init__(address, _Handler)

    def server_bind(self):
        # ::1 alone, so that the same port on 127.0.0.1 can be another listener's.
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()

    def get_request(self):
        connection, address = super().get_request()
        self.owner._connected()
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
    def __init__(self, port, tls=None, host="127.0.0.1"):
        """`tls`: a server context (tls_context()) to speak TLS with; None for plain HTTP. `host`: the address
        it listens on, 127.0.0.1 or ::1."""
        self.port = port
        self.host = host
        self._tls = tls
        self._handshakes = []
        self._rules = {}
        self._requests = []
        self._sent = {}
        self._connections = 0
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._server = None
        self._thread = None
        self._return = None  # the thread that listens again after _go_down

    # ---- rules ----

    def serve(self, path, body, delay=0.0):
        """`body` for `path`, answered after `delay` seconds."""
        self._rules[path] = _Rule(body=body, delay=delay)

    def serve_file(self, path, file_path):
        self._rules[path] = _Rule(path=file_path)

    def serve_resumable(self, path, file_path, failures=(), etag=None, last_modified=None, ranges=True,
                        if_range=True, rate=None, range_failures=()):
        """`file_path` for `path` with the validators given (`etag` by default a tag made from the file's
        contents), honouring "Range: bytes=N-" and "bytes=N-M" when `ranges` and, when `if_range`, only while
        an If-Range names the file; the n-th request of it meets the n-th of `failures` (cut, cut_after, stall,
        fail, refuse, replace, whole, other_range, other_tag), later ones none, except that the requests of
        closed ranges meet those of `range_failures` first. `rate`: bytes a second at most in each answer."""
        if etag is None and last_modified is None:
            etag = f'"{os.path.getsize(file_path):x}-{int(os.path.getmtime(file_path)):x}"'
        self._rules[path] = _Resumable(file_path, etag, last_modified, ranges, if_range, failures, rate,
                                       range_failures)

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

    def _connected(self):
        with self._lock:
            self._connections += 1

    def connections(self):
        """Connections accepted so far."""
        with self._lock:
            return self._connections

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
                server = _Server((self.host, self.port), self._tls)
                break
            except OSError as error:
                if error.errno != errno.EADDRINUSE or time.monotonic() >= deadline:
                    raise
                time.sleep(0.5)
        server.daemon_threads = True
        server.owner = self
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        with self._lock:
            self._server, self._thread = server, thread
        thread.start()
        return self

    def _stop_listening(self):
        """Closes the listening server, if one listens; True when one did."""
        with self._lock:
            server, thread = self._server, self._thread
            self._server = None
        if server is None:
            return False
        server.shutdown()
        server.server_close()
        thread.join(timeout=10)
        return True

    def _go_down(self, seconds):
        """Stops listening, so that connections are refused, and listens again after `seconds` (unless
        stopped meanwhile). Runs on a connection's thread."""
        if not self._stop_listening():
            return

        def come_back():
            if not self._stopping.wait(seconds):
                self.start()

        self._return = threading.Thread(target=come_back, daemon=True)
        self._return.start()

    def stop(self):
        self._stopping.set()
        if self._return is not None:
            self._return.join(timeout=70)
        self._stop_listening()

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


class LoopbackListener:
    """Listens on 127.0.0.1:`port` from the start of its `with` to the end, and hands each connection it takes
    to `_take`, on its one thread: the set-up of the small scripted servers (HandshakeCloser here, the proxies'
    in proxies.py)."""

    def __init__(self, port):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # Connections of an earlier test may linger in TIME_WAIT.
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", port))
        self._listener.listen(8)
        # How long the thread may take to see that the listener is stopping.
        self._listener.settimeout(0.2)
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stopping.is_set():
            try:
                connection, _ = self._listener.accept()
            except socket.timeout:
                continue
            self._take(connection)

    def _take(self, connection):
        raise NotImplementedError

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stopping.set()
        self._thread.join(timeout=10)
        self._listener.close()


class HandshakeCloser(LoopbackListener):
    """Takes each connection, reads what the client sends first (a TLS client's hello) and closes it: a server
    that goes away during the handshake."""

    def __init__(self, port):
        super().__init__(port)
        self.connections = 0

    def _take(self, connection):
        self.connections += 1
        with connection:
            connection.settimeout(5)
            try:
                connection.recv(4096)
            except OSError:
                pass
