#!/usr/bin/env python3
"""A stand-in Docker engine for the tests: the Engine API calls of the executor start, served on
a unix socket, over a state file the test writes first.

  fake_docker.py --dir D --python PY --server server.py

D/state.json (read at start):
  {"containers": [{"Id": ..., "Names": ["/name"]}],
   "images": [{"Id": "sha256:...", "RepoTags": [...], "RepoDigests": [...]}],
   "registry": {"ref": "sha256:..."}, "registry_unreachable": false,
   "pull_fails_midway": false, "taken_ports": [port],
   "start_gate": {"path": fifo, "listen": false}}
Serves D/docker.sock, and says "listening" on standard output once it does; appends one JSON
line per request to D/requests.jsonl; writes the state back to D/state.out.json after every
change. Starting a container runs the script server as a local process with the container's Env;
inspecting it says whether that process runs and how it ended.

With a start gate, the container's process holds the server until it reads a line from the gate:
"go" runs it, "exit N" ends the container with code N. With "listen", the port takes connections
meanwhile and closes each at once, as the engine's published port does before the server listens.
"""

import argparse
import json
import os
import re
import secrets
import signal
import socket
import socketserver
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler
from urllib.parse import parse_qs, unquote, urlsplit

API = "1.43"


class Engine:
    def __init__(self, folder, python, server):
        self.folder = folder
        self.python = python
        self.server = server
        self.lock = threading.Lock()
        with open(os.path.join(folder, "state.json")) as f:
            self.state = json.load(f)
        for key, default in (("containers", []), ("images", []), ("registry", {}),
                             ("taken_ports", [])):
            self.state.setdefault(key, default)
        self.processes = {}

    def save(self):
        tmp = os.path.join(self.folder, "state.out.json.tmp")
        with open(tmp, "w") as f:
            json.dump(self.state, f)
        os.replace(tmp, os.path.join(self.folder, "state.out.json"))

    def record(self, method, path, body):
        with open(os.path.join(self.folder, "requests.jsonl"), "a") as f:
            f.write(json.dumps({"method": method, "path": path, "body": body}) + "\n")

    def stop_process(self, cid):
        proc = self.processes.pop(cid, None)
        if proc:
            proc.kill()
            proc.wait()

    def refresh(self):
        """Marks the containers whose process has ended as exited, with its code."""
        for c in self.state["containers"]:
            proc = self.processes.get(c["Id"])
            if proc is None or c.get("State") != "running" or proc.poll() is None:
                continue
            # A process ended by a signal exits with 128 and the signal's number.
            code = proc.returncode if proc.returncode >= 0 else 128 - proc.returncode
            c["State"] = "exited"
            c["Status"] = "Exited (%d)" % code
            c["ExitCode"] = code
            self.save()


def make_handler(engine):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def address_string(self):
            return "unix"

        def answer(self, code, value=None, headers=None):
            body = b"" if value is None else json.dumps(value).encode()
            self.send_response(code)
            for k, v in (headers or {}).items():
                self.send_header(k, v)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def fail(self, code, message):
            self.answer(code, {"message": message})

        def handle_any(self, method):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length else b""
            body = json.loads(raw) if raw else None
            engine.record(method, self.path, body)
            url = urlsplit(self.path)
            query = parse_qs(url.query)
            path = url.path
            if path == "/_ping":
                return self.answer(200, "OK", {"Api-Version": API})
            m = re.match(r"^/v[0-9.]+(/.*)$", path)
            if not m:
                return self.fail(404, "page not found")
            path = m.group(1)
            with engine.lock:
                engine.refresh()
                return self.route(method, path, query, body)

        def route(self, method, path, query, body):
            state = engine.state
            if method == "GET" and path == "/containers/json":
                filters = json.loads(query.get("filters", ["{}"])[0])
                names = filters.get("name", [])
                out = [c for c in state["containers"]
                       if not names or any(re.search(n, name.lstrip("/"))
                                           for n in names for name in c["Names"])]
                return self.answer(200, out)
            m = re.match(r"^/containers/([^/]+)/json$", path)
            if method == "GET" and m:
                ref = unquote(m.group(1))
                found = [c for c in state["containers"] if c["Id"] == ref or "/" + ref in c["Names"]]
                if not found:
                    return self.fail(404, "No such container: " + ref)
                c = found[0]
                status = c.get("State", "exited")
                return self.answer(200, {
                    "Id": c["Id"], "Name": c["Names"][0], "Config": c.get("Config"),
                    "State": {"Status": status, "Running": status == "running",
                              "Paused": False, "Restarting": False, "OOMKilled": False,
                              "Dead": status == "dead", "Pid": c.get("Pid", 0) if status == "running" else 0,
                              "ExitCode": c.get("ExitCode", 0), "Error": ""}})
            m = re.match(r"^/containers/([^/]+)$", path)
            if method == "DELETE" and m:
                cid = unquote(m.group(1))
                before = len(state["containers"])
                state["containers"] = [c for c in state["containers"] if c["Id"] != cid]
                if len(state["containers"]) == before:
                    return self.fail(404, "No such container: " + cid)
                engine.stop_process(cid)
                engine.save()
                return self.answer(204)
            if method == "GET" and path == "/images/json":
                return self.answer(200, state["images"])
            m = re.match(r"^/distribution/(.+)/json$", path)
            if method == "GET" and m:
                ref = unquote(m.group(1))
                if state.get("registry_unreachable"):
                    return self.fail(500, "Get \"https://registry.test/v2/\": dial tcp: connection refused")
                if ref not in state["registry"]:
                    return self.fail(404, "manifest unknown")
                return self.answer(200, {"Descriptor": {"digest": state["registry"][ref]}})
            if method == "POST" and path == "/images/create":
                ref = query["fromImage"][0]
                tag = query.get("tag", ["latest"])[0]
                full = ref + ("@" if tag.startswith("sha256:") else ":") + tag
                return self.pull(full)
            m = re.match(r"^/images/(.+)$", path)
            if method == "DELETE" and m:
                ref = unquote(m.group(1))
                before = len(state["images"])
                state["images"] = [i for i in state["images"] if ref not in i.get("RepoTags", [])
                                   and ref not in i.get("RepoDigests", [])]
                if len(state["images"]) == before:
                    return self.fail(404, "No such image: " + ref)
                engine.save()
                return self.answer(200, [{"Deleted": ref}])
            if method == "POST" and path == "/containers/create":
                name = query.get("name", [""])[0]
                if any("/" + name in c["Names"] for c in state["containers"]):
                    return self.fail(409, "Conflict. The container name \"/%s\" is already in use" % name)
                cid = secrets.token_hex(32)
                state["containers"].append({"Id": cid, "Names": ["/" + name], "Config": body,
                                            "State": "created"})
                engine.save()
                return self.answer(201, {"Id": cid, "Warnings": []})
            m = re.match(r"^/containers/([^/]+)/start$", path)
            if method == "POST" and m:
                cid = unquote(m.group(1))
                found = [c for c in state["containers"] if c["Id"] == cid]
                if not found:
                    return self.fail(404, "No such container: " + cid)
                config = found[0]["Config"]
                for bindings in config["HostConfig"]["PortBindings"].values():
                    for b in bindings:
                        if int(b["HostPort"]) in state["taken_ports"]:
                            return self.fail(500, "driver failed programming external connectivity: "
                                             "Bind for 127.0.0.1:%s failed: port is already allocated"
                                             % b["HostPort"])
                env = dict(e.split("=", 1) for e in config["Env"])
                env["PATH"] = "/usr/bin:/bin"
                command = [engine.python, "-I", engine.server]
                gate = state.get("start_gate")
                if gate:
                    command = [engine.python, "-I", os.path.abspath(__file__), "--held",
                               gate["path"], "1" if gate.get("listen") else "0"] + command
                proc = subprocess.Popen(command, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                engine.processes[cid] = proc
                found[0]["State"] = "running"
                found[0]["Pid"] = proc.pid
                engine.save()
                return self.answer(204)
            return self.fail(404, "page not found")

        def pull(self, full):
            state = engine.state
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()

            def chunk(data):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))

            for i in range(3):
                chunk(json.dumps({"status": "Downloading", "progress": i}).encode() + b"\n")
            if state.get("pull_fails_midway"):
                self.wfile.flush()
                self.close_connection = True
                return
            digest = state["registry"].get(full, "sha256:" + "d" * 64)
            name = full.split("@")[0].rsplit(":", 1)[0] if "@" not in full else full.split("@")[0]
            image = {"Id": "sha256:" + secrets.token_hex(32),
                     "RepoTags": [] if "@" in full else [full],
                     "RepoDigests": [name + "@" + digest]}
            state["images"] = [i for i in state["images"] if full not in i.get("RepoTags", [])]
            state["images"].append(image)
            engine.save()
            chunk(json.dumps({"status": "Downloaded newer image for " + full}).encode() + b"\n")
            self.wfile.write(b"0\r\n\r\n")

        def do_GET(self):
            self.handle_any("GET")

        def do_POST(self):
            self.handle_any("POST")

        def do_DELETE(self):
            self.handle_any("DELETE")

    return Handler


class Server(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True


def held(gate, listen, command):
    """The container's process under a start gate: see the module's text."""
    if listen:
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", int(os.environ["PORT"])))
        listener.listen(16)

        def refuse():
            while True:
                listener.accept()[0].close()

        threading.Thread(target=refuse, daemon=True).start()
    with open(gate) as f:
        word = f.readline().split()
    if word[:1] == ["exit"]:
        os._exit(int(word[1]))
    # The listener is not inherited: the server binds the port after it.
    os.execv(command[0], command)


def main():
    if sys.argv[1:2] == ["--held"]:
        return held(sys.argv[2], sys.argv[3] == "1", sys.argv[4:])
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--python", required=True)
    parser.add_argument("--server", required=True)
    args = parser.parse_args()
    engine = Engine(args.dir, args.python, args.server)
    sock = os.path.join(args.dir, "docker.sock")
    if os.path.exists(sock):
        os.remove(sock)
    server = Server(sock, make_handler(engine))
    # The test waits for this line: the socket file exists from the bind, before the listen.
    print("listening", flush=True)
    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        for cid in list(engine.processes):
            engine.stop_process(cid)
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
