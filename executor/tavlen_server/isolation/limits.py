"""What one run may use: its processes and threads, its memory, files, descriptors, socket
buffers and the kernel objects counted per user; and the budget that keeps the sum of it within
MEMORY_LIMIT where no cgroup per run counts it."""

import errno
import os

from .linux import _write_setting

MiB = 1 << 20
KiB = 1 << 10
MEMORY_LIMIT = 1 << 30
# The run's own /tmp and /dev/shm: their room and how many files each may hold (the size counts
# blocks only; empty files cost the kernel memory of their own).
TMP_SIZE = 48 << 20
SHM_SIZE = 8 << 20
TMP_FILES = 2048
SHM_FILES = 512
# Processes of a run at once: the script's own and four more (a pool of 4, or the default pool of
# the CPUs a run says it has: RUN_CPUS). The run's init counts them (a seccomp user notification
# on the calls that make one, isolation.processes) and refuses a fork past the bound, so that a
# thread does not cost a process's share of the memory.
# The run's first process may use the whole of what the budget leaves while it is alone; before
# it makes a process, the init holds it to a share of RUN_PROCESS_LIMIT, which every process it
# makes inherits, and refuses the fork of one that maps more than that already.
RUN_PROCESS_LIMIT = 5
RUN_CPUS = RUN_PROCESS_LIMIT - 1
# Tasks of a run, threads and processes alike (RLIMIT_NPROC in the run's user namespace, where
# its worker, init and network helper are RUN_HELPER_TASKS more): a pool of 64 threads beside
# four processes, and some spare.
RUN_TASK_LIMIT = 80
RUN_HELPER_TASKS = 3
# Where the kernel cannot hand forks to the init (before Linux 5.5), the task bound is all there
# is, and any task may be a process with an address space of its own: the memory is split over
# every one of them.
SPLIT_TASK_LIMIT = 14
# The stack of each thread a script starts (the C library's default is 8 MiB, where Python calls
# between Python functions take none of it): 64 of them take 64 MiB of a process's address
# space, which a process holding its share of a run with more than one also has. With one malloc
# arena per process (see workers), a thread costs its stack and no more.
THREAD_STACK_SIZE = 1 << 20
# Descriptors per process: a script's own files, sockets and child pipes. Each may hold socket
# or pipe buffers, so the budget counts every one of them at the most one can hold. On a host
# whose default socket buffers are so large that a process would be left less than
# MIN_PROCESS_MEMORY, fewer (down to the last of FEWER_OPEN_FILES).
OPEN_FILES_LIMIT = 64
FEWER_OPEN_FILES = (48, 32, 24, 16, 12, 8)
MIN_PROCESS_MEMORY = 64 << 20
# The most a TCP socket of the run may buffer each way (the kernel's own maximum is several MiB):
# (minimum, default, maximum) as the network namespace's tcp_rmem and tcp_wmem take them. The
# run's TCP ends at the user-mode network a link away, so small buffers cost little speed.
TCP_RECEIVE_BUFFER = (4096, 32 << 10, 32 << 10)
TCP_SEND_BUFFER = (4096, 16 << 10, 16 << 10)
# The connections a listener queues before it accepts them, whose buffers no descriptor of the
# run counts once their clients are gone. Where the run's init makes each listen (it counts the
# run's processes), LISTEN_QUEUE_LIMIT on as many as QUEUED_LISTENERS TCP listeners at once (a
# server in the script answers a burst of clients; a full queue costs a client a second), and
# one on any other; elsewhere one on every listener. The kernel queues one more than a listen
# asks for. somaxconn of the run's network namespace is set to match where it can be (Linux 6.5
# and later); the init or the filter hold it where it cannot. With SYN cookies always on
# (TCP_SYN_COOKIES) a full TCP queue costs a client a retry, and no line in the host's log.
LISTEN_QUEUE_LIMIT = 32
QUEUED_LISTENERS = 4
TCP_SYN_COOKIES = 2
# max_dgram_qlen of the run's network namespace. The filter lets a run make no unix datagram
# sockets (each datagram up to a socket buffer, from senders that may close); should one exist,
# it queues one.
DATAGRAM_QUEUE_LIMIT = 0
# Sockets in TIME_WAIT: each costs a little, and needs no descriptor.
TIME_WAIT_LIMIT = 64
FILE_SIZE_LIMIT = 64 << 20
# Pending signals (and POSIX timers, which reserve one) and POSIX message queue bytes of a run,
# counted against the user's as well.
SIGNALS_PENDING_LIMIT = 64
MESSAGE_QUEUE_LIMIT = 128 << 10
# Pseudo-terminals of the run's own devpts instance; the host's stay out of its reach.
PSEUDO_TERMINAL_LIMIT = 4
# Kernel objects a run's user namespace may hold, each charged to the user's count too: one
# inotify instance (its event queue costs up to several MiB) and some watches, no fanotify, and
# no namespaces (the filter refuses those anyway).
INOTIFY_INSTANCES = 1
# Each with whether something else keeps its bound on a kernel that lacks it: the filter makes
# no fanotify group (not on its list) and no namespace.
RUN_USER_LIMITS = (("max_inotify_instances", "%d" % INOTIFY_INSTANCES, False),
                   ("max_inotify_watches", "256", False),
                   ("max_fanotify_groups", "0", True), ("max_fanotify_marks", "0", True),
                   ("max_user_namespaces", "0", True), ("max_pid_namespaces", "0", True),
                   ("max_mnt_namespaces", "0", True), ("max_net_namespaces", "0", True),
                   ("max_ipc_namespaces", "0", True), ("max_uts_namespaces", "0", True),
                   ("max_cgroup_namespaces", "0", True), ("max_time_namespaces", "0", True))

# What the kernel keeps for objects past their buffers, by its checks, each rounded up (the
# tests measure them on the kernel they run on). A unix stream send goes past its socket buffer
# by at most one piece of a message (32 KiB of pages and a head); UDP takes one datagram past a
# full receive buffer (64 KiB and its overhead), a netlink dump one message of 32 KiB; TCP one
# segment of up to 64 KiB past either buffer. A pipe holds 16 pages (F_SETPIPE_SZ is refused).
UNIX_PIECE = 40 * KiB
DATAGRAM_PAST_FULL = 68 * KiB
SEGMENT_PAST_FULL = 64 * KiB
PIPE_BUFFER = 68 * KiB
# The socket, file and inode structures of a descriptor, and of a peer kept for its data.
DESCRIPTOR_OBJECTS = 4 * KiB
# A tmpfs file: its inode, its dentry with a long name, and the xattr room tmpfs gives each.
FILE_COST = 5 * KiB // 2
# A task: its kernel stack, task structure and what a process adds (signal, files, mm).
TASK_COST = 40 * KiB
# An epoll watch of one descriptor; a process may watch each of its descriptors from each.
EPOLL_WATCH_COST = 192
# An inotify event as the kernel allocates it for the longest name.
INOTIFY_EVENT_COST = 512
# What a POSIX message queue, a pending signal and a TIME_WAIT socket cost besides their bytes;
# a run's IPC namespace holds at most 256 queues.
MESSAGE_QUEUE_COST = 256 * 1536
SIGNAL_COST = 512
TIME_WAIT_COST = 512
# Page tables of an address space: 8 bytes a page, and the upper levels.
PAGE_TABLE_FIXED = 128 * KiB

# The host's settings the kernel sizes a run's socket buffers and inotify queues by, which a run
# cannot change: net.core.wmem_default and rmem_default (the filter refuses SO_SNDBUF and
# SO_RCVBUF), and fs.inotify.max_queued_events. Defaults where they cannot be read.
HOST_SETTINGS = (("send_buffer", "/proc/sys/net/core/wmem_default", 212992),
                 ("receive_buffer", "/proc/sys/net/core/rmem_default", 212992),
                 ("inotify_events", "/proc/sys/fs/inotify/max_queued_events", 16384))


def host_settings():
    """The host's values of HOST_SETTINGS."""
    out = {}
    for name, path, default in HOST_SETTINGS:
        try:
            with open(path) as f:
                out[name] = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            out[name] = default
    return out


def queued_connection():
    """What one TCP connection queued on a listener may hold, its client gone: the default
    receive buffer past it by a segment, and the client's unsent data (an orphan)."""
    return TCP_RECEIVE_BUFFER[1] + SEGMENT_PAST_FULL + TCP_SEND_BUFFER[2] + SEGMENT_PAST_FULL


def descriptor_holds(send_buffer, receive_buffer):
    """The most one descriptor can keep the kernel holding, whatever socket or pipe it is, its
    peers gone: the answer of the worst of them (a listener queueing one connection; the longer
    queues of the few are counted apart)."""
    # A unix stream socket holds what its peer sent before closing; a listener, what the client
    # it queues sent. Unix datagram and seqpacket sockets the filter does not make.
    unix = send_buffer + UNIX_PIECE
    # UDP and netlink: their receive buffer, past it by one datagram or dump message.
    datagram = receive_buffer + DATAGRAM_PAST_FULL
    # TCP: its own buffers both ways, and the send buffer of a peer that closed with its data
    # unsent (an orphan, kept while this end does not read). A listener's queued connections
    # hold the default receive buffer each, and such an orphan.
    tcp_send = TCP_SEND_BUFFER[2] + SEGMENT_PAST_FULL
    tcp = TCP_RECEIVE_BUFFER[2] + SEGMENT_PAST_FULL + 2 * tcp_send
    tcp_listener = queued_connection()
    # A pseudo-terminal pair holds less than either socket: two 64 KiB queues and a 4 KiB line.
    return max(unix, datagram, tcp, tcp_listener, PIPE_BUFFER) + DESCRIPTOR_OBJECTS


def memory_budget(processes, tasks, host=None, open_files=OPEN_FILES_LIMIT, listeners=0):
    """What a run can make the kernel hold besides its address spaces, as (what, bytes) pairs
    with a why each, and the address space each of its processes may have so that the sum stays
    within MEMORY_LIMIT: processes x (address space + its page tables) + the pairs. listeners
    may queue LISTEN_QUEUE_LIMIT connections each past the one a descriptor counts."""
    host = host or host_settings()
    descriptors = (processes + 2) * open_files
    terms = [
        ("the run's /tmp", TMP_SIZE),
        ("the run's /dev/shm", SHM_SIZE),
        ("the files of /tmp and /dev/shm", (TMP_FILES + SHM_FILES) * FILE_COST),
        # Each process's descriptors, and as many again twice over in flight: a unix socket may
        # carry descriptors that its sender then closes, up to RLIMIT_NOFILE of the user's
        # (checked before a message that adds up to as many again).
        ("what %d descriptors can hold" % descriptors,
         descriptors * descriptor_holds(host["send_buffer"], host["receive_buffer"])),
        ("the longer queues of %d listeners" % listeners,
         listeners * LISTEN_QUEUE_LIMIT * queued_connection()),
        ("the inotify event queues",
         INOTIFY_INSTANCES * host["inotify_events"] * INOTIFY_EVENT_COST),
        ("the tasks", tasks * TASK_COST),
        ("epoll watches", processes * open_files * open_files * EPOLL_WATCH_COST),
        ("POSIX message queues", MESSAGE_QUEUE_LIMIT + MESSAGE_QUEUE_COST),
        ("pending signals and timers", SIGNALS_PENDING_LIMIT * SIGNAL_COST),
        ("sockets in TIME_WAIT", TIME_WAIT_LIMIT * TIME_WAIT_COST),
        ("fixed page tables", processes * PAGE_TABLE_FIXED),
    ]
    left = MEMORY_LIMIT - sum(size for _, size in terms)
    # Each process: its address space and the page tables that map it (1/512 of it).
    per_process = left // processes * 512 // 513
    return terms, per_process // MiB * MiB


def alone_memory(processes, tasks, host=None, open_files=OPEN_FILES_LIMIT, listeners=0):
    """The address space a run's process may have while it is the run's only one: all that the
    budget leaves (see RUN_PROCESS_LIMIT)."""
    terms, _ = memory_budget(processes, tasks, host, open_files, listeners)
    return (MEMORY_LIMIT - sum(size for _, size in terms)) * 512 // 513 // MiB * MiB


def page_tables(address_space):
    """The page tables of a dense address space of that size, past PAGE_TABLE_FIXED."""
    return -(-address_space // 512)


def fitting_budget(processes, tasks, host=None, listeners=0):
    """(descriptors per process, address space of each process) of a run of at most that many
    processes and tasks: OPEN_FILES_LIMIT, or fewer where the host's buffers leave a process
    less than MIN_PROCESS_MEMORY."""
    host = host or host_settings()
    for open_files in (OPEN_FILES_LIMIT,) + FEWER_OPEN_FILES:
        each = memory_budget(processes, tasks, host, open_files, listeners)[1]
        if each >= MIN_PROCESS_MEMORY:
            break
    return open_files, each


_BUDGETS = {}


def run_bounds(counted, cgroup):
    """(processes, tasks, descriptors and address space of each process) of a run, from the
    host's settings (read once): with counted, its init counts its processes apart from its
    threads; with cgroup, a cgroup of its own holds all of it to MEMORY_LIMIT."""
    processes, tasks = ((RUN_PROCESS_LIMIT, RUN_TASK_LIMIT) if counted else
                        (SPLIT_TASK_LIMIT, SPLIT_TASK_LIMIT))
    if (processes, tasks) not in _BUDGETS:
        _BUDGETS[processes, tasks] = fitting_budget(processes, tasks, None,
                                                    listen_queues(counted)[1])
    open_files, memory = _BUDGETS[processes, tasks]
    return processes, tasks, open_files, MEMORY_LIMIT if cgroup else memory


def first_process_memory(counted, cgroup):
    """The address space of a run's first process: where the init counts processes and no
    cgroup holds the run, all the budget leaves (alone_memory); else a process's share."""
    processes, tasks, open_files, memory = run_bounds(counted, cgroup)
    if not counted or cgroup:
        return memory
    key = ("alone", processes, tasks)
    if key not in _BUDGETS:
        _BUDGETS[key] = alone_memory(processes, tasks, None, open_files,
                                     listen_queues(counted)[1])
    return _BUDGETS[key]


def listen_queues(counted):
    """(the most connections a listener of a run queues, on how many listeners at once): where
    the init makes each listen (counted), LISTEN_QUEUE_LIMIT on QUEUED_LISTENERS; elsewhere one
    connection on each, as the filter holds it."""
    return (LISTEN_QUEUE_LIMIT + 1, QUEUED_LISTENERS) if counted else (1, 0)


def _wanted_limits(timeout_ms, isolated, cgroup=False, counted=False):
    """(RLIMIT_*, value) of a run's processes; with cgroup, the run is in a cgroup of its own that
    holds all of it to MEMORY_LIMIT; with counted, the run's init bounds its processes apart from
    its threads."""
    import resource

    cpu = max(1, -(-int(timeout_ms) // 1000)) + 1
    _, tasks, open_files, _ = run_bounds(counted, cgroup)
    memory = first_process_memory(counted, cgroup)
    limits = [(resource.RLIMIT_AS, memory), (resource.RLIMIT_CPU, cpu),
              (resource.RLIMIT_CORE, 0), (resource.RLIMIT_NOFILE, open_files),
              (resource.RLIMIT_FSIZE, FILE_SIZE_LIMIT)]
    if isolated:
        # Counted in the run's own user namespace, where the worker, the run's init and its
        # network helper are three more; outside one it would count every process of the user.
        limits += [(resource.RLIMIT_NPROC, tasks + RUN_HELPER_TASKS),
                   (resource.RLIMIT_SIGPENDING, SIGNALS_PENDING_LIMIT),
                   (resource.RLIMIT_MSGQUEUE, MESSAGE_QUEUE_LIMIT)]
    return limits


def run_bounds_said(isolated, cgroup, counted):
    """The bounds each run gets here, as /health says them: its processes at once (None where
    only its tasks are bounded), its tasks (threads and processes; None without namespaces),
    descriptors and address space of each process, the CPUs its Python says it has (None: the
    machine's), and the connections a listener queues at most, on how many listeners."""
    import resource

    processes, tasks, open_files, share = run_bounds(counted, cgroup)
    queue, listeners = listen_queues(counted)
    return {"processes": processes if counted else None, "tasks": tasks if isolated else None,
            "open_files": _held_to(resource.RLIMIT_NOFILE, open_files),
            "process_memory": process_memory_limit(isolated, cgroup, counted),
            "process_memory_with_others": _held_to(resource.RLIMIT_AS, share),
            "cpus": RUN_CPUS if counted else None, "listen_queue": queue,
            "queued_listeners": listeners}


def _held_to(limit, value):
    """value, or the hard limit this process was started under where that is lower: a run's
    processes cannot raise it (nor may they, whoever they are)."""
    import resource

    hard = resource.getrlimit(limit)[1]
    return value if hard == resource.RLIM_INFINITY else min(value, hard)


def _limit_resources(timeout_ms, isolated, cgroup=False, counted=False):
    """Sets the limits of a run's processes, each held to the hard limit the server was started
    under where that is lower (lowered_limits names those). Returns the address space each
    process has."""
    import resource

    unheld = []
    for limit, value in _wanted_limits(timeout_ms, isolated, cgroup, counted):
        value = _held_to(limit, value)
        try:
            resource.setrlimit(limit, (value, value))
        except (ValueError, OSError):
            pass
        # Read back: a hard limit above it would let the script raise its own.
        if any(v == resource.RLIM_INFINITY or v > value for v in resource.getrlimit(limit)):
            unheld.append(_limit_name(limit))
    if unheld:
        raise OSError(errno.EPERM, "its limits do not hold (%s)" % ", ".join(unheld))
    return resource.getrlimit(resource.RLIMIT_AS)[0]


def _limit_name(limit):
    import resource

    return next((text for key, text in _LIMIT_NAMES.items()
                 if getattr(resource, key, None) == limit), "limit %d" % limit)


_LIMIT_NAMES = {"RLIMIT_AS": "address space of a process", "RLIMIT_NOFILE": "open files",
                "RLIMIT_FSIZE": "file size", "RLIMIT_NPROC": "processes and threads",
                "RLIMIT_SIGPENDING": "pending signals", "RLIMIT_MSGQUEUE": "message queue bytes"}


def process_memory_limit(isolated, cgroup=False, counted=False):
    """The address space a run's first process gets here."""
    import resource

    wanted = dict(_wanted_limits(0, isolated, cgroup, counted))[resource.RLIMIT_AS]
    return _held_to(resource.RLIMIT_AS, wanted)


def _size(n):
    return "%d MiB" % (n >> 20) if n >= 1 << 20 else "%d KiB" % (n >> 10)


def lowered_limits(isolated, cgroup=False, counted=False):
    """What of a run's limits the hard limits of this process hold below what a run should get,
    each as "address space of a process: 512 MiB, not 1024 MiB"; empty where none."""
    import resource

    out = []
    for limit, value in _wanted_limits(0, isolated, cgroup, counted):
        held = _held_to(limit, value)
        if held == value or limit == resource.RLIMIT_CPU:
            continue
        name = _limit_name(limit)
        if limit in (resource.RLIMIT_AS, resource.RLIMIT_FSIZE, resource.RLIMIT_MSGQUEUE):
            out.append("%s: %s, not %s" % (name, _size(held), _size(value)))
        else:
            out.append("%s: %d, not %d" % (name, held, value))
    return out


def _hold_setting(path, text):
    """Writes a kernel setting and reads it back: whether it holds, None where this kernel (or
    this namespace of it) has no such setting."""
    try:
        _write_setting(path, text)
        fd = os.open(path, os.O_RDONLY)
        try:
            got = os.read(fd, 4096).decode("ascii", "replace")
        finally:
            os.close(fd)
    except FileNotFoundError:
        return None
    except OSError:
        return False
    return got.split() == text.split()


def _hold_settings(folder, settings):
    """Sets each (name, value, kept otherwise) below folder and reads it back. Returns what does
    not hold, each as "name: why": a setting that cannot be written or reads back otherwise, and
    one this kernel lacks unless something else keeps its bound (kept otherwise)."""
    failed = []
    for name, text, kept_otherwise in settings:
        held = _hold_setting(folder + name, text)
        if held is None and not kept_otherwise:
            failed.append("%s: not on this kernel" % name)
        elif held is False:
            failed.append("%s: does not hold %s" % (name, text))
    return failed


def _limit_user_counters():
    """Gives the run's user namespace limits of its own on the kernel objects counted per user,
    and reads them back. A run's count is charged to the user's as well, so without them one run
    could take all of the user's inotify instances and the desktop's file watchers would fail.
    Needs the run's own /proc and the namespace's capabilities. Returns what does not hold."""
    return _hold_settings("/proc/sys/user/", RUN_USER_LIMITS)


# Settings of the run's own network namespace (each is per namespace on Linux 6.1 and later), and
# whether something else keeps the bound where this kernel hides one: a listener's queue the init
# or the filter (listen_queues), unix datagrams the filter, which makes no unix datagram socket.
def network_settings(counted):
    return (("ipv4/tcp_rmem", "%d %d %d" % TCP_RECEIVE_BUFFER, False),
            ("ipv4/tcp_wmem", "%d %d %d" % TCP_SEND_BUFFER, False),
            ("core/somaxconn", "%d" % (listen_queues(counted)[0] - 1), True),
            ("ipv4/tcp_syncookies", "%d" % TCP_SYN_COOKIES, False),
            ("ipv4/tcp_max_tw_buckets", "%d" % TIME_WAIT_LIMIT, False),
            ("unix/max_dgram_qlen", "%d" % DATAGRAM_QUEUE_LIMIT, True))


def _limit_socket_buffers(counted):
    """Bounds what the run's sockets may buffer, in its own network namespace, and reads each
    setting back: a TCP socket each way, the connections a listener queues, unix datagrams a
    socket queues and sockets in TIME_WAIT. The kernel's values there are the host's, several
    MiB a socket and thousands of connections, held outside the run's address space. Needs the
    run's own /proc and the namespace's capabilities. Returns what does not hold."""
    return _hold_settings("/proc/sys/net/", network_settings(counted))
