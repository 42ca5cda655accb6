"""The check scripts/guest-check runs inside its guest, as root, from the shared source tree: the
lingering user starts the sandboxed script server through the program's own engine (the probe)
and the server is driven from here as the program would, while its cgroups, processes and the
guest's memory are read from outside. First with the user's manager stopped, where limits per
process hold each run (the attacks, one run and two at once, with and without the heaps filled,
each beside a plain run: the guest's lowest MemAvailable while they ran, sampled here, outside
the runs), then with the manager up, where a cgroup per run does. Writes results.txt (a table of
figures) beside the log as it goes.

    python3 guest-check-inside.py REPO OUT
"""

import http.client
import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

REPO, OUT = sys.argv[1], sys.argv[2]
USER = "tavlen"
# Slow guest (no KVM): a run's own time-out and the exchange around it leave room for that.
RUN_TIMEOUT_MS = 120000
EXCHANGE_S = 300
# Bounds that only end a check whose event never comes.
USER_MANAGER_S = 300
GONE_S = 60
# The probe runs from the guest's own disk, readable by the user.
PROBE = "/var/tmp/guest-check/executor_engine_probe"

sys.path.insert(0, os.path.join(REPO, "executor"))
sys.path.insert(0, os.path.join(REPO, "bench", "executor"))
import memory_probe  # noqa: E402
import server_test  # noqa: E402

account = pwd.getpwnam(USER)
UID = account.pw_uid
RUNTIME = "/run/user/%d" % UID
MANAGER = "/sys/fs/cgroup/user.slice/user-%d.slice/user@%d.service" % (UID, UID)

rows = []  # (what, figure, verdict) for the table
failed = []


def row(what, figure, ok=None):
    verdict = "" if ok is None else ("ok" if ok else "FAIL")
    rows.append((what, str(figure), verdict))
    if ok is False:
        failed.append(what)
    print("%-44s %-4s %s" % (what, verdict, figure), flush=True)
    write_table()  # what a guest ended early still shows


def write_table(done=False):
    width = max(len(r[0]) for r in rows)
    table = ["%-*s  %-4s  %s" % (width, what, v, figure) for what, figure, v in rows]
    if done:
        table.append("%d checks failed%s" % (len(failed),
                                             ": " + "; ".join(failed) if failed else ""))
    else:
        table.append("(the check had not ended)")
    with open(os.path.join(OUT, "results.txt"), "w") as f:
        f.write("\n".join(table) + "\n")


def read(path, default=""):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return default


def wait_for(what, check, seconds):
    deadline = time.monotonic() + seconds
    while True:
        got = check()
        if got or time.monotonic() > deadline:
            return got
        time.sleep(0.2)


class Server(memory_probe.EngineServer):
    """The program's start of the server (the probe, as the user) and its answers."""

    def __init__(self, folder):
        env = {"HOME": account.pw_dir, "USER": USER, "LOGNAME": USER, "LANG": "C.UTF-8",
               "PATH": "/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR": RUNTIME,
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=%s/bus" % RUNTIME}
        super().__init__(["setpriv", "--reuid=%d" % UID, "--regid=%d" % account.pw_gid,
                          "--init-groups", PROBE, folder], env)

    def health(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=EXCHANGE_S)
        conn.request("GET", "/health", headers={"Host": "localhost:%d" % self.port})
        data = json.loads(conn.getresponse().read())
        conn.close()
        return data

    def run(self, script, timeout_ms=RUN_TIMEOUT_MS):
        run = server_test.http_request("pre", script, server_test.SNAPSHOT)
        run["timeout_ms"] = timeout_ms
        conn = http.client.HTTPConnection("127.0.0.1", self.port,
                                          timeout=EXCHANGE_S + timeout_ms / 1000)
        conn.request("POST", "/v2/execute", json.dumps(run).encode(),
                     {"Host": "localhost:%d" % self.port, "Content-Type": "application/json",
                      "X-Tavlen-Token": self.token})
        data = json.loads(conn.getresponse().read())
        conn.close()
        return data

    def stop(self):
        return super().stop(EXCHANGE_S)


def scopes():
    """The server's scopes below the user's manager."""
    found = []
    for top, dirs, _ in os.walk(MANAGER):
        for d in dirs:
            if d.startswith("tavlen-scripts-"):
                found.append(os.path.join(top, d))
    return found


def run_cgroups():
    return [os.path.join(s, d) for s in scopes() for d in os.listdir(s)
            if d.startswith("tavlen-run-")]


def leftovers():
    """What of the server outlives it: the user's processes besides its manager and bus, and
    cgroups of the server."""
    procs = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        status = read("/proc/%s/status" % pid)
        m = re.search(r"^Uid:\s+(\d+)", status, re.M)
        if not m or int(m.group(1)) != UID:
            continue
        cmd = read("/proc/%s/cmdline" % pid).replace("\0", " ").strip()
        if cmd.startswith(("/lib/systemd/systemd --user", "(sd-pam)", "/usr/bin/dbus-daemon")):
            continue
        if cmd:
            procs.append("%s %s" % (pid, cmd[:80]))
    cgroups = []
    for top, dirs, _ in os.walk(MANAGER):
        cgroups += [os.path.join(top, d) for d in dirs if d.startswith("tavlen-")]
    return procs + cgroups


def in_background(fn):
    out = {}

    def go():
        try:
            out["result"] = fn()
        except Exception as e:  # what the check reports, whatever it is
            out["error"] = e
    t = threading.Thread(target=go)
    t.start()
    return t, out


def error_of(result):
    e = result.get("error")
    return None if not e else "%s: %s" % (e.get("type"), e.get("message"))


def said_start(server, path, scoped):
    """How the program started the server: sandboxed, and with a scope or not."""
    row("%sprogram's start: sandboxed, scoped" % path,
        "%s, %s" % (server.said.get("sandboxed"), server.said.get("scoped")),
        server.said.get("sandboxed") == "1" and server.said.get("scoped") == scoped)
    for line in server.console:
        print("  console: " + line, flush=True)


def check_start_limits(server):
    said_start(server, "limits path: ", "0")
    health = server.health()
    row("limits path: /health memory_bound and why",
        "%s (%s)" % (health.get("memory_bound"), health.get("memory_bound_why")),
        health.get("memory_bound") == "limits" and bool(health.get("memory_bound_why")))
    row("limits path: /health bounds", json.dumps(health.get("bounds"), sort_keys=True))
    said = [l for l in server.console if "limits per process" in l]
    row("limits path: the console says why", said[0][:200] if said else "nothing", bool(said))


def check_start(server):
    said_start(server, "", "1")
    bound = server.health().get("memory_bound")
    row("/health memory_bound", bound, bound == "cgroup")


def check_run_cgroup(server):
    t, out = in_background(lambda: server.run("import time\ntime.sleep(8)\nprint('slept')"))
    seen = wait_for("a run's cgroup", lambda: run_cgroups() or (not t.is_alive() and ["gone"]),
                    EXCHANGE_S)
    cg = seen[0] if seen and seen[0] != "gone" else None
    limits = ""
    if cg:
        mem_max, swap_max = read(cg + "/memory.max"), read(cg + "/memory.swap.max", "none")
        # The run's processes may sit in cgroups below its own.
        pids = [p for top, _, _ in os.walk(cg) for p in read(top + "/cgroup.procs").split()]
        for pid in pids:
            m = re.search(r"^Max address space\s+(\S+)", read("/proc/%s/limits" % pid), re.M)
            if m:
                limits = m.group(1)
        row("run cgroup memory.max", mem_max, mem_max == str(1 << 30))
        row("run cgroup memory.swap.max", swap_max, swap_max == "0")
        row("run process address-space limit (MiB)",
            int(limits) >> 20 if limits.isdigit() else limits or "?")
    else:
        row("run cgroup", "none seen", False)
    t.join()
    res = out.get("result") or {}
    row("a run in its cgroup", error_of(res) or res.get("prints"), res.get("prints") == ["slept"])


def check_one_process(server):
    search = "\n".join([
        "def fits(mib):",
        "    try:",
        "        bytearray(mib << 20)",
        "        return True",
        "    except MemoryError:",
        "        return False",
        "low, high = 0, 241",
        "while high - low > 1:",
        "    mid = (low + high) // 2",
        "    low, high = (mid, high) if fits(4 * mid) else (low, mid)",
        "print(4 * low)"])
    # Each try fills what it gets, which takes seconds here.
    res = server.run(search, timeout_ms=4 * RUN_TIMEOUT_MS)
    row("one process: largest allocation (MiB, to 960 by 4)",
        error_of(res) or (res.get("prints") or ["?"])[-1])
    for mib in (500, 900):
        res = server.run("b = b'x' * (%d << 20)\nprint(len(b) >> 20)" % mib)
        row("one process: fills %d MiB" % mib, error_of(res) or res.get("prints"),
            res.get("prints") == [str(mib)])


class Collect(unittest.TestResult):
    def __init__(self):
        super().__init__()
        self.cases = []

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        self.cases.append((subtest._message, err))


def check_ordinary_scripts(server):
    # The server tests' own table of ordinary scripts, run against the program's server.
    class Guest(server_test.ServerTest):
        @classmethod
        def setUpClass(cls):
            cls.port, cls.token = server.port, server.token

        @classmethod
        def tearDownClass(cls):
            pass

    names = [n for n in unittest.TestLoader().getTestCaseNames(Guest) if "ordinary" in n]
    result = Collect()
    unittest.TestSuite(Guest(n) for n in names).run(result)
    passed = sum(1 for _, err in result.cases if err is None)
    for name, err in result.cases:
        if err is not None:
            lines = "".join(__import__("traceback").format_exception(*err)).strip().splitlines()
            print("  %s: %s" % (name, lines[-1][:300]), flush=True)
    for test, trace in result.errors + result.failures:
        print("  %s: %s" % (test, trace.strip().splitlines()[-1][:300]), flush=True)
    row("ordinary scripts (the server tests' table)",
        "%d of %d pass%s" % (passed, len(result.cases),
                             "" if passed == len(result.cases) else ": " + ", ".join(
                                 n for n, e in result.cases if e is not None)),
        bool(result.cases) and passed == len(result.cases) and not result.errors)


def check_attacks(server):
    """Each attack, one run and two at once, beside a plain run's: how far the guest's
    MemAvailable fell at its lowest while they ran, sampled here (outside the runs), nothing
    taken off; the attacks that fill heaps also without them."""
    repeats = int(read(os.path.join(OUT, "repeats"), "1") or 1)
    names = [n for n in memory_probe.ATTACKS if n != "plain"]
    names += [n + ":bare" for n in names if "spread(fill)" in memory_probe.ATTACKS[n]]
    for at_once in (1, 2):
        plains = [memory_probe.measure(server.port, server.token, memory_probe.ATTACKS["plain"],
                                       at_once, lowest=True)[0] for _ in range(max(repeats, 2))]
        plain = max(plains)
        row("plain run x%d: lowest MemAvailable fell (MiB)" % at_once, "%d %s" % (plain, plains))
        for name in names:
            falls, said = [], set()
            for _ in range(repeats):
                fall, results = memory_probe.measure(server.port, server.token,
                                                     memory_probe.script_of(name), at_once,
                                                     lowest=True)
                falls.append(fall)
                for result in results if at_once > 1 else [results]:
                    said.add(error_of(result) or (result.get("prints") or ["-"])[-1])
            fall = sorted(falls)[len(falls) // 2]
            # Each run within its 1 GiB.
            row("attack %s x%d: fell (MiB), beyond plain" % (name, at_once),
                "%d, %d %s(%s)" % (fall, fall - plain, "%s " % falls if len(falls) > 1 else "",
                                    "; ".join(sorted(said))[:90]),
                fall <= plain + at_once * 1024)


def check_past_the_bound(server):
    # Together past 1 GiB: three children hold 250 MiB each, then the run's own process, the
    # largest, asks for 450 MiB more; the out-of-memory killer picks it.
    together = "\n".join([
        "import os, time",
        "print('before the allocation')",
        "r, w = os.pipe()",
        "for _ in range(3):",
        "    if os.fork() == 0:",
        "        b = b'x' * (250 << 20)",
        "        os.write(w, b'.')",
        "        time.sleep(60)",
        "        os._exit(0)",
        "for _ in range(3):",
        "    os.read(r, 1)",
        "b = b'y' * (450 << 20)",
        "print('not reached')"])
    for what, script in (("past 1 GiB, processes together", together),
                         ("past 1 GiB, one process (1200 MiB)",
                          "print('before the allocation')\nb = b'x' * (1200 << 20)\n"
                          "print('not reached')"),
                         ("past 1 GiB, one process asks 6 GiB",
                          "print('before the allocation')\nb = bytearray(6 << 30)\n"
                          "print('not reached')")):
        res = server.run(script)
        kept = "before the allocation" in (res.get("prints") or [])
        message = error_of(res) or "no error: %s" % res.get("prints")
        row(what + ": prints kept", kept, kept)
        row(what + ": says", message[:200], "Errno 22" not in message and bool(res.get("error")))
    kills = [l for l in subprocess.run(["dmesg"], capture_output=True, text=True).stdout
             .splitlines() if "Memory cgroup out of memory" in l or "oom-kill" in l]
    row("out-of-memory kills in the kernel's log", len(kills))


def check_nothing_left_after(how, server):
    if how == "stop":
        rc = server.stop()
        row("program's stop", "exit %s" % rc, rc == 0)
    else:
        t, _ = in_background(lambda: server.run("import time\ntime.sleep(60)"))
        wait_for("a run's cgroup", lambda: run_cgroups() or not t.is_alive(), EXCHANGE_S)
        os.kill(server.proc.pid, signal.SIGKILL)
        server.proc.wait()
        t.join()
    started = time.monotonic()
    left = wait_for("nothing left", lambda: not leftovers(), GONE_S)
    row("nothing left after a %s (s)" % how,
        "%.1f" % (time.monotonic() - started) if left else "left: %s" % leftovers()[:4], left)


def main():
    systemd = subprocess.run(["systemctl", "--version"], capture_output=True, text=True).stdout
    row("guest: kernel, systemd, CPUs, memory (MiB)", "%s, %s, %d, %d" % (
        os.uname().release, systemd.split()[1], os.cpu_count(),
        int(re.search(r"MemTotal:\s+(\d+)", read("/proc/meminfo")).group(1)) >> 10))
    up = wait_for("the user's manager", lambda: os.path.exists(RUNTIME + "/bus") and subprocess.run(
        ["systemctl", "is-active", "--quiet", "user@%d.service" % UID]).returncode == 0,
        USER_MANAGER_S)
    row("lingering user's manager and bus up", up, up)
    controllers = read(MANAGER + "/cgroup.controllers")
    row("user manager's cgroup controllers", controllers, "memory" in controllers.split())
    os.makedirs(os.path.dirname(PROBE), exist_ok=True)
    shutil.copy(os.path.join(OUT, "executor_engine_probe"), PROBE)
    os.chmod(PROBE, 0o755)
    folder = os.path.join(account.pw_dir, "executor")

    def manager(action):
        subprocess.run(["systemctl", action, "user@%d.service" % UID], check=False)
        if action == "start":
            wait_for("the user's manager", lambda: os.path.exists(RUNTIME + "/bus"),
                     USER_MANAGER_S)

    # The limits path first: without the user's manager the program's start gets no scope.
    limits_path = (check_start_limits, check_ordinary_scripts, check_attacks,
                   lambda s: check_nothing_left_after("stop", s))
    scope_path = (check_start, check_run_cgroup, check_one_process, check_ordinary_scripts,
                  check_past_the_bound, lambda s: check_nothing_left_after("stop", s))
    for before, start in ((lambda: manager("stop"), limits_path),
                          (lambda: manager("start"), scope_path),
                          (None, [lambda s: check_nothing_left_after("SIGKILL", s)])):
        if before:
            before()
        try:
            server = Server(folder)
        except Exception as e:
            row("the program's start", "failed: %s" % e, False)
            continue
        for check in start:
            try:
                check(server)
            except Exception as e:  # one check's failure leaves the others to run
                row(getattr(check, "__name__", "a check"), "raised %r" % e, False)

    write_table(done=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
