"""What one run may use: its memory split over its processes, its files, descriptors, socket
buffers and the kernel objects counted per user."""

from .linux import _write_setting

# Memory of a whole run: its own /tmp and /dev/shm, and what is left shared out over the
# processes its script may have. What it can hold without mapping it is bounded apart: the
# filter lets through no call that hands pages to the kernel to hold (memfds, SysV IPC, splice,
# zero-copy sending, AIO, io_uring) nor growing pipes or socket buffers; the descriptors that hold
# pipes and sockets are few, TCP buffers in the run's own network namespace small, and the files
# of its /tmp and /dev/shm counted.
MEMORY_LIMIT = 1 << 30
TMP_SIZE = 64 << 20
SHM_SIZE = 16 << 20
TMP_FILES = 8192
SHM_FILES = 1024
# The kernel counts a thread as a process against RLIMIT_NPROC, and each may be a process with an
# address space of its own: the split is over both. Fourteen let a script serve six clients of its
# own on threads beside six client threads, at 67 MiB of address space a process.
RUN_PROCESS_LIMIT = 14
PROCESS_MEMORY_LIMIT = (MEMORY_LIMIT - TMP_SIZE - SHM_SIZE) // RUN_PROCESS_LIMIT
# In a cgroup of its own that holds the whole run to MEMORY_LIMIT, a run's processes are bound by
# that and by no split of it.
# The stack of each thread a script starts (the C library's default is 8 MiB): a dozen fit a
# process's share with room for its data. With one malloc arena per process (see workers), a
# thread costs its stack and no more.
THREAD_STACK_SIZE = 2 << 20
# Descriptors per process: a script's own files, sockets and child pipes. Every one may hold a
# socket's or a pipe's buffers, so this bounds them with the process limit.
OPEN_FILES_LIMIT = 64
# The most a TCP socket of the run may buffer each way (the kernel's own maximum is several MiB):
# (minimum, default, maximum) as the network namespace's tcp_rmem and tcp_wmem take them. The
# run's TCP ends at the user-mode network a link away, so small buffers cost no speed.
TCP_RECEIVE_BUFFER = (4096, 65536, 128 << 10)
TCP_SEND_BUFFER = (4096, 16384, 128 << 10)
# Connections a listener of the run may hold before it accepts them: each may hold a socket's
# buffers that no descriptor of the run counts, its client gone.
LISTEN_QUEUE_LIMIT = 4
FILE_SIZE_LIMIT = 64 << 20
# Pending signals and POSIX message queue bytes of a run, counted against the user's as well.
SIGNALS_PENDING_LIMIT = 64
MESSAGE_QUEUE_LIMIT = 128 << 10
# Kernel objects a run's user namespace may hold, each charged to the user's count too: a few
# inotify instances and watches, no fanotify, and no namespaces (the filter refuses those anyway).
RUN_USER_LIMITS = (("max_inotify_instances", 4), ("max_inotify_watches", 256),
                   ("max_fanotify_groups", 0), ("max_fanotify_marks", 0),
                   ("max_user_namespaces", 0), ("max_pid_namespaces", 0),
                   ("max_mnt_namespaces", 0), ("max_net_namespaces", 0),
                   ("max_ipc_namespaces", 0), ("max_uts_namespaces", 0),
                   ("max_cgroup_namespaces", 0), ("max_time_namespaces", 0))


def _wanted_limits(timeout_ms, isolated, cgroup=False):
    """(RLIMIT_*, value) of a run's processes; with cgroup, the run is in a cgroup of its own
    that holds all of it to MEMORY_LIMIT."""
    import resource

    cpu = max(1, -(-int(timeout_ms) // 1000)) + 1
    memory = MEMORY_LIMIT if cgroup else PROCESS_MEMORY_LIMIT
    limits = [(resource.RLIMIT_AS, memory), (resource.RLIMIT_CPU, cpu),
              (resource.RLIMIT_CORE, 0), (resource.RLIMIT_NOFILE, OPEN_FILES_LIMIT),
              (resource.RLIMIT_FSIZE, FILE_SIZE_LIMIT)]
    if isolated:
        # Counted in the run's own user namespace, where the worker and the run's init are
        # already two; outside one it would count every process of the user.
        limits += [(resource.RLIMIT_NPROC, RUN_PROCESS_LIMIT + 2),
                   (resource.RLIMIT_SIGPENDING, SIGNALS_PENDING_LIMIT),
                   (resource.RLIMIT_MSGQUEUE, MESSAGE_QUEUE_LIMIT)]
    return limits


def _held_to(limit, value):
    """value, or the hard limit this process was started under where that is lower: a run's
    processes cannot raise it (nor may they, whoever they are)."""
    import resource

    hard = resource.getrlimit(limit)[1]
    return value if hard == resource.RLIM_INFINITY else min(value, hard)


def _limit_resources(timeout_ms, isolated, cgroup=False):
    """Sets the limits of a run's processes, each held to the hard limit the server was started
    under where that is lower (lowered_limits names those)."""
    import resource

    for limit, value in _wanted_limits(timeout_ms, isolated, cgroup):
        value = _held_to(limit, value)
        try:
            resource.setrlimit(limit, (value, value))
        except (ValueError, OSError):
            # Only a soft limit above the hard one is refused, and value is not above it.
            resource.setrlimit(limit, (value, resource.getrlimit(limit)[1]))


_LIMIT_NAMES = {"RLIMIT_AS": "address space of a process", "RLIMIT_NOFILE": "open files",
                "RLIMIT_FSIZE": "file size", "RLIMIT_NPROC": "processes and threads",
                "RLIMIT_SIGPENDING": "pending signals", "RLIMIT_MSGQUEUE": "message queue bytes"}


def process_memory_limit(isolated, cgroup=False):
    """The address space each process of a run gets here."""
    import resource

    wanted = dict(_wanted_limits(0, isolated, cgroup))[resource.RLIMIT_AS]
    return _held_to(resource.RLIMIT_AS, wanted)


def _size(n):
    return "%d MiB" % (n >> 20) if n >= 1 << 20 else "%d KiB" % (n >> 10)


def lowered_limits(isolated, cgroup=False):
    """What of a run's limits the hard limits of this process hold below what a run should get,
    each as "address space of a process: 512 MiB, not 1024 MiB"; empty where none."""
    import resource

    out = []
    for limit, value in _wanted_limits(0, isolated, cgroup):
        held = _held_to(limit, value)
        if held == value or limit == resource.RLIMIT_CPU:
            continue
        name = next((text for key, text in _LIMIT_NAMES.items()
                     if getattr(resource, key, None) == limit), "limit %d" % limit)
        if limit in (resource.RLIMIT_AS, resource.RLIMIT_FSIZE, resource.RLIMIT_MSGQUEUE):
            out.append("%s: %s, not %s" % (name, _size(held), _size(value)))
        else:
            out.append("%s: %d, not %d" % (name, held, value))
    return out


def _limit_user_counters():
    """Gives the run's user namespace limits of its own on the kernel objects counted per user.
    A run's count is charged to the user's as well, so without them one run could take all of
    the user's inotify instances and the desktop's file watchers would fail. Needs the run's own
    /proc and the namespace's capabilities; a counter this kernel lacks is no failure."""
    ok = True
    for name, value in RUN_USER_LIMITS:
        try:
            _write_setting("/proc/sys/user/" + name, "%d" % value)
        except FileNotFoundError:
            pass
        except OSError:
            ok = False
    return ok


def _limit_socket_buffers():
    """Bounds what the run's sockets may buffer, in its own network namespace: a TCP socket
    each way, and the connections a listener queues. The kernel's values there are the host's,
    several MiB a socket and thousands of connections, held outside the run's address space.
    Needs the run's own /proc and the namespace's capabilities; as with the user counters, a
    setting this kernel (or a /proc that could not be mounted) lacks is no failure."""
    ok = True
    for path, text in (("ipv4/tcp_rmem", "%d %d %d" % TCP_RECEIVE_BUFFER),
                       ("ipv4/tcp_wmem", "%d %d %d" % TCP_SEND_BUFFER),
                       ("core/somaxconn", "%d" % LISTEN_QUEUE_LIMIT)):
        try:
            _write_setting("/proc/sys/net/" + path, text)
        except FileNotFoundError:
            pass
        except OSError:
            ok = False
    return ok
