"""Isolation of one run (Linux): a user namespace gives an unprivileged process its own process,
mount and network namespaces, below an init of the server's that ends everything in them."""

import os
import sys

from . import processes
from .limits import (PSEUDO_TERMINAL_LIMIT, RUN_PROCESS_LIMIT, SHM_FILES, SHM_SIZE, TMP_FILES,
                     TMP_SIZE, _limit_socket_buffers, _limit_user_counters, listen_queues,
                     run_bounds)
from .linux import (CLONE_NEWCGROUP, LANDLOCK_CREATE_RULESET_VERSION,
                    LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET, LANDLOCK_SCOPE_SIGNAL, MS_BIND,
                    MS_NOATIME, MS_NODEV, MS_NODIRATIME, MS_NOEXEC, MS_NOSUID, MS_PRIVATE,
                    MS_RDONLY, MS_REC, MS_RELATIME, MS_REMOUNT, PR_CAP_AMBIENT,
                    PR_CAP_AMBIENT_CLEAR_ALL, PR_CAPBSET_DROP, PR_SET_CHILD_SUBREAPER,
                    PR_SET_DUMPABLE, PR_SET_NO_NEW_PRIVS, PR_SET_PDEATHSIG, RUN_NAMESPACES,
                    SYS_LANDLOCK_CREATE_RULESET, SYS_LANDLOCK_RESTRICT_SELF,
                    _LINUX_CAPABILITY_VERSION_3, _libc, _write_setting)
from .syscalls import NUMBERS, PR_SET_THP_DISABLE, _install_seccomp, _seccomp_fprog

# The user-mode network's name server, as the run sees it.
NETWORK_NAME_SERVER = "10.0.2.3"


def _enter_namespaces(libc):
    """Moves this (single-threaded) process into new user, process, mount, network and IPC
    namespaces; its next child is the first process of the new process namespace. Returns
    (entered, ids mapped), or (False, why not)."""
    import ctypes

    uid, gid = os.getuid(), os.getgid()
    # In a cgroup namespace of its own the run sees no cgroup path but its own. A kernel without
    # cgroup namespaces leaves the read-only cgroup mounts alone to keep it out; with a cgroup
    # of the run's own the namespace is what keeps its limit, so there it is needed.
    if libc.unshare(RUN_NAMESPACES | CLONE_NEWCGROUP) != 0:
        code = ctypes.get_errno()
        if _CGROUP or libc.unshare(RUN_NAMESPACES) != 0:
            return False, "its namespaces cannot be made (%s)" % os.strerror(code)
    mapped = True
    for path, text in (("/proc/self/setgroups", "deny"), ("/proc/self/uid_map", "%d %d 1" % (uid, uid)),
                       ("/proc/self/gid_map", "%d %d 1" % (gid, gid))):
        try:
            _write_setting(path, text)
        except OSError:
            mapped = False
    return True, mapped


def _loopback_up():
    """The run's network namespace starts with its loopback down; a script may still talk to
    itself. Nothing outside the run is reachable through it."""
    import fcntl
    import socket
    import struct

    SIOCSIFFLAGS = 0x8914
    IFF_UP, IFF_LOOPBACK, IFF_RUNNING = 0x1, 0x8, 0x40
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING
            fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags))
    except OSError:
        pass


_MOUNT_FLAGS = {}


def _mount_flags(path):
    """The flags a remount of the mount at path must keep: the kernel refuses to clear the ones
    a less privileged namespace inherited locked. Read once: every run inherits the same."""
    if path in _MOUNT_FLAGS:
        return _MOUNT_FLAGS[path]
    st = os.statvfs(path)
    flags = 0
    for bit, flag in ((os.ST_NOSUID, MS_NOSUID), (os.ST_NODEV, MS_NODEV), (os.ST_NOEXEC, MS_NOEXEC),
                      (os.ST_NOATIME, MS_NOATIME), (os.ST_NODIRATIME, MS_NODIRATIME),
                      (os.ST_RELATIME, MS_RELATIME)):
        if st.f_flag & bit:
            flags |= flag
    _MOUNT_FLAGS[path] = flags
    return flags


def _private_mounts(libc, mapped, network=False):
    """In the run's mount namespace: a fresh /tmp and /dev/shm of the run's own, /dev read-only,
    and a /proc of the run's own processes (or an empty one where a new proc cannot be mounted);
    with a network, the name server of the user-mode network in /etc/resolv.conf (the host's
    may be on its loopback, out of the run's reach). Returns what of it failed."""
    if libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        return ["the mounts cannot be made private"]
    cwd = os.getcwd()
    failed = []
    if not mapped:
        # Files on a file system of the new namespace need the ids mapped into it.
        failed.append("the user ids cannot be mapped into the run's namespace")
    else:
        for where, size, files in ((b"/tmp", TMP_SIZE, TMP_FILES),
                                   (b"/dev/shm", SHM_SIZE, SHM_FILES)):
            # The size counts blocks only: empty files would cost the kernel memory unbounded.
            options = ("size=%d,nr_inodes=%d,mode=1777" % (size, files)).encode()
            if libc.mount(b"tmpfs", where, b"tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                          options) != 0:
                failed.append("no %s of the run's own" % where.decode())
    if libc.mount(None, b"/dev", None, MS_REMOUNT | MS_BIND | MS_RDONLY | _mount_flags("/dev"),
                  None) != 0:
        failed.append("/dev cannot be made read-only")
    # Pseudo-terminals of the run's own, a few: /dev/ptmx opens the instance at /dev/pts, and the
    # machine's, with the user's terminals, are out of the run's reach.
    if os.path.isdir("/dev/pts") and libc.mount(
            b"devpts", b"/dev/pts", b"devpts", MS_NOSUID | MS_NOEXEC,
            b"newinstance,ptmxmode=0666,mode=0620,max=%d" % PSEUDO_TERMINAL_LIMIT) != 0:
        failed.append("no pseudo-terminals of the run's own")
    # Whatever cgroups the server may write (its own, the program's scope, the user's) are not
    # the run's to write: the run would make cgroups that outlive it, or leave its own.
    for where in _CGROUP_MOUNTS:
        if libc.mount(None, where.encode(), None,
                      MS_REMOUNT | MS_BIND | MS_RDONLY | _mount_flags(where), None) != 0:
            failed.append("%s cannot be made read-only" % where)
    if network and mapped and os.path.exists("/etc/resolv.conf"):
        staged = "/tmp/.resolv.conf"
        with open(staged, "w") as f:
            f.write("nameserver %s\n" % NETWORK_NAME_SERVER)
        if libc.mount(staged.encode(), b"/etc/resolv.conf", None, MS_BIND, None) == 0:
            libc.mount(None, b"/etc/resolv.conf", None,
                       MS_REMOUNT | MS_BIND | MS_RDONLY | _mount_flags("/etc/resolv.conf"), None)
        os.unlink(staged)
    if libc.mount(b"proc", b"/proc", b"proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, None) != 0:
        if libc.mount(b"tmpfs", b"/proc", b"tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_RDONLY,
                      b"size=4k,mode=555") != 0:
            failed.append("the host's /proc cannot be hidden")
    try:
        os.chdir(cwd)  # a working folder under /tmp now means the new /tmp
    except OSError:
        os.chdir("/")
    return failed


def _scope_out(libc):
    """Keeps the script from signalling processes outside the run, and from abstract unix
    sockets, where the kernel supports that (the run's own network namespace already hides the
    host's)."""
    import ctypes

    libc.syscall.restype = ctypes.c_long
    version = libc.syscall(SYS_LANDLOCK_CREATE_RULESET, None, ctypes.c_size_t(0),
                           ctypes.c_uint32(LANDLOCK_CREATE_RULESET_VERSION))
    if version < 6:
        return False
    attr = (ctypes.c_uint64 * 3)(0, 0, LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL)
    fd = libc.syscall(SYS_LANDLOCK_CREATE_RULESET, ctypes.byref(attr),
                      ctypes.c_size_t(ctypes.sizeof(attr)), ctypes.c_uint32(0))
    if fd < 0:
        return False
    try:
        return libc.syscall(SYS_LANDLOCK_RESTRICT_SELF, ctypes.c_int(fd), ctypes.c_uint32(0)) == 0
    finally:
        os.close(fd)


def kill_descendants(root):
    """Kills every process below root, over and over until none is left (a process may fork
    while the others are killed). Needs /proc; root must be a subreaper, so that orphans stay
    below it."""
    import signal

    for _ in range(200):
        children = {}
        try:
            live = processes.live_processes(skip_init=False)
        except OSError:
            return
        for pid, parent in live.items():
            children.setdefault(parent, []).append(pid)
        found, todo = [], [root]
        while todo:
            for pid in children.get(todo.pop(), ()):
                found.append(pid)
                todo.append(pid)
        if not found:
            return
        for pid in found:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def _drop_capabilities(libc):
    """Gives up what the run holds in its own user namespace, so that a script cannot undo the
    mounts that hide /proc, nor regain it by running a program."""
    import ctypes

    for cap in range(64):
        libc.prctl(PR_CAPBSET_DROP, cap, 0, 0, 0)
    libc.prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0)
    header = (ctypes.c_uint32 * 2)(_LINUX_CAPABILITY_VERSION_3, 0)
    data = (ctypes.c_uint32 * 6)()
    return libc.capset(header, data) == 0



# False where the server was asked to run without namespaces.
_NAMESPACES = True
# The delegated cgroup below which each run gets its own, or None; and where cgroup file
# systems (v1 or v2) are mounted, made read-only in each run whatever the server has.
_CGROUP = None
# Whether this run joined a cgroup of its own below _CGROUP (set by its worker).
RUN_IN_CGROUP = False
_CGROUP_MOUNTS = ()
# Where a worker's supervisor writes the run's wait status before it ends: the server is not
# the worker's parent (the zygote is), so it cannot wait for it.
_STATUS_FD = None
# Whether the kernel can hand the calls that make a process to a run's init (set by the zygote).
_COUNT_PROCESSES = False
# In the run: whether its init counts its processes apart from its threads, and a page it shares
# with the init that counts the processes refused; in the init before the run takes over, the
# run's end of the socket it hands the filter's listener over.
PROCESSES_COUNTED = False
PROCESSES_REFUSED = None
_LISTENER_HANDOFF = None


def _exit_like(status):
    """Ends this process the way a child with this wait status ended, so that the server reads
    the run's own signal."""
    import signal

    if os.WIFSIGNALED(status):
        import resource

        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        signum = os.WTERMSIG(status)
        # SIGKILL, the kernel's and the out-of-memory killer's, has no handler to reset: Python
        # refuses to set one, and the supervisor would end with that error in place of the run's.
        if signum != signal.SIGKILL:
            try:
                signal.signal(signum, signal.SIG_DFL)
            except (OSError, ValueError):
                pass
        os.kill(os.getpid(), signum)
    os._exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 1)


def _run_init(libc, mapped, report, network):
    """pid 1 of the run's namespaces: makes the run's mounts and loopback, starts the run below
    itself, counts the processes the run makes (where the kernel lets it, isolation.processes)
    and reaps every orphan. It ends when the run does or when the supervisor does, and with it
    the kernel ends everything left in the namespace, whatever the script did (cleared its
    parent-death signal, left its session, forked twice). The script cannot stop that: the
    kernel keeps signals from inside a namespace away from its init, and the init is not
    dumpable, so not traceable. Returns, in the run, what of its mounts and limits failed."""
    import mmap
    import signal
    import socket

    global _LISTENER_HANDOFF, PROCESSES_REFUSED

    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    failed = _private_mounts(libc, mapped, network)
    unset = _limit_user_counters()
    if unset:
        failed.append("the run's limits on kernel objects cannot be set (%s)" % ", ".join(unset))
    unset = _limit_socket_buffers(_COUNT_PROCESSES)
    if unset:
        failed.append("the run's limits on socket buffers cannot be set (%s)" % ", ".join(unset))
    _loopback_up()
    # Counting needs the run's own /proc, where the init is 1.
    handoff = None
    if _COUNT_PROCESSES and not os.path.exists("/proc/1/syscall"):
        failed.append("its processes cannot be counted (no /proc of its own)")
    elif _COUNT_PROCESSES:
        handoff = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        PROCESSES_REFUSED = mmap.mmap(-1, 2)
    pid = os.fork()
    if pid == 0:
        os.close(report)
        if handoff:
            handoff[0].close()
            _LISTENER_HANDOFF = handoff[1]
        return failed
    libc.prctl(PR_SET_DUMPABLE, 0, 0, 0, 0)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    listener = None
    if handoff:
        handoff[1].close()
        try:
            # The run's filter, once loaded; nothing if it could not get a listener, or ended.
            _, fds, _, _ = socket.recv_fds(handoff[0], 1, 1)
            listener = fds[0] if fds else None
        except OSError:
            pass
        handoff[0].close()
    if listener is not None:
        queue, listeners = listen_queues(True)
        listen = NUMBERS.get(os.uname().machine, (0, {}))[1].get("listen", -1)
        # With a cgroup of the run's own, that holds the sum; without, each process's share.
        share = None if RUN_IN_CGROUP else run_bounds(True, False)[3]
        rules = processes.Rules(listen, queue - 1, listeners, share)
        status = processes.serve(listener, pid, RUN_PROCESS_LIMIT, PROCESSES_REFUSED, rules)
    else:
        while True:
            try:
                done, status = os.wait()
            except InterruptedError:
                continue
            except ChildProcessError:
                os._exit(1)
            if done == pid:
                break
    os.write(report, status.to_bytes(4, "little"))
    os._exit(0)


def _hand_over_listener(listener):
    """In the run, its filter loaded: gives the init the filter's listener (or tells it there is
    none), and keeps no copy, whose holder could let its own forks through."""
    import socket

    global _LISTENER_HANDOFF, PROCESSES_COUNTED

    handoff, _LISTENER_HANDOFF = _LISTENER_HANDOFF, None
    if handoff is None:
        if listener is not None:
            os.close(listener)
        return
    try:
        if listener is not None:
            socket.send_fds(handoff, [b"1"], [listener])
            PROCESSES_COUNTED = True
    except OSError:
        pass
    finally:
        if listener is not None:
            os.close(listener)
        handoff.close()


def _isolate(network_fd=None, ended=None):
    """Starts the run below this worker, which becomes its supervisor. Where user namespaces
    work, the run gets namespaces of its own below an init of ours; elsewhere this worker is a
    subreaper and ends the run's descendants itself. With network_fd, the server waits on it to
    attach the user-mode network to the run's namespaces: one byte once they exist. Returns (in
    the run process) whether namespaces were made and what of the run's isolation failed: its
    namespaces, mounts, limits or filter (nothing of the namespaces where the server runs
    without them on purpose). The supervisor never returns: it waits for the run and exits the
    way it did; with ended, it hands the server what ended(wait status) gives after the status."""
    import signal

    libc = _libc()
    failed = []
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0:
        failed.append("it cannot be kept from gaining privileges")
    entered, mapped = _enter_namespaces(libc) if _NAMESPACES else (False, False)
    if _NAMESPACES and not entered:
        failed.append(mapped)
    if network_fd is not None:
        if entered:
            os.write(network_fd, b"1")
        os.close(network_fd)
    if not entered:
        libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    report_r, report_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(report_r)
        if _STATUS_FD is not None:
            os.close(_STATUS_FD)  # the server learns the end from the supervisor alone
        if not entered:
            os.close(report_w)
            libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        else:
            failed += _run_init(libc, mapped, report_w, network_fd is not None)
            _scope_out(libc)
            if not _drop_capabilities(libc):
                failed.append("its capabilities cannot be dropped")
        # Huge pages would let a piece of a byte held by the kernel keep 2 MiB; set before the
        # filter, which keeps the script from turning them back on.
        if libc.prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0:
            failed.append("its huge pages cannot be turned off")
        counting = _LISTENER_HANDOFF is not None
        held, listener = _install_seccomp(libc, counting)
        if held is False:
            failed.append("its system call filter cannot be loaded")
        _hand_over_listener(listener)
        if counting and not PROCESSES_COUNTED:
            # The server said its runs' bounds were those of counted processes.
            failed.append("its processes cannot be counted (the kernel gave its filter no "
                          "listener)")
        return entered, failed
    os.close(report_w)

    def end_run(signum, frame):
        # The server's way to end a run: the init goes, and the kernel ends its namespace before
        # the init can be reaped, so the server answers only after everything is gone.
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass

    signal.signal(signal.SIGTERM, end_run)
    devnull = os.open(os.devnull, os.O_RDWR)
    os.dup2(devnull, 0)
    os.dup2(devnull, 1)
    while True:
        try:
            _, status = os.waitpid(pid, 0)
            break
        except InterruptedError:
            continue
    if not entered:
        kill_descendants(os.getpid())
    else:
        reported = os.read(report_r, 4)
        if len(reported) == 4:
            status = int.from_bytes(reported, "little")
    if _STATUS_FD is not None:
        told = status.to_bytes(4, "little")
        if ended is not None:
            try:
                told += ended(status)
            except Exception:  # noqa: BLE001 - the status alone still tells how the run ended
                pass
        os.write(_STATUS_FD, told)
    _exit_like(status)


def sandbox_trial(count):
    """A run's sandbox made once, as each run's is (with count, its processes counted where the
    kernel lets the init), for the server's start to know what its runs get on this kernel:
    (what of it fails, each setting of its limits read back; whether its processes are
    counted). Call before starting threads."""
    import json

    global _COUNT_PROCESSES

    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(r)
            _COUNT_PROCESSES = count
            _, failed = _isolate()
            os.write(w, json.dumps({"failed": failed, "counted": PROCESSES_COUNTED}).encode())
        finally:
            os._exit(0)
    os.close(w)
    with os.fdopen(r, "rb") as f:
        said = f.read()
    os.waitpid(pid, 0)
    try:
        found = json.loads(said)
        return list(found["failed"]), bool(found["counted"])
    except (ValueError, KeyError, TypeError):
        return ["a trial run of the sandbox ended without a word"], False


def namespaces_work():
    """Whether a process here can make the namespaces of a run. Call before starting threads."""
    return not namespaces_problem()


def namespaces_problem():
    """Why a process here cannot make the namespaces of a run, or "" where it can. Call before
    starting threads."""
    import ctypes

    pid = os.fork()
    if pid == 0:
        made = _libc().unshare(RUN_NAMESPACES) == 0
        os._exit(0 if made else min(255, ctypes.get_errno() or 255))
    _, status = os.waitpid(pid, 0)
    if os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0:
        return ""
    if not os.WIFEXITED(status):
        return "the probe for user namespaces ended by signal %d" % os.WTERMSIG(status)
    code = os.WEXITSTATUS(status)
    import errno

    why = {errno.ENOSPC: "the limit on user namespaces (user.max_user_namespaces) is reached",
           errno.EPERM: "the system does not permit them to this user",
           errno.EINVAL: "this kernel lacks one of them"}.get(code, os.strerror(code))
    return "user namespaces cannot be made here: %s" % why


def _reachable(family, address):
    import socket

    try:
        with socket.socket(family, socket.SOCK_STREAM) as s:
            s.settimeout(5)
            s.connect(address)
        return True
    except OSError:
        return False


def network_helper():
    """The program that gives runs the outside network through a user-mode stack, with the
    host's loopback refused, or None and why there is none."""
    import shutil

    path = shutil.which("slirp4netns", path="/usr/bin:/bin")
    if not path:
        return None, "slirp4netns is not installed"
    try:
        os.close(os.open("/dev/net/tun", os.O_RDWR))
    except OSError as exc:
        return None, "/dev/net/tun cannot be opened: %s" % exc.strerror
    return path, ""


def check_isolation():
    """Exit status 0 when a run here gets its own namespaces, private mounts, its filter and
    the process limit, and reaches neither a listener on the host's loopback nor an abstract
    socket like a display's (what the program's sandbox needs); 1 otherwise, with the reason on
    standard error."""
    import socket

    helper, why = network_helper()
    sys.stdout.write("network: %s\n" % (helper or "none: " + why))
    sys.stdout.flush()
    loopback = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    loopback.bind(("127.0.0.1", 0))
    loopback.listen(1)
    abstract = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    # Not named by the process id: checks in sandboxes side by side all have the same one, and
    # share the host's abstract names.
    abstract_name = "\0tavlen-check-" + os.urandom(16).hex()
    abstract.bind(abstract_name)
    abstract.listen(1)
    isolated, failed = _isolate()
    port = loopback.getsockname()[1]
    loopback.close()
    abstract.close()

    def fail(why):
        sys.stderr.write(why + "\n")
        sys.stderr.flush()
        os._exit(1)

    if not isolated:
        fail("the sandbox cannot isolate scripts here (no user namespaces)")
    if failed:
        fail("the script's sandbox could not be set up: " + "; ".join(failed))
    if _seccomp_fprog() is None:
        fail("there is no system call filter for this machine (%s)" % os.uname().machine)
    if os.getpid() != 2:
        fail("a script run does not get its own process namespace")
    if _reachable(socket.AF_INET, ("127.0.0.1", port)):
        fail("a script reaches services on the host's 127.0.0.1")
    if _reachable(socket.AF_UNIX, abstract_name):
        fail("a script reaches the host's abstract sockets (the display, the session bus)")
    try:
        os.sched_setaffinity(0, os.sched_getaffinity(0))
        fail("a script can change its CPU affinity")
    except PermissionError:
        pass
    import resource

    resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
    try:
        pid = os.fork()
    except OSError:
        os._exit(0)  # the limit holds
    if pid == 0:
        os._exit(0)
    fail("the process limit of a run does not hold")
