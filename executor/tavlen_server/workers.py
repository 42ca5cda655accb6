"""Worker processes: a zygote that forks one per run, the run inside it, and the server's end
that hands a run over and collects its answer."""

import json
import os
import sys

from .api import _describe, run_script
from .isolation import namespaces as ns
from .isolation.cgroup import _join_run_cgroup, _remove_run_cgroup, run_oom_kills
from .isolation.limits import (MEMORY_LIMIT, RUN_CPUS, THREAD_STACK_SIZE, MiB, _limit_resources,
                                run_bounds)
from .isolation.linux import PR_SET_PDEATHSIG, _libc
from .isolation.namespaces import _isolate, _mount_flags, kill_descendants
from .isolation.processes import REFUSED_SHARE
from .isolation.syscalls import SMALL_LISTEN_BACKLOG, _seccomp_fprog, user_notification_works

DEFAULT_TIMEOUT_MS = 10000
MAX_TIMEOUT_MS = 600000
# What the server keeps of a run's standard error (the end of it) and of its answer: the answer
# may carry back a request as large as the server takes in, and the prints (api.PRINTS_LIMIT).
# Answers past SMALL_ANSWER are kept one at a time: the server's address space (the program
# gives it 512 MiB) holds one of them beside MAX_RUNS_AT_ONCE small ones.
STDERR_TAIL = 64 << 10
MAX_BODY = 64 << 20
MAX_ANSWER = MAX_BODY + (32 << 20)
SMALL_ANSWER = 8 << 20
# Runs at once; more wait their turn. Each holds a worker, its init, its network helper and up to
# RUN_TASK_LIMIT processes and threads of the script, and all of them must fit the sandbox's
# process limit beside the server's own (httpd).
MAX_RUNS_AT_ONCE = 12
NETWORK_START_LIMIT_S = 20
SPARE_WORKERS = 3
# The file the server was started from, which the zygote runs too.
ENTRY = os.path.abspath(sys.argv[0]) if sys.argv and sys.argv[0] else None


_SURROGATES = None


def _utf8_text(text):
    """The text with every lone surrogate (bytes that were not UTF-8) as U+FFFD."""
    global _SURROGATES
    import re

    if _SURROGATES is None:
        _SURROGATES = re.compile("[\ud800-\udfff]")
    return _SURROGATES.sub("\ufffd", text)


# What a run that ends without its answer (killed, out of memory, out of time) keeps of its
# prints: the last PRINTS_TAIL bytes of them.
PRINTS_TAIL = 32 << 10
F_GETPIPE_SZ = 1032


class _PrintsTail:
    """The run's last prints, in memory it shares with its supervisor: the run copies each print
    in as it is kept (no system call, so printing costs next to nothing more), and the
    supervisor, which outlives whatever ended the run, hands them to the server after the run's
    wait status. A ring of PRINTS_TAIL bytes after a count of the bytes ever written; each print
    is UTF-8 with its backslashes and line breaks escaped, and a line break after it. The script
    can write there too: what the server reads back is only ever text, bounded."""

    def __init__(self):
        import mmap

        self._ring = mmap.mmap(-1, 8 + PRINTS_TAIL, flags=mmap.MAP_SHARED)
        self._end = 0  # the count, as this process wrote it

    def add(self, text):
        cut = len(text) > PRINTS_TAIL
        if cut:
            text = text[-PRINTS_TAIL:]
        if "\\" in text or "\n" in text:
            text = text.replace("\\", "\\\\").replace("\n", "\\n")
        data = _utf8(text + "\n")[-PRINTS_TAIL:]
        end = self._end + len(data) + (PRINTS_TAIL if cut else 0)
        at = (end - len(data)) % PRINTS_TAIL
        ring = self._ring
        if at + len(data) <= PRINTS_TAIL:
            ring[8 + at:8 + at + len(data)] = data
        else:
            first = PRINTS_TAIL - at
            ring[8 + at:8 + PRINTS_TAIL] = data[:first]
            ring[8:8 + len(data) - first] = data[first:]
        ring[:8] = end.to_bytes(8, "little")
        self._end = end

    def ended(self, status):
        """In the supervisor once the run has ended: a byte that says whether earlier prints were
        dropped, then the kept ones, as many as the status pipe holds beside the status (so that
        the write never waits on the server)."""
        import fcntl

        ring = self._ring
        written = int.from_bytes(ring[:8], "little")
        if written <= PRINTS_TAIL:
            data = ring[8:8 + written]
        else:
            at = written % PRINTS_TAIL
            data = ring[8 + at:8 + PRINTS_TAIL] + ring[8:8 + at]
        room = max(0, fcntl.fcntl(ns._STATUS_FD, F_GETPIPE_SZ) - 5)
        dropped = written > PRINTS_TAIL or len(data) > room
        return (b"\1" if dropped else b"\0") + data[len(data) - min(len(data), room):]


def _tail_prints(told):
    """The prints a supervisor handed over (_PrintsTail.ended), with a first entry that says
    when earlier ones were dropped."""
    import re

    if not told:
        return []
    unescape = re.compile(r"\\(.)", re.S)
    out = [unescape.sub(lambda m: "\n" if m.group(1) == "n" else m.group(1), line)
           for line in told[1:].decode("utf-8", "replace").split("\n")[:-1]]
    if told[:1] != b"\0":
        if out:
            out[0] = "\u2026" + out[0]  # the oldest one kept may be cut at its start
        out.insert(0, "[earlier prints were dropped: a run that ends without answering keeps "
                      "the last %d bytes of what it printed]" % PRINTS_TAIL)
    return out


def worker_main(network_fd=None, cgroup=False):
    """One run, in a process the zygote forked: reads it from stdin, writes the result to
    stdout, exits."""
    tail = _PrintsTail()
    ns.RUN_IN_CGROUP = cgroup
    isolated, failed = _isolate(network_fd, tail.ended)
    me = os.getpid()
    result_fd = os.dup(1)
    devnull = os.open(os.devnull, os.O_RDWR)
    os.dup2(devnull, 1)
    chunks = []
    while True:
        chunk = os.read(0, 1 << 16)
        if not chunk:
            break
        chunks.append(chunk)
    raw = b"".join(chunks)
    del chunks
    os.dup2(devnull, 0)
    if not raw:
        os._exit(0)  # the server went away before handing over a run
    run_data = json.loads(raw)
    del raw
    try:
        memory = _limit_resources(_timeout_ms(run_data), isolated, cgroup, ns.PROCESSES_COUNTED)
    except OSError as exc:
        failed.append(exc.strerror)
        memory = 0
    _run_sized(ns.PROCESSES_COUNTED)
    if failed and ns._NAMESPACES:
        # Not one line of the script runs outside its sandbox.
        data = [json.dumps(_error_result(
            "SandboxError", "the script's sandbox could not be set up: " + "; ".join(failed)
        )).encode()]
    else:
        _size_threads()
        try:
            result = run_script(run_data, _bounds(isolated, cgroup, memory), tail.add)
            del run_data
            data = _answer_parts(result)
            del result
        except Exception as exc:  # noqa: BLE001 - reported as the run's error
            data = [json.dumps(_error_result("WorkerError", _describe(exc))).encode()]
    if os.getpid() != me:
        os._exit(0)  # a process the script forked: only the run itself answers
    for part in data:
        if isinstance(part, bytes):
            _write_all(result_fd, part)
            continue
        # A long text, encoded and written a piece at a time.
        for i in range(0, len(part), STREAMED_TEXT):
            _write_all(result_fd, _utf8(json.dumps(part[i:i + STREAMED_TEXT],
                                                   ensure_ascii=False)[1:-1]))
    # Skip interpreter teardown: the script's atexit hooks and threads do not get to run on.
    os._exit(0)


# Texts longer than this in a run's answer are written a piece at a time: a request body as large
# as the server takes in would otherwise be copied whole twice more in the run's memory.
STREAMED_TEXT = 1 << 20


def _utf8(text):
    try:
        return text.encode("utf-8")
    except UnicodeEncodeError:
        return _utf8_text(text).encode("utf-8")


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view[:1 << 20]):]


def _answer_parts(result):
    """The run's answer as JSON: bytes, with each text longer than STREAMED_TEXT left as a str
    between them to be written a piece at a time (with its quotes around it)."""
    import re

    token = os.urandom(8).hex()
    long_texts = []

    def swap(value):
        if isinstance(value, str) and len(value) > STREAMED_TEXT:
            long_texts.append(value)
            return "\0%s-%d\0" % (token, len(long_texts) - 1)
        if isinstance(value, dict):
            return {k: swap(v) for k, v in value.items()}
        if isinstance(value, (list, tuple)):
            return [swap(v) for v in value]
        return value

    text = json.dumps(swap(result), allow_nan=False, ensure_ascii=False)
    parts, at = [], 0
    for m in re.finditer(r'"\\u0000%s-(\d+)\\u0000"' % token, text):
        parts += [_utf8(text[at:m.start()] + '"'), long_texts[int(m.group(1))], b'"']
        at = m.end()
    parts.append(_utf8(text[at:]))
    return parts


def _bounds(isolated, cgroup, memory):
    """What the run's error says of the bound it met, so that the user can act: its memory, its
    processes, its threads and its descriptors."""
    import resource

    counted = ns.PROCESSES_COUNTED
    processes, tasks, open_files, share = run_bounds(counted, cgroup)
    each = "%d MiB" % (memory // MiB)
    if cgroup:
        memory_text = ("each of its processes has %s, and the run's cgroup holds all of them to "
                       "%d MiB" % (each, MEMORY_LIMIT // MiB))
    elif counted:
        memory_text = ("without a cgroup per run a run's only process has %s, and each of its at "
                       "most %d processes %d MiB once it has made one"
                       % (each, processes, share // MiB))
    else:
        memory_text = ("without a cgroup per run each of its at most %d processes and threads "
                       "has %s" % (tasks, each))
    bounds = {"memory": "the script's process ran out of memory: " + memory_text}
    held = resource.getrlimit(resource.RLIMIT_NOFILE)[0]
    bounds["descriptors"] = "a process of a run may have at most %d descriptors open" % held
    if isolated:
        bounds["threads"] = ("a run may have at most %d threads and processes, and each thread's "
                             "stack takes %d MiB of its process's %s"
                             % (tasks, THREAD_STACK_SIZE // MiB, each))
    if counted:
        refused = ns.PROCESSES_REFUSED

        def processes_text():
            if refused is not None and refused[1] == REFUSED_SHARE:
                return ("a process of a run that maps more than %d MiB cannot make another: "
                        "with more than one, each of its at most %d processes has %d MiB"
                        % (share // MiB, processes, share // MiB))
            return "a run may have at most %d processes at once" % processes

        bounds["processes"] = processes_text
        bounds["refused"] = lambda: refused[0] if refused is not None else 0
    return bounds


def _run_sized(counted):
    """What the script's Python says of the run's bounds, so that its defaults fit them: where
    the init counts processes, the CPUs (RUN_CPUS: a default pool and the script fit the run's
    processes); elsewhere each listen asks for the queue of one connection that the filter
    lets a listener have (the kernel too cuts a listen's backlog to its bound without a word)."""
    import socket

    if counted:
        cpus = min(os.cpu_count() or 1, RUN_CPUS)
        os.cpu_count = lambda: cpus
        if hasattr(os, "process_cpu_count"):
            os.process_cpu_count = lambda: cpus
        return
    listen = socket.socket.listen

    def short_queue(self, backlog=SMALL_LISTEN_BACKLOG):
        return listen(self, max(0, min(backlog, SMALL_LISTEN_BACKLOG)))

    socket.socket.listen = short_queue


def _size_threads():
    """Gives the threads the script starts stacks that fit its share of the run's memory."""
    import _thread

    _thread.stack_size(THREAD_STACK_SIZE)


def _zygote_main(sock):
    """The server's worker factory: a fresh single-threaded interpreter that has loaded and
    read ahead what a run needs, and forks a worker for each request of the server. A fresh
    interpreter per run cost more CPU than the run itself; page faults after a fork are most of
    a run's cost now, so nothing here loads threading, whose after-fork handler alone touches
    more pages than the rest of a fork."""
    import signal
    import socket

    libc = _libc()
    # It ends with the server: by this signal, or when the server's end of the socket closes.
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    # Workers are reaped as they end; the server learns how from their supervisors.
    def reap(signum, frame):
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return

    signal.signal(signal.SIGCHLD, reap)
    # One malloc arena for the zygote and the runs it forks: the C library gives each thread
    # that finds the others' arenas busy one of its own, 64 MiB of address space each, and a
    # run's few threads on a busy machine would use up its processes' share.
    M_ARENA_MAX = -8
    libc.mallopt(M_ARENA_MAX, 1)
    import builtins  # noqa: F401
    import ctypes  # noqa: F401
    import errno  # noqa: F401
    import fcntl  # noqa: F401
    import gc
    import linecache  # noqa: F401
    import mmap  # noqa: F401
    import resource  # noqa: F401
    import select  # noqa: F401
    import struct  # noqa: F401
    import traceback  # noqa: F401
    import types  # noqa: F401

    # The ctypes functions and the filters are made at first use: here, once, not in every run;
    # and each run's address space, from the host's settings.
    for name in ("prctl", "unshare", "mount", "syscall", "capset"):
        getattr(libc, name)
    ns._COUNT_PROCESSES = ns._NAMESPACES and ns._COUNT_PROCESSES and user_notification_works()
    _seccomp_fprog()
    _seccomp_fprog(ns._COUNT_PROCESSES)
    for counted in (False, True):
        run_bounds(counted, False)
    _utf8_text("")
    for path in ("/dev", "/etc/resolv.conf") + ns._CGROUP_MOUNTS:
        try:
            _mount_flags(path)
        except OSError:
            pass
    # Forked children then share these pages instead of copying them as the collector
    # touches them.
    gc.freeze()
    while True:
        try:
            msg, fds, _, _ = socket.recv_fds(sock, 16, 8)
        except InterruptedError:
            continue
        except OSError:
            os._exit(0)
        if not msg:
            os._exit(0)  # the server ended
        try:
            pid = os.fork()
        except OSError:
            pid = -1
        if pid == 0:
            try:
                _worker_child(sock, fds, msg == b"n")
            except BaseException:  # noqa: BLE001 - a worker never returns into the loop
                try:
                    traceback.print_exc()
                finally:
                    os._exit(1)
            os._exit(0)
        for fd in fds:
            os.close(fd)
        try:
            sock.send(pid.to_bytes(4, "little", signed=True))
        except OSError:
            os._exit(0)


def _worker_child(sock, fds, network):
    """A new worker: its pipes to the server as 0, 1 and 2, its own session, the run."""
    import signal

    signal.signal(signal.SIGCHLD, signal.SIG_DFL)
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    sock.close()
    os.setsid()
    stdin, stdout, stderr, status = fds[:4]
    made = fds[4] if network and len(fds) > 4 else None
    for fd, to in ((stdin, 0), (stdout, 1), (stderr, 2)):
        os.dup2(fd, to)
    keep = sorted(fd for fd in (status, made) if fd is not None)
    low = 3
    for fd in keep:
        os.closerange(low, fd)
        low = fd + 1
    os.closerange(low, 1 << 20)
    # sys.stdin, sys.stdout and sys.stderr of the zygote, never used there, now read and write
    # the worker's pipes: the same descriptors.
    os.set_inheritable(status, False)
    ns._STATUS_FD = status
    worker_main(made, bool(ns._CGROUP) and _join_run_cgroup(ns._CGROUP))


class Zygote:
    """The server's end of the worker factory."""

    def __init__(self, namespaces=True, cgroup=None, counted=None):
        import socket
        import subprocess
        import threading

        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        # What a script's process gets to see: never the server's token.
        env = {k: os.environ[k] for k in ("PATH", "LANG", "HOME") if k in os.environ}
        home = env.get("HOME", "")
        try:
            self._proc = subprocess.Popen(
                [sys.executable, "-I", ENTRY, "--zygote",
                 str(theirs.fileno())] + ([] if namespaces else ["--no-namespaces"])
                + (["--cgroup", cgroup] if cgroup else [])
                + (["--uncounted"] if counted is False else []),
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=env,
                cwd=home if home and os.path.isdir(home) else "/", close_fds=True,
                pass_fds=(theirs.fileno(),))
        finally:
            theirs.close()
        self.pid = self._proc.pid
        self._sock = ours
        self._lock = threading.Lock()

    def fork(self, fds, network):
        """A new worker with the given stdin, stdout, stderr and status ends (and the one that
        tells the namespaces exist); its process id."""
        import socket

        with self._lock:
            socket.send_fds(self._sock, [b"n" if network else b"w"], fds)
            reply = self._sock.recv(8)
        if len(reply) != 4:
            raise OSError("the worker factory has ended")
        pid = int.from_bytes(reply, "little", signed=True)
        if pid <= 0:
            raise OSError("the worker factory cannot fork")
        return pid

    def close(self):
        import signal

        self._sock.close()
        try:
            self._proc.send_signal(signal.SIGKILL)
        except OSError:
            pass
        self._proc.wait()


class _Kept:
    """What the server keeps of one of a run's output streams: its first or its last `limit`
    bytes, and how many more were read and dropped."""

    def __init__(self, limit, tail):
        self.limit = limit
        self.tail = tail
        self.dropped = 0
        self._data = bytearray()

    def add(self, data):
        if not self.tail:
            room = max(0, self.limit - len(self._data))
            self._data += data[:room]
            self.dropped += len(data) - min(room, len(data))
            return
        self._data += data
        over = len(self._data) - self.limit
        if over > 0:
            del self._data[:over]
            self.dropped += over

    def data(self):
        return bytes(self._data)

    def data_view(self):
        return self._data


class Worker:
    """A worker process forked by the zygote: its pipes, and the run's wait status that its
    supervisor writes just before it ends."""

    def __init__(self, pid, stdin, stdout, stderr, status):
        self.pid = pid
        self.stdin, self.stdout, self.stderr, self._status = stdin, stdout, stderr, status
        self.returncode = None
        self.network_helper = None
        self.cgroup = None
        self.holds_large = None  # the semaphore of large answers, while this run holds it
        self._reported = b""
        # What the supervisor handed over after the status: the run's last prints.
        self.prints_told = b""

    def _read_status(self, timeout):
        import select

        if self._status is None:
            return self.returncode
        poll = select.poll()
        poll.register(self._status, select.POLLIN)
        while True:
            if not poll.poll(None if timeout is None else int(timeout * 1000)):
                return None
            data = os.read(self._status, 1 << 16)
            if data:
                # The supervisor writes no more than its pipe holds; whatever else is dropped.
                self._reported += data[:max(0, 4 + 1 + PRINTS_TAIL - len(self._reported))]
                continue
            break
        os.close(self._status)
        self._status = None
        self.prints_told = self._reported[4:]
        if len(self._reported) >= 4:
            status = int.from_bytes(self._reported[:4], "little")
            self.returncode = (-os.WTERMSIG(status) if os.WIFSIGNALED(status)
                               else os.WEXITSTATUS(status) if os.WIFEXITED(status) else 1)
        else:
            self.returncode = -9  # ended without telling: killed
        return self.returncode

    def poll(self):
        return self._read_status(0)

    def wait(self, timeout=None):
        import subprocess

        if self._read_status(timeout) is None:
            raise subprocess.TimeoutExpired("worker", timeout)
        return self.returncode

    def send_signal(self, signum):
        if self.returncode is None:
            os.kill(self.pid, signum)

    def communicate(self, payload, timeout, large=None):
        """Hands over the run and collects stdout and stderr until both end, then the status.
        Of stdout it keeps up to MAX_ANSWER bytes and of stderr the last STDERR_TAIL; what is
        read past either is counted and dropped, so that a script writing without pause costs
        the server no more memory than a quiet one. Past SMALL_ANSWER bytes of stdout it waits
        for the semaphore large, which the caller releases once the answer is sent."""
        import selectors
        import subprocess
        import time

        deadline = time.monotonic() + timeout
        out, err = _Kept(MAX_ANSWER, tail=False), _Kept(STDERR_TAIL, tail=True)
        view = memoryview(payload)
        sel = selectors.PollSelector()
        try:
            if view:
                os.set_blocking(self.stdin, False)
                sel.register(self.stdin, selectors.EVENT_WRITE)
            else:
                self._close_stdin()
            sel.register(self.stdout, selectors.EVENT_READ, out)
            sel.register(self.stderr, selectors.EVENT_READ, err)
            while sel.get_map():
                left = deadline - time.monotonic()
                if left <= 0:
                    raise subprocess.TimeoutExpired("worker", timeout)
                for key, _ in sel.select(left):
                    if key.fd == self.stdin:
                        try:
                            view = view[os.write(self.stdin, view[:1 << 16]):]
                        except BlockingIOError:
                            continue
                        except BrokenPipeError:
                            view = view[:0]
                        if not view:
                            sel.unregister(self.stdin)
                            self._close_stdin()
                        continue
                    if (key.data is out and large is not None and not self.holds_large
                            and len(out.data_view()) >= SMALL_ANSWER):
                        if not large.acquire(timeout=max(0.0, left)):
                            raise subprocess.TimeoutExpired("worker", timeout)
                        self.holds_large = large
                    data = os.read(key.fd, 1 << 16)
                    if data:
                        key.data.add(data)
                    else:
                        sel.unregister(key.fd)
        finally:
            sel.close()
        self.wait(max(0.0, deadline - time.monotonic()))
        return out, err

    def _close_stdin(self):
        if self.stdin is not None:
            os.close(self.stdin)
            self.stdin = None

    def close(self):
        self._close_stdin()
        for name in ("stdout", "stderr", "_status"):
            fd = getattr(self, name)
            if fd is not None:
                os.close(fd)
                setattr(self, name, None)



def _timeout_ms(run_data):
    value = run_data.get("timeout_ms")
    if not isinstance(value, int) or isinstance(value, bool) or value <= 0:
        return DEFAULT_TIMEOUT_MS
    return min(value, MAX_TIMEOUT_MS)


def _error_result(kind, message):
    return {"request": None, "env_set": {}, "env_unset": [], "prints": [], "tests": [],
            "skip": False, "skip_reason": "", "error": {"type": kind, "message": message}}


class Workers:
    """Worker processes, a few made ahead (namespaces, mounts, network and filter in place) so
    that a run does not wait for them. Every worker runs one script and ends."""

    def __init__(self, spares=SPARE_WORKERS, isolated=True, network=None, zygote=None,
                 cgroup=None):
        import threading

        self._lock = threading.Lock()
        self._wake = threading.Condition(self._lock)
        self._spares = []
        self._wanted = spares
        self._closed = False
        self.turns = threading.BoundedSemaphore(MAX_RUNS_AT_ONCE)
        self.large_answers = threading.BoundedSemaphore(1)
        # Without namespaces, what a run leaves behind is found below its worker.
        self.isolated = isolated
        self.network = network if isolated else None
        self.cgroup = cgroup
        self._zygote = zygote or Zygote()
        # Spares are started off the path of a run: starting a process takes milliseconds.
        self._refill = threading.Thread(target=self._keep_spares, name="spares", daemon=True)
        self._refill.start()

    def _spawn(self):
        ends = [os.pipe() for _ in range(5 if self.network else 4)]
        theirs = [ends[0][0]] + [w for _, w in ends[1:]]
        try:
            pid = self._zygote.fork(theirs, bool(self.network))
        except OSError:
            for r, w in ends:
                os.close(r)
                os.close(w)
            raise
        for fd in theirs:
            os.close(fd)
        proc = Worker(pid, ends[0][1], ends[1][0], ends[2][0], ends[3][0])
        proc.cgroup = self.cgroup
        if not self.network:
            return proc
        made_r = ends[4][0]
        try:
            made = os.read(made_r, 1)  # the worker's namespaces exist (or it ended)
        finally:
            os.close(made_r)
        if made:
            self._attach_network(proc)
        return proc

    def _attach_network(self, proc):
        """Gives the worker's network namespace the outside network; the helper ends when the
        run's end closes its exit descriptor. Without it the run has its loopback only."""
        import select
        import subprocess

        ready_r, ready_w = os.pipe()
        exit_r, exit_w = os.pipe()
        try:
            helper = subprocess.Popen(
                [self.network, "--configure", "--mtu=65520", "--disable-host-loopback",
                 "--ready-fd=%d" % ready_w, "--exit-fd=%d" % exit_r,
                 "--userns-path=/proc/%d/ns/user" % proc.pid, "--netns-type=path",
                 "/proc/%d/ns/net" % proc.pid, "tap0"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                close_fds=True, pass_fds=(ready_w, exit_r), start_new_session=True)
        except OSError:
            os.close(exit_w)
            return
        finally:
            os.close(ready_w)
            os.close(exit_r)
        try:
            # Configured, or the helper ended and the run has no network. A helper that hangs
            # must not hold up every run after it.
            ready, _, _ = select.select([ready_r], [], [], NETWORK_START_LIMIT_S)
            if ready:
                os.read(ready_r, 1)
            else:
                helper.kill()
        finally:
            os.close(ready_r)
        proc.network_helper = (helper, exit_w)

    def _keep_spares(self):
        while True:
            with self._lock:
                while not self._closed and len(self._spares) >= self._wanted:
                    self._wake.wait()
                if self._closed:
                    return
            try:
                proc = self._spawn()
            except OSError:
                return  # the zygote is gone; runs report it
            with self._lock:
                if self._closed:
                    kill_group(proc, self.isolated)
                    return
                self._spares.append(proc)

    def take(self):
        with self._lock:
            proc = None
            while self._spares and proc is None:
                candidate = self._spares.pop(0)
                if candidate.poll() is None:
                    proc = candidate
            self._wake.notify()
        return proc if proc is not None else self._spawn()

    def close(self):
        with self._lock:
            self._closed = True
            spares, self._spares = self._spares, []
            self._wake.notify()
        for proc in spares:
            kill_group(proc, self.isolated)
        self._zygote.close()


def kill_group(proc, isolated=True):
    import signal
    import subprocess

    if proc.returncode is not None:
        pass  # the supervisor saw the run end and left nothing behind
    elif isolated:
        # The supervisor ends the run's init and exits only when the namespace is empty.
        try:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            pass
    else:
        kill_descendants(proc.pid)
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    try:
        proc.wait(timeout=5)
    except Exception:  # noqa: BLE001 - nothing more to do for a process that will not end
        pass
    helper = getattr(proc, "network_helper", None)
    if helper:
        # Closing its exit descriptor ends the helper; reaped off the path of the answer.
        import threading

        proc.network_helper = None
        os.close(helper[1])
        threading.Thread(target=helper[0].wait, name="network-helper", daemon=True).start()
    if getattr(proc, "cgroup", None):
        import threading

        base, proc.cgroup = proc.cgroup, None
        threading.Thread(target=_remove_run_cgroup, args=(base, proc.pid), name="cgroup",
                         daemon=True).start()
    proc.close()


def execute(workers, run_data, send):
    """Runs one script and hands send its answer: a result record, or the run's own JSON."""
    value, proc = _execute(workers, run_data)
    try:
        send(value)
    finally:
        _release_large(proc)


def _release_large(proc):
    if proc is not None and proc.holds_large is not None:
        proc.holds_large, large = None, proc.holds_large
        large.release()


def _execute(workers, run_data):
    import signal
    import subprocess

    timeout_ms = _timeout_ms(run_data)
    payload = json.dumps(run_data).encode("utf-8")
    # The time-out counts from the run's start, not from its wait for a turn.
    with workers.turns:
        proc = workers.take()
        oom_kills = 0
        try:
            out, err = proc.communicate(payload, timeout_ms / 1000.0, workers.large_answers)
            # Read before the run's cgroup goes with it.
            if proc.cgroup and proc.returncode != 0:
                oom_kills = run_oom_kills(proc.cgroup, proc.pid)
        except subprocess.TimeoutExpired:
            kill_group(proc, workers.isolated)
            return _ended_result(proc, "TimeoutError", "the script ran longer than %d ms and was "
                                 "stopped" % timeout_ms), proc
        except BaseException:
            _release_large(proc)
            raise
        finally:
            # Whatever the script started in the background ends with it.
            kill_group(proc, workers.isolated)
    if proc.returncode == -signal.SIGXCPU:
        return _ended_result(proc, "TimeoutError", "the script used more than its CPU time and "
                             "was stopped"), proc
    if out.dropped:
        return _error_result("WorkerError", "the script's answer is larger than %d bytes; %d bytes "
                             "past that were dropped" % (out.limit, out.dropped)), proc
    if oom_kills:
        return _ended_result(proc, "MemoryError", "the kernel ended the script: the run used "
                             "more than its %d MiB of memory, which counts all its processes, "
                             "its files in /tmp and /dev/shm and what the kernel holds for it"
                             % (MEMORY_LIMIT >> 20)), proc
    if proc.returncode != 0 or not out.data_view():
        if proc.returncode is not None and proc.returncode < 0:
            how = "was ended by signal %d (%s)" % (-proc.returncode, _signal_name(-proc.returncode))
        else:
            how = "exited with status %s" % proc.returncode
        detail = err.data().decode("utf-8", "replace").strip().splitlines()
        message = "the script's process %s" % how
        if detail:
            message += ": " + detail[-1]
        if err.dropped:
            message += " (%d earlier bytes of its standard error were dropped)" % err.dropped
        return _ended_result(proc, "WorkerError", message), proc
    try:
        # Read only to know it is one JSON object; the bytes go out as the worker wrote them.
        if not isinstance(json.loads(out.data_view()), dict):
            raise ValueError("the run's answer is not a JSON object")
    except BaseException:
        _release_large(proc)
        raise
    return out.data_view(), proc


def _ended_result(proc, kind, message):
    """The result of a run that ended without its answer: the error, and the prints it had
    kept until then."""
    result = _error_result(kind, message)
    result["prints"] = _tail_prints(proc.prints_told)
    return result


def _signal_name(signum):
    import signal

    try:
        return signal.Signals(signum).name
    except ValueError:
        return "SIGRTMIN+%d" % (signum - signal.SIGRTMIN) if signum >= signal.SIGRTMIN else "?"
