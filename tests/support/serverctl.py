#!/usr/bin/env python3
"""Starts and stops the test servers behind the CTest fixtures.

  serverctl.py start --dir D --name N [--ports a,b] -- COMMAND...
  serverctl.py stop  --dir D --name N

start runs COMMAND in a session of its own (output in D/N.log) and returns once the server is
ready; the tests then read D/N.ports, one "name=port" line per port.
  Without --ports the server writes D/N.ports itself: "{port_file}" in COMMAND is replaced by that
  path, and start waits for the file.
  With --ports, start holds a free port for each name, replaces "{name}" in COMMAND by it, waits
  until every port accepts connections, then writes D/N.ports.
A server left over from an earlier run under the same name is stopped first. stop ends the
server's whole process group.
"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import time

# A server took up to 31 s to start on a machine with far more work than cores: room for that,
# with a margin.
READY_TIMEOUT = 60.0


def paths(state_dir, name):
    base = os.path.join(state_dir, name)
    return base + ".pid", base + ".ports", base + ".log"


def held_port():
    """A socket bound to a port of 127.0.0.1 that never listens, and the port. While the socket is
    open no other process gets the port, yet a server that binds with SO_REUSEADDR, as the test
    servers do, listens there; a port picked free and let go may go to another process before
    the server binds it."""
    held = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    held.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    held.bind(("127.0.0.1", 0))
    return held, held.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def marker(argv):
    """The name that identifies the server among its process's arguments."""
    first = os.path.basename(argv[0])
    if first.startswith("python") and len(argv) > 1:
        return os.path.basename(argv[1])
    return first


def stop(state_dir, name):
    pid_file, ports_file, _ = paths(state_dir, name)
    pid = None
    try:
        with open(pid_file) as f:
            pid = int(f.readline().strip())
            recorded = f.readline().rstrip("\n")
        # The id may have been given to another program since: end it only if it is still ours.
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = f.read().decode(errors="replace").split("\0")
            if not any(os.path.basename(a) == recorded for a in args):
                pid = None
    except (OSError, ValueError):
        pid = None
    if pid:
        try:
            os.killpg(pid, signal.SIGTERM)
            deadline = time.time() + 5
            while time.time() < deadline:
                os.killpg(pid, 0)
                time.sleep(0.05)
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        except PermissionError:
            pass
    for p in (pid_file, ports_file):
        try:
            os.remove(p)
        except FileNotFoundError:
            pass
    return 0


def start(state_dir, name, port_names, command):
    os.makedirs(state_dir, exist_ok=True)
    stop(state_dir, name)
    pid_file, ports_file, log_file = paths(state_dir, name)

    # Held until the start returns: by then the server listens on them, or has failed.
    held = {p: held_port() for p in port_names}
    ports = {p: port for p, (_, port) in held.items()}
    subst = dict(ports)
    subst["port_file"] = ports_file
    argv = [arg.format(**subst) if "{" in arg else arg for arg in command]

    with open(log_file, "w") as log:
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True, close_fds=True)
    with open(pid_file, "w") as f:
        f.write("%d\n%s\n" % (proc.pid, marker(argv)))

    deadline = time.time() + READY_TIMEOUT
    while time.time() < deadline:
        if proc.poll() is not None:
            break
        if ports:
            if all(accepts(p) for p in ports.values()):
                tmp = ports_file + ".tmp"
                with open(tmp, "w") as f:
                    f.write("".join("%s=%d\n" % kv for kv in ports.items()))
                os.replace(tmp, ports_file)
                return 0
        elif os.path.exists(ports_file):
            return 0
        time.sleep(0.05)

    sys.stderr.write("serverctl: %s did not become ready (exit code %s)\n" % (name, proc.poll()))
    try:
        with open(log_file) as f:
            sys.stderr.write(f.read())
    except OSError:
        pass
    stop(state_dir, name)
    return 1


def main():
    argv = sys.argv[1:]
    command = []
    if "--" in argv:
        at = argv.index("--")
        argv, command = argv[:at], argv[at + 1:]
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["start", "stop"])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--ports", default="")
    args = parser.parse_args(argv)
    if args.action == "stop":
        return stop(args.dir, args.name)
    if not command:
        parser.error("start needs a command after --")
    port_names = [p for p in args.ports.split(",") if p]
    return start(args.dir, args.name, port_names, command)


if __name__ == "__main__":
    sys.exit(main())
