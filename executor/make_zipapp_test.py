"""Tests of the one file the program carries: the same sources give the same bytes, it holds the
server's parts and no tests, and `python3 -I <file>` starts the server from it."""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import make_zipapp  # noqa: E402
from server_test import held_port  # noqa: E402


class ZipappTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def make(self, name):
        path = os.path.join(self.dir.name, name)
        self.assertEqual(make_zipapp.main(path), 0)
        return path

    def test_the_same_sources_give_the_same_bytes(self):
        first = self.make("a.py")
        time.sleep(1.1)  # a second later: no time of the build may show in it
        second = self.make("b.py")
        with open(first, "rb") as a, open(second, "rb") as b:
            self.assertEqual(a.read(), b.read())
        with zipfile.ZipFile(first) as archive:
            names = archive.namelist()
        self.assertEqual(names, sorted(names))
        self.assertIn("__main__.py", names)
        self.assertIn("tavlen_server/isolation/syscalls.py", names)
        self.assertEqual([n for n in names if n.endswith("_test.py") or "__pycache__" in n], [])

    def test_it_starts_as_the_program_starts_it(self):
        path = self.make("server.py")
        held, port = held_port()
        self.addCleanup(held.close)
        env = {"PORT": str(port), "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "HOME": self.dir.name}
        proc = subprocess.Popen([sys.executable, "-I", path], env=env, cwd=self.dir.name,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            deadline = time.time() + 60
            while True:
                try:
                    req = urllib.request.Request("http://127.0.0.1:%d/health" % port,
                                                 headers={"Host": "localhost"})
                    health = json.loads(urllib.request.urlopen(req, timeout=5).read())
                    break
                except OSError:
                    if time.time() > deadline:
                        raise
                    time.sleep(0.05)
            self.assertEqual(health["api"], [2])
        finally:
            proc.terminate()
            proc.wait(timeout=60)


if __name__ == "__main__":
    unittest.main()
