"""Tests of counting a run's processes apart from its threads: the count's rules on the races of a
grant, and the run's init with the kernel's user notification, under a fork storm."""

import json
import os
import unittest

from tavlen_server.isolation import limits, namespaces, processes, syscalls

FORK = 57


class ProcessCountTest(unittest.TestCase):
    # Each step: a request of thread tid of process tgid, the run's live processes then (pid to
    # parent), which threads are still in their call (True), past it (False, the default) or
    # running (None), and whether the request is let through.
    CASES = [
        ("forks one after another stop at the bound", 3, [
            (2, 2, {2: 1}, {}, True),
            (2, 2, {2: 1, 3: 2}, {}, True),
            (2, 2, {2: 1, 3: 2, 4: 2}, {}, False),
        ]),
        ("a granted child not yet in /proc holds its place", 2, [
            (2, 2, {2: 1}, {}, True),
            (7, 2, {2: 1}, {2: True}, False),
        ]),
        ("while the thread of a failed fork runs, its place stays held", 2, [
            (2, 2, {2: 1}, {}, True),
            (7, 2, {2: 1}, {2: None}, False),
            # Past the call, or gone: the place is back.
            (7, 2, {2: 1}, {}, True),
        ]),
        ("a child that appeared is not counted twice", 3, [
            (2, 2, {2: 1}, {}, True),
            (7, 2, {2: 1, 3: 2}, {2: None}, True),
        ]),
        ("vfork: the parent is in its call while its child runs", 3, [
            (2, 2, {2: 1}, {}, True),
            (3, 3, {2: 1, 3: 2}, {2: True}, True),
            (2, 2, {2: 1, 3: 2, 4: 3}, {3: True}, False),
        ]),
        ("the child of one thread's grant does not end another's still in its call", 3, [
            (7, 2, {2: 1}, {}, True),
            (8, 2, {2: 1}, {7: True}, True),
            # 8's child is there and 8 is past its call; 7's child is yet to come.
            (9, 2, {2: 1, 3: 2}, {7: True}, False),
            (9, 2, {2: 1, 3: 2, 4: 2}, {}, False),
        ]),
        ("a child of another process does not end a grant", 3, [
            (2, 2, {2: 1, 3: 2}, {}, True),
            (3, 3, {2: 1, 3: 2, 5: 3}, {2: True}, False),
        ]),
    ]

    def test_decisions(self):
        for name, limit, steps in self.CASES:
            with self.subTest(name):
                count = processes.ProcessCount(limit)
                for i, (tid, tgid, live, states, want) in enumerate(steps):
                    got = count.decide(tid, tgid, FORK, live,
                                       lambda t, nr: states.get(t, False))
                    self.assertEqual(got, want, "step %d" % i)


class ThreadStateTest(unittest.TestCase):
    def test_a_thread_whose_call_cannot_be_read_is_not_taken_for_gone(self):
        # What reading /proc/<tid>/syscall gives, and what the count makes of it.
        cases = [
            ("in the call", b"57 0x0 0x0", True),
            ("in another call", b"7 0x0 0x0", False),
            ("running", b"running", None),
            ("gone", FileNotFoundError(2, "gone"), False),
            ("gone while read", ProcessLookupError(3, "gone"), False),
            ("unreadable (undumpable, or another's)", PermissionError(13, "denied"), None),
            ("unreadable otherwise", OSError(5, "I/O"), None),
        ]
        real = processes._read
        try:
            for name, read, want in cases:
                with self.subTest(name):
                    def fake(path, read=read):
                        if isinstance(read, Exception):
                            raise read
                        return read
                    processes._read = fake
                    self.assertIs(processes.thread_state(7, FORK), want)
        finally:
            processes._read = real


# A child whose main thread ends with the thread-exit call while another thread lives on: its
# main thread is a zombie, the process and its memory are not.
LEADERLESS = r"""
import ctypes, os, threading, time
libc = ctypes.CDLL(None, use_errno=True)
SYS_EXIT = {'x86_64': 60, 'aarch64': 93}[os.uname().machine]
def leaderless(hold_fd):
    pid = os.fork()
    if pid == 0:
        def hold():
            os.read(hold_fd, 1)
            os._exit(0)
        threading.Thread(target=hold).start()
        libc.syscall(SYS_EXIT, 0)
    # Until its main thread has ended.
    while open('/proc/%d/stat' % pid).read().rsplit(')', 1)[1].split()[0] != 'Z':
        time.sleep(0.001)
    return pid
"""

LEADERLESS_COUNTED = LEADERLESS + r"""
from tavlen_server.isolation import processes
r, w = os.pipe()
made = []
try:
    while len(made) < 24:
        made.append(leaderless(r))
except BlockingIOError:
    pass
found = {"made": len(made), "seen": len(processes.live_processes())}
"""


class LeaderlessTest(unittest.TestCase):
    def test_a_process_whose_main_thread_ended_is_live_and_killed(self):
        def run():
            import ctypes
            import threading  # noqa: F401 - loaded before the fork, as a script would

            scope = {}
            exec(LEADERLESS, scope)  # noqa: S102
            ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # a subreaper, as the worker is
            r, w = os.pipe()
            pid = scope["leaderless"](r)
            seen = pid in processes.live_processes()
            namespaces.kill_descendants(os.getpid())
            # Killed: only its zombie (or nothing) is left.
            left = os.path.exists("/proc/%d/task" % pid) and len(
                os.listdir("/proc/%d/task" % pid)) > 1
            if left:
                os.kill(pid, 9)  # what kill_descendants should have done
            os.waitpid(pid, 0)
            return {"seen": seen, "left": left}

        self.assertEqual(in_child(run), {"seen": True, "left": False})

    def test_children_whose_main_thread_ended_count_against_the_bound(self):
        if not (namespaces.namespaces_work() and syscalls.user_notification_works()):
            self.skipTest("no user namespaces or user notifications here")
        found = run_isolated(LEADERLESS_COUNTED, True)
        self.assertEqual((found.get("isolated"), found.get("failed"), found.get("counted")),
                         (True, [], True), found)
        self.assertEqual((found["made"], found["seen"]),
                         (limits.RUN_PROCESS_LIMIT - 1, limits.RUN_PROCESS_LIMIT), found)


# Listeners of a run, each asking for a long queue: what queue each got (TCP_INFO of a listener
# says the most it queues as its sacked count), and what a process holds once it has made
# another.
LISTENERS = r"""
import os, resource, socket, struct
def queue(s):
    return struct.unpack_from('=I', s.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 32), 28)[0]
tcp = []
for _ in range(5):
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    s.listen(4096)
    tcp.append(s)
tcp[0].listen(8)  # again: it keeps its place
tcp[1].close()  # its place is free again
tcp[1] = socket.socket()
tcp[1].bind(('127.0.0.1', 0))
tcp[1].listen(4096)
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(4096)
tcp.append(s)
unix = socket.socket(socket.AF_UNIX)
unix.bind('/tmp/listener')
unix.listen(4096)
pid = os.fork()
if pid == 0:
    os._exit(0)
os.waitpid(pid, 0)
found = {"queues": [queue(s) for s in tcp],
         "unix": unix.getsockopt(socket.SOL_SOCKET, socket.SO_ACCEPTCONN),
         "memory": resource.getrlimit(resource.RLIMIT_AS)[1]}
"""


class RulesTest(unittest.TestCase):
    def test_a_few_listeners_queue_connections_and_a_process_that_forked_holds_its_share(self):
        if not (namespaces.namespaces_work() and syscalls.user_notification_works()):
            self.skipTest("no user namespaces or user notifications here")
        found = run_isolated(LISTENERS, True)
        self.assertEqual((found.get("isolated"), found.get("failed"), found.get("counted")),
                         (True, [], True), found)
        many = limits.QUEUED_LISTENERS
        self.assertEqual(found["queues"], [8] + [limits.LISTEN_QUEUE_LIMIT] * (many - 1)
                         + [0] * (6 - many), found)
        self.assertEqual(found["unix"], 1)
        self.assertEqual(found["memory"], limits.run_bounds(True, False)[3])


# The run's part of the storm test: fork storms from threads, and forks the kernel fails after
# the init let them go on. Each child writes how many processes it saw; the run writes its
# findings as JSON on the pipe it was given.
STORM = r"""
import ctypes, errno, json, os, threading, time
from tavlen_server.isolation import processes
libc = ctypes.CDLL(None, use_errno=True)
seen_r, seen_w = os.pipe()
found = {"refused": 0, "made": 0}
lock = threading.Lock()
def forks(n):
    for _ in range(n):
        try:
            pid = os.fork()
        except BlockingIOError:
            with lock:
                found["refused"] += 1
            continue
        if pid == 0:
            os.write(seen_w, b"%d\n" % len(processes.live_processes()))
            time.sleep(0.002)
            os._exit(0)
        with lock:
            found["made"] += 1
        os.waitpid(pid, 0)
threads = [threading.Thread(target=forks, args=(40,)) for _ in range(8)]
for t in threads: t.start()
for t in threads: t.join()
os.close(seen_w)
with os.fdopen(seen_r) as f:
    found["most"] = max(int(line) for line in f)
# clone with CLONE_SIGHAND but not CLONE_VM: the init lets it go on, the kernel refuses it.
def lost(park):
    libc.syscall(CLONE_NR, 0x800 | 17, 0, 0, 0, 0)
    found.setdefault("lost", []).append(errno.errorcode[ctypes.get_errno()])
    park.wait()
park = threading.Event()
threads = [threading.Thread(target=lost, args=(park,)) for _ in range(3)]
for t in threads: t.start()
while len(found.get("lost", ())) < 3: time.sleep(0.001)
# Once each thread waits in a call past its clone, the run's bound less one more must fit.
for t in threads:
    while processes.thread_state(t.native_id, CLONE_NR) is not False: time.sleep(0.001)
def three():
    r, w = os.pipe()
    pids = []
    try:
        for _ in range(LIMIT):
            pid = os.fork()
            if pid == 0:
                os.close(w)
                os.read(r, 1)
                os._exit(0)
            pids.append(pid)
    except BlockingIOError:
        pass
    os.close(w)
    for pid in pids:
        os.waitpid(pid, 0)
    os.close(r)
    return len(pids)
found["while parked"] = three()
park.set()
for t in threads: t.join()
found["after"] = three()
"""


# Where the kernel cannot hand forks to the init: the run forks past RUN_PROCESS_LIMIT, bound by
# its task limit alone, and its memory split over every task as before.
SPLIT = r"""
import os, resource
from tavlen_server.isolation import limits
memory = limits._limit_resources(10000, True, False, False)
pids = []
for _ in range(limits.RUN_PROCESS_LIMIT + 1):
    pid = os.fork()
    if pid == 0:
        os._exit(0)
    pids.append(pid)
for pid in pids:
    os.waitpid(pid, 0)
found = {"forked": len(pids), "memory": memory,
         "tasks": resource.getrlimit(resource.RLIMIT_NPROC)[0]}
"""


def in_child(fn):
    """What fn returns (a dict, as JSON), run in a child process of its own; {} where it fails,
    whose traceback the child prints."""
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(r)
            os.write(w, json.dumps(fn()).encode())
        except BaseException:  # noqa: BLE001 - the parent reports what the child did not say
            import traceback

            traceback.print_exc()
        finally:
            os._exit(0)
    os.close(w)
    with os.fdopen(r) as f:
        found = json.loads(f.read() or "{}")
    os.waitpid(pid, 0)
    return found


def run_isolated(code, count):
    """What code, run in a run of its own (real namespaces, filter and init, processes counted
    where count and the kernel can), leaves in its dict found, with what the run said of its
    sandbox."""
    def run():
        namespaces._COUNT_PROCESSES = count
        isolated, failed = namespaces._isolate()
        # Threads as a run's: small stacks, one malloc arena (a process that makes another
        # holds a share of the run's memory).
        import threading

        threading.stack_size(limits.THREAD_STACK_SIZE)
        namespaces._libc().mallopt(-8, 1)
        found = {"isolated": isolated, "failed": failed, "counted": namespaces.PROCESSES_COUNTED}
        scope = {}
        exec(code, scope)  # noqa: S102 - the run's own code
        found.update(scope["found"])
        return found

    return in_child(run)


class InitTest(unittest.TestCase):
    def test_without_user_notification_a_run_is_bound_by_its_tasks_as_before(self):
        if not namespaces.namespaces_work():
            self.skipTest("no user namespaces here")
        found = run_isolated(SPLIT, False)
        self.assertEqual((found.get("isolated"), found.get("failed"), found.get("counted")),
                         (True, [], False), found)
        _, tasks, _, memory = limits.run_bounds(False, False)
        self.assertEqual(found["forked"], limits.RUN_PROCESS_LIMIT + 1)
        self.assertEqual((found["memory"], found["tasks"]),
                         (memory, tasks + limits.RUN_HELPER_TASKS))
        self.assertEqual(tasks, limits.SPLIT_TASK_LIMIT)

    def test_a_fork_storm_keeps_to_the_bound_and_lost_grants_come_back(self):
        if not (namespaces.namespaces_work() and syscalls.user_notification_works()):
            self.skipTest("no user namespaces or user notifications here")
        clone = syscalls.NUMBERS[os.uname().machine][1]["clone"]
        found = run_isolated(STORM.replace("CLONE_NR", str(clone)).replace(
            "LIMIT", str(limits.RUN_PROCESS_LIMIT)), True)
        self.assertEqual((found.get("isolated"), found.get("failed"), found.get("counted")),
                         (True, [], True), found)
        # The run's bound at most, the storm's children seeing themselves, their parent and
        # the others.
        self.assertLessEqual(found["most"], limits.RUN_PROCESS_LIMIT, found)
        self.assertGreater(found["made"], 0, found)
        self.assertEqual(found["lost"], ["EINVAL"] * 3)
        self.assertEqual((found["while parked"], found["after"]),
                         (limits.RUN_PROCESS_LIMIT - 1,) * 2, found)


if __name__ == "__main__":
    unittest.main()
