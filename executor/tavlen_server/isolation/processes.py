"""The run's processes counted apart from its threads (Linux 5.5 and later): the run's filter hands
every call that makes a process (fork, vfork, clone without CLONE_THREAD) to the run's init as a
seccomp user notification, and the init lets it go on or refuses it with EAGAIN, by how many
processes the run has. Threads stay bound by the run's task limit alone. The filter hands the
init each listen too, which it makes itself with the queue the run's budget allows (Linux 5.6:
it takes the socket with pidfd_getfd), whatever the kernel's own bound in the run's network
namespace (net.core.somaxconn cannot be set there before Linux 6.5).

The init is pid 1 of the run's process namespace: its /proc shows the run's processes and no
other, the script cannot trace or signal it away, and it lives exactly as long as the run."""

import errno
import os
import struct

# struct seccomp_notif and seccomp_notif_resp, and the listener's requests.
_NOTIF = struct.Struct("=QII" + "iIQ6Q")
_RESPONSE = struct.Struct("=QqiI")
NOTIF_RECV = 0xC0502100
NOTIF_SEND = 0xC0182101
USER_NOTIF_FLAG_CONTINUE = 1
SYS_PIDFD_GETFD = 438
TCP_LISTEN = "0A"


class ProcessCount:
    """Decides each request for a new process of the run: at most `limit` live processes (the
    init not counted, zombies not counted unless a thread of theirs runs on: a zombie holds no
    memory, and counts as a task until reaped), counting grants whose process may not show in /proc yet.

    A grant lets the requesting thread's call go on; the kernel makes the child some time later,
    or fails to (the task limit, a fatal signal). Until the thread is seen past that call, the
    grant holds a place, less a child of its process that appeared since. Never counting a child
    twice is what `known` is for: the children each process had when it was last granted or when
    a grant of it ended. A child not among them can only be that of a grant still open, since the
    filter lets no process make a sibling (CLONE_PARENT), so the count never falls short. It may
    run over where the kernel failed a fork and the thread has not been seen since: running in
    user space, it shows no call. That holds a place at most until the thread next makes a call
    or ends, and never past the run."""

    def __init__(self, limit):
        self.limit = limit
        self.grants = []  # [thread id, process id, call number], oldest first
        self.known = {}   # process id -> its children when last looked at

    def decide(self, tid, tgid, nr, processes, state):
        """Whether thread tid of process tgid may make a process with call nr. processes maps
        each live process of the run to its parent; state(tid, nr) says whether a thread is
        still in that call: True, False (or gone), or None when it cannot tell (running)."""
        def children(parent):
            return {pid for pid, ppid in processes.items() if ppid == parent}

        # A thread makes one call at a time: its request ends its earlier grant.
        for grant in list(self.grants):
            if grant[0] == tid or state(grant[0], grant[2]) is False:
                self.grants.remove(grant)
                self.known[grant[1]] = self.known.get(grant[1], set()) | children(grant[1])
        for parent in list(self.known):
            if not any(grant[1] == parent for grant in self.grants):
                del self.known[parent]
        pending = 0
        for parent in {grant[1] for grant in self.grants}:
            open_grants = sum(1 for grant in self.grants if grant[1] == parent)
            pending += max(0, open_grants - len(children(parent) - self.known[parent]))
        if len(processes) + pending >= self.limit:
            return False
        self.known[tgid] = self.known.get(tgid, set()) | children(tgid)
        self.grants.append([tid, tgid, nr])
        return True


def _read(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        return os.read(fd, 4096)
    finally:
        os.close(fd)


def _has_threads(pid):
    """Whether a process whose main thread has ended has a thread besides it, which keeps its
    memory: its task folder lists them whatever the process did to its own readability."""
    try:
        return any(tid != str(pid) for tid in os.listdir("/proc/%d/task" % pid))
    except OSError:
        return False


def live_processes(skip_init=True):
    """Each live process of /proc but the run's init, with its parent: every process with a
    thread still running, whatever its main thread shows (a main thread that ended on its own
    leaves a zombie while the others run on, with the process's memory)."""
    out = {}
    for name in os.listdir("/proc"):
        if not name.isdigit() or (skip_init and name == "1"):
            continue
        try:
            stat = _read("/proc/%s/stat" % name)
        except OSError:
            continue
        fields = stat[stat.rfind(b")") + 2:].split()
        if len(fields) < 2:
            continue
        if fields[0] not in (b"Z", b"X", b"x") or _has_threads(int(name)):
            out[int(name)] = int(fields[1])
    return out


def thread_state(tid, nr):
    """Whether thread tid is still in call nr (see ProcessCount.decide): False only once it is
    past the call or gone; a thread whose call cannot be read is None, as one running is."""
    try:
        first = _read("/proc/%d/syscall" % tid).split(None, 1)[0]
    except (FileNotFoundError, ProcessLookupError):
        return False
    except (OSError, IndexError):
        return None
    if first == b"running":
        return None
    try:
        return int(first) == nr
    except ValueError:
        return None


def thread_group(tid, processes):
    """The process thread tid belongs to, or None once it is gone."""
    if tid in processes:
        return tid
    try:
        for line in _read("/proc/%d/status" % tid).splitlines():
            if line.startswith(b"Tgid:"):
                return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return None


class Rules:
    """What the init holds a run to besides its count of processes: the queue a listen gets, at
    most `queue` connections waiting on each of `listeners` TCP listeners of the run at once,
    and one on any other (a unix listener's queued connections each hold what a client sent
    before it closed, a socket buffer of the host's size), listen being the call's number; and
    share, where set, the address space a process may have once the run has more than one."""

    def __init__(self, listen, queue, listeners, share=None):
        self.listen, self.queue, self.listeners, self.share = listen, queue, listeners, share
        self.queued = set()  # the inodes of the listeners given a queue, while they listen


# Why the init refused a process, as the run's shared page says it (its second byte).
REFUSED_COUNT, REFUSED_SHARE = 1, 2


def mapped(tid):
    """The address space of thread tid's process, from its own status (a process whose main
    thread ended shows none in the main thread's)."""
    for line in _read("/proc/%d/status" % tid).splitlines():
        if line.startswith(b"VmSize:"):
            return int(line.split()[1]) << 10
    raise ValueError("no address space")


def held_to_share(tid, share):
    """Before thread tid's process makes another: holds its address space to share (its hard
    limit, which the new process inherits), and says whether it maps no more than that; one
    that does keeps what it has, and makes no process."""
    import resource

    try:
        soft, hard = resource.prlimit(tid, resource.RLIMIT_AS)
        if hard == resource.RLIM_INFINITY or hard > share:
            if mapped(tid) > share:
                return False
            soft = share if soft == resource.RLIM_INFINITY else min(soft, share)
            resource.prlimit(tid, resource.RLIMIT_AS, (soft, share))
        # Another of its threads may have mapped more before the limit held.
        return mapped(tid) <= share
    except (OSError, ValueError):
        return False


def tcp_listeners():
    """The inodes of the TCP listeners of the run's network namespace, or None where they cannot
    be read."""
    found = set()
    for path in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            text = _read_all(path)
        except FileNotFoundError:
            continue  # no IPv6 here
        except OSError:
            return None
        for line in text.splitlines()[1:]:
            fields = line.split()
            try:
                if len(fields) > 9 and fields[3] == TCP_LISTEN:
                    found.add(int(fields[9]))
            except ValueError:
                return None
    return found


def _read_all(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        chunks = []
        while True:
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                return b"".join(chunks).decode("ascii", "replace")
            chunks.append(chunk)
    finally:
        os.close(fd)


def make_listen(tid, fd, backlog, rules):
    """thread tid's listen(fd, backlog), made by the init on the same socket with the queue the
    rules allow. Returns 0 or -errno, the call's answer."""
    import ctypes
    import socket

    from .linux import _libc

    tgid = thread_group(tid, {})
    if tgid is None:
        return -errno.ESRCH
    try:
        pidfd = os.pidfd_open(tgid)
    except OSError as exc:
        return -exc.errno
    libc = _libc()
    libc.syscall.restype = ctypes.c_long
    try:
        got = libc.syscall(ctypes.c_long(SYS_PIDFD_GETFD), ctypes.c_int(pidfd), ctypes.c_int(fd),
                           ctypes.c_uint(0))
        if got < 0:
            return -(ctypes.get_errno() or errno.EPERM)
    finally:
        os.close(pidfd)
    try:
        sock = socket.socket(fileno=got)
    except OSError as exc:
        os.close(got)
        return -(exc.errno or errno.ENOTSOCK)
    try:
        allowed = 0
        if sock.family in (socket.AF_INET, socket.AF_INET6):
            # Every listen of the run is made here: those given a queue that still listen.
            listening = tcp_listeners()
            inode = os.fstat(got).st_ino
            if listening is not None:
                rules.queued &= listening
                if inode in rules.queued or len(rules.queued) < rules.listeners:
                    allowed = rules.queue
                    rules.queued.add(inode)
        # A negative backlog asks for the most there is.
        sock.listen(allowed if backlog < 0 else min(backlog, allowed))
        return 0
    except OSError as exc:
        return -(exc.errno or errno.EINVAL)
    finally:
        sock.close()  # the init's copy: the run's descriptor stays


def answer(listener, count, refusals=None, rules=None):
    """Reads one request from the listener and answers it. refusals, a shared page, counts the
    requests refused and says why the last was (REFUSED_*), for the run's error to name the
    bound."""
    import fcntl

    buf = bytearray(_NOTIF.size)
    try:
        fcntl.ioctl(listener, NOTIF_RECV, buf, True)
    except OSError as exc:
        if exc.errno in (errno.ENOENT, errno.EINTR):
            return  # the requester went away before it was read
        raise
    fields = _NOTIF.unpack(buf)
    request, tid, nr = fields[0], fields[1], fields[3]
    if rules is not None and nr == rules.listen:
        backlog = fields[7] & 0xFFFFFFFF
        made = make_listen(tid, fields[6] & 0xFFFFFFFF,
                           backlog - (1 << 32) if backlog >= 1 << 31 else backlog, rules)
        try:
            _send(listener, _RESPONSE.pack(request, 0, made, 0))
        except OSError:
            pass  # the requester is gone
        return
    processes = live_processes()
    tgid = thread_group(tid, processes)
    granted = tgid is not None and count.decide(tid, tgid, nr, processes, thread_state)
    why = REFUSED_COUNT
    if granted and rules is not None and rules.share is not None and not held_to_share(
            tid, rules.share):
        count.grants.pop()
        granted, why = False, REFUSED_SHARE
    if granted:
        response = _RESPONSE.pack(request, 0, 0, USER_NOTIF_FLAG_CONTINUE)
    else:
        response = _RESPONSE.pack(request, 0, -errno.EAGAIN, 0)
        if refusals is not None and tgid is not None:
            refusals[0] = min(refusals[0] + 1, 255)
            refusals[1] = why
    try:
        _send(listener, response)
    except OSError as exc:
        if granted:
            count.grants.pop()  # the requester is gone: nothing was made
        if exc.errno == errno.EINVAL and granted:
            # A kernel that does not let calls go on: refuse rather than leave it waiting.
            try:
                _send(listener, _RESPONSE.pack(request, 0, -errno.EAGAIN, 0))
            except OSError:
                pass


def _send(listener, response):
    """Answers a request read from the listener; an answer not given leaves its thread waiting."""
    import fcntl

    while True:
        try:
            fcntl.ioctl(listener, NOTIF_SEND, bytearray(response), True)
            return
        except InterruptedError:
            continue


def serve(listener, run, limit, refusals=None, rules=None):
    """The init's loop while the run lives: answers the listener's requests and reaps every
    child (the run, and orphans whose zombies would hold the run's task limit). Returns the
    run's wait status."""
    import select
    import signal

    wake_r, wake_w = os.pipe2(os.O_NONBLOCK | os.O_CLOEXEC)
    signal.set_wakeup_fd(wake_w, warn_on_full_buffer=False)
    signal.signal(signal.SIGCHLD, lambda signum, frame: None)
    poll = select.poll()
    poll.register(listener, select.POLLIN)
    poll.register(wake_r, select.POLLIN)
    count = ProcessCount(limit)
    while True:
        while True:
            try:
                pid, status = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return 1 << 8
            if pid == 0:
                break
            if pid == run:
                return status
        for fd, events in poll.poll():
            if fd == wake_r:
                try:
                    os.read(wake_r, 256)
                except BlockingIOError:
                    pass
            elif events & select.POLLIN:
                answer(listener, count, refusals, rules)
            else:
                poll.unregister(listener)  # no process uses the filter any more
