#!/usr/bin/env python3
"""Runs the script server for the tests with a fresh token.

  executor_fixture.py --port P --token-file F --python PY --server server.py

Writes a new token to F (mode 0600), then runs `PY -I server.py` with only PORT,
TAVLEN_EXECUTOR_TOKEN, PATH, LANG and a private HOME in its environment, and stays its parent
so that stopping this process group stops the server too.
"""

import argparse
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", required=True)
    parser.add_argument("--token-file", required=True)
    parser.add_argument("--python", required=True)
    parser.add_argument("--server", required=True)
    args = parser.parse_args()

    token = secrets.token_hex(32)
    tmp = args.token_file + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(token)
    os.replace(tmp, args.token_file)

    home = tempfile.mkdtemp(prefix="tavlen-executor-")
    env = {"PORT": args.port, "TAVLEN_EXECUTOR_TOKEN": token, "HOME": home,
           "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    proc = subprocess.Popen([args.python, "-I", args.server], env=env, cwd=home)

    def forward(signum, frame):
        proc.send_signal(signum)

    signal.signal(signal.SIGTERM, forward)
    signal.signal(signal.SIGINT, forward)
    try:
        return proc.wait()
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
