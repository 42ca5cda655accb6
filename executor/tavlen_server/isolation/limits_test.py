"""Tests of a run's memory budget: its sum, the room it leaves a process, and what one descriptor
can make this kernel hold against what the budget counts for it."""

import os
import socket
import struct
import unittest

from tavlen_server.isolation import limits, namespaces
from tavlen_server.isolation.processes_test import in_child

MiB = 1 << 20


def run_total(processes, tasks, host, listeners=0):
    """What a run can hold at most: each process its share, or its first process alone all that
    the budget leaves; and the share."""
    open_files, each = limits.fitting_budget(processes, tasks, host, listeners)
    terms, _ = limits.memory_budget(processes, tasks, host, open_files, listeners)
    alone = limits.alone_memory(processes, tasks, host, open_files, listeners)
    kernel = sum(size for _, size in terms)
    return max(kernel + processes * (each + limits.page_tables(each)),
               kernel + alone + limits.page_tables(alone)), each


class BudgetTest(unittest.TestCase):
    HOSTS = [
        ("the kernel's defaults", {"send_buffer": 212992, "receive_buffer": 212992,
                                   "inotify_events": 16384}),
        ("this machine", limits.host_settings()),
        ("buffers of 4 MiB", {"send_buffer": 4 << 20, "receive_buffer": 4 << 20,
                              "inotify_events": 16384}),
        ("small buffers, long inotify queues", {"send_buffer": 4096, "receive_buffer": 4096,
                                                "inotify_events": 1 << 20}),
    ]

    def test_a_run_holds_at_most_its_memory_on_either_path(self):
        for name, host in self.HOSTS:
            for processes, tasks, listeners in (
                    (limits.RUN_PROCESS_LIMIT, limits.RUN_TASK_LIMIT, limits.QUEUED_LISTENERS),
                    (limits.SPLIT_TASK_LIMIT, limits.SPLIT_TASK_LIMIT, 0)):
                with self.subTest(host=name, processes=processes):
                    total, each = run_total(processes, tasks, host, listeners)
                    self.assertLessEqual(total, limits.MEMORY_LIMIT)
                    self.assertGreater(each, 0)
                    # What is left over is no more than the rounding to whole MiB.
                    self.assertGreater(total, limits.MEMORY_LIMIT - processes * 2 * MiB)

    def test_a_process_has_room_for_200_MiB_alone_and_each_of_five_for_a_listing(self):
        # A run's interpreter maps some 20 MiB before the script starts; a 20 MiB JSON listing
        # takes some 130 MiB more to parse.
        host = self.HOSTS[0][1]
        processes, tasks = limits.RUN_PROCESS_LIMIT, limits.RUN_TASK_LIMIT
        open_files, each = limits.fitting_budget(processes, tasks, host, limits.QUEUED_LISTENERS)
        self.assertEqual(open_files, limits.OPEN_FILES_LIMIT)
        self.assertGreaterEqual(limits.alone_memory(processes, tasks, host, open_files,
                                                    limits.QUEUED_LISTENERS), 220 * MiB)
        self.assertGreaterEqual(processes, 5)
        self.assertGreaterEqual(each, 150 * MiB)
        # And 64 threads' stacks beside the interpreter.
        self.assertGreater(each, 64 * limits.THREAD_STACK_SIZE + 32 * MiB)


class SettingsTest(unittest.TestCase):
    def test_each_setting_is_read_back_and_one_the_kernel_lacks_fails_unless_kept_otherwise(self):
        import tempfile

        with tempfile.TemporaryDirectory() as d:
            open(os.path.join(d, "held"), "w").close()
            os.mkdir(os.path.join(d, "unwritable"))  # as a setting that cannot be written
            failed = limits._hold_settings(d + "/", [
                ("held", "4096 32768 32768", False),
                ("missing", "0", False),
                ("missing, its bound kept by the init", "0", True),
                ("unwritable", "0", True)])
            with open(os.path.join(d, "held")) as f:
                self.assertEqual(f.read(), "4096 32768 32768")
        self.assertEqual(failed, ["missing: not on this kernel", "unwritable: does not hold 0"])

    def test_a_limit_that_does_not_hold_is_named(self):
        import resource

        def run():
            real = resource.setrlimit
            # A kernel that ignored the lowering of one limit.
            resource.setrlimit = lambda limit, values: (
                None if limit == resource.RLIMIT_NOFILE else real(limit, values))
            try:
                limits._limit_resources(10000, False)
                return {"raised": None}
            except OSError as exc:
                return {"raised": exc.strerror}

        self.assertEqual(in_child(run), {"raised": "its limits do not hold (open files)"})


# What each kind of descriptor can make the kernel hold, its peers gone, in a network namespace
# with the run's settings. Written by a child in new user and network namespaces as JSON.
SO_MEMINFO = 55
MEMINFO = ("rmem", "rcvbuf", "wmem", "sndbuf", "fwd", "wqueued", "opt", "backlog", "drops")


def meminfo(s):
    return dict(zip(MEMINFO, struct.unpack("9I", s.getsockopt(socket.SOL_SOCKET, SO_MEMINFO,
                                                               36))))


def fill(s, chunk, most=None):
    s.setblocking(False)
    sent = 0
    while most is None or sent < most:
        try:
            s.send(chunk)
        except OSError:
            break
        sent += 1
    return sent


def unix_stream():
    # Tiny writes up to the buffer's edge, then a large one: one more piece gets past it.
    a, b = socket.socketpair()
    with a, b:
        tiny = fill(a, b"x")
    a, b = socket.socketpair()
    with a, b:
        fill(a, b"x", tiny - 1)
        fill(a, bytes(1 << 20))
        return meminfo(a)["wmem"]


def unix_listener():
    listener = socket.socket(socket.AF_UNIX)
    listener.bind("\0tavlen-limits-%d" % os.getpid())
    listener.listen(64)
    held, clients = 0, []
    for _ in range(8):
        c = socket.socket(socket.AF_UNIX)
        c.setblocking(False)
        try:
            c.connect(listener.getsockname())
        except OSError:
            c.close()
            break
        fill(c, bytes(1 << 20))
        held += meminfo(c)["wmem"]
        clients.append(c)
    for s in clients + [listener]:
        s.close()
    return held


def udp():
    receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    receiver.bind(("127.0.0.1", 0))
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    most = 0
    for small in (0, 270, 277):
        for size in [1] * small + [65507] * 8:
            sender.sendto(bytes(size), receiver.getsockname())
        most = max(most, meminfo(receiver)["rmem"])
        receiver.setblocking(False)
        try:
            while True:
                receiver.recv(65536)
        except BlockingIOError:
            pass
    receiver.close()
    sender.close()
    return most


def tcp():
    # Both ends written full, and what a peer that closed would keep sending: its queue.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    a = socket.create_connection(listener.getsockname())
    b, _ = listener.accept()
    for chunk in (b"x" * 100, bytes(1 << 20)):
        for _ in range(4):
            fill(a, chunk)
            fill(b, chunk)
    ma, mb = meminfo(a), meminfo(b)
    for s in (a, b, listener):
        s.close()
    return ma["rmem"] + ma["wqueued"] + mb["wqueued"]


def tcp_listener():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    clients, queued = [], 0
    for _ in range(4):
        c = socket.socket()
        c.setblocking(False)
        try:
            c.connect(listener.getsockname())
        except BlockingIOError:
            pass
        clients.append(c)
    for _ in range(4):
        for c in clients:
            try:
                fill(c, bytes(1 << 20))
            except OSError:
                pass
    for c in clients:
        try:
            queued += meminfo(c)["wqueued"]
        except OSError:
            pass
    listener.setblocking(False)
    held = queued
    try:
        while True:
            accepted, _ = listener.accept()
            held += meminfo(accepted)["rmem"]
            clients.append(accepted)
    except BlockingIOError:
        pass
    for s in clients + [listener]:
        s.close()
    return held


def pipe():
    r, w = os.pipe2(os.O_DIRECT)
    os.set_blocking(w, False)
    writes = 0
    try:
        while True:
            os.write(w, b"x")
            writes += 1
    except BlockingIOError:
        pass
    os.close(r)
    os.close(w)
    return writes * 4096  # each write of a packet pipe keeps a page


MEASURES = (unix_stream, unix_listener, udp, tcp, tcp_listener, pipe)


class DescriptorTest(unittest.TestCase):
    def test_no_descriptor_holds_more_than_the_budget_counts_for_one(self):
        if not namespaces.namespaces_work():
            self.skipTest("no user namespaces here")
        def measure_all():
            entered, mapped = namespaces._enter_namespaces(namespaces._libc())
            got = {"set": entered and mapped is True and limits._limit_socket_buffers(False)}
            namespaces._loopback_up()
            for measure in MEASURES:
                got[measure.__name__] = measure()
            return got

        got = in_child(measure_all)
        self.assertEqual(got.get("set"), [], got)
        host = limits.host_settings()
        most = limits.descriptor_holds(host["send_buffer"], host["receive_buffer"])
        for measure in MEASURES:
            with self.subTest(measure.__name__):
                self.assertGreater(got[measure.__name__], 0)
                self.assertLessEqual(got[measure.__name__], most - limits.DESCRIPTOR_OBJECTS)


if __name__ == "__main__":
    unittest.main()
