"""Tests of the script server: the tavlen module against its stub, the run rules, and the HTTP
checks of a real server process."""

import ast
import hashlib
import http.client
import json
import os
import re
import secrets
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "server.py")
STUB = os.path.join(HERE, "tavlen.pyi")


sys.path.insert(0, HERE)

from tavlen_server import api, httpd, workers  # noqa: E402
from tavlen_server.isolation import limits, namespaces, syscalls  # noqa: E402
from tavlen_server.isolation.namespaces_test import processes_with  # noqa: E402


def http_request(phase="pre", script="", request=None, response=None, env=None, protocol="http"):
    run = {"phase": phase, "protocol": protocol, "script": script, "timeout_ms": 10000,
           "environment": {"name": "dev", "vars": env}, "request": request}
    if response is not None:
        run["response"] = response
    return run


SNAPSHOT = {
    "url": "https://api.test/items?id=7",
    "method": "GET",
    "headers": [["Accept", "text/plain"], ["X-Dup", "1"], ["x-dup", "2"]],
    "body": "",
    "query": [["id", "7"]],
    "resolved": {"url": "https://api.test/items?id=7", "method": "GET",
                 "headers": [["Accept", "text/plain"]], "body": "", "query": [["id", "7"]]},
}


class StubTest(unittest.TestCase):
    def test_every_name_of_the_stub_exists_in_the_module(self):
        with open(STUB, encoding="utf-8") as f:
            tree = ast.parse(f.read())
        run = api._Run({"phase": "post"})
        module = api.new_module(http_request("post", request=SNAPSHOT, response={}), run)
        checked = 0
        for node in tree.body:
            if isinstance(node, ast.ClassDef):
                cls = getattr(module, node.name, None)
                self.assertIsInstance(cls, type, node.name)
                for member in node.body:
                    name = None
                    if isinstance(member, (ast.FunctionDef, ast.AsyncFunctionDef)):
                        name = member.name
                    elif isinstance(member, ast.AnnAssign):
                        name = member.target.id
                    if name is None or name == "__init__":
                        continue
                    instance = self.instance_of(module, node.name)
                    self.assertTrue(hasattr(cls, name) or hasattr(instance, name),
                                    "%s.%s" % (node.name, name))
                    checked += 1
            elif isinstance(node, (ast.FunctionDef, ast.AnnAssign)):
                name = node.name if isinstance(node, ast.FunctionDef) else node.target.id
                self.assertTrue(hasattr(module, name), name)
                checked += 1
        self.assertGreater(checked, 60)

    @staticmethod
    def instance_of(module, name):
        return {
            "Pairs": lambda: module.Pairs(),
            "GraphQLRequest": lambda: module.GraphQLRequest("{ a }", "{}"),
            "Resolved": lambda: module.Resolved({}),
            "Request": lambda: module.Request({}),
            "Cookie": lambda: module.Cookie({}),
            "Response": lambda: module.Response({}),
            "Env": lambda: module.env,
        }[name]()


class PairsTest(unittest.TestCase):
    def test_reads_like_a_dictionary_with_repeats(self):
        p = api.Pairs([["Set", "1"], ["set", "2"], ["Other", "x"]], case_sensitive=False)
        self.assertEqual(p.get("SET"), "1")
        self.assertEqual(p.get_all("set"), ["1", "2"])
        self.assertEqual(p["other"], "x")
        self.assertEqual(p.keys(), ["Set", "Other"])
        self.assertEqual(list(p), ["Set", "Other"])
        self.assertEqual(len(p), 2)
        self.assertEqual(p.items(), [("Set", "1"), ("Other", "x")])
        self.assertEqual(p.to_dict(), {"Set": "1", "Other": "x"})
        self.assertIn("OTHER", p)
        self.assertIsNone(p.get("missing"))
        with self.assertRaises(KeyError):
            p["missing"]
        p.set("SET", "3")
        self.assertEqual(p.pairs(), [("Set", "3"), ("Other", "x")])
        p.add("other", 5)
        self.assertEqual(p.get_all("Other"), ["x", "5"])
        p.remove("nothing")
        del p["other"]
        self.assertEqual(p.pairs(), [("Set", "3")])
        with self.assertRaises(KeyError):
            del p["other"]

    def test_case_sensitive_keys_stay_apart(self):
        q = api.Pairs([["a", "1"], ["A", "2"]])
        self.assertEqual(q.get("A"), "2")
        self.assertEqual(len(q), 2)

    def test_short_pairs_and_dicts(self):
        self.assertEqual(api.Pairs([["k"], ["a", "b", "c"]]).pairs(), [("k", ""), ("a", "b")])
        self.assertEqual(api.Pairs({"x": 1}).pairs(), [("x", "1")])


class RunTest(unittest.TestCase):
    def run_script(self, script, phase="pre", request=SNAPSHOT, response=None, env=None,
                   protocol="http"):
        return api.run_script(http_request(phase, script, request, response, env, protocol))

    def test_changes_hold_exactly_the_members_that_differ(self):
        cases = [
            ("pass", {}),
            ("request.headers['X-New'] = 'v'",
             {"headers": [["Accept", "text/plain"], ["X-Dup", "1"], ["x-dup", "2"], ["X-New", "v"]]}),
            ("request.query.set('id', '8')", {"query": [["id", "8"]]}),
            ("request.method = 'POST'\nrequest.set_json({'a': 1})",
             {"method": "POST", "body": '{"a": 1}'}),
            ("request.headers = {}", {"headers": []}),
            ("request.url = request.url", {}),
            ("request.path_params['id'] = '3'", {"path_params": {"id": "3"}}),
            ("request.metadata.remove('x-dup')", {"headers": [["Accept", "text/plain"]]}),
        ]
        for script, want in cases:
            with self.subTest(script=script):
                result = self.run_script(script)
                self.assertIsNone(result["error"])
                self.assertEqual(result["request"], want)

    def test_graphql_variables_change_only_when_edited(self):
        snap = {"url": "u", "method": "POST", "headers": [], "body": "",
                "graphql": {"query": "{ a }", "variables": '{"x": 1}'}}
        self.assertEqual(self.run_script("request.graphql.variables['x'] = 1", request=snap,
                                         protocol="graphql")["request"], {})
        got = self.run_script("request.graphql.variables['y'] = 2", request=snap,
                              protocol="graphql")["request"]
        self.assertEqual(json.loads(got["graphql"]["variables"]), {"x": 1, "y": 2})

    def test_resolved_is_read_only(self):
        result = self.run_script("request.resolved.url = 'x'")
        self.assertEqual(result["error"]["type"], "AttributeError")
        result = self.run_script("request.resolved.headers['A'] = 'x'")
        self.assertEqual(result["error"]["type"], "AttributeError")
        result = self.run_script("tavlen.log(request.resolved.url, request.resolved.headers['accept'])")
        self.assertEqual(result["prints"], ["https://api.test/items?id=7 text/plain"])

    def test_prints_one_entry_per_call_without_the_final_newline(self):
        script = "\n".join([
            "print('a', 1)",
            "print('two lines\\nhere')",
            "import sys; sys.stdout.write('raw\\n')",
            "tavlen.log('x', 'y', sep='-')",
            "print('keep\\n')",
            "print('no end', end='')",
        ])
        result = self.run_script(script)
        self.assertEqual(result["prints"],
                         ["a 1", "two lines\nhere", "raw", "x-y", "keep\n", "no end"])

    def test_env_changes_are_net_of_order(self):
        script = "\n".join([
            "import tavlen",
            "tavlen.set_env('a', 1)",
            "tavlen.unset_env('a')",
            "tavlen.env.set('b', {'z': 1})",
            "tavlen.env['c'] = 'text'",
            "tavlen.unset_env('d')",
            "tavlen.set_env('d', None)",
            "assert tavlen.get_env('b') == '{\"z\":1}'",
            "assert tavlen.env.all()['keep'] == 'k'",
            "assert 'a' not in tavlen.env",
            "assert tavlen.env.name == 'dev'",
        ])
        result = self.run_script(script, env={"keep": "k", "a": "old"})
        self.assertIsNone(result["error"])
        self.assertEqual(result["env_set"], {"b": {"z": 1}, "c": "text", "d": None})
        self.assertEqual(result["env_unset"], ["a"])

    def test_tests_record_passes_and_failures(self):
        script = "\n".join([
            "import tavlen",
            "tavlen.test('passes', lambda: None)",
            "def bad(): assert response.status_code == 201, 'wanted 201'",
            "tavlen.test('fails', bad)",
            "@tavlen.test('decorated')",
            "def _(): raise KeyError('k')",
            "tavlen.test('bare assert', lambda: (_ for _ in ()).throw(AssertionError()))",
        ])
        result = self.run_script(script, phase="post", response={"status_code": 200})
        self.assertIsNone(result["error"])
        self.assertEqual(result["tests"], [
            {"name": "passes", "passed": True},
            {"name": "fails", "passed": False, "error": "AssertionError: wanted 201"},
            {"name": "decorated", "passed": False, "error": "KeyError: 'k'"},
            {"name": "bare assert", "passed": False, "error": "AssertionError"},
        ])
        self.assertIsNone(result["request"], "a post script hands back no edits")

    def test_skip(self):
        result = self.run_script("tavlen.skip('not today')\nprint('never')")
        self.assertTrue(result["skip"])
        self.assertEqual(result["skip_reason"], "not today")
        self.assertEqual(result["prints"], [])
        self.assertIsNone(result["error"])
        result = self.run_script("try:\n    tavlen.skip()\nexcept Exception:\n    pass")
        self.assertTrue(result["skip"], "a script cannot catch skip")
        post = self.run_script("tavlen.skip('x')", phase="post", response={})
        self.assertFalse(post["skip"])
        self.assertEqual(post["error"]["type"], "RuntimeError")
        self.assertEqual(post["error"]["line"], 1)

    def test_on_response_runs_after_the_body(self):
        script = "\n".join([
            "def on_response(r):",
            "    print('hook', r.status_code, r.ok)",
            "print('body')",
        ])
        result = self.run_script(script, phase="post", response={"status_code": 204})
        self.assertEqual(result["prints"], ["body", "hook 204 True"])
        result = self.run_script("print(response.ok, response.cookie('s', 'none'))", phase="post",
                                 response={"status_code": 0}, protocol="grpc")
        self.assertEqual(result["prints"], ["True none"])

    def test_response_fields(self):
        response = {"status_code": 200, "status": "OK", "headers": [["Content-Type", "x"]],
                    "body": '{"data": {"a": 1}, "errors": null}', "elapsed_ms": 1.5, "size": 30,
                    "cookies": [{"name": "s", "value": "v", "secure": True}]}
        script = "\n".join([
            "r = response",
            "print(r.headers['content-type'], r.data, r.errors, r.json()['data'], r.size)",
            "print(r.cookie('s'), r.cookies[0].secure, r.cookies[0].http_only, r.error)",
        ])
        result = self.run_script(script, phase="post", response=response, protocol="graphql")
        self.assertEqual(result["prints"], ["x {'a': 1} None {'a': 1} 30", "v True False None"])

    def test_exceptions_name_their_line_and_frames(self):
        script = "x = 1\n\ndef f():\n    raise ValueError('bad input')\n\nf()\n"
        err = self.run_script(script)["error"]
        self.assertEqual(err["type"], "ValueError")
        self.assertEqual(err["message"], "bad input")
        self.assertEqual(err["line"], 4)
        self.assertIn('File "<script>", line 6, in <module>', err["traceback"])
        self.assertIn("raise ValueError('bad input')", err["traceback"])
        self.assertNotIn("server.py", err["traceback"])

        err = self.run_script("a = 1\nb = (\n")["error"]
        self.assertEqual(err["type"], "SyntaxError")
        self.assertEqual(err["line"], 2)

    def test_an_error_from_a_bound_names_it(self):
        refused = []
        bounds = {"memory": "memory bound", "threads": "thread bound",
                  "processes": "process bound", "refused": lambda: len(refused)}
        cases = [
            ("raise MemoryError", [], "MemoryError", "memory bound"),
            ("raise MemoryError('big')", [], "MemoryError", "big: memory bound"),
            ("raise OSError(12, 'Cannot allocate memory')", [], "OSError",
             "[Errno 12] Cannot allocate memory: memory bound"),
            ("raise RuntimeError(\"can't start new thread\")", [], "RuntimeError",
             "can't start new thread: thread bound"),
            ("raise RuntimeError('other')", [], "RuntimeError", "other"),
            # EAGAIN is a refused fork only where the init refused one; else it is the
            # script's own (a socket that would block).
            ("raise BlockingIOError(11, 'Resource temporarily unavailable')", [1],
             "BlockingIOError", "[Errno 11] Resource temporarily unavailable: process bound"),
            ("raise BlockingIOError(11, 'Resource temporarily unavailable')", [],
             "BlockingIOError", "[Errno 11] Resource temporarily unavailable"),
        ]
        for script, refusals, kind, message in cases:
            with self.subTest(script=script, refused=refusals):
                refused[:] = refusals
                err = api.run_script(http_request("pre", script, SNAPSHOT), bounds)["error"]
                self.assertEqual((err["type"], err["message"]), (kind, message))
                # The console shows the traceback, whose last line says it too.
                self.assertTrue(err["traceback"].endswith("\n%s: %s\n" % (kind, message)),
                                err["traceback"])

    def test_a_function_of_the_script_pickles_by_name(self):
        # As a multiprocessing pool hands it to its workers.
        result = self.run_script(
            "import pickle\ndef f(): pass\nprint(pickle.loads(pickle.dumps(f)) is f)")
        self.assertEqual((result["error"], result["prints"]), (None, ["True"]))
        self.assertNotIn("f", vars(sys.modules["__main__"]), "the script's __main__ outlived it")

    def test_import_and_builtins(self):
        result = self.run_script("import tavlen\nprint(tavlen.request is request, tavlen.phase, "
                                 "tavlen.protocol, response)")
        self.assertEqual(result["prints"], ["True pre http None"])


def listing(size):
    """A JSON listing of records as an API answers with, of about size bytes."""
    one = len(json.dumps({"id": 0, "name": "item 000000", "email": "user000000@example.com",
                          "active": True, "score": 0.0, "tags": ["alpha", "beta"]})) + 2
    return json.dumps([{"id": i, "name": "item %06d" % i, "email": "user%06d@example.com" % i,
                        "active": i % 2 == 0, "score": i * 1.5, "tags": ["alpha", "beta"]}
                       for i in range(size // one)])


def held_port():
    """A socket bound to a port of 127.0.0.1 that never listens, and the port. While the socket is
    open no other process gets the port, yet a server that binds with SO_REUSEADDR, as the
    script server does, listens there; a port picked free and let go may go to another process
    before the server binds it."""
    held = socket.socket()
    held.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    held.bind(("127.0.0.1", 0))
    return held, held.getsockname()[1]


NOBODY = 65534


def server_for_nobody():
    """The server's entry for a server started as nobody. A checkout may sit in a folder only
    its owner can read (a root's private one, as mktemp -d makes), where nobody cannot read
    the server's files: as root the files are copied once, for this process, into a folder
    everyone can read."""
    global _NOBODYS_SERVER
    if os.geteuid() != 0:
        return SERVER
    if _NOBODYS_SERVER is None:
        import atexit
        import shutil

        folder = tempfile.mkdtemp(prefix="tavlen-server-")
        atexit.register(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        shutil.copy2(SERVER, folder)
        shutil.copytree(os.path.join(HERE, "tavlen_server"), os.path.join(folder, "tavlen_server"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        _NOBODYS_SERVER = os.path.join(folder, os.path.basename(SERVER))
    return _NOBODYS_SERVER


_NOBODYS_SERVER = None
# How many processes a run may have where its init counts them apart from its threads; 0 where
# the kernel cannot hand it the forks (the task limit bounds both then).
RUN_PROCESSES = limits.RUN_PROCESS_LIMIT if syscalls.user_notification_works() else 0


def host_address():
    """An IPv4 address of this machine other than its loopback, or None."""
    import fcntl
    import struct

    SIOCGIFADDR = 0x8915
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for _, name in socket.if_nameindex():
            try:
                raw = fcntl.ioctl(s, SIOCGIFADDR, struct.pack("256s", name.encode()[:15]))
            except OSError:
                continue
            address = socket.inet_ntoa(raw[20:24])
            if not address.startswith("127."):
                return address
    return None


def wait_gone(marker, seconds=60):
    # Where the run had no namespace its processes are killed, not yet reaped, when it answers.
    # The wait is a guard far above that need.
    deadline = time.time() + seconds
    while processes_with(marker) and time.time() < deadline:
        time.sleep(0.05)
    return processes_with(marker)


class ServerTest(unittest.TestCase):
    # As root the process limit of a run would not bind: the server runs as nobody then, and
    # RootServerTest repeats what must hold for root too.
    as_root = False

    @classmethod
    def setUpClass(cls):
        cls.held, cls.port = held_port()
        cls.token = secrets.token_hex(32)
        cls.home = tempfile.TemporaryDirectory()
        env = {"PORT": str(cls.port), "TAVLEN_EXECUTOR_TOKEN": cls.token,
               "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": cls.home.name}
        as_nobody = os.geteuid() == 0 and not cls.as_root
        if as_nobody:
            os.chown(cls.home.name, NOBODY, NOBODY)

        def setup():
            import resource

            # The address space the program gives the server: its soft limit only.
            resource.setrlimit(resource.RLIMIT_AS,
                               (512 << 20, resource.getrlimit(resource.RLIMIT_AS)[1]))
            if as_nobody:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
        server = server_for_nobody() if as_nobody else SERVER
        cls.proc = subprocess.Popen([sys.executable, "-I", server], env=env,
                                    stderr=subprocess.DEVNULL, start_new_session=True,
                                    preexec_fn=setup)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", cls.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the server did not start")

    @classmethod
    def tearDownClass(cls):
        os.killpg(cls.proc.pid, signal.SIGTERM)
        try:
            # Far above its need: on a loaded machine the server's one CPU is a busy one.
            cls.proc.wait(timeout=120)
        finally:
            if cls.proc.poll() is None:
                os.killpg(cls.proc.pid, signal.SIGKILL)
                cls.proc.wait()
        cls.home.cleanup()
        cls.held.close()

    def ask(self, method, path, body=None, headers=None, with_headers=False, timeout=30):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        hdrs = {"Host": "localhost:%d" % self.port}
        hdrs.update(headers or {})
        conn.request(method, path, body=body, headers=hdrs)
        res = conn.getresponse()
        data = res.read()
        conn.close()
        if with_headers:
            return res.status, data, res.headers
        return res.status, data

    def execute(self, run, token=None, headers=None, timeout=30):
        hdrs = {"Content-Type": "application/json", "X-Tavlen-Token": token or self.token}
        hdrs.update(headers or {})
        status, data = self.ask("POST", "/v2/execute", json.dumps(run).encode(), hdrs,
                                timeout=timeout)
        return status, json.loads(data) if data else None

    def test_health(self):
        status, data = self.ask("GET", "/health")
        self.assertEqual(status, 200)
        health = json.loads(data)
        self.assertEqual({k: health[k] for k in ("version", "api")},
                         {"version": httpd.VERSION, "api": [2]})
        # How a run's memory is bound: a cgroup of its own, or its processes' limits alone. A
        # server of nobody's can never take over the cgroup tree.
        if os.geteuid() == 0 and not self.as_root:
            self.assertEqual(health["memory_bound"], "limits")
        else:
            self.assertIn(health["memory_bound"], ("cgroup", "limits"))
        # Started as the program starts it, nothing of a run's limits is held lower, and each
        # process of a run gets what the server says it does.
        self.assertEqual(health["isolation"],
                         "namespaces" if namespaces.namespaces_work() else "refused")
        self.assertEqual(health["limits_lowered"], [])
        self.assertEqual(health["memory_limit"], limits.MEMORY_LIMIT)
        status, result = self.execute(http_request("pre", "\n".join([
            "import os, resource",
            "print(resource.getrlimit(resource.RLIMIT_AS))",
            "print(resource.getrlimit(resource.RLIMIT_NOFILE)[0], os.cpu_count())",
            "if os.fork() == 0:",
            "    os._exit(0)",
            "print(resource.getrlimit(resource.RLIMIT_AS)[1])"]), SNAPSHOT))
        bounds = health["bounds"]
        if health["memory_bound"] == "limits" and health["isolation"] == "namespaces":
            # What the server says runs get, as this kernel gives it: their processes counted
            # where the kernel lets the run's init.
            self.assertEqual(bounds, limits.run_bounds_said(True, False, bool(RUN_PROCESSES)))
            self.assertTrue(health["memory_bound_why"])
        self.assertEqual(result["prints"], [
            str((health["process_memory_limit"],) * 2),
            "%d %d" % (bounds["open_files"], bounds["cpus"] or os.cpu_count()),
            str(bounds["process_memory_with_others"] if bounds["processes"] else
                health["process_memory_limit"])])

    def test_refusals(self):
        run = http_request("pre", "pass", SNAPSHOT)
        body = json.dumps(run).encode()
        good = {"Content-Type": "application/json", "X-Tavlen-Token": self.token}
        cases = [
            ("wrong token", "POST", "/v2/execute", dict(good, **{"X-Tavlen-Token": "x"}), 401),
            ("no token", "POST", "/v2/execute", {"Content-Type": "application/json"}, 401),
            ("other host", "POST", "/v2/execute", dict(good, Host="evil.test:%d" % self.port), 403),
            ("other host health", "GET", "/health", {"Host": "evil.test"}, 403),
            ("form body", "POST", "/v2/execute", dict(good, **{"Content-Type": "text/plain"}), 415),
            ("old path", "POST", "/v1/execute", good, 404),
            ("unknown", "GET", "/", {}, 404),
        ]
        for name, method, path, headers, want in cases:
            with self.subTest(name):
                status, _ = self.ask(method, path, body if method == "POST" else None, headers)
                self.assertEqual(status, want)
        status, _ = self.ask("POST", "/v2/execute", b"{",
                             dict(good, **{"Content-Length": str((64 << 20) + 1)}))
        self.assertEqual(status, 413)

    def test_a_run_and_its_loopback_binding(self):
        status, result = self.execute(http_request("pre", "request.headers['X-A'] = '1'",
                                                   SNAPSHOT))
        self.assertEqual(status, 200)
        self.assertEqual(result["request"]["headers"][-1], ["X-A", "1"])
        with self.assertRaises(OSError):
            addr = [a for a in socket.gethostbyname_ex(socket.gethostname())[2]
                    if not a.startswith("127.")]
            if not addr:
                raise OSError("no other address")
            socket.create_connection((addr[0], self.port), timeout=1).close()

    def test_the_worker_sees_no_token(self):
        status, result = self.execute(http_request(
            "pre", "import os\nprint(sorted(os.environ))", SNAPSHOT))
        self.assertEqual(status, 200)
        self.assertNotIn("TAVLEN_EXECUTOR_TOKEN", result["prints"][0])

    def test_nothing_a_run_started_outlives_it(self):
        # A plain child, a setsid grandchild whose parent exits, and a fork that sets up its own
        # session: after the time-out and after a normal end alike, none is left. The three stay
        # within the run's processes (the script and three more): each parent that exits is
        # waited for before the next process starts, and a refused fork fails the run, so that
        # the test sees all three were there. The normal end gets a limit far above its need, so
        # that a loaded machine does not turn it into a time-out.
        script = "\n".join([
            "import os, subprocess, sys",
            "marker = %r",
            "child = os.fork()",
            "if child == 0:",
            "    os.setsid()",
            "    try:",
            "        if os.fork() == 0:",
            "            os.execvp('sleep', ['sleep', marker])",
            "    except OSError:",
            "        os._exit(1)",
            "    os._exit(0)",
            "assert os.waitpid(child, 0)[1] == 0, 'the double fork was refused'",
            "sh = subprocess.Popen(['setsid', 'sh', '-c', 'sleep ' + marker + ' & exit 0'])",
            "assert sh.wait() == 0, 'the shell could not start its child'",
            "subprocess.Popen(['sleep', marker])",
            "while %s: pass",
        ])
        for name, spin, limit in (("time-out", "True", 1500), ("normal end", "False", 600000)):
            with self.subTest(name):
                marker = "%d.%d" % (300 + len(name), os.getpid())
                run = http_request("pre", script % (marker, spin), SNAPSHOT)
                run["timeout_ms"] = limit
                status, result = self.execute(run, timeout=600)
                self.assertEqual(status, 200)
                if spin == "True":
                    self.assertEqual(result["error"]["type"], "TimeoutError")
                else:
                    self.assertIsNone(result["error"])
                self.assertEqual(wait_gone(marker), [], "the script's processes outlived it")

    def test_runs_at_once_keep_their_own_results(self):
        # More runs than the server runs at once and than its listen queue of old held. What
        # each returns, not how fast: the script's time-out and the wait for answers are guards
        # far above their need.
        script = "import time\ntime.sleep(0.3)\nprint(%d)\ntavlen.set_env('n', %d)"
        results = {}

        def one(i):
            run = http_request("pre", script % (i, i), SNAPSHOT)
            run["timeout_ms"] = 600000
            try:
                results[i] = self.execute(run, timeout=600)
            except Exception as exc:  # noqa: BLE001 - reported below
                results[i] = exc

        threads = [threading.Thread(target=one, args=(i,)) for i in range(50)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for i in range(50):
            with self.subTest(run=i):
                self.assertIsInstance(results[i], tuple, results[i])
                status, result = results[i]
                self.assertEqual(status, 200)
                self.assertIsNone(result["error"])
                self.assertEqual((result["prints"], result["env_set"]), ([str(i)], {"n": i}))

    def test_a_run_ends_whole_at_its_time_out_whatever_the_script_does(self):
        if not namespaces.namespaces_work():
            self.skipTest("no user namespaces here")
        escape = "ctypes.CDLL(None).prctl(1, 0, 0, 0, 0)\nos.setsid()\n"
        cases = [
            ("the run clears its parent-death signal, leaves its session and stays",
             escape + "os.execvp('sleep', ['sleep', marker])"),
            ("a double fork into a new session", "\n".join([
                "if os.fork() == 0:",
                "    os.setsid()",
                "    if os.fork() == 0:",
                "        ctypes.CDLL(None).prctl(1, 0, 0, 0, 0)",
                "        os.execvp('sleep', ['sleep', marker])",
                "    os._exit(0)",
                "while True: pass"])),
            ("orphans re-parented to a subreaper that escapes", "\n".join([
                "ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)",
                "if os.fork() == 0:",
                "    if os.fork() == 0:",
                "        os.execvp('sleep', ['sleep', marker])",
                "    os._exit(0)",
                escape + "os.execvp('sleep', ['sleep', marker])"])),
        ]
        for n, (name, body) in enumerate(cases):
            with self.subTest(name):
                marker = "%d.%d" % (700 + n, os.getpid())
                run = http_request("pre", "import ctypes, os\nmarker = %r\n%s" % (marker, body),
                                   SNAPSHOT)
                run["timeout_ms"] = 2000
                status, result = self.execute(run)
                self.assertEqual(status, 200)
                self.assertEqual(result["error"]["type"], "TimeoutError")
                # The answer comes only once the run's namespace is empty.
                self.assertEqual(processes_with(marker), [], "the script outlived its time-out")
                time.sleep(2)
                self.assertEqual(processes_with(marker), [], "the script came back")

    def test_the_host_is_out_of_reach(self):
        if not namespaces.namespaces_work():
            self.skipTest("no user namespaces here")
        with socket.socket() as listener, socket.socket(socket.AF_UNIX) as abstract:
            listener.bind(("127.0.0.1", 0))
            listener.listen(8)
            name = "\0tavlen-test-%d" % os.getpid()
            abstract.bind(name)
            abstract.listen(8)
            script = "\n".join([
                "import socket",
                "for family, address in ((socket.AF_INET, ('127.0.0.1', %d)),",
                "                        (socket.AF_UNIX, %r)):",
                "    try:",
                "        socket.socket(family).connect(address)",
                "        print('reached')",
                "    except OSError as e:",
                "        print(type(e).__name__)",
                "s = socket.socket()",
                "s.bind(('127.0.0.1', 0))",
                "s.listen(1)",
                "socket.create_connection(s.getsockname()).close()",
                "print('own loopback')",
            ]) % (listener.getsockname()[1], name)
            status, result = self.execute(http_request("pre", script, SNAPSHOT))
        self.assertEqual(status, 200)
        self.assertIsNone(result["error"])
        self.assertEqual(result["prints"],
                         ["ConnectionRefusedError", "ConnectionRefusedError", "own loopback"])

    def test_the_network_reaches_out_but_not_into_the_host_loopback(self):
        # With the user-mode network the run reaches this machine's own address as any peer
        # would, while its gateway to the host's loopback is closed.
        if not (self.as_root and namespaces.namespaces_work() and namespaces.network_helper()[0]):
            self.skipTest("no user-mode network for this server")
        address = host_address()
        if not address:
            self.skipTest("this machine has no address but its loopback")
        with socket.socket() as listener:
            listener.bind(("0.0.0.0", 0))
            listener.listen(8)
            script = "\n".join([
                "import socket",
                "for address in ((%r, %d), ('10.0.2.2', %d)):",
                "    try:",
                "        socket.create_connection(address, timeout=30).close()",
                "        print('reached')",
                "    except OSError as e:",
                "        print(type(e).__name__)",
                "print(open('/etc/resolv.conf').read().strip())",
            ]) % (address, listener.getsockname()[1], listener.getsockname()[1])
            status, result = self.execute(http_request("pre", script, SNAPSHOT))
        self.assertEqual(status, 200)
        self.assertIsNone(result["error"])
        self.assertEqual(result["prints"][:2], ["reached", "OSError"])
        self.assertEqual(result["prints"][2], "nameserver " + namespaces.NETWORK_NAME_SERVER)

    def test_limits_hold_per_run(self):
        if not namespaces.namespaces_work():
            self.skipTest("no user namespaces here")
        script = "\n".join([
            "import os, subprocess",
            "def attempt(name, fn):",
            "    try:",
            "        fn()",
            "        print(name, 'ok')",
            "    except (OSError, MemoryError) as e:",
            "        print(name, type(e).__name__)",
            "attempt('widen affinity', lambda: os.sched_setaffinity(0, range(os.cpu_count())))",
            "attempt('write /dev', lambda: open('/dev/tavlen-probe', 'w'))",
            "attempt('write /dev/shm', lambda: open('/dev/shm/mine', 'w').write('x'))",
            "attempt('fill /dev/shm',",
            "        lambda: open('/dev/shm/big', 'wb').write(bytes(32 << 20)))",
            "open('/dev/shm/run.sh', 'w').write('#!/bin/sh\\n')",
            "os.chmod('/dev/shm/run.sh', 0o755)",
            "attempt('exec from /dev/shm', lambda: subprocess.run(['/dev/shm/run.sh']))",
            "# As many processes as the run may have, each asking for 300 MiB: more than any",
            "# one may hold. Each waits until the forks are done: one that ended earlier would",
            "# leave room for one more.",
            "r, w = os.pipe()",
            "pids = []",
            "for _ in range(5):",
            "    try:",
            "        pid = os.fork()",
            "    except BlockingIOError:",
            "        break",
            "    if pid == 0:",
            "        os.close(w)",
            "        os.read(r, 1)",
            "        try:",
            "            x = bytearray(300 << 20)",
            "            os._exit(0)",
            "        except MemoryError:",
            "            os._exit(3)",
            "    pids.append(pid)",
            "os.close(w)",
            "codes = [os.waitstatus_to_exitcode(os.waitpid(p, 0)[1]) for p in pids]",
            "print('held', codes.count(0), 'of', len(pids))",
        ])
        status, result = self.execute(http_request("pre", script, SNAPSHOT))
        self.assertEqual(status, 200)
        self.assertIsNone(result["error"])
        self.assertEqual(result["prints"], [
            "widen affinity PermissionError", "write /dev OSError", "write /dev/shm ok",
            "fill /dev/shm OSError", "exec from /dev/shm PermissionError",
            "held 0 of %d" % (RUN_PROCESSES - 1 if RUN_PROCESSES else 5)])
        status, result = self.execute(http_request(
            "pre", "import os\nprint(os.listdir('/dev/shm'))", SNAPSHOT))
        self.assertEqual(result["prints"], ["[]"], "a run saw what an earlier one left")

    def test_what_a_run_could_hold_outside_its_limits_is_refused(self):
        # Memory held without a mapping escapes the address space limit, and kernel objects
        # counted per user are the user's too: each attempt fails inside the run, and the host's
        # shared memory stays within the run's limit while the run holds what it got.
        if not namespaces.namespaces_work():
            self.skipTest("no user namespaces here")
        script = "\n".join([
            "import ctypes, os, socket",
            "libc = ctypes.CDLL(None, use_errno=True)",
            "libc.shmat.restype = ctypes.c_void_p",
            "def shmem_mib():",
            "    for line in open('/proc/meminfo'):",
            "        if line.startswith('Shmem:'):",
            "            return int(line.split()[1]) >> 10",
            "def check(r, what):",
            "    if r is None or r == -1 or r == 2 ** 64 - 1:",
            "        raise OSError(ctypes.get_errno(), what)",
            "    return r",
            "held = []",
            "def memfds():",
            "    for _ in range(24):  # 1.5 GiB",
            "        fd = os.memfd_create('pin')",
            "        held.append(fd)",
            "        os.posix_fallocate(fd, 0, 64 << 20)",
            "def sysv_shm():",
            "    for _ in range(8):  # 512 MiB, attached one at a time and left detached",
            "        shm = check(libc.shmget(0, 64 << 20, 0o1600), 'shmget')",
            "        at = check(libc.shmat(shm, None, 0), 'shmat')",
            "        ctypes.memset(at, 1, 64 << 20)",
            "        libc.shmdt(ctypes.c_void_p(at))",
            "def sysv_msg():",
            "    q = check(libc.msgget(0, 0o1600), 'msgget')",
            "    message = ctypes.create_string_buffer(8 + 8192)",
            "    ctypes.memset(message, 1, 8)",
            "    for _ in range(64):",
            "        check(libc.msgsnd(q, message, 8192, 0o4000), 'msgsnd')",
            "def sysv_sem():",
            "    check(libc.semget(0, 250, 0o1600), 'semget')",
            "def inotify_instances():",
            "    for _ in range(16):  # far below the user's 128, far above a run's need",
            "        held.append(check(libc.inotify_init1(0), 'inotify_init1'))",
            "def inotify_watches():",
            "    fd = check(libc.inotify_init1(0), 'inotify_init1')",
            "    for i in range(300):",
            "        path = '/tmp/w%d' % i",
            "        open(path, 'w').close()",
            "        check(libc.inotify_add_watch(fd, path.encode(), 2), 'inotify_add_watch')",
            "before = shmem_mib()",
            "for name, attempt in (('memfd', memfds), ('sysv shm', sysv_shm),",
            "                      ('sysv msg', sysv_msg), ('sysv sem', sysv_sem),",
            "                      ('inotify instances', inotify_instances),",
            "                      ('inotify watches', inotify_watches),",
            "                      ('vsock', lambda: socket.socket(40, socket.SOCK_STREAM)),",
            "                      ('vsock pair', lambda: socket.socketpair(40, socket.SOCK_STREAM))):",
            "    try:",
            "        attempt()",
            "        print(name, 'held')",
            "    except OSError as e:",
            "        print(name, 'refused')",
            "print(shmem_mib() - before)",
        ])
        run = http_request("pre", script, SNAPSHOT)
        run["timeout_ms"] = 60000  # a server that lets it all be held takes a while to fill it
        status, result = self.execute(run)
        self.assertEqual(status, 200)
        self.assertIsNone(result["error"], result)
        self.assertEqual(result["prints"][:-1], [
            "memfd refused", "sysv shm refused", "sysv msg refused", "sysv sem refused",
            "inotify instances refused", "inotify watches refused", "vsock refused",
            "vsock pair refused"])
        self.assertLessEqual(int(result["prints"][-1]), limits.MEMORY_LIMIT >> 20,
                             "the host's shared memory grew past the run's limit")

    def filter_numbers(self):
        """The system call numbers of this machine's filter; skips where runs get no filter."""
        if not namespaces.namespaces_work():
            self.skipTest("no user namespaces here")
        import platform

        if platform.machine() not in syscalls.NUMBERS:
            self.skipTest("no filter for this machine")
        return syscalls.NUMBERS[platform.machine()][1]

    def test_system_calls_past_the_run_are_refused(self):
        numbers = self.filter_numbers()
        script = "\n".join([
            "import ctypes, os, subprocess, threading",
            "libc = ctypes.CDLL(None, use_errno=True)",
            "def call(name, nr, *args):",
            "    r = libc.syscall(nr, *args)",
            "    print(name, 'ok' if r >= 0 else os.strerror(ctypes.get_errno()))",
            "for name, nr, args in %r:",
            "    call(name, nr, *args)",
            "# What scripts do use still works: threads, programs, forks.",
            "t = threading.Thread(target=lambda: None)",
            "t.start()",
            "t.join()",
            "pid = os.fork()",
            "if pid == 0:",
            "    os._exit(7)",
            "print('still works', subprocess.run(['true']).returncode,",
            "      os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))",
            "# The rest of fcntl and setsockopt too: a pipe's size read, other socket options.",
            "import fcntl, socket",
            "r, w = os.pipe()",
            "s = socket.socket()",
            "s.setsockopt(socket.SOL_SOCKET, socket.SO_KEEPALIVE, 1)",
            "s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)",
            "print('pipe', fcntl.fcntl(w, 1032), fcntl.fcntl(w, fcntl.F_GETFL) & os.O_ACCMODE,",
            "      s.getsockopt(socket.SOL_SOCKET, socket.SO_KEEPALIVE) != 0)",
        ])
        KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING = 0, -3
        calls = [
            ("keyctl", numbers["keyctl"], (KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0)),
            ("add_key", numbers["add_key"], (0, 0, 0, 0, 0)),
            ("request_key", numbers["request_key"], (0, 0, 0, 0)),
            ("ptrace", numbers["ptrace"], (16, 1, 0, 0)),  # PTRACE_ATTACH to the init
            ("personality", numbers["personality"], (8,)),
            ("personality query", numbers["personality"], (0xFFFFFFFF,)),
            ("mount", numbers["mount"], (0, 0, 0, 0, 0)),
            ("unshare user", numbers["unshare"], (0x10000000,)),
            ("clone user", numbers["clone"], (0x10000000 | 17, 0, 0, 0, 0)),
            ("init_module", numbers["init_module"], (0, 0, 0)),
            ("clock_settime", numbers["clock_settime"], (0, 0)),
            ("memfd_create", numbers["memfd_create"], (0, 0)),
            ("memfd_secret", numbers["memfd_secret"], (0,)),
            ("shmget", numbers["shmget"], (0, 4096, 0o1600)),
            ("vmsplice", numbers["vmsplice"], (0, 0, 0, 0)),
            ("grow a pipe", numbers["fcntl"], (0, syscalls.F_SETPIPE_SZ, 1 << 20)),
            ("SO_SNDBUF", numbers["setsockopt"], (0, syscalls.SOL_SOCKET, 7, 0, 0)),
            ("SO_RCVBUF", numbers["setsockopt"], (0, syscalls.SOL_SOCKET, 8, 0, 0)),
            ("SO_SNDBUFFORCE", numbers["setsockopt"], (0, syscalls.SOL_SOCKET, 32, 0, 0)),
            ("SO_RCVBUFFORCE", numbers["setsockopt"], (0, syscalls.SOL_SOCKET, 33, 0, 0)),
        ]
        status, result = self.execute(http_request("pre", script % (calls,), SNAPSHOT))
        self.assertEqual(status, 200)
        self.assertIsNone(result["error"], result)
        refused = os.strerror(1)
        want = ["%s %s" % (name, "ok" if name == "personality query" else refused)
                for name, _, _ in calls]
        self.assertEqual(result["prints"], want + ["still works 0 7", "pipe 65536 1 True"])

    def test_calls_that_hold_kernel_memory_past_the_run_are_not_there(self):
        # Pieces of a byte of the script's pages handed to sockets, pipes or I/O contexts keep
        # whole pages that the run's limits never count; the filter lets through only what it
        # names, so these and calls it does not know answer as a kernel without them would, and
        # the standard library falls back to reading and writing.
        numbers = self.filter_numbers()
        script = "\n".join([
            "import ctypes, errno, os, shutil, socket",
            "libc = ctypes.CDLL(None, use_errno=True)",
            "def outcome(fn):",
            "    try:",
            "        r = fn()",
            "        return 'ok' if r is None or r >= 0 else errno.errorcode[ctypes.get_errno()]",
            "    except OSError as e:",
            "        return errno.errorcode.get(e.errno, type(e).__name__)",
            "events = ctypes.c_ulong(0)",
            "r, w = os.pipe()",
            "a, b = socket.socketpair()",
            "with open('/tmp/data', 'wb') as f:",
            "    f.write(os.urandom(1 << 16))",
            "fd = os.open('/tmp/data', os.O_RDONLY)",
            "for name, nr, args in %r:",
            "    args = [{'fd': fd, 'pipe': w, 'sock': a.fileno(), 'events': ctypes.byref(events)}",
            "            .get(x, x) for x in args]",
            "    print(name, outcome(lambda: libc.syscall(nr, *args)))",
            "print('SO_ZEROCOPY', outcome(lambda: a.setsockopt(socket.SOL_SOCKET, 60, 1)))",
            "print('MSG_ZEROCOPY', outcome(lambda: a.sendmsg([b'x'], [], 0x4000000)))",
            "print('AF_ALG', outcome(lambda: socket.socket(38, socket.SOCK_SEQPACKET)))",
            "print('huge pages off', libc.prctl(42, 0, 0, 0, 0))",
            "print('huge pages on', outcome(lambda: libc.prctl(41, 0, 0, 0, 0)))",
            "shutil.copyfile('/tmp/data', '/tmp/copy')",
            "print('copied', open('/tmp/copy', 'rb').read() == open('/tmp/data', 'rb').read())",
            "with open('/tmp/data', 'rb') as f:",
            "    a.sendfile(f, 0, 1000)",
            "print('sent', len(b.recv(4096)))",
        ])
        calls = [
            ("splice", numbers["splice"], ("fd", 0, "pipe", 0, 1, 0)),
            ("tee", numbers["tee"], ("pipe", "pipe", 1, 0)),
            ("sendfile", numbers["sendfile"], ("sock", "fd", 0, 1)),
            ("copy_file_range", numbers["copy_file_range"], ("fd", 0, "pipe", 0, 1, 0)),
            ("io_setup", numbers["io_setup"], (65536, "events")),
            ("io_uring_setup", numbers["io_uring_setup"], (8, 0)),
            ("a call the filter does not name", 444, (0, 0, 1)),
        ]
        status, result = self.execute(http_request("pre", script % (calls,), SNAPSHOT))
        self.assertEqual(status, 200)
        self.assertIsNone(result["error"], result)
        self.assertEqual(result["prints"], [
            "splice ENOSYS", "tee ENOSYS", "sendfile ENOSYS", "copy_file_range ENOSYS",
            "io_setup ENOSYS", "io_uring_setup EPERM", "a call the filter does not name ENOSYS",
            "SO_ZEROCOPY EPERM", "MSG_ZEROCOPY EPERM", "AF_ALG EAFNOSUPPORT", "huge pages off 1",
            "huge pages on EPERM", "copied True", "sent 1000"])

    def test_what_a_run_may_hold_in_kernel_buffers_is_bounded(self):
        # Descriptors, TCP buffers of the run's network namespace and files of its /tmp and
        # /dev/shm: each holds kernel memory outside the run's address space.
        if not namespaces.namespaces_work():
            self.skipTest("no user namespaces here")
        SETTINGS = limits.network_settings(bool(RUN_PROCESSES))
        script = "\n".join([
            "import os, resource, socket",
            "print('files', resource.getrlimit(resource.RLIMIT_NOFILE))",
            "for name in %r:" % [name for name, _, _ in SETTINGS],
            "    print(name, open('/proc/sys/net/' + name).read().split())",
            "# Unix sockets of one kind: a datagram may be as large as a socket buffer.",
            "for kind in (socket.SOCK_DGRAM, socket.SOCK_SEQPACKET):",
            "    for make in (socket.socket, socket.socketpair):",
            "        try:",
            "            make(socket.AF_UNIX, kind)",
            "            print('unix', kind, 'made')",
            "        except OSError as e:",
            "            print('unix', kind, e.strerror)",
            "# Pseudo-terminals of the run's own: a few, and none of the machine's.",
            "print('pts', sorted(os.listdir('/dev/pts')))",
            "terminals = []",
            "try:",
            "    while len(terminals) < 100:",
            "        terminals.append(os.openpty())",
            "except OSError as e:",
            "    print('terminals', len(terminals), e.strerror)",
            "for where in ('/tmp', '/dev/shm'):",
            "    n = 0",
            "    try:",
            "        while n < 100000:",
            "            os.close(os.open('%s/f%d' % (where, n), os.O_CREAT | os.O_WRONLY))",
            "            n += 1",
            "    except OSError as e:",
            "        print(where, 'full', type(e).__name__, n <= %d)" % limits.TMP_FILES,
        ])
        run = http_request("pre", script, SNAPSHOT)
        run["timeout_ms"] = 120000
        status, result = self.execute(run)
        self.assertEqual(status, 200)
        self.assertIsNone(result["error"], result)
        limit = limits.OPEN_FILES_LIMIT
        unix = ["unix %d Socket type not supported" % kind for kind in (2, 2, 5, 5)]
        self.assertEqual(result["prints"], [
            "files (%d, %d)" % (limit, limit)] + [
            "%s %s" % (name, value.split()) for name, value, _ in SETTINGS] + unix + [
            "pts ['ptmx']",
            "terminals %d No space left on device" % limits.PSEUDO_TERMINAL_LIMIT,
            "/tmp full OSError True", "/dev/shm full OSError True"])

    def test_runs_do_not_see_each_other(self):
        if not namespaces.namespaces_work():
            self.skipTest("no user namespaces here")
        status, first = self.execute(http_request("pre", "\n".join([
            "import os",
            "open('/tmp/left-behind', 'w').write('x')",
            "print(os.getpid(), sorted(p for p in os.listdir('/proc') if p.isdigit()))",
        ]), SNAPSHOT))
        self.assertEqual(status, 200)
        self.assertIsNone(first["error"])
        self.assertIn(first["prints"][0], ("2 ['1', '2']", "2 []"),
                      "a run sees processes outside its own")
        status, second = self.execute(http_request(
            "pre", "import os\nprint(os.path.exists('/tmp/left-behind'))", SNAPSHOT))
        self.assertEqual(second["prints"], ["False"], "a run saw what an earlier one left")

    def test_fork_bomb_is_bounded_and_the_next_run_answers(self):
        if not namespaces.namespaces_work():
            self.skipTest("no user namespaces here")
        if self.as_root and not RUN_PROCESSES:
            self.skipTest("root is not held to the task limit that alone bounds processes here")
        script = "\n".join([
            "import os",
            "r, w = os.pipe()",
            "n = 0",
            "try:",
            "    while n < 1000:",
            "        if os.fork() == 0:",
            "            os.read(r, 1)",
            "            os._exit(0)",
            "        n += 1",
            "except OSError as e:",
            "    print('stopped after', n)",
        ])
        run = http_request("pre", script, SNAPSHOT)
        run["timeout_ms"] = 30000
        status, result = self.execute(run)
        self.assertEqual(status, 200)
        self.assertEqual(len(result["prints"]), 1, result)
        # The run's own process and as many more as it may have, where they are counted.
        made = int(result["prints"][0].split()[-1])
        if RUN_PROCESSES:
            self.assertEqual(made, RUN_PROCESSES - 1)
        else:
            self.assertLess(made, limits.SPLIT_TASK_LIMIT)
        status, result = self.execute(http_request("pre", "print('next')", SNAPSHOT))
        self.assertEqual((status, result["prints"]), (200, ["next"]))

    def test_text_is_utf8_both_ways(self):
        cases = [
            ("surrogate escapes", "print(b'a\\xffb'.decode('utf-8', 'surrogateescape'))",
             ["a\ufffdb"]),
            ("raw bytes", "import sys\nsys.stdout.buffer.write(b'c\\xfe\\n')", ["c\ufffd"]),
            ("error text", "raise ValueError(b'\\xff'.decode('utf-8', 'surrogateescape'))", []),
        ]
        for name, script, prints in cases:
            with self.subTest(name):
                status, result = self.execute(http_request("pre", script, SNAPSHOT))
                self.assertEqual(status, 200)
                self.assertEqual(result["prints"], prints)
                if name == "error text":
                    self.assertEqual(result["error"]["message"], "\ufffd")
        # A request whose JSON holds bytes that are not UTF-8 is read with U+FFFD.
        body = json.dumps(http_request("pre", "print('d#e')", SNAPSHOT)).encode()
        body = body.replace(b"d#e", b"d\xffe")
        status, data = self.ask("POST", "/v2/execute", body,
                                {"Content-Type": "application/json", "X-Tavlen-Token": self.token})
        self.assertEqual(status, 200, data)
        self.assertEqual(json.loads(data)["prints"], ["d\ufffde"])

    def test_challenge_is_answered_with_proof_of_the_token(self):
        import hashlib
        import hmac

        want = hmac.new(self.token.encode(), b"tavlen-executor-proof:abc", hashlib.sha256).hexdigest()
        for method, path, body, headers in (
                ("GET", "/health", None, {}),
                ("POST", "/v2/execute", json.dumps(http_request("pre", "", SNAPSHOT)).encode(),
                 {"Content-Type": "application/json", "X-Tavlen-Token": self.token})):
            with self.subTest(path):
                status, _, answer = self.ask(method, path, body,
                                             dict(headers, **{"X-Tavlen-Challenge": "abc"}),
                                             with_headers=True)
                self.assertEqual(status, 200)
                self.assertEqual(answer.get("X-Tavlen-Proof"), want)
                _, _, plain = self.ask(method, path, body, headers, with_headers=True)
                self.assertIsNone(plain.get("X-Tavlen-Proof"))

    def test_output_without_pause_leaves_the_server_answering(self):
        # Six runs write to stderr without pause until told to stop, each far more than the
        # server's address space could keep; meanwhile /health answers and another run answers
        # normally. Each flood then ends as a plain run does. The runs say how far they got and
        # learn to stop through files under /var/tmp: their /tmp is their own.
        if not os.path.isdir("/var/tmp"):
            self.skipTest("no /var/tmp to signal the runs through")
        import shutil

        where = tempfile.mkdtemp(prefix="tavlen-flood-", dir="/var/tmp")
        os.chmod(where, 0o777)
        stop = os.path.join(where, "stop")
        flood = "\n".join([
            "import os",
            "open(%r + '/started-' + str(%d), 'w').close()",
            "chunk = b'e' * 65536",
            "for _ in range(%d):" % (512 << 20 >> 16),
            "    os.write(2, chunk)",
            "open(%r + '/written-' + str(%d), 'w').close()",
            "while not os.path.exists(%r):",
            "    for _ in range(16):",
            "        os.write(2, chunk)",
            "print('stopped')",
        ])
        answers = {}

        def one(i):
            run = http_request("pre", flood % (where, i, where, i, stop), SNAPSHOT)
            run["timeout_ms"] = 600000
            try:
                answers[i] = self.execute(run, timeout=900)
            except Exception as exc:  # noqa: BLE001 - reported below
                answers[i] = exc

        threads = [threading.Thread(target=one, args=(i,)) for i in range(6)]
        try:
            for t in threads:
                t.start()
            def count(kind):
                return len([n for n in os.listdir(where) if n.startswith(kind)])

            # Guards far above the need, on a loaded machine: /health is asked over and over
            # while the floods write, and each answer must come.
            deadline = time.time() + 300
            asked = 0
            while count("written-") < 6 and time.time() < deadline:
                self.assertTrue(all(t.is_alive() for t in threads), answers)
                if count("started-") == 6:
                    status, _ = self.ask("GET", "/health", timeout=60)
                    self.assertEqual(status, 200)
                    asked += 1
                time.sleep(0.05)
            self.assertEqual(count("written-"), 6, answers)
            self.assertGreater(asked, 0)
            status, _ = self.ask("GET", "/health", timeout=60)
            self.assertEqual(status, 200)
            status, result = self.execute(http_request("pre", "print('next')", SNAPSHOT),
                                          timeout=120)
            self.assertEqual((status, result["prints"], result["error"]), (200, ["next"], None))
            self.assertTrue(all(t.is_alive() for t in threads), "a flood ended before its stop")
        finally:
            open(stop, "w").close()
            for t in threads:
                t.join()
            shutil.rmtree(where, ignore_errors=True)
        for i in range(6):
            with self.subTest(flood=i):
                self.assertIsInstance(answers[i], tuple, answers[i])
                status, result = answers[i]
                self.assertEqual((status, result["prints"], result["error"]),
                                 (200, ["stopped"], None))

    def test_what_is_kept_of_a_runs_output_is_bounded_and_says_so(self):
        big = (1 << 20) + 3
        stderr_then_fail = "\n".join([
            "import os",
            "os.write(2, b'x' * %d + b'\\nlast words\\n')" % big,
            "os._exit(3)",
        ])
        # The script's answer goes out on a pipe the script can find and write to itself.
        answer_flood = "\n".join([
            "import fcntl, os, stat",
            "for name in os.listdir('/proc/self/fd'):",
            "    fd = int(name)",
            "    try:",
            "        mode = os.fstat(fd).st_mode",
            "        flags = fcntl.fcntl(fd, fcntl.F_GETFL)",
            "    except OSError:",
            "        continue",
            "    if fd != 2 and stat.S_ISFIFO(mode) and flags & os.O_ACCMODE == os.O_WRONLY:",
            "        for _ in range(%d):" % ((workers.MAX_ANSWER >> 16) + 16),
            "            os.write(fd, b'o' * 65536)",
        ])
        status, result = self.execute(http_request("pre", stderr_then_fail, SNAPSHOT))
        self.assertEqual(status, 200)
        self.assertEqual(result["error"], {
            "type": "WorkerError",
            "message": "the script's process exited with status 3: last words (%d earlier bytes "
                       "of its standard error were dropped)"
                       % (big + len("\nlast words\n") - workers.STDERR_TAIL)})
        status, result = self.execute(http_request("pre", answer_flood, SNAPSHOT))
        self.assertEqual(status, 200)
        self.assertEqual(result["error"]["type"], "WorkerError")
        self.assertRegex(result["error"]["message"],
                         r"^the script's answer is larger than %d bytes; \d+ bytes past that "
                         r"were dropped$" % workers.MAX_ANSWER)
        status, result = self.execute(http_request("pre", "print('next')", SNAPSHOT))
        self.assertEqual((status, result["prints"]), (200, ["next"]))

    def test_a_run_that_ends_without_answering_says_how_and_keeps_its_last_prints(self):
        # However the run ends before it answers (a signal no script can catch, as the kernel's
        # out-of-memory killer sends; an exit of its own; its time-out), the error says how and
        # the prints it made until then come back, the last ones where there were many.
        printed = "print('before')\nprint('two\\nlines', 'a\\\\b')\n"
        kill = "import os, signal\nos.kill(os.getpid(), signal.%s)\n"
        cases = [
            ("SIGKILL", printed + kill % "SIGKILL", "WorkerError",
             r"^the script's process was ended by signal 9 \(SIGKILL\)$",
             ["before", "two\nlines a\\b"]),
            ("SIGSEGV", printed + kill % "SIGSEGV", "WorkerError",
             r"^the script's process was ended by signal 11 \(SIGSEGV\)$",
             ["before", "two\nlines a\\b"]),
            ("an exit of its own", printed + "import os\nos._exit(3)\n", "WorkerError",
             r"^the script's process exited with status 3$", ["before", "two\nlines a\\b"]),
            ("its time-out", printed + "while True: pass\n", "TimeoutError",
             r"^the script ran longer than 1500 ms and was stopped$",
             ["before", "two\nlines a\\b"]),
            ("nothing printed", kill % "SIGKILL", "WorkerError", r"\(SIGKILL\)$", []),
        ]
        for name, script, kind, message, prints in cases:
            with self.subTest(name):
                run = http_request("pre", script, SNAPSHOT)
                run["timeout_ms"] = 1500 if kind == "TimeoutError" else 30000
                status, result = self.execute(run)
                self.assertEqual(status, 200)
                self.assertEqual(result["error"]["type"], kind, result["error"])
                self.assertRegex(result["error"]["message"], message)
                self.assertEqual(result["prints"], prints)

        # Many prints: the last ones, bounded, and a first entry that says so.
        status, result = self.execute(http_request(
            "pre", "for i in range(100000):\n    print('line %d' % i)\n" + kill % "SIGKILL",
            SNAPSHOT))
        prints = result["prints"]
        self.assertRegex(prints[0], r"^\[earlier prints were dropped: a run that ends without "
                                    r"answering keeps the last \d+ bytes of what it printed\]$")
        self.assertEqual(prints[-2:], ["line 99998", "line 99999"])
        self.assertLessEqual(sum(len(p) + 1 for p in prints[2:]), workers.PRINTS_TAIL)
        self.assertGreater(len(prints), 1000)
        # The oldest kept one may be cut at its start, and says so; every later one is whole.
        self.assertRegex(prints[1], r"^(\u2026.*|line \d+)$")
        numbers = [int(p.split()[1]) for p in prints[2:]]
        self.assertEqual(numbers, list(range(numbers[0], 100000)))

    def test_a_run_that_meets_a_bound_says_which_and_why(self):
        if not namespaces.namespaces_work():
            self.skipTest("no user namespaces here")
        _, data = self.ask("GET", "/health")
        _, tasks, open_files, share = limits.run_bounds(bool(RUN_PROCESSES), False)
        memory = limits.first_process_memory(bool(RUN_PROCESSES), False)
        if json.loads(data)["memory_bound"] == "cgroup":
            each = r"\d+ MiB"
            memory_text = ("each of its processes has %s, and the run's cgroup holds all of them "
                           "to 1024 MiB" % each)
        elif RUN_PROCESSES:
            each = "%d MiB" % (memory >> 20)
            memory_text = ("without a cgroup per run a run's only process has %s, and each of "
                           "its at most %d processes %d MiB once it has made one"
                           % (each, RUN_PROCESSES, share >> 20))
        else:
            each = "%d MiB" % (memory >> 20)
            memory_text = ("without a cgroup per run each of its at most %d processes and "
                           "threads has %s" % (tasks, each))
        cases = [
            ("a 6 GiB ask", "x = bytearray(6 << 30)", "MemoryError",
             "the script's process ran out of memory: " + memory_text),
            ("a thread past the bound", "\n".join([
                "import threading",
                "ready = threading.Event()",
                "while True:",
                "    threading.Thread(target=ready.wait, daemon=True).start()"]),
             "RuntimeError",
             "can't start new thread: a run may have at most %d threads and processes, and each "
             "thread's stack takes 1 MiB of its process's %s" % (tasks, each)),
            ("a descriptor past the bound", "\n".join([
                "held = []",
                "while True:",
                "    held.append(open('/dev/null'))"]),
             "OSError", re.escape(
                 "[Errno 24] Too many open files: '/dev/null': a process of a run may have at "
                 "most %d descriptors open" % open_files)),
        ]
        if RUN_PROCESSES:
            cases.append(("a process past the bound", "\n".join([
                "import os",
                "r, w = os.pipe()",
                "while True:",
                "    if os.fork() == 0:",
                "        os.read(r, 1)",
                "        os._exit(0)"]),
                "BlockingIOError", re.escape(
                    "[Errno 11] Resource temporarily unavailable: a run may have at most %d "
                    "processes at once" % RUN_PROCESSES)))
            cases.append(("a process that holds more than its share makes another", "\n".join([
                "import os",
                "held = bytearray(%d << 20)" % ((share >> 20) + 8),
                "os.fork()"]),
                "BlockingIOError", re.escape(
                    "[Errno 11] Resource temporarily unavailable: a process of a run that maps "
                    "more than {0} MiB cannot make another: with more than one, each of its at "
                    "most {1} processes has {0} MiB".format(share >> 20, RUN_PROCESSES))))
        for name, script, kind, message in cases:
            with self.subTest(name):
                run = http_request("pre", script, SNAPSHOT)
                run["timeout_ms"] = 120000
                status, result = self.execute(run, timeout=300)
                self.assertEqual(status, 200)
                self.assertEqual(result["error"]["type"], kind, result["error"])
                self.assertRegex(result["error"]["message"], "^%s$" % message)
                self.assertTrue(result["error"]["traceback"].endswith(
                    "%s: %s\n" % (kind, result["error"]["message"])))


    def test_ordinary_scripts_run_under_the_filter_and_limits(self):
        # What users write, with the standard library: each must work under the run's filter,
        # its process memory share and its thread stacks. Threads that hash large strings (the
        # hashing lets go of the interpreter's lock, so their allocations meet) need their
        # stacks and the C library's arenas to fit one process's share.
        hashing_pool = "\n".join([
            "import concurrent.futures, hashlib",
            "def h(s):",
            "    data = (s * 8192).encode()",
            "    return hashlib.sha256(data).hexdigest() + hashlib.blake2b(data).hexdigest()",
            "with concurrent.futures.ThreadPoolExecutor(max_workers=%d) as pool:",
            "    print(len(set(pool.map(h, ['item %%d' %% i for i in range(200)]))))",
        ])
        records = len(json.loads(listing(20 << 20)))
        pool = "\n".join([
            "import concurrent.futures, multiprocessing",
            "def square(x):",
            "    return x * x",
            "with %s as pool:",
            "    print(sum(pool.map(square, range(100))))"])
        # Clients that all connect before the server accepts one: each must wait in the
        # listener's queue, whose overflow costs a client a second (the run's network namespace
        # counts the overflows).
        clients = "\n".join([
            "import asyncio, socket",
            "def overflows():",
            "    lines = [l.split() for l in open('/proc/net/netstat') if l.startswith('TcpExt:')]",
            "    return int(lines[1][lines[0].index('ListenOverflows')])",
            "async def answer(reader, writer):",
            "    writer.write((await reader.readline()).upper())",
            "    await writer.drain()",
            "    writer.close()",
            "async def main(n):",
            "    server = await asyncio.start_server(answer, '127.0.0.1', 0)",
            "    port = server.sockets[0].getsockname()[1]",
            "    loop = asyncio.get_running_loop()",
            "    clients = []",
            "    for i in range(n):",
            "        c = socket.socket()",
            "        c.setblocking(False)",
            "        c.connect_ex(('127.0.0.1', port))",
            "        clients.append(c)",
            "    async def talk(c, i):",
            "        await loop.sock_sendall(c, b'client %%d\\n' %% i)",
            "        got = b''",
            "        while not got.endswith(b'\\n'):",
            "            got += await loop.sock_recv(c, 100)",
            "        c.close()",
            "        return got",
            "    got = await asyncio.gather(*(talk(c, i) for i, c in enumerate(clients)))",
            "    server.close()",
            "    return len(set(got)), overflows()",
            "print(*asyncio.run(main(%d)))"])
        cases = [
            ("json", "import json\nprint(json.dumps(json.loads('{\"a\": [1, 2.5, null]}')))",
             ['{"a": [1, 2.5, null]}']),
            ("re", "import re\nprint(re.findall(r'\\d+', 'a1b22c333'))", ["['1', '22', '333']"]),
            ("datetime", "\n".join([
                "import datetime",
                "d = datetime.datetime(2024, 2, 28, tzinfo=datetime.timezone.utc)",
                "print((d + datetime.timedelta(days=2)).isoformat())",
                "print(datetime.datetime.now().year > 2000)"]),
             ["2024-03-01T00:00:00+00:00", "True"]),
            ("hashlib, hmac and base64", "\n".join([
                "import base64, hashlib, hmac",
                "print(hashlib.sha256(b'abc').hexdigest()[:16])",
                "print(base64.b64encode(hmac.new(b'k', b'm', 'sha1').digest())[:8])"]),
             ["ba7816bf8f01cfea", "b'dytxyKKZ'"]),
            ("uuid and secrets", "\n".join([
                "import secrets, uuid",
                "print(uuid.uuid4().version, len(secrets.token_hex(8)))"]), ["4 16"]),
            ("threads and a queue", "\n".join([
                "import queue, threading",
                "q = queue.Queue()",
                "ts = [threading.Thread(target=q.put, args=(i,)) for i in range(10)]",
                "for t in ts: t.start()",
                "for t in ts: t.join()",
                "print(sorted(q.get() for _ in range(10)) == list(range(10)))"]), ["True"]),
            ("a pool of 4", hashing_pool % 4, ["200"]),
            ("a pool of 8", hashing_pool % 8, ["200"]),
            ("a pool of 12", hashing_pool % 12, ["200"]),
            ("a pool of 16", hashing_pool % 16, ["200"]),
            ("a pool of 32", hashing_pool % 32, ["200"]),
            ("50 calls to asyncio.to_thread", "\n".join([
                "import asyncio",
                "async def main():",
                "    return await asyncio.gather(*(asyncio.to_thread(pow, i, 2)",
                "                                  for i in range(50)))",
                "print(sum(asyncio.run(main())))"]), [str(sum(i * i for i in range(50)))]),
            ("64 threads", "\n".join([
                "import threading",
                "go = threading.Event()",
                "threads = [threading.Thread(target=go.wait) for _ in range(64)]",
                "for t in threads: t.start()",
                "print(threading.active_count() - 1)",
                "go.set()",
                "for t in threads: t.join()"]), ["64"]),
            ("200 MiB in one process",
             "x = bytearray(200 << 20)\nx[-1] = 1\nprint(len(x) >> 20, x[-1])", ["200 1"]),
            ("3 processes besides the script's own, and 64 threads beside them", "\n".join([
                "import os, threading",
                "r, w = os.pipe()",
                "pids = []",
                "for _ in range(3):",
                "    pid = os.fork()",
                "    if pid == 0:",
                "        os.close(w)",
                "        os.read(r, 1)",
                "        os._exit(0)",
                "    pids.append(pid)",
                "go = threading.Event()",
                "threads = [threading.Thread(target=go.wait) for _ in range(64)]",
                "for t in threads: t.start()",
                "print(len(pids), threading.active_count() - 1)",
                "go.set()",
                "for t in threads: t.join()",
                "os.close(w)",
                "print(sorted(os.waitstatus_to_exitcode(os.waitpid(p, 0)[1]) for p in pids))"]),
             ["3 64", "[0, 0, 0]"]),
            ("8 children of python itself, two at a time", "\n".join([
                "import concurrent.futures, subprocess, sys",
                "def child(i):",
                "    return subprocess.run([sys.executable, '-c', 'print(%d * 2)' % i],",
                "                          capture_output=True, text=True, check=True).stdout",
                "with concurrent.futures.ThreadPoolExecutor(2) as pool:",
                "    print(''.join(pool.map(child, range(8))).split())"]),
             [str([str(i * 2) for i in range(8)])]),
            ("multiprocessing.Pool(2)", "\n".join([
                "import multiprocessing",
                "def square(x):",
                "    return x * x",
                "with multiprocessing.Pool(2) as pool:",
                "    print(pool.map(square, range(10)))"]), [str([i * i for i in range(10)])]),
            ("json.dumps of 100,000 records", "\n".join([
                "import json",
                "records = {str(i): {'id': i, 'name': 'item %d' % i, 'tags': ['a', 'b']}",
                "           for i in range(100000)}",
                "text = json.dumps(records)",
                "print(len(json.loads(text)))"]), ["100000"]),
            ("a CSV of 100,000 rows read into a list", "\n".join([
                "import csv, io",
                "text = ''.join('%d,item %d,user%d@example.com,%d.5\\n' % (i, i, i, i)",
                "               for i in range(100000))",
                "rows = list(csv.reader(io.StringIO(text)))",
                "print(len(rows), rows[-1])"]),
             ["100000 ['99999', 'item 99999', 'user99999@example.com', '99999.5']"]),
            ("a 5 MiB XML document parsed by ElementTree", "\n".join([
                "import xml.etree.ElementTree as ET",
                "item = '<item id=\"%d\"><name>item %d</name><price>%d.5</price></item>'",
                "parts, size, i = ['<items>'], 0, 0",
                "while size < 5 << 20:",
                "    parts.append(item % (i, i, i))",
                "    size += len(parts[-1])",
                "    i += 1",
                "root = ET.fromstring(''.join(parts) + '</items>')",
                "print(len(root) == i, root[-1].find('name').text == 'item %d' % (i - 1))"]),
             ["True True"]),
            ("sha256 of a 50 MiB bytes object", "\n".join([
                "import hashlib",
                "print(hashlib.sha256(bytes(50 << 20)).hexdigest())"]),
             [hashlib.sha256(bytes(50 << 20)).hexdigest()]),
            ("python as a subprocess", "\n".join([
                "import subprocess, sys",
                "out = subprocess.run([sys.executable, '-c', 'print(6 * 7)'], check=True,",
                "                     capture_output=True, text=True).stdout",
                "print(out.strip())"]), ["42"]),
            ("tempfile and shutil", "\n".join([
                "import os, shutil, tempfile",
                "with tempfile.TemporaryDirectory() as d:",
                "    src = os.path.join(d, 'a')",
                "    open(src, 'wb').write(os.urandom(300000))",
                "    shutil.copy2(src, os.path.join(d, 'b'))",
                "    shutil.copytree(d, d + '.copy')",
                "    print(open(src, 'rb').read() == open(d + '.copy/b', 'rb').read())"]),
             ["True"]),
            ("a threaded HTTP server and 6 clients", "\n".join([
                "import http.server, threading, urllib.request",
                "class H(http.server.BaseHTTPRequestHandler):",
                "    def do_GET(self):",
                "        body = self.path.encode()",
                "        self.send_response(200)",
                "        self.send_header('Content-Length', str(len(body)))",
                "        self.end_headers()",
                "        self.wfile.write(body)",
                "    def log_message(self, *args):",
                "        pass",
                "srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)",
                "threading.Thread(target=srv.serve_forever, daemon=True).start()",
                "got = []",
                "def client(i):",
                "    for j in range(5):",
                "        url = 'http://127.0.0.1:%d/%d' % (srv.server_address[1], i)",
                "        got.append(urllib.request.urlopen(url, timeout=60).read())",
                "ts = [threading.Thread(target=client, args=(i,)) for i in range(6)]",
                "for t in ts: t.start()",
                "for t in ts: t.join()",
                "srv.shutdown()",
                "print(len(got), sorted(set(got)))"]),
             ["30 [b'/0', b'/1', b'/2', b'/3', b'/4', b'/5']"]),
            ("asyncio streams", "\n".join([
                "import asyncio",
                "async def echo(reader, writer):",
                "    writer.write((await reader.readline()).upper())",
                "    await writer.drain()",
                "    writer.close()",
                "async def main():",
                "    server = await asyncio.start_server(echo, '127.0.0.1', 0)",
                "    port = server.sockets[0].getsockname()[1]",
                "    reader, writer = await asyncio.open_connection('127.0.0.1', port)",
                "    writer.write(b'hello\\n')",
                "    print((await reader.readline()).decode().strip())",
                "    writer.close()",
                "    server.close()",
                "    await server.wait_closed()",
                "asyncio.run(main())"]), ["HELLO"]),
            ("an ssl context", "\n".join([
                "import ssl",
                "ctx = ssl.create_default_context()",
                "print(ctx.verify_mode == ssl.CERT_REQUIRED, ctx.check_hostname)"]),
             ["True True"]),
            ("sqlite3 in memory", "\n".join([
                "import sqlite3",
                "db = sqlite3.connect(':memory:')",
                "db.execute('create table t (a)')",
                "db.executemany('insert into t values (?)', [(i,) for i in range(10)])",
                "print(db.execute('select sum(a) from t').fetchone()[0])"]), ["45"]),
            ("40 files open at once", "\n".join([
                "files = [open('/tmp/f%d' % i, 'w') for i in range(40)]",
                "for f in files: f.write('x')",
                "for f in files: f.close()",
                "print(len(files))"]), ["40"]),
            ("30 sockets open at once", "\n".join([
                "import socket",
                "pairs = [socket.socketpair() for _ in range(15)]",
                "for a, b in pairs: a.sendall(b'x')",
                "print(sum(len(b.recv(1)) for a, b in pairs) * 2)"]), ["30"]),
            ("multiprocessing.Pool() at its default size", pool % "multiprocessing.Pool()",
             [str(sum(i * i for i in range(100)))]),
            ("multiprocessing.Pool(4)", pool % "multiprocessing.Pool(4)",
             [str(sum(i * i for i in range(100)))]),
            ("ProcessPoolExecutor() at its default size",
             pool % "concurrent.futures.ProcessPoolExecutor()", [str(sum(i * i for i in range(100)))]),
            ("ProcessPoolExecutor(4)", pool % "concurrent.futures.ProcessPoolExecutor(4)",
             [str(sum(i * i for i in range(100)))]),
            ("a pool of 4 threads each running a python child", "\n".join([
                "import concurrent.futures, subprocess, sys",
                "def child(i):",
                "    return subprocess.run([sys.executable, '-c', 'import time; time.sleep(0.5); "
                "print(%d)' % i], capture_output=True, text=True, check=True).stdout",
                "with concurrent.futures.ThreadPoolExecutor(4) as pool:",
                "    print(''.join(pool.map(child, range(8))).split())"]),
             [str([str(i) for i in range(8)])]),
            ("4 processes besides the script's own each parsing a 20 MiB JSON listing",
             "\n".join([
                 "import json, multiprocessing",
                 "def parse(path):",
                 "    with open(path) as f:",
                 "        items = json.load(f)",
                 "    return len(items), sum(item['id'] for item in items)",
                 "# Written a record at a time: the script's own process stays small.",
                 "with open('/tmp/listing.json', 'w') as f:",
                 "    for i in range(%d):" % records,
                 "        f.write('[' if i == 0 else ', ')",
                 "        f.write(json.dumps({'id': i, 'name': 'item %06d' % i,",
                 "                            'email': 'user%06d@example.com' % i,",
                 "                            'active': i % 2 == 0, 'score': i * 1.5,",
                 "                            'tags': ['alpha', 'beta']}))",
                 "    f.write(']')",
                 "with multiprocessing.Pool(4) as pool:",
                 "    print(pool.map(parse, ['/tmp/listing.json'] * 4))"]),
             [str([(records, sum(range(records)))] * 4)]),
            ("a server in the script answering 10 clients at once, none of them turned away",
             clients % 10, ["10 0"]),
            ("a server in the script answering 20 clients at once, none of them turned away",
             clients % 20, ["20 0"]),
            ("zlib and gzip", "\n".join([
                "import gzip, io, zlib",
                "data = b'tavlen ' * 1000",
                "print(zlib.decompress(zlib.compress(data)) == data,",
                "      gzip.GzipFile(fileobj=io.BytesIO(gzip.compress(data))).read() == data)"]),
             ["True True"]),
        ]
        runs = [(name, http_request("pre", script, SNAPSHOT), prints)
                for name, script, prints in cases]
        # What a request or a response brings: a body hashed before it is sent, API listings
        # parsed after.
        body = "x" * (20 << 20)
        runs.append(("sha256 of the 20 MiB body of the request", http_request(
            "pre", "import hashlib\nprint(hashlib.sha256(request.body.encode()).hexdigest())",
            dict(SNAPSHOT, body=body)), [hashlib.sha256(body.encode()).hexdigest()]))
        for size in (10 << 20, 20 << 20):
            items = json.loads(listing(size))
            runs.append(("a %d MiB JSON listing parsed after the response" % (size >> 20),
                         http_request("post", "\n".join([
                             "items = response.json()",
                             "print(len(items), sum(item['id'] for item in items))"]), SNAPSHOT,
                             {"status_code": 200, "status": "200 OK", "body": listing(size),
                              "headers": [["Content-Type", "application/json"]]}),
                         ["%d %d" % (len(items), sum(item["id"] for item in items))]))
        for name, run, prints in runs:
            with self.subTest(name):
                run["timeout_ms"] = 120000  # a guard on a loaded machine
                status, result = self.execute(run, timeout=300)
                self.assertEqual(status, 200)
                self.assertIsNone(result["error"], result["error"])
                self.assertEqual(result["prints"], prints)

    def test_a_large_answer_comes_back_whole_and_prints_past_the_bound_are_cut(self):
        # A body as large as the server takes in goes back; 20 MiB of prints are cut with a
        # note, and the run's tests and changes stay.
        cases = [
            ("a 20 MiB body", "request.body = 'y' * (20 << 20)\ntavlen.test('t', lambda: None)",
             lambda r: (len(r["request"]["body"]), r["prints"]), (20 << 20, [])),
            ("20 MiB printed", "\n".join([
                "print('x' * (20 << 20))",
                "tavlen.test('t', lambda: None)",
                "tavlen.set_env('k', 'v')",
                "for i in range(3):",
                "    print(i)"]),
             lambda r: (r["env_set"], [len(p) for p in r["prints"][:-1]], r["prints"][-1]),
             ({"k": "v"}, [api.PRINTS_LIMIT - api.PRINT_COST],
              "[%d more characters in 3 more prints were dropped: a run keeps the first %d "
              "characters of what it prints]"
              % ((20 << 20) - api.PRINTS_LIMIT + api.PRINT_COST + 3, api.PRINTS_LIMIT))),
            ("20 MiB in one print, nothing after it",
             "print('x' * (20 << 20))\ntavlen.test('t', lambda: None)",
             lambda r: (len(r["prints"]), r["prints"][-1], len(r["tests"])),
             (2, "[%d more characters were dropped: a run keeps the first %d characters of "
                 "what it prints]" % ((20 << 20) - api.PRINTS_LIMIT + api.PRINT_COST,
                                      api.PRINTS_LIMIT), 1)),
            ("many small prints through sys.stdout", "\n".join([
                "import sys",
                "for i in range(400000):",
                "    sys.stdout.write('%06d\\n' % i)",
                "tavlen.test('t', lambda: None)"]),
             lambda r: (r["prints"][0][:13], r["prints"][-1].startswith("[")),
             ("000000\n000001", True)),
        ]
        for name, script, read, want in cases:
            with self.subTest(name):
                run = http_request("pre", script, SNAPSHOT)
                run["timeout_ms"] = 120000
                status, result = self.execute(run, timeout=300)
                self.assertEqual(status, 200)
                self.assertIsNone(result["error"], result["error"])
                self.assertEqual(result["tests"], [{"name": "t", "passed": True}])
                self.assertEqual(read(result), want)


class SandboxFailureTest(unittest.TestCase):
    def test_a_run_whose_sandbox_fails_runs_none_of_the_script(self):
        # A server in a user namespace that allows one namespace below it: its spare workers
        # after the first cannot make theirs. Each run is either isolated or refused, and the
        # refused one says why; none runs the script outside its sandbox.
        import shutil

        if not namespaces.namespaces_work() or not shutil.which("unshare"):
            self.skipTest("no user namespaces here")
        held, port = held_port()
        self.addCleanup(held.close)
        env = {"PORT": str(port), "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "HOME": tempfile.gettempdir()}
        proc = subprocess.Popen(
            ["unshare", "--user", "--map-root-user", "sh", "-c",
             'echo 1 > /proc/sys/user/max_user_namespaces && exec "$0" -I "$1"',
             sys.executable, SERVER], env=env, stderr=subprocess.DEVNULL,
            start_new_session=True)
        try:
            deadline = time.time() + 60
            while time.time() < deadline:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                    break
                except OSError:
                    time.sleep(0.05)
            marker = "/tmp/tavlen-outside-%d" % os.getpid()
            script = "import os\nopen(%r, 'w').close()\nprint(os.getpid())" % marker
            outcomes = []
            for _ in range(4):
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
                conn.request("POST", "/v2/execute", json.dumps(http_request("pre", script)),
                             {"Host": "localhost", "Content-Type": "application/json"})
                result = json.loads(conn.getresponse().read())
                conn.close()
                self.assertIn("error", result, result)
                error = result["error"]
                outcomes.append("isolated" if result["prints"] == ["2"] and error is None else
                                (error or {}).get("type", "ran outside: %s" % result["prints"]))
                if error:
                    self.assertEqual(result["prints"], [])
                    self.assertRegex(error["message"], r"^the script's sandbox could not be set "
                                                       r"up: its namespaces cannot be made \(")
            self.assertFalse(os.path.exists(marker), "a script ran outside its sandbox")
            self.assertEqual(set(outcomes) - {"isolated", "SandboxError"}, set(), outcomes)
            self.assertIn("SandboxError", outcomes)
        finally:
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(timeout=120)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()


def start_server(argv, env, preexec_fn=None):
    """A server on a port of its own, once it takes connections: (process, port)."""
    held, port = held_port()  # until the server listens on it
    with held:
        env = dict(env, PORT=str(port), PATH=os.environ.get("PATH", "/usr/bin:/bin"))
        proc = subprocess.Popen(argv, env=env, stderr=subprocess.DEVNULL,
                                start_new_session=True, preexec_fn=preexec_fn)
        deadline = time.time() + 60
        while time.time() < deadline and proc.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                return proc, port
            except OSError:
                time.sleep(0.05)
    stop_server(proc)
    raise RuntimeError("the server did not start")


def stop_server(proc):
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def ask_server(port, method, path, run=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    body = json.dumps(run) if run is not None else None
    conn.request(method, path, body, {"Host": "localhost", "Content-Type": "application/json"})
    data = json.loads(conn.getresponse().read())
    conn.close()
    return data


class StartUpProbeTest(unittest.TestCase):
    def test_a_server_that_cannot_make_namespaces_runs_no_script_unless_that_was_chosen(self):
        # In a user namespace that allows none below it the server's own probe fails: it runs
        # no script and says why, unless whoever started it chose scripts without namespaces.
        import shutil

        if not namespaces.namespaces_work() or not shutil.which("unshare"):
            self.skipTest("no user namespaces here")
        marker = "/tmp/tavlen-unsandboxed-%d" % os.getpid()
        self.addCleanup(lambda: os.path.exists(marker) and os.unlink(marker))
        script = "open(%r, 'w').close()\nprint('ran')" % marker
        for allowed in (False, True):
            with self.subTest("allowed" if allowed else "not allowed"):
                env = {"HOME": tempfile.gettempdir()}
                if allowed:
                    env[httpd.ALLOW_UNSANDBOXED] = "1"
                proc, port = start_server(
                    ["unshare", "--user", "--map-root-user", "sh", "-c",
                     'echo 0 > /proc/sys/user/max_user_namespaces && exec "$0" -I "$1"',
                     sys.executable, SERVER], env)
                try:
                    health = ask_server(port, "GET", "/health")
                    result = ask_server(port, "POST", "/v2/execute", http_request("pre", script))
                finally:
                    stop_server(proc)
                self.assertEqual(health["isolation"], "unsandboxed" if allowed else "refused")
                self.assertEqual(health["isolation_problem"], "user namespaces cannot be made "
                                 "here: the limit on user namespaces (user.max_user_namespaces) "
                                 "is reached")
                if allowed:
                    self.assertEqual((result["error"], result["prints"]), (None, ["ran"]))
                    self.assertTrue(os.path.exists(marker))
                    continue
                self.assertEqual(result["error"]["type"], "SandboxError")
                self.assertEqual(result["error"]["message"], "the script server runs no script: "
                                 + health["isolation_problem"] + ", and running scripts "
                                 "unsandboxed was not chosen (TAVLEN_EXECUTOR_ALLOW_UNSANDBOXED=1 "
                                 "allows that)")
                self.assertFalse(os.path.exists(marker), "a script ran without its namespaces")


class CgroupModesTest(unittest.TestCase):
    """A run writes no cgroup, whatever cgroup the server has. The case here is the one where
    the program made the server a scope it could not take over (no memory controller to hand
    on): a real cgroup v2 directory of the server's user, which the server lives in."""

    def setUp(self):
        from tavlen_server.isolation import cgroup

        if not namespaces.namespaces_work():
            self.skipTest("no user namespaces here")
        with open("/proc/self/mountinfo") as f:
            mounts = [m for m in cgroup.cgroup_mounts(f.read())
                      if os.path.exists(os.path.join(m, "cgroup.subtree_control"))]
        self.scope = None
        for mount in mounts:
            scope = os.path.join(mount, "tavlen-test-%d" % os.getpid())
            try:
                os.mkdir(scope)
            except OSError:
                continue
            self.scope = scope
            break
        if self.scope is None:
            self.skipTest("no cgroup v2 tree here that this user can make a cgroup in")
        self.home = os.path.join(self.scope, "tavlen-sandbox")
        os.mkdir(self.home)
        self.addCleanup(self.remove_tree)
        # As a user manager delegates a scope: the directory and its files are the user's.
        owner = NOBODY if os.geteuid() == 0 else os.geteuid()
        for folder in (self.scope, self.home):
            for name in [""] + os.listdir(folder):
                path = os.path.join(folder, name)
                if os.path.isfile(path) or not name:
                    os.chown(path, owner, owner)

    def remove_tree(self):
        # A cgroup goes once the kernel has let go of its last process, a moment after it ended.
        folders = sorted((os.path.join(root, d) for root, dirs, _ in os.walk(self.scope)
                          for d in dirs), key=len, reverse=True) + [self.scope]
        deadline = time.time() + 30
        for folder in folders:
            while True:
                try:
                    os.rmdir(folder)
                    break
                except OSError:
                    if time.time() > deadline:
                        raise
                    time.sleep(0.05)

    def test_a_run_writes_no_cgroup_of_the_scope_it_runs_below(self):
        home = self.home

        def setup():
            with open(os.path.join(home, "cgroup.procs"), "w") as f:
                f.write(str(os.getpid()))
            if os.geteuid() == 0:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)

        proc, port = start_server([sys.executable, "-I", server_for_nobody()],
                                  {"HOME": tempfile.gettempdir(),
                                   "TAVLEN_EXECUTOR_CGROUP_BASE": self.scope}, setup)
        escape = os.path.join(self.scope, "escape")
        script = "\n".join([
            "import os",
            "print(open('/proc/self/cgroup').read().splitlines()[-1])",
            "for what, do in (('make', lambda: os.mkdir(%r)),",
            "                 ('leave', lambda: open(%r, 'w').write(str(os.getpid())))):",
            "    try:",
            "        do()",
            "        print(what, 'done')",
            "    except OSError as e:",
            "        print(what, e.strerror)",
        ]) % (escape, os.path.join(self.scope, "cgroup.procs"))
        try:
            health = ask_server(port, "GET", "/health")
            result = ask_server(port, "POST", "/v2/execute", http_request("pre", script))
        finally:
            stop_server(proc)
        self.assertIn(health["memory_bound"], ("cgroup", "limits"))
        self.assertIsNone(result["error"], result["error"])
        # Its own cgroup namespace: the run sees no path of the scope's.
        self.assertEqual(result["prints"], ["0::/", "make Read-only file system",
                                            "leave Read-only file system"])
        self.assertFalse(os.path.exists(escape), "a run made a cgroup that outlives it")


class PrintsTailTest(unittest.TestCase):
    def told(self, tail):
        # What the supervisor hands over, through a pipe like its status pipe.
        r, w = os.pipe()
        self.addCleanup(os.close, r)
        self.addCleanup(os.close, w)
        self.addCleanup(setattr, namespaces, "_STATUS_FD", namespaces._STATUS_FD)
        namespaces._STATUS_FD = w
        return workers._tail_prints(tail.ended(0))

    def test_the_last_prints_come_back_whole_and_bounded(self):
        size = workers.PRINTS_TAIL
        note = ("[earlier prints were dropped: a run that ends without answering keeps the last "
                "%d bytes of what it printed]" % size)
        many = ["print %05d" % i for i in range(10000)]
        cases = [
            ("none", [], []),
            ("a few, with breaks, backslashes and text that is not UTF-8",
             ["a", "two\nlines", "back\\slash\\n", "bad \udcff byte", ""],
             ["a", "two\nlines", "back\\slash\\n", "bad \ufffd byte", ""]),
            ("more than the ring holds", many, None),
            ("one longer than the ring", ["x" * (3 * size) + "end"], None),
        ]
        for name, prints, want in cases:
            with self.subTest(name):
                tail = workers._PrintsTail()
                for p in prints:
                    tail.add(p)
                got = self.told(tail)
                if want is not None:
                    self.assertEqual(got, want)
                    continue
                # The note, then the oldest kept one marked as cut at its start, then whole ones.
                self.assertEqual(got[0], note)
                self.assertTrue(got[1].startswith("\u2026"))
                kept = [got[1][1:]] + got[2:]
                self.assertLessEqual(sum(len(k.encode()) + 1 for k in kept), size)
                self.assertTrue(prints[-len(kept)].endswith(kept[0]))
                self.assertEqual(kept[1:], prints[len(prints) - len(kept) + 1:])

    def test_a_ring_the_script_scribbled_over_gives_text_only(self):
        tail = workers._PrintsTail()
        tail.add("before")
        tail._ring[:] = b"\xff" * 8 + os.urandom(workers.PRINTS_TAIL)
        got = self.told(tail)
        self.assertTrue(all(isinstance(g, str) for g in got))
        self.assertLessEqual(sum(len(g) for g in got), 2 * workers.PRINTS_TAIL)


class KernelEndedRunTest(unittest.TestCase):
    def test_a_run_its_cgroups_out_of_memory_killer_ended_says_so(self):
        # Where a cgroup holds the run, the kernel's out-of-memory killer ends a process of it
        # with SIGKILL and counts that in the cgroup's memory.events, which the server reads
        # before the cgroup goes. No memory controller is delegated here: the runs' cgroups are
        # folders, and the test writes the count the kernel would for the worker a run takes.
        if not namespaces.namespaces_work():
            self.skipTest("no user namespaces here")
        base = tempfile.mkdtemp()
        self.addCleanup(__import__("shutil").rmtree, base)
        self.addCleanup(setattr, workers, "ENTRY", workers.ENTRY)
        workers.ENTRY = SERVER
        pool = workers.Workers(spares=1, zygote=workers.Zygote(True, base), cgroup=base)
        self.addCleanup(pool.close)

        def next_worker():
            deadline = time.time() + 120
            while time.time() < deadline:
                with pool._lock:
                    if pool._spares:
                        return pool._spares[0].pid
                time.sleep(0.02)
            self.fail("no spare worker")

        events = os.path.join(base, "tavlen-run-%d" % next_worker(), "memory.events")
        # The spare may have made its run's cgroup already, or make it after this (and find the
        # folder there): either way the count is where the server reads it.
        os.makedirs(os.path.dirname(events), exist_ok=True)
        with open(events, "w") as f:
            f.write("low 0\nhigh 0\nmax 3\noom 1\noom_kill 1\noom_group_kill 0\n")
        killed = "import os, signal\nprint('filling')\nos.kill(os.getpid(), signal.SIGKILL)"
        result, _ = workers._execute(pool, http_request("pre", killed))
        self.assertEqual(result["error"], {
            "type": "MemoryError",
            "message": "the kernel ended the script: the run used more than its 1024 MiB of "
                       "memory, which counts all its processes, its files in /tmp and /dev/shm "
                       "and what the kernel holds for it"})
        self.assertEqual(result["prints"], ["filling"])
        # Without the count, the same end is a signal's.
        next_worker()
        result, _ = workers._execute(pool, http_request("pre", killed))
        self.assertEqual(result["error"]["message"],
                         "the script's process was ended by signal 9 (SIGKILL)")


class RunLimitsTest(unittest.TestCase):
    def test_a_limit_above_the_servers_hard_one_is_held_to_it_and_said(self):
        # The server started under a hard limit on its address space below a run's: each of a
        # run's processes gets that hard limit, and the server says so; under a soft limit alone
        # a run gets all it should.
        import resource

        cases = [
            ("hard 512 MiB", (512 << 20, 512 << 20), 512 << 20,
             ["address space of a process: 512 MiB, not 1024 MiB"]),
            ("soft 512 MiB only", (512 << 20, resource.RLIM_INFINITY), limits.MEMORY_LIMIT, []),
        ]
        for name, start, want, lowered in cases:
            with self.subTest(name):
                r, w = os.pipe()
                pid = os.fork()
                if pid == 0:
                    try:
                        os.close(r)
                        if resource.getrlimit(resource.RLIMIT_AS)[1] != resource.RLIM_INFINITY:
                            os._exit(2)
                        resource.setrlimit(resource.RLIMIT_AS, start)
                        told = [limits.lowered_limits(True, cgroup=True),
                                limits.process_memory_limit(True, cgroup=True)]
                        limits._limit_resources(10000, True, cgroup=True)
                        told.append(list(resource.getrlimit(resource.RLIMIT_AS)))
                        os.write(w, json.dumps(told).encode())
                    finally:
                        os._exit(0)
                os.close(w)
                with os.fdopen(r) as f:
                    told = f.read()
                _, status = os.waitpid(pid, 0)
                if os.waitstatus_to_exitcode(status) == 2:
                    self.skipTest("this test runs under a hard limit on its address space")
                self.assertEqual(json.loads(told), [lowered, want, [want, want]])


class RootServerTest(ServerTest):
    """What must hold when the server runs as root as well."""

    as_root = True

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("not root")
        super().setUpClass()



if __name__ == "__main__":
    unittest.main()
