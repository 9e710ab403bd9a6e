"""The stand-in vendor site: real HTTPS on loopback, pages from tests/e2e/site, scripted routes.

One certificate carries both site names, so the same listeners serve vendor.zentrova.test
(127.0.0.1) and other.zentrova.test (127.0.0.2); the Host header tells them apart. Port 8443 and
plain http on port 80 give the same site on another port and another scheme, for origin tests.
"""

from __future__ import annotations

import email.utils
import json
import mimetypes
import socket
import ssl
import struct
import threading
import time
import urllib.parse
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from typing import Callable, Iterable, Union

from . import certs, environment

VENDOR = "vendor.zentrova.test"
OTHER = "other.zentrova.test"
SITE_DIRECTORY = Path(__file__).resolve().parent.parent / "site"
BEACON_PATH = "/beacon"
RUNNING_VERSION = "1.0.1"
# The colour of every page's header bar in style.css: a capture that holds it shows a painted page.
HEADER_COLOUR = (0x1F, 0x5F, 0xA8)


@dataclass(frozen=True)
class Listener:
    address: str
    port: int
    scheme: str  # "https" or "http"
    certificate: str = "server"  # a kind from certs.SERVER_CERTIFICATES; https only


DEFAULT_LISTENERS = (
    Listener("127.0.0.1", 443, "https"),
    Listener("127.0.0.2", 443, "https"),
    Listener("127.0.0.1", 8443, "https"),
    Listener("127.0.0.1", 80, "http"),
    Listener("127.0.0.2", 80, "http"),
)


@dataclass
class Response:
    """A scripted answer. The fault fields model what a real server or network does wrong."""

    status: int = 200
    body: Union[bytes, str] = b""
    headers: Iterable[tuple[str, str]] = ()
    content_type: str | None = None
    # Seconds before the status line is sent.
    delay: float = 0.0
    # Seconds between the headers and the body.
    body_delay: float = 0.0
    # Send only this many body bytes (the full Content-Length is still announced), then close.
    cut_after: int | None = None
    # Close with a TCP reset instead of an orderly close (with cut_after, or instead of answering).
    reset: bool = False
    # Accept the request and never answer, until the site stops.
    hang: bool = False
    # Send only this many body bytes, then nothing more until the site stops (a transfer that
    # keeps running).
    stall_after: int | None = None

    @staticmethod
    def json(value, status: int = 200, **fields) -> "Response":
        text = value if isinstance(value, str) else json.dumps(value, ensure_ascii=False)
        return Response(status=status, body=text, content_type="application/json", **fields)

    @staticmethod
    def redirect(location: str, status: int = 302) -> "Response":
        return Response(status=status, headers=[("Location", location)])

    @staticmethod
    def html(text: str, status: int = 200) -> "Response":
        return Response(status=status, body=text, content_type="text/html; charset=utf-8")


def manifest(version: str = RUNNING_VERSION, notes="Stand-in release", enforced=None,
             url: str = f"https://{VENDOR}/download/zentrova-setup.exe",
             platform: str = "windows-x86_64", **extra) -> dict:
    """An update manifest in the vendor's shape; `enforced=None` leaves the key out."""
    document = {"version": version, "notes": notes, "pub_date": "2025-03-01T08:00:00Z",
                "platforms": {platform: {"url": url, "signature": "c3RhbmQtaW4gc2lnbmF0dXJl"}}}
    if enforced is not None:
        document["enforced"] = enforced
    document.update(extra)
    return document


@dataclass
class Request:
    time: float
    scheme: str
    address: str
    port: int
    host: str | None  # from the Host header, without its port, lower case
    method: str
    target: str
    path: str
    query: dict[str, list[str]]
    headers: list[tuple[str, str]]
    body: bytes
    sni: str | None
    tls_version: str | None

    def header(self, name: str) -> str | None:
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def param(self, name: str) -> str | None:
        values = self.query.get(name)
        return values[0] if values else None


@dataclass
class HandshakeFailure:
    time: float
    address: str
    port: int
    error: str


Handler = Union[Response, Callable[[Request], Response]]


class RequestLog:
    """Every request the site received, in arrival order; safe to read while the site runs."""

    def __init__(self) -> None:
        self._condition = threading.Condition()
        self._requests: list[Request] = []
        self._handshake_failures: list[HandshakeFailure] = []

    def _add(self, request: Request) -> None:
        with self._condition:
            self._requests.append(request)
            self._condition.notify_all()

    def _add_failure(self, failure: HandshakeFailure) -> None:
        with self._condition:
            self._handshake_failures.append(failure)
            self._condition.notify_all()

    def requests(self, path: str | None = None, host: str | None = None,
                 where: Callable[[Request], bool] | None = None) -> list[Request]:
        with self._condition:
            return [r for r in self._requests
                    if (path is None or r.path == path) and (host is None or r.host == host)
                    and (where is None or where(r))]

    def count(self, path: str | None = None, host: str | None = None,
              where: Callable[[Request], bool] | None = None) -> int:
        return len(self.requests(path, host, where))

    def counts(self) -> dict[str, int]:
        """Requests per path (without the query)."""
        result: dict[str, int] = {}
        for request in self.requests():
            result[request.path] = result.get(request.path, 0) + 1
        return result

    def wait_for(self, path: str | None = None, count: int = 1, timeout: float = 20.0,
                 host: str | None = None,
                 where: Callable[[Request], bool] | None = None) -> list[Request]:
        """Waits until at least `count` matching requests arrived; returns them all."""
        deadline = time.monotonic() + timeout
        with self._condition:
            while True:
                found = self.requests(path, host, where)
                if len(found) >= count:
                    return found
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(
                        f"waited {timeout:g} s for {count} request(s) to {path!r} (host {host!r});"
                        f" got {len(found)}; all requests: {self.summary()}")
                self._condition.wait(remaining)

    def wait_for_beacon(self, page: str, count: int = 1, timeout: float = 20.0,
                        host: str | None = None) -> list[Request]:
        return self.wait_for(BEACON_PATH, count, timeout, host, lambda r: r.param("page") == page)

    def handshake_failures(self) -> list[HandshakeFailure]:
        with self._condition:
            return list(self._handshake_failures)

    def wait_for_handshake_failure(self, timeout: float = 20.0) -> HandshakeFailure:
        deadline = time.monotonic() + timeout
        with self._condition:
            while not self._handshake_failures:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(f"no failed TLS handshake within {timeout:g} s")
                self._condition.wait(remaining)
            return self._handshake_failures[0]

    def summary(self) -> str:
        return ", ".join(f"{r.method} {r.scheme}://{r.host}:{r.port}{r.target}"
                         for r in self.requests()) or "none"


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, site: "Site", listener: Listener, context: ssl.SSLContext | None):
        self.site = site
        self.listener = listener
        self.context = context
        super().__init__((listener.address, listener.port), _RequestHandler)

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread so that a slow or failing client
        # never holds up the accept loop.
        if self.context is not None:
            request.settimeout(15)
            try:
                request = self.context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as error:
                self.site.log._add_failure(HandshakeFailure(
                    time.time(), self.listener.address, self.listener.port, str(error)))
                request.close()
                return
            request.settimeout(None)
        self.site._track(request)
        try:
            super().finish_request(request, client_address)
        finally:
            self.site._untrack(request)
            if self.context is not None:
                # The TLS socket took over the connection from the one the server will close.
                self.shutdown_request(request)

    def handle_error(self, request, client_address):
        # A client that drops its connection is ordinary in these tests, not worth a traceback.
        pass


class _RequestHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # A response goes out as two writes (head, then body); with Nagle's algorithm the body waits
    # for the client's delayed acknowledgement of the head, about 40 ms on Linux, at random.
    disable_nagle_algorithm = True
    server: _Server

    def log_message(self, format, *args):
        pass

    def _dispatch(self) -> None:
        server = self.server
        site = server.site
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        host_header = self.headers.get("Host")
        try:
            host = urllib.parse.urlsplit("//" + host_header).hostname if host_header else None
        except ValueError:
            host = None
        split = urllib.parse.urlsplit(self.path)
        tls_version = self.connection.version() if isinstance(self.connection, ssl.SSLSocket) else None
        request = Request(
            time=time.time(), scheme=server.listener.scheme, address=server.listener.address,
            port=server.listener.port, host=host, method=self.command, target=self.path,
            path=urllib.parse.unquote(split.path), query=urllib.parse.parse_qs(split.query),
            headers=list(self.headers.items()), body=body,
            sni=getattr(self.connection, "zentrova_sni", None), tls_version=tls_version)
        site.log._add(request)
        self._send(site._respond(request))

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = _dispatch

    def _reset(self) -> None:
        # Closing at once with a zero linger time sends a reset; the orderly shutdown that follows
        # every request would send a FIN first.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def _send(self, response: Response) -> None:
        stopping = self.server.site._stopping
        if response.delay and stopping.wait(response.delay):
            self.close_connection = True
            return
        if response.hang:
            stopping.wait()
            self.close_connection = True
            return
        if response.reset and response.cut_after is None:
            self._reset()
            return
        body = response.body.encode() if isinstance(response.body, str) else bytes(response.body)
        self.send_response_only(response.status)
        self.send_header("Date", email.utils.formatdate(usegmt=True))
        names = {name.lower() for name, _ in response.headers}
        if response.content_type and "content-type" not in names:
            self.send_header("Content-Type", response.content_type)
        if "cache-control" not in names:
            self.send_header("Cache-Control", "no-store")
        if "content-length" not in names and response.status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        for name, value in response.headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command == "HEAD" or response.status in (204, 304):
            self.wfile.flush()
            return
        if response.body_delay and stopping.wait(response.body_delay):
            self.close_connection = True
            return
        if response.stall_after is not None:
            self.wfile.write(body[:response.stall_after])
            self.wfile.flush()
            stopping.wait()
            self.close_connection = True
            return
        if response.cut_after is not None:
            self.wfile.write(body[:response.cut_after])
            self.wfile.flush()
            if response.reset:
                self._reset()
            self.close_connection = True
            return
        self.wfile.write(body)
        self.wfile.flush()


class Site:
    """Start with `with Site() as site:`; routes may be changed while it runs."""

    def __init__(self, material: certs.Material | None = None, certificate: str = "server",
                 listeners: Iterable[Listener] | None = None, root: Path = SITE_DIRECTORY,
                 tls_minimum: ssl.TLSVersion | None = None,
                 tls_maximum: ssl.TLSVersion | None = None) -> None:
        self.material = material or environment.certificates()
        self.root = Path(root).resolve()
        self.log = RequestLog()
        chosen = listeners if listeners is not None else DEFAULT_LISTENERS
        self._listeners = [Listener(each.address, each.port, each.scheme, certificate)
                           if each.scheme == "https" and certificate != "server" else each
                           for each in chosen]
        self._tls_minimum = tls_minimum
        self._tls_maximum = tls_maximum
        self._routes: dict[tuple[str | None, str], Handler] = {}
        self._routes_lock = threading.Lock()
        self._servers: list[_Server] = []
        self._threads: list[threading.Thread] = []
        self._stopping = threading.Event()
        self._connections: set = set()
        self._connections_lock = threading.Lock()
        self.route(BEACON_PATH, Response(status=204))
        self.set_manifest(manifest())

    def route(self, path: str, handler: Handler, host: str | None = None) -> None:
        """Answers `path` (without query) on `host` (any host when None) with `handler`."""
        with self._routes_lock:
            self._routes[(host, path)] = handler

    def unroute(self, path: str, host: str | None = None) -> None:
        with self._routes_lock:
            self._routes.pop((host, path), None)

    def set_manifest(self, answer: Union[Handler, dict, list, str]) -> None:
        """What https://vendor.zentrova.test/windows.json answers: a Response, a callable, or a
        JSON document (served with status 200)."""
        if not isinstance(answer, Response) and not callable(answer):
            answer = Response.json(answer)
        self.route("/windows.json", answer, host=VENDOR)

    @staticmethod
    def url(path: str = "/", host: str = VENDOR, scheme: str = "https",
            port: int | None = None) -> str:
        authority = host if port is None else f"{host}:{port}"
        return f"{scheme}://{authority}{path}"

    def _context(self, kind: str) -> ssl.SSLContext:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if self._tls_minimum is not None or self._tls_maximum is not None:
            # Old protocol versions are refused by OpenSSL's default security level.
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
        if self._tls_minimum is not None:
            context.minimum_version = self._tls_minimum
        if self._tls_maximum is not None:
            context.maximum_version = self._tls_maximum
        context.load_cert_chain(self.material.certificate(kind), self.material.key(kind))

        def remember_name(connection, name, _context):
            try:
                connection.zentrova_sni = name
            except AttributeError:
                pass

        context.sni_callback = remember_name
        return context

    def start(self) -> "Site":
        self._stopping.clear()
        try:
            for listener in self._listeners:
                context = self._context(listener.certificate) if listener.scheme == "https" else None
                server = _Server(self, listener, context)
                thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                                          name=f"site {listener.address}:{listener.port}",
                                          daemon=True)
                self._servers.append(server)
                self._threads.append(thread)
                thread.start()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self) -> None:
        self._stopping.set()
        for server in self._servers:
            server.shutdown()
            server.server_close()
        with self._connections_lock:
            connections = list(self._connections)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for thread in self._threads:
            thread.join(5)
        self._servers.clear()
        self._threads.clear()

    def __enter__(self) -> "Site":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def _track(self, connection) -> None:
        with self._connections_lock:
            self._connections.add(connection)

    def _untrack(self, connection) -> None:
        with self._connections_lock:
            self._connections.discard(connection)

    def _respond(self, request: Request) -> Response:
        with self._routes_lock:
            handler = self._routes.get((request.host, request.path)) or \
                self._routes.get((None, request.path))
        if handler is not None:
            return handler(request) if callable(handler) else handler
        return self._file(request.path)

    def _file(self, path: str) -> Response:
        relative = path.lstrip("/") or "index.html"
        if relative.endswith("/"):
            relative += "index.html"
        candidate = (self.root / relative).resolve()
        if not candidate.is_relative_to(self.root) or not candidate.is_file():
            return Response(status=404, body="not found\n", content_type="text/plain")
        content_type = mimetypes.guess_type(candidate.name)[0] or "application/octet-stream"
        if content_type.startswith("text/") or content_type.endswith("javascript"):
            content_type += "; charset=utf-8"
        return Response(body=candidate.read_bytes(), content_type=content_type)
