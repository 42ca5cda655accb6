"""Tests of the run's system call filter: its table against the kernel's numbers, and the program
run by a small BPF interpreter for each architecture it has a table for."""

import errno
import os
import re
import struct
import unittest

from tavlen_server.isolation import syscalls

ALLOW = syscalls.SECCOMP_RET_ALLOW
KILL = syscalls.SECCOMP_RET_KILL_PROCESS
NOTIFY = syscalls.SECCOMP_RET_USER_NOTIF


def refused(code):
    return syscalls.SECCOMP_RET_ERRNO | code


def run_filter(program, arch, nr, args=()):
    """What the filter answers for one call: the kernel's classic BPF over seccomp_data."""
    args = list(args) + [0] * (6 - len(args))
    data = struct.pack("=iIQ6Q", nr, arch, 0, *[a & (2 ** 64 - 1) for a in args])
    code = [struct.unpack("=HBBI", program[i:i + 8]) for i in range(0, len(program), 8)]
    pc, acc = 0, 0
    for _ in range(len(code) + 1):
        op, jt, jf, k = code[pc]
        if op == syscalls.LD_ABS:
            acc = struct.unpack_from("=I", data, k)[0]
            pc += 1
        elif op == syscalls.RET:
            return k
        else:
            taken = {syscalls.JEQ: acc == k, syscalls.JGT: acc > k, syscalls.JGE: acc >= k,
                     syscalls.JSET: acc & k != 0}[op]
            pc += 1 + (jt if taken else jf)
    raise AssertionError("the filter runs past its end")


def header_numbers(path):
    numbers = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"#define __NR(?:3264)?_(\w+)\s+(\d+)\s*$", line)
            if m:
                numbers[{"fstatat": "newfstatat"}.get(m.group(1), m.group(1))] = int(m.group(2))
    return numbers


class TableTest(unittest.TestCase):
    def test_every_name_is_a_call_of_an_architecture_and_in_one_group_only(self):
        names = [n for _, group in syscalls.ALLOWED for n in group]
        names += list(syscalls.COUNTED + syscalls.CHECKED + syscalls.REFUSED + syscalls.ABSENT)
        self.assertEqual(sorted(set(n for n in names if names.count(n) > 1)), [])
        for name in names:
            self.assertTrue(any(name in numbers for _, numbers in syscalls.NUMBERS.values()),
                            name)
        for machine, (_, numbers) in syscalls.NUMBERS.items():
            self.assertEqual(sorted(set(numbers) - set(names)), [], machine)
            self.assertEqual(len(set(numbers.values())), len(numbers), machine)

    def test_numbers_are_the_kernels(self):
        # The system's kernel headers, where installed: x86_64's own, and the generic table
        # that aarch64 uses.
        cases = [("x86_64", ("/usr/include/x86_64-linux-gnu/asm/unistd_64.h",
                             "/usr/include/asm/unistd_64.h")),
                 ("aarch64", ("/usr/include/asm-generic/unistd.h",))]
        checked = 0
        for machine, paths in cases:
            path = next((p for p in paths if os.path.exists(p)), None)
            if path is None:
                continue
            want = header_numbers(path)
            for name, nr in syscalls.NUMBERS[machine][1].items():
                with self.subTest(machine=machine, call=name):
                    self.assertEqual(nr, want.get(name), name)
                    checked += 1
        if not checked:
            self.skipTest("no kernel headers here")


def programs():
    """Each architecture's filter, with processes counted by the run's init and without."""
    for machine, (arch, numbers) in syscalls.NUMBERS.items():
        for counted in (False, True):
            yield machine, counted, arch, numbers, syscalls.seccomp_program(machine, counted)


class ProgramTest(unittest.TestCase):
    def test_each_architecture_allows_its_table_and_refuses_the_rest(self):
        for machine, counted, arch, numbers, program in programs():
            other = 0xC00000B7 if arch == 0xC000003E else 0xC000003E
            with self.subTest(machine=machine, counted=counted):
                self.assertEqual(run_filter(program, other, numbers["read"]), KILL)
                for _, group in syscalls.ALLOWED:
                    for name in group:
                        if name in numbers:
                            self.assertEqual(run_filter(program, arch, numbers[name]), ALLOW,
                                             name)
                # What makes a process goes to the init where it counts them.
                for name in syscalls.COUNTED:
                    if name in numbers:
                        self.assertEqual(run_filter(program, arch, numbers[name]),
                                         NOTIFY if counted else ALLOW, name)
                for name in syscalls.REFUSED:
                    if name in numbers:
                        self.assertEqual(run_filter(program, arch, numbers[name]),
                                         refused(errno.EPERM), name)
                for name in syscalls.ABSENT + ("clone3",):
                    self.assertEqual(run_filter(program, arch, numbers[name]),
                                     refused(errno.ENOSYS), name)
                # Calls the table names nowhere, and numbers of no call.
                for nr in (numbers["landlock_create_ruleset"] if "landlock_create_ruleset" in
                           numbers else 444, 999, 0x3FFFFFFF):
                    self.assertEqual(run_filter(program, arch, nr), refused(errno.ENOSYS), nr)

    def test_arguments_are_checked(self):
        EPERM, ENOSYS = refused(errno.EPERM), refused(errno.ENOSYS)
        EAFNOSUPPORT = refused(errno.EAFNOSUPPORT)
        ESOCKTNOSUPPORT = refused(errno.ESOCKTNOSUPPORT)
        MSG_ZEROCOPY, MSG_DONTWAIT = 0x4000000, 0x40
        SOCK_NONBLOCK, SOCK_CLOEXEC = 0x800, 0x80000
        # A pair where the answer differs: (processes not counted, counted).
        cases = [
            ("clone of a thread", "clone", (0x3D0F00,), ALLOW),
            ("clone of a process as fork makes it", "clone", (0x1200011,), (ALLOW, NOTIFY)),
            ("clone of a process as posix_spawn makes it", "clone", (0x4111,), (ALLOW, NOTIFY)),
            ("clone of a sibling process", "clone", (0x8000 | 17,), (ALLOW, EPERM)),
            ("clone of a new user namespace", "clone", (0x10000000 | 17,), EPERM),
            ("clone of a thread in a new namespace", "clone", (0x3D0F00 | 0x40000000,), EPERM),
            ("clone of a thread with a descriptor table of its own", "clone",
             (0x3D0F00 & ~syscalls.CLONE_FILES,), EPERM),
            ("personality read", "personality", (0xFFFFFFFF,), ALLOW),
            ("personality set", "personality", (8,), EPERM),
            ("unix socket", "socket", (1, 1, 0), ALLOW),
            ("unix socket, non-blocking", "socket", (1, 1 | SOCK_NONBLOCK | SOCK_CLOEXEC, 0),
             ALLOW),
            ("unix datagram socket", "socket", (1, 2 | SOCK_CLOEXEC, 0), ESOCKTNOSUPPORT),
            ("unix raw socket, a datagram one", "socket", (1, 3, 0), ESOCKTNOSUPPORT),
            ("unix seqpacket socket", "socket", (1, 5, 0), ESOCKTNOSUPPORT),
            ("UDP socket", "socket", (2, 2 | SOCK_NONBLOCK, 17), ALLOW),
            ("IPv4 socket", "socket", (2, 1, 0), ALLOW),
            ("IPv6 socket", "socket", (10, 2, 0), ALLOW),
            ("route netlink socket", "socket", (16, 3, 0), ALLOW),
            ("audit netlink socket", "socket", (16, 3, 9), EAFNOSUPPORT),
            ("vsock socket", "socket", (40, 1, 0), EAFNOSUPPORT),
            ("crypto socket", "socket", (38, 5, 0), EAFNOSUPPORT),
            ("packet socket", "socket", (17, 3, 0), EAFNOSUPPORT),
            ("unix socket pair", "socketpair", (1, 1, 0), ALLOW),
            ("unix datagram socket pair", "socketpair", (1, 2, 0), ESOCKTNOSUPPORT),
            ("unix seqpacket socket pair", "socketpair", (1, 5 | SOCK_CLOEXEC, 0),
             ESOCKTNOSUPPORT),
            ("IPv4 socket pair", "socketpair", (2, 1, 0), EAFNOSUPPORT),
            ("vsock socket pair", "socketpair", (40, 1, 0), EAFNOSUPPORT),
            ("fcntl F_GETFL", "fcntl", (3, 3), ALLOW),
            ("grow a pipe", "fcntl", (3, syscalls.F_SETPIPE_SZ, 1 << 20), EPERM),
            ("SO_KEEPALIVE", "setsockopt", (3, 1, 9), ALLOW),
            ("TCP_NODELAY", "setsockopt", (3, 6, 1), ALLOW),
            ("SO_SNDBUF", "setsockopt", (3, 1, 7), EPERM),
            ("SO_RCVBUFFORCE", "setsockopt", (3, 1, 33), EPERM),
            ("SO_ZEROCOPY", "setsockopt", (3, 1, 60), EPERM),
            ("send", "sendto", (3, 0, 1, MSG_DONTWAIT, 0, 0), ALLOW),
            ("send MSG_ZEROCOPY", "sendto", (3, 0, 1, MSG_ZEROCOPY | MSG_DONTWAIT), EPERM),
            ("sendmsg", "sendmsg", (3, 0, 0), ALLOW),
            ("sendmsg MSG_ZEROCOPY", "sendmsg", (3, 0, MSG_ZEROCOPY), EPERM),
            ("sendmmsg MSG_ZEROCOPY", "sendmmsg", (3, 0, 1, MSG_ZEROCOPY), EPERM),
            ("prctl PR_SET_NAME", "prctl", (15, 0), ALLOW),
            ("prctl huge pages back on", "prctl", (syscalls.PR_SET_THP_DISABLE, 0), EPERM),
            ("prctl undumpable, out of the init's sight", "prctl", (syscalls.PR_SET_DUMPABLE, 0),
             EPERM),
            # The init makes each listen where it counts processes; elsewhere a queue of one.
            ("listen for one connection", "listen", (3, 0), (ALLOW, NOTIFY)),
            ("listen for a queue", "listen", (3, 128), (EPERM, NOTIFY)),
            ("listen for the most there is", "listen", (3, 0xFFFFFFFF), (EPERM, NOTIFY)),
            ("clone3", "clone3", (0, 88), ENOSYS),
        ]
        for machine, counted, arch, numbers, program in programs():
            for name, call, args, want in cases:
                if isinstance(want, tuple):
                    want = want[counted]
                with self.subTest(machine=machine, counted=counted, case=name):
                    self.assertEqual(run_filter(program, arch, numbers[call], args), want)
        arch, numbers = syscalls.NUMBERS["x86_64"]
        self.assertEqual(run_filter(syscalls.seccomp_program("x86_64"), arch,
                                    0x40000000 | numbers["read"]), EPERM, "the x32 numbers")


if __name__ == "__main__":
    unittest.main()
