"""The run's system call filter (seccomp): an allow-list of what CPython and its standard library
call, by architecture. A call the table does not allow answers ENOSYS, as on a kernel without
it, so that code that probes falls back (shutil copies with read and write when sendfile is not
there); the calls that reach past the run answer EPERM."""

import os

from .linux import (CLONE_NEWCGROUP, CLONE_NEWIPC, CLONE_NEWNET, CLONE_NEWNS, CLONE_NEWPID,
                    CLONE_NEWTIME, CLONE_NEWUSER, CLONE_NEWUTS, PR_SET_SECCOMP)

# What a run may call, by group and why. Which of these an architecture has, NUMBERS says.
ALLOWED = (
    ("files and folders: the interpreter, its imports and the script's own files", (
        "read", "write", "readv", "writev", "pread64", "pwrite64", "preadv", "pwritev",
        "preadv2", "pwritev2", "open", "openat", "openat2", "creat", "close", "close_range",
        "lseek", "stat", "fstat", "lstat", "newfstatat", "statx", "statfs", "fstatfs",
        "access", "faccessat", "faccessat2", "readlink", "readlinkat", "getdents",
        "getdents64", "mkdir", "mkdirat", "rmdir", "unlink", "unlinkat", "rename", "renameat",
        "renameat2", "link", "linkat", "symlink", "symlinkat", "chmod", "fchmod", "fchmodat",
        "chown", "fchown", "lchown", "fchownat", "truncate", "ftruncate", "fsync",
        "fdatasync", "sync", "syncfs", "sync_file_range", "fallocate", "fadvise64",
        "readahead", "utime", "utimes", "utimensat", "futimesat", "umask", "chdir", "fchdir",
        "getcwd", "mknod", "mknodat", "flock", "ioctl", "dup", "dup2", "dup3", "pipe",
        "pipe2", "getxattr", "lgetxattr", "fgetxattr", "listxattr", "llistxattr",
        "flistxattr", "setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr",
        "fremovexattr", "inotify_init", "inotify_init1", "inotify_add_watch",
        "inotify_rm_watch")),
    ("memory, within the address space limit", (
        "brk", "mmap", "munmap", "mremap", "mprotect", "madvise", "mincore", "msync", "mlock",
        "mlock2", "munlock", "mlockall", "munlockall", "membarrier", "pkey_alloc", "pkey_free",
        "pkey_mprotect")),
    ("processes and threads: subprocess, threading, multiprocessing, os.fork", (
        "execve", "execveat", "exit", "exit_group", "wait4", "waitid",
        "kill", "tkill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo", "pidfd_open",
        "pidfd_send_signal", "getpid", "getppid", "gettid", "getuid", "geteuid", "getgid",
        "getegid", "getresuid", "getresgid", "getgroups", "setuid", "setgid", "setreuid",
        "setregid", "setresuid", "setresgid", "setgroups", "setfsuid", "setfsgid", "setsid",
        "getsid", "setpgid", "getpgid", "getpgrp", "arch_prctl", "set_tid_address",
        "set_robust_list", "get_robust_list", "rseq", "futex", "futex_waitv", "sched_yield",
        "sched_getaffinity", "sched_getparam", "sched_setparam", "sched_getscheduler",
        "sched_setscheduler", "sched_getattr", "sched_setattr", "sched_get_priority_max",
        "sched_get_priority_min", "sched_rr_get_interval", "getpriority", "setpriority",
        "getrlimit", "setrlimit", "prlimit64", "getrusage", "times", "capget", "capset",
        "getcpu")),
    ("signals", (
        "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "rt_sigpending", "rt_sigsuspend",
        "rt_sigtimedwait", "sigaltstack", "pause", "signalfd", "signalfd4",
        "restart_syscall")),
    ("time and timers", (
        "clock_gettime", "clock_getres", "clock_nanosleep", "nanosleep", "gettimeofday",
        "time", "alarm", "getitimer", "setitimer", "timer_create", "timer_settime",
        "timer_gettime", "timer_getoverrun", "timer_delete", "timerfd_create",
        "timerfd_settime", "timerfd_gettime")),
    ("waiting on descriptors: selectors, asyncio", (
        "poll", "ppoll", "select", "pselect6", "epoll_create", "epoll_create1", "epoll_ctl",
        "epoll_wait", "epoll_pwait", "epoll_pwait2", "eventfd", "eventfd2")),
    ("sockets in the run's own network namespace (socket, socketpair, setsockopt and sending "
     "have their arguments checked below)", (
        "bind", "accept", "accept4", "connect", "getsockname", "getpeername",
        "getsockopt", "shutdown", "recvfrom", "recvmsg", "recvmmsg")),
    ("POSIX message queues, counted by the run's RLIMIT_MSGQUEUE", (
        "mq_open", "mq_unlink", "mq_timedsend", "mq_timedreceive", "mq_notify",
        "mq_getsetattr")),
    ("the machine as a script reads it: uname, os.urandom, os.cpu_count", (
        "uname", "sysinfo", "getrandom")),
)
# The calls that make a process: where the run's init counts processes, the filter hands each to
# it (a user notification) to let through or refuse; elsewhere they are allowed. clone makes a
# thread as well, and is checked (CHECKED).
COUNTED = ("fork", "vfork")
# Where the init counts processes it also makes each listen call itself, with the queue it allows
# (isolation.processes); elsewhere a listener may queue one connection, and a listen that asks
# for more is refused.
# Allowed with their arguments checked by seccomp_program: clone without namespace flags (clone3,
# whose flags a filter cannot read, answers ENOSYS so that the C library falls back to clone),
# a process of it counted as COUNTED and never made a sibling of its maker (CLONE_PARENT), whose
# parent the init would not know to count it by, and a thread only with its process's descriptor
# table (CLONE_FILES), which the budget counts once a process; personality only to read; socket for the
# families of SOCKET_FAMILIES, and unix sockets, alone or in pairs, of SOCK_STREAM only; fcntl
# but growing a pipe, setsockopt but the options of REFUSED_SOCKET_OPTIONS, sending but with
# MSG_ZEROCOPY, prctl but turning huge pages back on and making a process undumpable (the init
# could no longer read which call its threads are in); listen as above.
CHECKED = ("clone", "clone3", "personality", "socket", "socketpair", "fcntl", "setsockopt",
           "sendto", "sendmsg", "sendmmsg", "prctl", "listen")
# Refused as not permitted: what reaches past the run (the kernel keyrings, tracing other
# processes, mounts and further namespaces, kernel modules, the clock, CPU affinity: the server
# keeps every run on its one CPU), and memory a script could hold without mapping it, out of
# reach of its address space limit: memfds, SysV IPC objects (without a get, the run's own IPC
# namespace never holds one), io_uring, and pages handed to pipes by vmsplice.
REFUSED = (
    "ptrace", "syslog", "vhangup", "pivot_root", "adjtimex", "acct", "settimeofday", "mount",
    "umount2", "swapon", "swapoff", "reboot", "sethostname", "setdomainname", "iopl", "ioperm",
    "create_module", "init_module", "delete_module", "get_kernel_syms", "query_module",
    "quotactl", "nfsservctl", "sched_setaffinity", "lookup_dcookie", "clock_settime",
    "kexec_load", "add_key", "request_key", "keyctl", "unshare", "move_pages",
    "perf_event_open", "name_to_handle_at", "open_by_handle_at", "clock_adjtime", "setns",
    "process_vm_readv", "process_vm_writev", "kcmp", "finit_module", "kexec_file_load", "bpf",
    "userfaultfd", "io_uring_setup", "io_uring_enter", "io_uring_register", "open_tree",
    "move_mount", "fsopen", "fsconfig", "fsmount", "fspick", "pidfd_getfd", "mount_setattr",
    "memfd_create", "memfd_secret", "shmget", "msgget", "semget", "vmsplice")
# Not there (ENOSYS, as every call the table does not name), named so that no later change lets
# them in: they make the kernel hold pages for a socket, a pipe or an I/O context that count a
# few bytes each (a one-byte piece of a page keeps the whole page), or hold a machine-wide count
# (Linux AIO events). shutil and socket.sendfile fall back to read and write.
ABSENT = ("splice", "tee", "sendfile", "copy_file_range", "io_setup", "io_destroy",
          "io_submit", "io_cancel", "io_getevents", "io_pgetevents")

# The numbers of the calls above, by architecture, with the architecture's seccomp value.
NUMBERS = {
    "x86_64": (0xC000003E, {
        "read": 0, "write": 1, "open": 2, "close": 3, "stat": 4, "fstat": 5, "lstat": 6, "poll": 7,
        "lseek": 8, "mmap": 9, "mprotect": 10, "munmap": 11, "brk": 12, "rt_sigaction": 13,
        "rt_sigprocmask": 14, "rt_sigreturn": 15, "ioctl": 16, "pread64": 17, "pwrite64": 18,
        "readv": 19, "writev": 20, "access": 21, "pipe": 22, "select": 23, "sched_yield": 24,
        "mremap": 25, "msync": 26, "mincore": 27, "madvise": 28, "shmget": 29, "dup": 32,
        "dup2": 33, "pause": 34, "nanosleep": 35, "getitimer": 36, "alarm": 37, "setitimer": 38,
        "getpid": 39, "sendfile": 40, "socket": 41, "connect": 42, "accept": 43, "sendto": 44,
        "recvfrom": 45, "sendmsg": 46, "recvmsg": 47, "shutdown": 48, "bind": 49, "listen": 50,
        "getsockname": 51, "getpeername": 52, "socketpair": 53, "setsockopt": 54, "getsockopt": 55,
        "clone": 56, "fork": 57, "vfork": 58, "execve": 59, "exit": 60, "wait4": 61, "kill": 62,
        "uname": 63, "semget": 64, "msgget": 68, "fcntl": 72, "flock": 73, "fsync": 74,
        "fdatasync": 75, "truncate": 76, "ftruncate": 77, "getdents": 78, "getcwd": 79,
        "chdir": 80, "fchdir": 81, "rename": 82, "mkdir": 83, "rmdir": 84, "creat": 85, "link": 86,
        "unlink": 87, "symlink": 88, "readlink": 89, "chmod": 90, "fchmod": 91, "chown": 92,
        "fchown": 93, "lchown": 94, "umask": 95, "gettimeofday": 96, "getrlimit": 97,
        "getrusage": 98, "sysinfo": 99, "times": 100, "ptrace": 101, "getuid": 102, "syslog": 103,
        "getgid": 104, "setuid": 105, "setgid": 106, "geteuid": 107, "getegid": 108,
        "setpgid": 109, "getppid": 110, "getpgrp": 111, "setsid": 112, "setreuid": 113,
        "setregid": 114, "getgroups": 115, "setgroups": 116, "setresuid": 117, "getresuid": 118,
        "setresgid": 119, "getresgid": 120, "getpgid": 121, "setfsuid": 122, "setfsgid": 123,
        "getsid": 124, "capget": 125, "capset": 126, "rt_sigpending": 127, "rt_sigtimedwait": 128,
        "rt_sigqueueinfo": 129, "rt_sigsuspend": 130, "sigaltstack": 131, "utime": 132,
        "mknod": 133, "personality": 135, "statfs": 137, "fstatfs": 138, "getpriority": 140,
        "setpriority": 141, "sched_setparam": 142, "sched_getparam": 143,
        "sched_setscheduler": 144, "sched_getscheduler": 145, "sched_get_priority_max": 146,
        "sched_get_priority_min": 147, "sched_rr_get_interval": 148, "mlock": 149, "munlock": 150,
        "mlockall": 151, "munlockall": 152, "vhangup": 153, "pivot_root": 155, "prctl": 157,
        "arch_prctl": 158, "adjtimex": 159, "setrlimit": 160, "sync": 162, "acct": 163,
        "settimeofday": 164, "mount": 165, "umount2": 166, "swapon": 167, "swapoff": 168,
        "reboot": 169, "sethostname": 170, "setdomainname": 171, "iopl": 172, "ioperm": 173,
        "create_module": 174, "init_module": 175, "delete_module": 176, "get_kernel_syms": 177,
        "query_module": 178, "quotactl": 179, "nfsservctl": 180, "gettid": 186, "readahead": 187,
        "setxattr": 188, "lsetxattr": 189, "fsetxattr": 190, "getxattr": 191, "lgetxattr": 192,
        "fgetxattr": 193, "listxattr": 194, "llistxattr": 195, "flistxattr": 196,
        "removexattr": 197, "lremovexattr": 198, "fremovexattr": 199, "tkill": 200, "time": 201,
        "futex": 202, "sched_setaffinity": 203, "sched_getaffinity": 204, "io_setup": 206,
        "io_destroy": 207, "io_getevents": 208, "io_submit": 209, "io_cancel": 210,
        "lookup_dcookie": 212, "epoll_create": 213, "getdents64": 217, "set_tid_address": 218,
        "restart_syscall": 219, "fadvise64": 221, "timer_create": 222, "timer_settime": 223,
        "timer_gettime": 224, "timer_getoverrun": 225, "timer_delete": 226, "clock_settime": 227,
        "clock_gettime": 228, "clock_getres": 229, "clock_nanosleep": 230, "exit_group": 231,
        "epoll_wait": 232, "epoll_ctl": 233, "tgkill": 234, "utimes": 235, "mq_open": 240,
        "mq_unlink": 241, "mq_timedsend": 242, "mq_timedreceive": 243, "mq_notify": 244,
        "mq_getsetattr": 245, "kexec_load": 246, "waitid": 247, "add_key": 248, "request_key": 249,
        "keyctl": 250, "inotify_init": 253, "inotify_add_watch": 254, "inotify_rm_watch": 255,
        "openat": 257, "mkdirat": 258, "mknodat": 259, "fchownat": 260, "futimesat": 261,
        "newfstatat": 262, "unlinkat": 263, "renameat": 264, "linkat": 265, "symlinkat": 266,
        "readlinkat": 267, "fchmodat": 268, "faccessat": 269, "pselect6": 270, "ppoll": 271,
        "unshare": 272, "set_robust_list": 273, "get_robust_list": 274, "splice": 275, "tee": 276,
        "sync_file_range": 277, "vmsplice": 278, "move_pages": 279, "utimensat": 280,
        "epoll_pwait": 281, "signalfd": 282, "timerfd_create": 283, "eventfd": 284,
        "fallocate": 285, "timerfd_settime": 286, "timerfd_gettime": 287, "accept4": 288,
        "signalfd4": 289, "eventfd2": 290, "epoll_create1": 291, "dup3": 292, "pipe2": 293,
        "inotify_init1": 294, "preadv": 295, "pwritev": 296, "rt_tgsigqueueinfo": 297,
        "perf_event_open": 298, "recvmmsg": 299, "prlimit64": 302, "name_to_handle_at": 303,
        "open_by_handle_at": 304, "clock_adjtime": 305, "syncfs": 306, "sendmmsg": 307,
        "setns": 308, "getcpu": 309, "process_vm_readv": 310, "process_vm_writev": 311,
        "kcmp": 312, "finit_module": 313, "sched_setattr": 314, "sched_getattr": 315,
        "renameat2": 316, "getrandom": 318, "memfd_create": 319, "kexec_file_load": 320,
        "bpf": 321, "execveat": 322, "userfaultfd": 323, "membarrier": 324, "mlock2": 325,
        "copy_file_range": 326, "preadv2": 327, "pwritev2": 328, "pkey_mprotect": 329,
        "pkey_alloc": 330, "pkey_free": 331, "statx": 332, "io_pgetevents": 333, "rseq": 334,
        "pidfd_send_signal": 424, "io_uring_setup": 425, "io_uring_enter": 426,
        "io_uring_register": 427, "open_tree": 428, "move_mount": 429, "fsopen": 430,
        "fsconfig": 431, "fsmount": 432, "fspick": 433, "pidfd_open": 434, "clone3": 435,
        "close_range": 436, "openat2": 437, "pidfd_getfd": 438, "faccessat2": 439,
        "epoll_pwait2": 441, "mount_setattr": 442, "memfd_secret": 447, "futex_waitv": 449,}),
    "aarch64": (0xC00000B7, {
        "io_setup": 0, "io_destroy": 1, "io_submit": 2, "io_cancel": 3, "io_getevents": 4,
        "setxattr": 5, "lsetxattr": 6, "fsetxattr": 7, "getxattr": 8, "lgetxattr": 9,
        "fgetxattr": 10, "listxattr": 11, "llistxattr": 12, "flistxattr": 13, "removexattr": 14,
        "lremovexattr": 15, "fremovexattr": 16, "getcwd": 17, "lookup_dcookie": 18, "eventfd2": 19,
        "epoll_create1": 20, "epoll_ctl": 21, "epoll_pwait": 22, "dup": 23, "dup3": 24,
        "fcntl": 25, "inotify_init1": 26, "inotify_add_watch": 27, "inotify_rm_watch": 28,
        "ioctl": 29, "flock": 32, "mknodat": 33, "mkdirat": 34, "unlinkat": 35, "symlinkat": 36,
        "linkat": 37, "renameat": 38, "umount2": 39, "mount": 40, "pivot_root": 41,
        "nfsservctl": 42, "statfs": 43, "fstatfs": 44, "truncate": 45, "ftruncate": 46,
        "fallocate": 47, "faccessat": 48, "chdir": 49, "fchdir": 50, "fchmod": 52, "fchmodat": 53,
        "fchownat": 54, "fchown": 55, "openat": 56, "close": 57, "vhangup": 58, "pipe2": 59,
        "quotactl": 60, "getdents64": 61, "lseek": 62, "read": 63, "write": 64, "readv": 65,
        "writev": 66, "pread64": 67, "pwrite64": 68, "preadv": 69, "pwritev": 70, "sendfile": 71,
        "pselect6": 72, "ppoll": 73, "signalfd4": 74, "vmsplice": 75, "splice": 76, "tee": 77,
        "readlinkat": 78, "newfstatat": 79, "fstat": 80, "sync": 81, "fsync": 82, "fdatasync": 83,
        "sync_file_range": 84, "timerfd_create": 85, "timerfd_settime": 86, "timerfd_gettime": 87,
        "utimensat": 88, "acct": 89, "capget": 90, "capset": 91, "personality": 92, "exit": 93,
        "exit_group": 94, "waitid": 95, "set_tid_address": 96, "unshare": 97, "futex": 98,
        "set_robust_list": 99, "get_robust_list": 100, "nanosleep": 101, "getitimer": 102,
        "setitimer": 103, "kexec_load": 104, "init_module": 105, "delete_module": 106,
        "timer_create": 107, "timer_gettime": 108, "timer_getoverrun": 109, "timer_settime": 110,
        "timer_delete": 111, "clock_settime": 112, "clock_gettime": 113, "clock_getres": 114,
        "clock_nanosleep": 115, "syslog": 116, "ptrace": 117, "sched_setparam": 118,
        "sched_setscheduler": 119, "sched_getscheduler": 120, "sched_getparam": 121,
        "sched_setaffinity": 122, "sched_getaffinity": 123, "sched_yield": 124,
        "sched_get_priority_max": 125, "sched_get_priority_min": 126, "sched_rr_get_interval": 127,
        "restart_syscall": 128, "kill": 129, "tkill": 130, "tgkill": 131, "sigaltstack": 132,
        "rt_sigsuspend": 133, "rt_sigaction": 134, "rt_sigprocmask": 135, "rt_sigpending": 136,
        "rt_sigtimedwait": 137, "rt_sigqueueinfo": 138, "rt_sigreturn": 139, "setpriority": 140,
        "getpriority": 141, "reboot": 142, "setregid": 143, "setgid": 144, "setreuid": 145,
        "setuid": 146, "setresuid": 147, "getresuid": 148, "setresgid": 149, "getresgid": 150,
        "setfsuid": 151, "setfsgid": 152, "times": 153, "setpgid": 154, "getpgid": 155,
        "getsid": 156, "setsid": 157, "getgroups": 158, "setgroups": 159, "uname": 160,
        "sethostname": 161, "setdomainname": 162, "getrlimit": 163, "setrlimit": 164,
        "getrusage": 165, "umask": 166, "prctl": 167, "getcpu": 168, "gettimeofday": 169,
        "settimeofday": 170, "adjtimex": 171, "getpid": 172, "getppid": 173, "getuid": 174,
        "geteuid": 175, "getgid": 176, "getegid": 177, "gettid": 178, "sysinfo": 179,
        "mq_open": 180, "mq_unlink": 181, "mq_timedsend": 182, "mq_timedreceive": 183,
        "mq_notify": 184, "mq_getsetattr": 185, "msgget": 186, "semget": 190, "shmget": 194,
        "socket": 198, "socketpair": 199, "bind": 200, "listen": 201, "accept": 202,
        "connect": 203, "getsockname": 204, "getpeername": 205, "sendto": 206, "recvfrom": 207,
        "setsockopt": 208, "getsockopt": 209, "shutdown": 210, "sendmsg": 211, "recvmsg": 212,
        "readahead": 213, "brk": 214, "munmap": 215, "mremap": 216, "add_key": 217,
        "request_key": 218, "keyctl": 219, "clone": 220, "execve": 221, "mmap": 222,
        "fadvise64": 223, "swapon": 224, "swapoff": 225, "mprotect": 226, "msync": 227,
        "mlock": 228, "munlock": 229, "mlockall": 230, "munlockall": 231, "mincore": 232,
        "madvise": 233, "move_pages": 239, "rt_tgsigqueueinfo": 240, "perf_event_open": 241,
        "accept4": 242, "recvmmsg": 243, "wait4": 260, "prlimit64": 261, "name_to_handle_at": 264,
        "open_by_handle_at": 265, "clock_adjtime": 266, "syncfs": 267, "setns": 268,
        "sendmmsg": 269, "process_vm_readv": 270, "process_vm_writev": 271, "kcmp": 272,
        "finit_module": 273, "sched_setattr": 274, "sched_getattr": 275, "renameat2": 276,
        "getrandom": 278, "memfd_create": 279, "bpf": 280, "execveat": 281, "userfaultfd": 282,
        "membarrier": 283, "mlock2": 284, "copy_file_range": 285, "preadv2": 286, "pwritev2": 287,
        "pkey_mprotect": 288, "pkey_alloc": 289, "pkey_free": 290, "statx": 291,
        "io_pgetevents": 292, "rseq": 293, "kexec_file_load": 294, "pidfd_send_signal": 424,
        "io_uring_setup": 425, "io_uring_enter": 426, "io_uring_register": 427, "open_tree": 428,
        "move_mount": 429, "fsopen": 430, "fsconfig": 431, "fsmount": 432, "fspick": 433,
        "pidfd_open": 434, "clone3": 435, "close_range": 436, "openat2": 437, "pidfd_getfd": 438,
        "faccessat2": 439, "epoll_pwait2": 441, "mount_setattr": 442, "memfd_secret": 447,
        "futex_waitv": 449,}),
}
# Address families a run may make sockets of: unix, IPv4, IPv6, and netlink for routes alone (how
# the C library lists the run's addresses). Others reach past the run's network namespace
# (AF_VSOCK talks to the host and its virtual machines) or reach little-used kernel code.
AF_UNIX, AF_INET, AF_INET6, AF_NETLINK = 1, 2, 10, 16
NETLINK_ROUTE = 0
SOCKET_FAMILIES = (AF_UNIX, AF_INET, AF_INET6)
# Unix sockets of any type but SOCK_STREAM (1): a datagram or a seqpacket record may be as large
# as a socket buffer and cost half as much again, queued for a socket whose senders are gone.
# The low four bits of the type are the type itself (SOCK_RAW, 3, is a datagram socket to unix).
UNIX_TYPES_REFUSED = 0xE
F_SETPIPE_SZ = 1031
SOL_SOCKET = 1
SO_ZEROCOPY = 60
# SO_SNDBUF, SO_RCVBUF, SO_SNDBUFFORCE, SO_RCVBUFFORCE: a socket keeps the default of its kind,
# the kernel's ceilings being the host's, not the run's; SO_ZEROCOPY: sending from the script's
# pages would hold each whole page for a piece of a byte.
REFUSED_SOCKET_OPTIONS = (7, 8, 32, 33, SO_ZEROCOPY)
MSG_ZEROCOPY = 0x4000000
PR_SET_THP_DISABLE = 41
PR_SET_DUMPABLE = 4
CLONE_THREAD = 0x00010000
CLONE_FILES = 0x00000400
CLONE_PARENT = 0x00008000
_NAMESPACE_FLAGS = (CLONE_NEWNS | CLONE_NEWTIME | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC
                    | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET)

LD_ABS, JEQ, JGT, JGE, JSET, RET = 0x20, 0x15, 0x25, 0x35, 0x45, 0x06
SECCOMP_RET_ALLOW, SECCOMP_RET_ERRNO, SECCOMP_RET_KILL_PROCESS = 0x7FFF0000, 0x00050000, 0x80000000
SECCOMP_RET_USER_NOTIF = 0x7FC00000
# The most a listen may ask for where no init makes it (the kernel queues one more connection
# than asked for).
SMALL_LISTEN_BACKLOG = 0
# The seccomp system call, by architecture: only it loads a filter with a listener.
SYS_SECCOMP = {"x86_64": 317, "aarch64": 277}
SECCOMP_SET_MODE_FILTER = 1
SECCOMP_FILTER_FLAG_NEW_LISTENER = 1 << 3


def _arg(i):
    """Where the low half of argument i is in the kernel's seccomp_data."""
    return 16 + 8 * i


class _Program:
    """Classic BPF with named jump targets, resolved at the end."""

    def __init__(self):
        self.code = []
        self.labels = {}

    def op(self, c, k, jt=0, jf=0):
        self.code.append([c, jt, jf, k])

    def label(self, name):
        self.labels[name] = len(self.code)

    def packed(self):
        import struct

        out = []
        for i, (c, jt, jf, k) in enumerate(self.code):
            jt, jf = (self.labels[j] - i - 1 if isinstance(j, str) else j for j in (jt, jf))
            if not (0 <= jt < 256 and 0 <= jf < 256):
                raise ValueError("a jump of the filter is out of reach")
            out.append(struct.pack("=HBBI", c, jt, jf, k))
        return b"".join(out)


def seccomp_program(machine=None, counted=False):
    """The run's seccomp filter as packed sock_filter entries, or None for an architecture
    without a table. With counted, the calls that make a process go to the listener of the
    filter (the run's init) to count."""
    import errno

    table = NUMBERS.get(machine or os.uname().machine)
    if table is None:
        return None
    arch, numbers = table
    ALLOW = SECCOMP_RET_ALLOW
    EPERM = SECCOMP_RET_ERRNO | errno.EPERM
    ENOSYS = SECCOMP_RET_ERRNO | errno.ENOSYS
    PROCESS = SECCOMP_RET_USER_NOTIF if counted else ALLOW
    p = _Program()
    op = p.op
    op(LD_ABS, 4)  # arch
    op(JEQ, arch, 1, 0)
    op(RET, SECCOMP_RET_KILL_PROCESS)
    op(LD_ABS, 0)  # nr
    if arch == 0xC000003E:
        op(JGE, 0x40000000, 0, 1)  # the x32 numbers
        op(RET, EPERM)
    for _, names in ALLOWED:
        for name in names:
            if name in numbers:
                op(JEQ, numbers[name], 0, 1)
                op(RET, ALLOW)
    for name in COUNTED:
        if name in numbers:
            op(JEQ, numbers[name], 0, 1)
            op(RET, PROCESS)
    for name in REFUSED:
        if name in numbers:
            op(JEQ, numbers[name], 0, 1)
            op(RET, EPERM)

    def checked(name, arg, tests, otherwise=ALLOW):
        """name with argument arg loaded: tests are (JEQ or JSET, value, what to answer)."""
        op(JEQ, numbers[name], 0, name + ".next")
        op(LD_ABS, _arg(arg))
        for kind, value, answer in tests:
            op(kind, value, 0, 1)
            op(RET, answer)
        op(RET, otherwise)
        p.label(name + ".next")
        op(LD_ABS, 0)

    checked("clone3", 0, [], ENOSYS)
    # A thread is bound by the run's task limit and shares its process's descriptors; a process
    # is counted (a thread cannot have an address space of its own: CLONE_THREAD needs CLONE_VM).
    op(JEQ, numbers["clone"], 0, "clone.next")
    op(LD_ABS, _arg(0))
    op(JSET, _NAMESPACE_FLAGS, 0, 1)
    op(RET, EPERM)
    op(JSET, CLONE_THREAD, 0, "clone.process")
    op(JSET, CLONE_FILES, 0, 1)
    op(RET, ALLOW)
    op(RET, EPERM)
    p.label("clone.process")
    if counted:
        op(JSET, CLONE_PARENT, 0, 1)
        op(RET, EPERM)
    op(RET, PROCESS)
    p.label("clone.next")
    op(LD_ABS, 0)
    # listen: made by the init where it counts; elsewhere a queue of one connection at most.
    if counted:
        op(JEQ, numbers["listen"], 0, 1)
        op(RET, SECCOMP_RET_USER_NOTIF)
    else:
        checked("listen", 1, [(JGT, SMALL_LISTEN_BACKLOG, EPERM)])
    checked("personality", 0, [(JEQ, 0xFFFFFFFF, ALLOW)], EPERM)
    EAFNOSUPPORT = SECCOMP_RET_ERRNO | errno.EAFNOSUPPORT
    ESOCKTNOSUPPORT = SECCOMP_RET_ERRNO | errno.ESOCKTNOSUPPORT
    # socketpair: unix stream sockets.
    op(JEQ, numbers["socketpair"], 0, "socketpair.next")
    op(LD_ABS, _arg(0))
    op(JEQ, AF_UNIX, "unix-type", 0)
    op(RET, EAFNOSUPPORT)
    p.label("socketpair.next")
    # socket: the families above (unix of one type), and netlink for routes alone.
    op(JEQ, numbers["socket"], 0, "socket.next")
    op(LD_ABS, _arg(0))
    op(JEQ, AF_UNIX, "unix-type", 0)
    for family in SOCKET_FAMILIES:
        if family != AF_UNIX:
            op(JEQ, family, 0, 1)
            op(RET, ALLOW)
    op(JEQ, AF_NETLINK, 0, 3)
    op(LD_ABS, _arg(2))
    op(JEQ, NETLINK_ROUTE, 0, 1)
    op(RET, ALLOW)
    op(RET, EAFNOSUPPORT)
    p.label("unix-type")
    op(LD_ABS, _arg(1))
    op(JSET, UNIX_TYPES_REFUSED, 0, 1)
    op(RET, ESOCKTNOSUPPORT)
    op(RET, ALLOW)
    p.label("socket.next")
    op(LD_ABS, 0)
    checked("fcntl", 1, [(JEQ, F_SETPIPE_SZ, EPERM)])
    checked("prctl", 0, [(JEQ, PR_SET_THP_DISABLE, EPERM), (JEQ, PR_SET_DUMPABLE, EPERM)])
    for name, flags in (("sendto", 3), ("sendmsg", 2), ("sendmmsg", 3)):
        checked(name, flags, [(JSET, MSG_ZEROCOPY, EPERM)])
    # setsockopt: at SOL_SOCKET, all but the refused options.
    op(JEQ, numbers["setsockopt"], 0, "setsockopt.next")
    op(LD_ABS, _arg(1))
    op(JEQ, SOL_SOCKET, 1, 0)
    op(RET, ALLOW)
    op(LD_ABS, _arg(2))
    for option in REFUSED_SOCKET_OPTIONS:
        op(JEQ, option, 0, 1)
        op(RET, EPERM)
    op(RET, ALLOW)
    p.label("setsockopt.next")
    op(RET, ENOSYS)
    return p.packed()


# The filter as the kernel takes it, by whether processes are counted, built once per server.
_SECCOMP = {}


def _seccomp_fprog(counted=False):
    if counted not in _SECCOMP:
        import ctypes

        program = seccomp_program(counted=counted)

        class SockFprog(ctypes.Structure):
            _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_char_p)]

        _SECCOMP[counted] = SockFprog(len(program) // 8, program) if program is not None else None
    return _SECCOMP[counted]


def user_notification_works():
    """Whether a filter here can hand calls to a listener that lets them go on (Linux 5.5:
    SECCOMP_USER_NOTIF_FLAG_CONTINUE) with this machine's seccomp call. A kernel that claims it
    and then refuses it costs a run its forks, not its bounds (isolation.processes)."""
    if os.uname().machine not in SYS_SECCOMP:
        return False
    try:
        release = tuple(int(part) for part in os.uname().release.split("-")[0].split(".")[:2])
    except ValueError:
        return False
    return release >= (5, 5)


def _install_seccomp(libc, counted=False):
    """Loads the filter into this process and every process it starts; needs no_new_privs.
    Returns whether it holds (None on an architecture without a table) and, with counted, the
    descriptor of its listener, or None where the kernel would not give one: the filter then
    lets processes be made uncounted."""
    import ctypes

    if counted and _seccomp_fprog(True) is not None:
        libc.syscall.restype = ctypes.c_long
        fd = libc.syscall(ctypes.c_long(SYS_SECCOMP[os.uname().machine]),
                          ctypes.c_uint(SECCOMP_SET_MODE_FILTER),
                          ctypes.c_uint(SECCOMP_FILTER_FLAG_NEW_LISTENER),
                          ctypes.byref(_seccomp_fprog(True)))
        if fd >= 0:
            return True, fd
    prog = _seccomp_fprog()
    if prog is None:
        return None, None
    return libc.prctl(PR_SET_SECCOMP, 2, ctypes.byref(prog), 0, 0) == 0, None
