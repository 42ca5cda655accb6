#!/usr/bin/env python3
"""A stand-in for a git server, where a repository's own configuration may point git: an HTTP
proxy (CONNECT, then TLS inside the tunnel), a TLS server, or a plain HTTP one, all on one port.

  git_stand_in.py --cert F --key F --log FILE --port-file FILE

Listens on 127.0.0.1 on a free port, which it writes to FILE once it accepts connections. Each
connection appends "CONNECT host:port" for a tunnel, then for every request inside the request
line and, when it carries Basic credentials, "AUTH user:password", a line each to --log. A request
without credentials gets 401 with a "git" realm, so that git offers whatever it has; one with
credentials gets 404. Standard library only.
"""

import argparse
import base64
import os
import socket
import socketserver
import ssl
import threading


class Handler(socketserver.StreamRequestHandler):
    def log(self, line):
        with self.server.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as f:
                f.write(line + "\n")

    def read_head(self, stream):
        line = stream.readline(65536)
        if not line:
            return None, {}
        headers = {}
        while True:
            h = stream.readline(65536)
            if h in (b"\r\n", b"\n", b""):
                break
            name, _, value = h.decode("latin-1").partition(":")
            headers[name.strip().lower()] = value.strip()
        return line.decode("latin-1").strip(), headers

    def serve_http(self, stream):
        while True:
            line, headers = self.read_head(stream)
            if not line:
                return
            self.log(line)
            length = int(headers.get("content-length") or 0)
            if length:
                stream.read(length)
            auth = headers.get("authorization", "")
            if auth.lower().startswith("basic "):
                try:
                    self.log("AUTH " + base64.b64decode(auth[6:].strip()).decode("utf-8"))
                except ValueError:
                    self.log("AUTH " + auth)
                stream.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            else:
                stream.write(b'HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm="git"\r\n'
                             b"Content-Length: 0\r\n\r\n")
            stream.flush()
            if headers.get("transfer-encoding", "").lower() == "chunked":
                return

    def serve_tls(self, sock):
        try:
            tls = self.server.tls.wrap_socket(sock, server_side=True)
        except (ssl.SSLError, OSError):
            return
        self.serve_http(tls.makefile("rwb"))

    def handle(self):
        sock = self.request
        first = sock.recv(1, socket.MSG_PEEK)
        if not first:
            return
        if first == b"\x16":
            self.serve_tls(sock)
            return
        line, _ = self.read_head(self.rfile)
        if not line:
            return
        if not line.upper().startswith("CONNECT "):
            self.log(line)
            self.wfile.write(b'HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm="git"\r\n'
                             b"Content-Length: 0\r\nConnection: close\r\n\r\n")
            return
        self.log("CONNECT " + line.split()[1])
        self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.wfile.flush()
        self.serve_tls(sock)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.tls.load_cert_chain(args.cert, args.key)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
