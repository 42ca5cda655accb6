"""The run's processes counted apart from its threads (Linux 5.5 and later): the run's filter hands
every call that makes a process (fork, vfork, clone without CLONE_THREAD) to the run's init as a
seccomp user notification, and the init lets it go on or refuses it with EAGAIN, by how many
processes the run has. Threads stay bound by the run's task limit alone.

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


class ProcessCount:
    """Decides each request for a new process of the run: at most `limit` live processes (the
    init not counted, zombies not counted: they hold no memory, and count as tasks until
    reaped), counting grants whose process may not show in /proc yet.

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


def live_processes():
    """Each live process of the run but its init, with its parent, from the run's /proc."""
    out = {}
    for name in os.listdir("/proc"):
        if not name.isdigit() or name == "1":
            continue
        try:
            stat = _read("/proc/%s/stat" % name)
        except OSError:
            continue
        fields = stat[stat.rfind(b")") + 2:].split()
        if len(fields) > 1 and fields[0] not in (b"Z", b"X", b"x"):
            out[int(name)] = int(fields[1])
    return out


def thread_state(tid, nr):
    """Whether thread tid is still in call nr (see ProcessCount.decide)."""
    try:
        first = _read("/proc/%d/syscall" % tid).split(None, 1)[0]
    except (OSError, IndexError):
        return False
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


def answer(listener, count, refusals=None):
    """Reads one request from the listener and answers it. refusals, a shared page, counts the
    requests refused, for the run's error to name the bound."""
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
    processes = live_processes()
    tgid = thread_group(tid, processes)
    granted = tgid is not None and count.decide(tid, tgid, nr, processes, thread_state)
    if granted:
        response = _RESPONSE.pack(request, 0, 0, USER_NOTIF_FLAG_CONTINUE)
    else:
        response = _RESPONSE.pack(request, 0, -errno.EAGAIN, 0)
        if refusals is not None and tgid is not None:
            refusals[0] = min(refusals[0] + 1, 255)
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


def serve(listener, run, limit, refusals=None):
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
                answer(listener, count, refusals)
            else:
                poll.unregister(listener)  # no process uses the filter any more
