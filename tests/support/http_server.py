#!/usr/bin/env python3
"""HTTP and HTTPS peer of the client tests, standard library only.

Routes (any method):
  /echo[...]          JSON: method, target, version, headers in arrival order with repeats,
                      the query's pairs as a server decodes them, body as base64 of the exact
                      bytes, whether it came chunked; ?delay_ms=N waits N milliseconds first
  POST /graphql       {"data": {"query": Q, "variables": V}} of the posted document, or
                      {"errors": [...]} (still 200) when the query holds the word "fail"
  /redirect/N         302 to /redirect/N-1 (relative); /redirect/0 answers like /echo.
                      ?status=307 picks the code, ?cookie=1 sets "hopN=1" on every hop
  /redirect-to?url=U[&status=S][&cookie=name=value]
                      a redirect to U
  /set-cookie?name=value&...   200 with one Set-Cookie per pair
  /headers            two X-Dup headers and two Set-Cookie headers
  /slow?ms=N          waits N milliseconds before the headers
  /gzip?n=N           N times "hello gzip\\n", gzip-encoded; reports the Accept-Encoding it got
  /gzip-zeros?bytes=N N zero bytes, gzip-encoded (about N/1000 bytes on the wire), made once
  /large?bytes=N      N bytes, streamed with a Content-Length; &claim=M declares M bytes instead
                      and closes the connection after the N
  /big-header?bytes=N[&count=K]  K headers (default 1) of N bytes each
  /status/N[?location=L]  that status, empty body
  /plain              a body with no Content-Type
  /typed?ct=TYPE&body=TEXT  200 with that Content-Type and body (&b64=DATA: the decoded bytes)
  /files/FOLDER/NAME  the file NAME of FOLDER under --files (404 when missing; ".." and deeper
                      paths refused). Every request to a folder is first logged as one JSON line
                      (method, path, headers) in FOLDER/requests.log. ?nolength=1 answers without
                      Content-Length and closes after the body; ?rate=N sends at most N bytes a
                      second

It writes "http=PORT", "http_alt=PORT" (a second plain port: another origin on the same host) and
"https=PORT" lines to --port-file once the listeners accept.
"""

import argparse
import base64
import gzip
import json
import os
import shutil
import signal
import ssl
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit


_gzip_zeros = {}
_gzip_zeros_lock = threading.Lock()


def gzip_zeros(size):
    """The gzip stream of size zero bytes, kept for the next ask. A full flush makes each MiB's
    deflate blocks stand alone, so one MiB's are compressed once and repeated."""
    with _gzip_zeros_lock:
        if size not in _gzip_zeros:
            chunk = bytes(1 << 20)

            def alone(data):
                packer = zlib.compressobj(9, zlib.DEFLATED, -zlib.MAX_WBITS)
                return packer.compress(data) + packer.flush(zlib.Z_FULL_FLUSH)

            whole, rest = divmod(size, len(chunk))
            crc = 0
            for _ in range(whole):
                crc = zlib.crc32(chunk, crc)
            crc = zlib.crc32(chunk[:rest], crc)
            end = zlib.compressobj(9, zlib.DEFLATED, -zlib.MAX_WBITS).flush(zlib.Z_FINISH)
            _gzip_zeros[size] = b"".join([
                b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", alone(chunk) * whole,
                alone(chunk[:rest]) if rest else b"", end,
                crc.to_bytes(4, "little"), (size & 0xFFFFFFFF).to_bytes(4, "little")])
        return _gzip_zeros[size]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TavlenTest/1"
    sys_version = ""
    # Headers and body leave in separate writes: without this a kept connection waits for the
    # peer's delayed acknowledgement between them.
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        pass

    # Every method goes to one handler, including ones http.server does not know.
    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.handle_any
        raise AttributeError(name)

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            data = bytearray()
            while True:
                size_line = self.rfile.readline()
                size = int(size_line.split(b";")[0].strip(), 16)
                if size == 0:
                    # Trailer section, ended by an empty line.
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return bytes(data), True
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return (self.rfile.read(length) if length > 0 else b""), False

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def echo(self, body, chunked, extra=()):
        payload = {
            "method": self.command,
            "target": self.path,
            "query": parse_qsl(urlsplit(self.path).query, keep_blank_values=True),
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": base64.b64encode(body).decode("ascii"),
            "chunked": chunked,
        }
        self.send(200, json.dumps(payload).encode(), [("Content-Type", "application/json")] + list(extra))

    def handle_any(self):
        url = urlsplit(self.path)
        query = parse_qsl(url.query, keep_blank_values=True)
        q = dict(query)
        body, chunked = self.read_body()
        path = url.path

        if path == "/graphql" and self.command == "POST":
            try:
                doc = json.loads(body or b"{}")
            except ValueError:
                doc = {}
            query = doc.get("query", "")
            if "fail" in query.split():
                answer = {"errors": [{"message": "the query asked to fail"}]}
            else:
                answer = {"data": {"query": query, "variables": doc.get("variables")}}
            return self.send(200, json.dumps(answer).encode(), [("Content-Type", "application/json")])
        if path.startswith("/echo"):
            if "delay_ms" in q:
                time.sleep(int(q["delay_ms"]) / 1000.0)
            return self.echo(body, chunked)
        if path.startswith("/redirect/"):
            n = int(path.rsplit("/", 1)[1])
            hop_cookie = [("Set-Cookie", "hop%d=1; Path=/" % n)] if q.get("cookie") else []
            if n <= 0:
                return self.echo(body, chunked, hop_cookie)
            status = int(q.get("status", "302"))
            target = "%d" % (n - 1) + ("?" + url.query if url.query else "")
            return self.send(status, b"moved", [("Location", target)] + hop_cookie)
        if path == "/redirect-to":
            headers = [("Location", q["url"])]
            if "cookie" in q:
                headers.append(("Set-Cookie", q["cookie"] + "; Path=/"))
            return self.send(int(q.get("status", "302")), b"", headers)
        if path == "/set-cookie":
            return self.send(200, b"ok", [("Set-Cookie", "%s=%s; Path=/" % kv) for kv in query])
        if path == "/headers":
            return self.send(200, b"ok", [("X-Dup", "one"), ("X-Dup", "two"),
                                          ("Set-Cookie", "a=1; Path=/"), ("Set-Cookie", "b=2; Path=/")])
        if path == "/slow":
            time.sleep(int(q.get("ms", "1000")) / 1000.0)
            return self.send(200, b"slow", [("Content-Type", "text/plain")])
        if path == "/gzip":
            data = b"hello gzip\n" * int(q.get("n", "1"))
            return self.send(200, gzip.compress(data), [
                ("Content-Type", "text/plain"), ("Content-Encoding", "gzip"),
                ("X-Got-Accept-Encoding", self.headers.get("Accept-Encoding", ""))])
        if path == "/gzip-zeros":
            return self.send(200, gzip_zeros(int(q.get("bytes", "0"))), [
                ("Content-Type", "application/octet-stream"), ("Content-Encoding", "gzip")])
        if path == "/large":
            size = int(q.get("bytes", "0"))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", q.get("claim", str(size)))
            self.end_headers()
            if "claim" in q:
                self.close_connection = True
            chunk = b"0123456789abcdef" * 4096
            try:
                while size > 0:
                    part = chunk[:size]
                    self.wfile.write(part)
                    size -= len(part)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True
            return
        if path == "/large-json":
            # {"items":["0123456789abcdef",...]} of about this many bytes, streamed.
            size = int(q.get("bytes", "0"))
            item = b'"0123456789abcdef",'
            count = max(size // len(item), 1)
            head, tail = b'{"items":[', b'"end"]}'
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(head) + count * len(item) + len(tail)))
            self.end_headers()
            try:
                self.wfile.write(head)
                chunk = item * 4096
                left = count
                while left > 0:
                    n = min(left, 4096)
                    self.wfile.write(chunk[:n * len(item)])
                    left -= n
                self.wfile.write(tail)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True
            return
        if path == "/big-header":
            value = "x" * int(q.get("bytes", "1024"))
            return self.send(200, b"ok", [("X-Big", value)] * int(q.get("count", "1")))
        if path.startswith("/status/"):
            headers = [("Location", q["location"])] if "location" in q else []
            return self.send(int(path.rsplit("/", 1)[1]), b"", headers)
        if path == "/plain":
            return self.send(200, b"no type here")
        if path == "/typed":
            data = base64.b64decode(q["b64"]) if "b64" in q else q.get("body", "").encode()
            return self.send(200, data, [("Content-Type", q.get("ct", "text/plain"))])
        if path.startswith("/files/") and self.server.files_dir:
            return self.serve_file(path[len("/files/"):], q)
        return self.send(404, b"not found", [("Content-Type", "text/plain")])


    def serve_file(self, rel, q):
        parts = rel.split("/")
        if len(parts) > 2 or any(p in ("", ".", "..") for p in parts):
            return self.send(400, b"refused path", [("Content-Type", "text/plain")])
        folder = os.path.join(self.server.files_dir, parts[0])
        if os.path.isdir(folder):
            entry = {"method": self.command, "path": self.path,
                     "headers": [[k, v] for k, v in self.headers.items()]}
            with open(os.path.join(folder, "requests.log"), "a") as log:
                log.write(json.dumps(entry) + "\n")
        name = os.path.join(folder, parts[1]) if len(parts) == 2 else None
        if not name or not os.path.isfile(name):
            return self.send(404, b"not found", [("Content-Type", "text/plain")])
        with open(name, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if q.get("nolength"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        rate = int(q.get("rate", "0"))
        step = max(rate // 10, 1) if rate > 0 else 1 << 16
        try:
            for i in range(0, len(data), step):
                self.wfile.write(data[i:i + step])
                if rate > 0:
                    self.wfile.flush()
                    time.sleep(step / rate)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    files_dir = None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--files", help="folder served under /files/")
    args = parser.parse_args()
    if args.files:
        # Each test process makes folders of its own here: what earlier runs left goes.
        shutil.rmtree(args.files, ignore_errors=True)
        os.makedirs(args.files, exist_ok=True)

    servers = {"http": Server(("127.0.0.1", 0), Handler),
               "http_alt": Server(("127.0.0.1", 0), Handler)}
    if args.cert and args.key:
        tls = Server(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        # The handshake runs in the connection's own thread, not in the accept loop.
        tls.socket = context.wrap_socket(tls.socket, server_side=True,
                                         do_handshake_on_connect=False)
        servers["https"] = tls

    for server in servers.values():
        server.files_dir = args.files
        threading.Thread(target=server.serve_forever, daemon=True).start()

    text = "".join("%s=%d\n" % (name, s.server_address[1]) for name, s in servers.items())
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, args.port_file)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    for server in servers.values():
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
