"""The run's system call filter (seccomp), by architecture."""

import os

from .linux import (CLONE_NEWCGROUP, CLONE_NEWIPC, CLONE_NEWNET, CLONE_NEWNS, CLONE_NEWPID,
                    CLONE_NEWTIME, CLONE_NEWUSER, CLONE_NEWUTS, PR_SET_SECCOMP)

# System calls a script has no use for and that reach past its run: the kernel keyrings, tracing
# other processes, mounts and further namespaces, kernel modules, the clock, and CPU affinity
# (the server keeps every run on its one CPU); and memory a script could hold without mapping
# it, out of reach of its address space limit: memfds and SysV IPC objects (without a get, the
# run's own IPC namespace never holds one), and pages handed to pipes by vmsplice (a pipe keeps
# each one's whole huge page after the script unmaps it). socket and socketpair are refused for
# the families that _REFUSED_FAMILIES names, fcntl for growing a pipe and setsockopt for the
# buffer sizes of _REFUSED_SOCKET_OPTIONS: the kernel's ceilings for both are the host's, not
# the run's. Numbers by architecture.
_REFUSED = {
    "x86_64": (0xC000003E, {
        "ptrace": 101, "syslog": 103, "personality": 135, "vhangup": 153, "pivot_root": 155,
        "adjtimex": 159, "acct": 163, "settimeofday": 164, "mount": 165, "umount2": 166,
        "swapon": 167, "swapoff": 168, "reboot": 169, "sethostname": 170, "setdomainname": 171,
        "iopl": 172, "ioperm": 173, "create_module": 174, "init_module": 175,
        "delete_module": 176, "get_kernel_syms": 177, "query_module": 178, "quotactl": 179,
        "nfsservctl": 180, "sched_setaffinity": 203, "lookup_dcookie": 212, "clock_settime": 227,
        "kexec_load": 246, "add_key": 248, "request_key": 249, "keyctl": 250, "unshare": 272,
        "move_pages": 279, "perf_event_open": 298, "name_to_handle_at": 303,
        "open_by_handle_at": 304, "clock_adjtime": 305, "setns": 308, "process_vm_readv": 310,
        "process_vm_writev": 311, "kcmp": 312, "finit_module": 313, "kexec_file_load": 320,
        "bpf": 321, "userfaultfd": 323, "io_uring_setup": 425, "io_uring_enter": 426,
        "io_uring_register": 427, "open_tree": 428, "move_mount": 429, "fsopen": 430,
        "fsconfig": 431, "fsmount": 432, "fspick": 433, "pidfd_getfd": 438,
        "mount_setattr": 442, "clone": 56, "clone3": 435, "memfd_create": 319,
        "memfd_secret": 447, "shmget": 29, "msgget": 68, "semget": 64, "socket": 41,
        "socketpair": 53, "vmsplice": 278, "fcntl": 72, "setsockopt": 54}),
    "aarch64": (0xC00000B7, {
        "ptrace": 117, "syslog": 116, "personality": 92, "vhangup": 58, "pivot_root": 41,
        "adjtimex": 171, "acct": 89, "settimeofday": 170, "mount": 40, "umount2": 39,
        "swapon": 224, "swapoff": 225, "reboot": 142, "sethostname": 161, "setdomainname": 162,
        "init_module": 105, "delete_module": 106, "quotactl": 60, "nfsservctl": 42,
        "sched_setaffinity": 122, "lookup_dcookie": 18, "clock_settime": 112, "kexec_load": 104,
        "add_key": 217, "request_key": 218, "keyctl": 219, "unshare": 97, "move_pages": 239,
        "perf_event_open": 241, "name_to_handle_at": 264, "open_by_handle_at": 265,
        "clock_adjtime": 266, "setns": 268, "process_vm_readv": 270, "process_vm_writev": 271,
        "kcmp": 272, "finit_module": 273, "kexec_file_load": 294, "bpf": 280,
        "userfaultfd": 282, "io_uring_setup": 425, "io_uring_enter": 426,
        "io_uring_register": 427, "open_tree": 428, "move_mount": 429, "fsopen": 430,
        "fsconfig": 431, "fsmount": 432, "fspick": 433, "pidfd_getfd": 438,
        "mount_setattr": 442, "clone": 220, "clone3": 435, "memfd_create": 279,
        "memfd_secret": 447, "shmget": 194, "msgget": 186, "semget": 190, "socket": 198,
        "socketpair": 199, "vmsplice": 75, "fcntl": 25, "setsockopt": 208}),
}
# Address families that reach past the run's network namespace: AF_VSOCK talks to the host and
# its virtual machines whatever namespace the socket is made in.
_REFUSED_FAMILIES = (40,)
F_SETPIPE_SZ = 1031
SOL_SOCKET = 1
# SO_SNDBUF, SO_RCVBUF, SO_SNDBUFFORCE, SO_RCVBUFFORCE: a socket keeps the default of its kind.
_REFUSED_SOCKET_OPTIONS = (7, 8, 32, 33)
_NAMESPACE_FLAGS = (CLONE_NEWNS | CLONE_NEWTIME | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC
                    | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET)


def seccomp_program(machine=None):
    """The run's seccomp filter as packed sock_filter entries, or None for an architecture
    without a table. clone is allowed without namespace flags; clone3, whose flags a filter
    cannot read, answers ENOSYS so that the C library falls back to clone; personality only
    reads; socket and socketpair refuse the families of _REFUSED_FAMILIES; fcntl refuses
    F_SETPIPE_SZ and setsockopt the options of _REFUSED_SOCKET_OPTIONS."""
    import errno
    import struct

    table = _REFUSED.get(machine or os.uname().machine)
    if table is None:
        return None
    arch, numbers = table
    LD_ABS, JEQ, JGE, JSET, RET = 0x20, 0x15, 0x35, 0x45, 0x06
    ALLOW, ERRNO, KILL = 0x7FFF0000, 0x00050000, 0x80000000
    EPERM = ERRNO | errno.EPERM
    code = []

    def op(c, k, jt=0, jf=0):
        code.append((c, jt, jf, k))

    op(LD_ABS, 4)  # arch
    op(JEQ, arch, 1, 0)
    op(RET, KILL)
    op(LD_ABS, 0)  # nr
    if arch == 0xC000003E:
        op(JGE, 0x40000000, 0, 1)  # the x32 numbers
        op(RET, EPERM)
    special = {numbers["clone"], numbers["clone3"], numbers["personality"], numbers["socket"],
               numbers["socketpair"], numbers["fcntl"], numbers["setsockopt"]}
    for name, nr in sorted(numbers.items()):
        if nr in special:
            continue
        op(JEQ, nr, 0, 1)
        op(RET, EPERM)
    op(JEQ, numbers["clone3"], 0, 1)
    op(RET, ERRNO | errno.ENOSYS)
    op(JEQ, numbers["clone"], 0, 4)
    op(LD_ABS, 16)  # the low half of the first argument: the flags
    op(JSET, _NAMESPACE_FLAGS, 0, 1)
    op(RET, EPERM)
    op(RET, ALLOW)
    op(JEQ, numbers["personality"], 0, 4)
    op(LD_ABS, 16)
    op(JEQ, 0xFFFFFFFF, 1, 0)
    op(RET, EPERM)
    op(RET, ALLOW)
    for name in ("socket", "socketpair"):
        op(JEQ, numbers[name], 0, 2 + 2 * len(_REFUSED_FAMILIES))
        op(LD_ABS, 16)  # the family
        for family in _REFUSED_FAMILIES:
            op(JEQ, family, 0, 1)
            op(RET, ERRNO | errno.EAFNOSUPPORT)
        op(RET, ALLOW)
    op(JEQ, numbers["fcntl"], 0, 4)
    op(LD_ABS, 24)  # the command
    op(JEQ, F_SETPIPE_SZ, 0, 1)
    op(RET, EPERM)
    op(RET, ALLOW)
    n = len(_REFUSED_SOCKET_OPTIONS)
    op(JEQ, numbers["setsockopt"], 0, n + 5)
    op(LD_ABS, 24)  # the level
    op(JEQ, SOL_SOCKET, 0, n + 1)
    op(LD_ABS, 32)  # the option
    for i, option in enumerate(_REFUSED_SOCKET_OPTIONS):
        op(JEQ, option, n - i, 0)
    op(RET, ALLOW)
    op(RET, EPERM)
    op(RET, ALLOW)
    return b"".join(struct.pack("=HBBI", *c) for c in code)


# The filter as the kernel takes it, built once per server (False: not yet).
_SECCOMP = False


def _seccomp_fprog():
    global _SECCOMP
    if _SECCOMP is False:
        import ctypes

        program = seccomp_program()

        class SockFprog(ctypes.Structure):
            _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_char_p)]

        _SECCOMP = SockFprog(len(program) // 8, program) if program is not None else None
    return _SECCOMP


def _install_seccomp(libc):
    """Loads the filter into this process and every process it starts; needs no_new_privs."""
    import ctypes

    prog = _seccomp_fprog()
    if prog is None:
        return False
    return libc.prctl(PR_SET_SECCOMP, 2, ctypes.byref(prog), 0, 0) == 0
