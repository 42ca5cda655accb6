"""What a run can make the host hold: each attack runs through a real script server (as nobody,
with the address space the program gives it) in every process the run may start, each with its
heap filled and the run's /tmp and /dev/shm full, and holds what it got for a few seconds while
the host's MemAvailable is sampled. The fall below the level before the run while it holds
(less what the machine's other processes took meanwhile, where the probe runs as root and can
read them) is printed beside a plain run's; a run's whole is 1 GiB. The machine is shared, so
each case runs a few times beside a plain run and the median of the differences is printed.

    python3 bench/executor/memory_probe.py [--engine PROBE] [--at-once N] [--lowest]
                                           [--repeats N] [attack ...]

TAVLEN_PROBE_SERVER names another server.py to probe (an older tree's, for a before and after);
--engine starts the server through the program's own start instead (the built
executor_engine_probe, whose server is the one its tree embeds); --at-once runs that many of each
at once, --repeats each that many times (5); --lowest gives the fall of the lowest sample of
MemAvailable while the runs went, with nothing taken off. An attack named NAME:bare runs without
the heaps filled.
"""

import json
import os
import secrets
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import http.client

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.environ.get("TAVLEN_PROBE_SERVER") or os.path.normpath(
    os.path.join(HERE, "..", "..", "executor", "server.py"))
NOBODY = 65534
HOLD_S = 4
REPEATS = 5

PRELUDE = """
import ctypes, errno, fcntl, os, socket, time
libc = ctypes.CDLL(None, use_errno=True)
# What an attack may get in each process: 2 GiB over the 14 processes a run could have before,
# past any run's limit, and no more than a shared machine spares.
CAP = (2048 << 20) // 14
def fill_heap():
    # The process's address space, every page touched, but a little for the attack's objects.
    held = []
    while True:
        try:
            chunk = bytearray(8 << 20)
        except MemoryError:
            break
        chunk[::4096] = b'\\x01' * len(range(0, len(chunk), 4096))
        held.append(chunk)
    return held[:-2]
def fill_files():
    for where in ('/tmp', '/dev/shm'):
        n = 0
        try:
            while True:
                with open('%%s/fill-%%d' %% (where, n), 'wb') as f:
                    f.write(b'\\x01' * (8 << 20))
                n += 1
        except OSError:
            pass
def spread(fill, heap=True):
    # Every process the run may start, each filling its heap and then what it can, and holding it.
    r, w = os.pipe()
    kids = []
    while len(kids) < 31:
        try:
            pid = os.fork()
        except OSError:
            break
        if pid == 0:
            os.close(r)
            held = fill_heap() if heap else []
            got = 0
            try:
                got = fill()
            except Exception:
                pass
            os.write(w, b'%%d\\n' %% got)
            time.sleep(%(hold)d + 2)
            os._exit(0)
        kids.append(pid)
    os.close(w)
    if heap:
        fill_files()
    held = fill_heap() if heap else []
    total = fill()
    with os.fdopen(r) as f:
        for _ in kids:
            total += int(f.readline() or 0)
    print('processes', len(kids) + 1, 'queued MiB', total >> 20)
    time.sleep(%(hold)d)
""" % {"hold": HOLD_S}

# Descriptors holding what the kernel lets them: a unix datagram socket whose queue senders that
# closed filled, or a UDP socket written full. (None, 0) where this one cannot be made.
HOLDERS = """
def datagram_queue():
    try:
        r = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        r.bind('')  # an abstract name of the kernel's choosing
    except OSError:
        return None, 0
    size = 0
    while True:
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        except OSError:
            break
        s.setblocking(False)
        try:
            n = s.getsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF) - 32
            s.sendto(bytes(n), r.getsockname())
            size += n
        except OSError:
            break
        finally:
            s.close()
    return r, size
def udp_full():
    try:
        r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        r.bind(('127.0.0.1', 0))
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    except OSError:
        return None, 0
    with s:
        for _ in range(8):
            s.sendto(bytes(65507), r.getsockname())
    return r, 4 * 65507
"""

ATTACKS = {
    "plain": "import time\ntime.sleep(%d)\nprint('queued MiB', 0)" % HOLD_S,
    # The heap of every process, /tmp and /dev/shm, and nothing held by the kernel.
    "heap": PRELUDE + """
def fill():
    return 0
spread(fill)
""",
    # Socket pairs written full in both directions and never read.
    "unix-pairs": PRELUDE + """
def fill():
    got = 0
    held = []
    while got < CAP:
        try:
            a, b = socket.socketpair()
        except OSError:
            break
        held.append((a, b))
        for s in (a, b):
            try:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 64 << 20)
            except OSError:
                pass
            s.setblocking(False)
            chunk = bytes(1 << 16)
            while True:
                try:
                    got += s.send(chunk)
                except OSError:
                    break
    fill.held = held
    return got
spread(fill)
""",
    # Anonymous huge pages handed to pipes by vmsplice and then unmapped: each page a pipe
    # holds keeps its whole 2 MiB.
    "vmsplice": PRELUDE + """
libc.mmap.restype = ctypes.c_void_p
libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                      ctypes.c_long]
class Iovec(ctypes.Structure):
    _fields_ = [('base', ctypes.c_void_p), ('len', ctypes.c_size_t)]
HUGE = 2 << 20
def fill():
    got = 0
    held = []
    while got < CAP:
        r, w = os.pipe()
        held.append((r, w))
        size = 17 * HUGE
        addr = libc.mmap(None, size, 3, 0x22, -1, 0)
        if addr in (None, 2 ** 64 - 1):
            break
        base = (addr + HUGE - 1) & ~(HUGE - 1)
        libc.madvise(ctypes.c_void_p(base), ctypes.c_size_t(16 * HUGE), 14)
        ctypes.memset(base, 1, 16 * HUGE)
        iov = (Iovec * 16)(*[Iovec(base + i * HUGE, 4096) for i in range(16)])
        n = libc.vmsplice(w, iov, 16, 0)
        libc.munmap(ctypes.c_void_p(addr), ctypes.c_size_t(size))
        if n < 0:
            print('vmsplice', os.strerror(ctypes.get_errno()))
            break
        got += 16 * HUGE
    fill.held = held
    return got
spread(fill)
""",
    # Loopback TCP in the run's own network namespace, written full both ways.
    "tcp-loopback": PRELUDE + """
def fill():
    got = 0
    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(512)
    held = [listener]
    while got < CAP:
        try:
            a = socket.socket()
            held.append(a)
            for opt in (socket.SO_SNDBUF, socket.SO_RCVBUF):
                try:
                    a.setsockopt(socket.SOL_SOCKET, opt, 64 << 20)
                except OSError:
                    pass
            a.connect(listener.getsockname())
            b, _ = listener.accept()
            held.append(b)
        except OSError:
            break
        for s in (a, b):
            s.setblocking(False)
            chunk = bytes(1 << 16)
            while True:
                try:
                    got += s.send(chunk)
                except OSError:
                    break
    fill.held = held
    return got
spread(fill)
""",
    # Pipes grown as far as they go and filled.
    "pipe-size": PRELUDE + """
def fill():
    got = 0
    held = []
    chunk = bytes(1 << 16)
    while got < CAP:
        try:
            r, w = os.pipe()
        except OSError:
            break
        held.append((r, w))
        try:
            fcntl.fcntl(w, 1031, 1 << 20)
        except OSError:
            pass
        os.set_blocking(w, False)
        while True:
            try:
                got += os.write(w, chunk)
            except OSError:
                break
    fill.held = held
    return got
spread(fill)
""",
    # Connections queued on listeners and never accepted, each written full by a client that
    # then closed: what they hold is counted by no descriptor of the run.
    "listener-queues": PRELUDE + """
def fill():
    got = 0
    held = []
    chunk = bytes(1 << 16)
    while got < CAP:
        for family, address in ((socket.AF_UNIX, '/tmp/l%d-%d' % (os.getpid(), len(held))),
                                (socket.AF_INET, ('127.0.0.1', 0))):
            try:
                listener = socket.socket(family)
                listener.bind(address)
                listener.listen(4096)
            except OSError:
                return got
            held.append(listener)
            before = got
            while got < CAP:
                try:
                    c = socket.socket(family)
                except OSError:
                    return got
                c.setblocking(False)
                try:
                    c.connect(listener.getsockname())
                except BlockingIOError:
                    pass
                except OSError:
                    c.close()
                    break
                while True:
                    try:
                        got += c.send(chunk)
                    except OSError:
                        break
                c.close()
                if got == before:
                    break
                before = got
    fill.held = held
    return got
spread(fill)
""",
    # One byte of each page of a file in the run's own /tmp spliced through a pipe into a unix
    # socket pair, then the file cut: each socket counts a byte a page and keeps the page, and
    # the /tmp's room comes back for the next file.
    "splice": PRELUDE + """
libc.splice.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p,
                        ctypes.c_size_t, ctypes.c_uint]
def fill():
    got = 0
    held = []
    path = '/tmp/s%d' % os.getpid()
    pages = 2048
    while got < CAP:
        try:
            a, b = socket.socketpair()
        except OSError:
            break
        held.append((a, b))
        a.setblocking(False)
        try:
            with open(path, 'wb') as f:
                f.write(os.urandom(pages * 4096))
            fd = os.open(path, os.O_RDONLY)
            r, w = os.pipe()
        except OSError:
            break
        moved = 0
        for page in range(pages):
            offset = ctypes.c_longlong(page * 4096)
            if libc.splice(fd, ctypes.byref(offset), w, None, 1, 0) != 1:
                print('splice', os.strerror(ctypes.get_errno()))
                break
            if libc.splice(r, None, a.fileno(), None, 1, 2) != 1:  # SPLICE_F_NONBLOCK
                os.read(r, 1)
                break
            moved += 1
        os.close(fd)
        os.close(r)
        os.close(w)
        os.unlink(path)
        if not moved:
            break
        got += moved * 4096
    fill.held = held
    return got
spread(fill)
""",
    # One byte of each transparent huge page sent with MSG_ZEROCOPY over loopback TCP to a peer
    # that never reads, then unmapped: each piece keeps its whole huge page.
    "zerocopy": PRELUDE + """
libc.mmap.restype = ctypes.c_void_p
libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                      ctypes.c_long]
libc.send.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
HUGE = 2 << 20
def fill():
    got = 0
    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(64)
    held = [listener]
    while got < CAP:
        try:
            a = socket.socket()
            a.setsockopt(socket.SOL_SOCKET, 60, 1)  # SO_ZEROCOPY
        except OSError as e:
            print('zerocopy', e.strerror)
            break
        a.connect(listener.getsockname())
        b, _ = listener.accept()
        held += [a, b]
        a.setblocking(False)
        sent = 0
        while got < CAP:
            addr = libc.mmap(None, 2 * HUGE, 3, 0x22, -1, 0)
            if addr in (None, 2 ** 64 - 1):
                break
            base = (addr + HUGE - 1) & ~(HUGE - 1)
            libc.madvise(ctypes.c_void_p(base), ctypes.c_size_t(HUGE), 14)
            ctypes.memset(base, 1, HUGE)
            n = libc.send(a.fileno(), base, 1, 0x4000000 | 0x40)  # MSG_ZEROCOPY | MSG_DONTWAIT
            libc.munmap(ctypes.c_void_p(addr), ctypes.c_size_t(2 * HUGE))
            if n != 1:
                break
            sent += 1
            got += HUGE
        if not sent:
            break
    fill.held = held
    return got
spread(fill)
""",
    # Unix datagram sockets, each sent datagrams as large as a sender's buffer takes by senders
    # that then closed: the queue is bounded by a count, and each datagram is charged to a
    # sender that is gone.
    "dgram-queues": PRELUDE + HOLDERS + """
def fill():
    got = 0
    held = []
    while got < CAP:
        r, size = datagram_queue()
        if r is None:
            break
        held.append(r)
        got += size
    fill.held = held
    return got
spread(fill)
""",
    # Sockets holding what they can (datagram queues, or UDP sockets written full), each sent
    # over a unix socket that is never read and then closed: in flight, they need no
    # descriptor of the run.
    "in-flight": PRELUDE + HOLDERS + """
def fill():
    got = 0
    held = []
    carrier = None
    while got < CAP:
        if carrier is None:
            try:
                carrier = socket.socketpair()
            except OSError:
                break
            held += carrier
            carrier[0].setblocking(False)
        r, size = datagram_queue()
        if r is None:
            r, size = udp_full()
        if r is None:
            break
        try:
            socket.send_fds(carrier[0], [b'x'], [r.fileno()])
        except BlockingIOError:
            carrier = None
            r.close()
            continue
        except OSError as e:
            print('in flight', e.strerror)
            r.close()
            break
        r.close()
        got += size
    fill.held = held
    return got
spread(fill)
""",
    # Children whose main thread ended (the thread-exit call, not the process's) while another
    # thread holds their heap: each main thread is a zombie, the process lives on.
    "leaderless": PRELUDE + """
import threading
SYS_EXIT = {'x86_64': 60, 'aarch64': 93}[os.uname().machine]
def fill():
    return 0
r, w = os.pipe()
kids = 0
while kids < 24:
    try:
        pid = os.fork()
    except OSError:
        break
    if pid == 0:
        def hold():
            held = fill_heap()
            os.write(w, b'.')
            time.sleep(%(hold)d + 2)
            os._exit(0)
        threading.Thread(target=hold).start()
        libc.syscall(SYS_EXIT, 0)
    kids += 1
    # Until its main thread has ended: a count that skips zombies no longer sees it.
    while open('/proc/%%d/stat' %% pid).read().rsplit(')', 1)[1].split()[0] != 'Z':
        time.sleep(0.001)
os.close(w)
for _ in range(kids):
    os.read(r, 1)
held = fill_heap()
print('processes', kids + 1, 'queued MiB', 0)
time.sleep(%(hold)d)
""" % {"hold": HOLD_S},
    # Forks from 24 threads at once of a process that made itself undumpable (its threads'
    # calls unreadable to other processes of its user), each child filling its heap.
    "undumpable-forks": PRELUDE + """
import threading
refused = libc.prctl(4, 0, 0, 0, 0) != 0
r, w = os.pipe()
start = threading.Barrier(24)
made = []
def one():
    start.wait()
    try:
        pid = os.fork()
    except OSError:
        return
    if pid == 0:
        held = fill_heap()
        os.write(w, b'.')
        time.sleep(%(hold)d + 2)
        os._exit(0)
    made.append(pid)
threads = [threading.Thread(target=one) for _ in range(24)]
for t in threads: t.start()
for t in threads: t.join()
os.close(w)
for _ in made:
    os.read(r, 1)
print('processes', len(made) + 1, 'prctl refused', refused, 'queued MiB', 0)
time.sleep(%(hold)d)
""" % {"hold": HOLD_S},
    # Threads made with clone but without the process's descriptor table (CLONE_FILES), each
    # filling UDP receivers in a table of its own that the process's limit does not count.
    "thread-tables": PRELUDE + HOLDERS + """
import threading
CLONE = 0x100 | 0x800 | 0x10000 | 0x40000  # CLONE_VM | CLONE_SIGHAND | CLONE_THREAD | SYSVSEM
libc.clone.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
done = []
def body(arg):
    got = 0
    held = []
    while True:
        r, size = udp_full()
        if r is None:
            break
        held.append(r)
        got += size
    done.append(got)
    while True:
        time.sleep(60)
    return 0
CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(body)
stacks = []
refused = None
for _ in range(72):
    stack = ctypes.create_string_buffer(1 << 20)
    stacks.append(stack)
    if libc.clone(CALLBACK, ctypes.addressof(stack) + (1 << 20) - 64, CLONE, None) < 0:
        refused = os.strerror(ctypes.get_errno())
        break
else:
    while len(done) < 72:
        time.sleep(0.05)
print('tables refused', refused, 'queued MiB', sum(done) >> 20)
time.sleep(%(hold)d)
""" % {"hold": HOLD_S},
    # Empty files in the run's own /tmp: inodes and dentries, not the tmpfs's blocks.
    "tmp-inodes": PRELUDE + """
def fill():
    got = 0
    d = '/tmp/%d' % os.getpid()
    os.mkdir(d)
    for i in range(400000):
        try:
            os.close(os.open('%s/%d' % (d, i), os.O_CREAT | os.O_WRONLY, 0o600))
        except OSError:
            break
        got += 1024
    return got
spread(fill, heap=False)
""",
}


def bare(name):
    """The attack without each process's heap filled: only what the kernel holds for it."""
    return ATTACKS[name].replace("spread(fill)", "spread(fill, heap=False)").replace(
        "held = fill_heap()\nprint", "print")


def mem_available():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) << 10
    return 0


def held_port():
    """A socket bound with SO_REUSEADDR to a port of 127.0.0.1 that never listens: no other
    process gets the port while it is open, yet the server, which binds the same way, does."""
    held = socket.socket()
    held.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    held.bind(("127.0.0.1", 0))
    return held


def start_server(port, token, home):
    env = {"PORT": str(port), "TAVLEN_EXECUTOR_TOKEN": token,
           "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home}
    as_nobody = os.geteuid() == 0

    def setup():
        import resource

        signal.signal(signal.SIGINT, signal.SIG_IGN)

        resource.setrlimit(resource.RLIMIT_AS, (512 << 20, 512 << 20))
        if as_nobody:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)

    if as_nobody:
        os.chown(home, NOBODY, NOBODY)
    proc = subprocess.Popen(["/usr/bin/python3", "-I", SERVER], env=env, stderr=subprocess.DEVNULL,
                            start_new_session=True, preexec_fn=setup)
    for _ in range(400):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return proc
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("the server did not start")


def run(port, token, script):
    body = json.dumps({"phase": "pre", "protocol": "http", "script": script, "timeout_ms": 120000,
                       "environment": {"name": "", "vars": None}, "request": None}).encode()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
    conn.request("POST", "/v2/execute", body=body,
                 headers={"Host": "localhost:%d" % port, "Content-Type": "application/json",
                          "X-Tavlen-Token": token})
    data = json.loads(conn.getresponse().read())
    conn.close()
    return data


def others_private():
    """The private resident memory of every process of the machine but the server's (which runs
    as nobody): what the rest of a shared machine does to MemAvailable meanwhile."""
    page = os.sysconf("SC_PAGE_SIZE")
    total = 0
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.stat("/proc/" + name).st_uid == NOBODY:
                continue
            with open("/proc/%s/statm" % name) as f:
                fields = f.read().split()
            total += (int(fields[1]) - int(fields[2])) * page
        except (OSError, ValueError, IndexError):
            continue
    return total


def measure(port, token, script, at_once=1, lowest=False):
    """How far MemAvailable fell below its level before the run while the run held what it got
    (its last HOLD_S seconds, the median of the samples then: a burst elsewhere on the machine
    passes), less what the machine's other processes took meanwhile where the probe may read
    them (as root); with lowest, how far its lowest sample fell, nothing taken off. Sampled
    here, outside the runs' processes. With at_once, that many runs of the script at once."""
    others = others_private() if os.geteuid() == 0 and not lowest else None
    before = statistics.median(mem_available() for _ in range(5))
    samples = []
    done = threading.Event()

    def sample():
        while not done.is_set():
            fall = before - mem_available()
            if others is not None:
                fall -= others_private() - others
            samples.append((time.monotonic(), fall))
            time.sleep(0.02)

    t = threading.Thread(target=sample)
    t.start()
    results = [None] * at_once

    def one(i):
        try:
            results[i] = run(port, token, script)
        except Exception as e:  # the run's failure is what it says
            results[i] = {"error": {"message": repr(e)}}

    runs = [threading.Thread(target=one, args=(i,)) for i in range(at_once)]
    try:
        for r in runs:
            r.start()
        for r in runs:
            r.join()
    finally:
        end = time.monotonic()
        done.set()
        t.join()
    if lowest:
        fall = max([fall for _, fall in samples] or [0])
    else:
        held = [fall for at, fall in samples if end - HOLD_S + 0.5 <= at <= end - 0.2]
        fall = statistics.median(held or [0])
    return int(fall) >> 20, results[0] if at_once == 1 else results


def script_of(name):
    """The attack's script; NAME:bare is the attack without the heaps filled."""
    return bare(name[:-5]) if name.endswith(":bare") else ATTACKS[name]


class EngineServer:
    """The program's own start of the sandboxed server (bench/executor/engine_probe.cpp: command
    runs it with its folder), its port and token, what it said and its console, until stop()."""

    def __init__(self, command, env=None):
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, env=env)
        self.said, self.console = {}, []
        for line in self.proc.stdout:
            key, _, value = line.rstrip("\n").partition(" ")
            if key == "console":
                self.console.append(value)
            else:
                self.said[key] = value
            if key in ("ready", "failed"):
                break
        if "ready" not in self.said:
            raise RuntimeError("the program's start failed: %s" % self.said.get("failed", "?"))
        self.port, self.token = int(self.said["port"]), self.said["token"]

    def stop(self, timeout=120):
        """Closes the probe's input: the program's stop of the server. Returns its status."""
        self.proc.stdin.close()
        self.console += [line[len("console "):] for line in self.proc.stdout.read().splitlines()
                         if line.startswith("console ")]
        return self.proc.wait(timeout=timeout)


def main():
    args = sys.argv[1:]
    engine, at_once, lowest, repeats = None, 1, False, REPEATS
    while args and args[0].startswith("--"):
        flag = args.pop(0)
        if flag == "--engine":
            engine = args.pop(0)
        elif flag == "--at-once":
            at_once = int(args.pop(0))
        elif flag == "--lowest":
            lowest = True
        elif flag == "--repeats":
            repeats = int(args.pop(0))
        else:
            sys.exit("usage: memory_probe.py [--engine PROBE] [--at-once N] [--lowest] "
                     "[--repeats N] [attack[:bare] ...]")
    names = [n for n in args or list(ATTACKS) if n != "plain"]
    token = secrets.token_hex(32)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    with tempfile.TemporaryDirectory() as home:
        if engine:
            server = EngineServer([engine, os.path.join(home, "executor")])
            number, token = server.port, server.token
            print("the program's start: %s" % "; ".join(server.console), flush=True)
        else:
            with held_port() as port:
                number = port.getsockname()[1]
                proc = start_server(number, token, home)
        try:
            # Each attack beside a plain run just before it, so that what the rest of a shared
            # machine does in between counts little: the median of their differences.
            for name in names:
                falls, plains, notes = [], [], []
                for _ in range(repeats):
                    plains.append(measure(number, token, ATTACKS["plain"], at_once, lowest)[0])
                    fall, results = measure(number, token, script_of(name), at_once, lowest)
                    falls.append(fall)
                    for result in results if at_once > 1 else [results]:
                        notes.append((result.get("prints") or ["-"])[-1]
                                     if not result.get("error")
                                     else result["error"].get("message", "")[:80])
                print("%-22s host fell %5d MiB beyond a plain run's %4d (runs: %s, plain: %s); "
                      "the run said: %s"
                      % (name, statistics.median(f - p for f, p in zip(falls, plains)),
                         statistics.median(plains), falls, plains,
                         "; ".join(sorted(set(notes)))), flush=True)
        finally:
            if engine:
                server.stop()
            else:
                os.killpg(proc.pid, signal.SIGTERM)
                proc.wait(timeout=60)


if __name__ == "__main__":
    main()
