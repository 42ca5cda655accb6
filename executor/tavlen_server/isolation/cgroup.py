"""A memory cgroup per run, where the system delegates the server's cgroup (v2) to its user with
the memory controller: the kernel then counts all a run holds, its buffers included, against
MEMORY_LIMIT. Elsewhere the bounds of limits stand alone."""

import os

from .limits import MEMORY_LIMIT
from .linux import _write_setting

SERVER_CGROUP = "tavlen-server"
RUN_CGROUP_PREFIX = "tavlen-run-"


def _unescape_mount_path(text):
    import re

    return re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), text)


def cgroup_mounts(mountinfo):
    """Where cgroup file systems (v1 or v2) are mounted, from the text of /proc/self/mountinfo."""
    out = []
    for line in mountinfo.splitlines():
        fields = line.split(" ")
        if "-" in fields and fields.index("-") >= 5 and fields[fields.index("-") + 1:][:1] in (
                ["cgroup"], ["cgroup2"]):
            out.append(_unescape_mount_path(fields[4]))
    return out


def own_cgroup_dir(proc_cgroup, mountinfo):
    """The directory of this process's cgroup v2, from the texts of /proc/self/cgroup and
    /proc/self/mountinfo, or None where no cgroup v2 file system shows it."""
    path = None
    for line in proc_cgroup.splitlines():
        if line.startswith("0::"):
            path = line[3:]
    if not path or not path.startswith("/"):
        return None
    for line in mountinfo.splitlines():
        fields = line.split(" ")
        if "-" not in fields:
            continue
        dash = fields.index("-")
        if dash < 5 or len(fields) < dash + 2 or fields[dash + 1] != "cgroup2":
            continue
        root, where = _unescape_mount_path(fields[3]), _unescape_mount_path(fields[4])
        if root == "/":
            rest = path
        elif path == root or path.startswith(root + "/"):
            rest = path[len(root):]
        else:
            continue
        return where.rstrip("/") + rest if rest != "/" else where
    return None


def _read_text(path):
    with open(path) as f:
        return f.read()


def delegated_cgroup(base, home=None, why=None):
    """Makes base the parent of the runs' cgroups: moves this process into a leaf of its own
    below it (the kernel lets a cgroup hand controllers to its children only while it holds no
    process itself) and hands them the memory controller. base is the server's own cgroup, or
    the scope the program made for it, with home the server's own below it. Returns base, or
    None, where the system does not allow that (and adds the reason to the list why); the
    server is then where it was."""
    def refused(reason):
        if why is not None:
            why.append(reason)
        return None

    try:
        if "memory" not in _read_text(os.path.join(base, "cgroup.controllers")).split():
            return refused("its cgroup has no memory controller")
        if not os.access(base, os.W_OK) or not os.access(
                os.path.join(base, "cgroup.subtree_control"), os.W_OK):
            return refused("its cgroup is not delegated to it")
    except OSError as exc:
        return refused("its cgroup cannot be read: %s" % exc.strerror)
    leaf = os.path.join(base, SERVER_CGROUP)
    try:
        os.makedirs(leaf, exist_ok=True)
        _write_setting(os.path.join(leaf, "cgroup.procs"), "%d" % os.getpid())
    except OSError as exc:
        return refused("it cannot move into a cgroup of its own: %s" % exc.strerror)
    try:
        if "memory" not in _read_text(os.path.join(base, "cgroup.subtree_control")).split():
            _write_setting(os.path.join(base, "cgroup.subtree_control"), "+memory")
        return base
    except OSError as exc:
        # Another process of the user's shares the cgroup: leave it as it was.
        try:
            _write_setting(os.path.join(home or base, "cgroup.procs"), "%d" % os.getpid())
            os.rmdir(leaf)
        except OSError:
            pass
        return refused("its cgroup cannot hand the memory controller to runs' cgroups "
                       "(another process shares it?): %s" % exc.strerror)


def _join_run_cgroup(base):
    """Moves this worker, before it starts the run, into a new cgroup of its own below base
    that holds the run to MEMORY_LIMIT, swap included. Whatever fails leaves the other bounds."""
    path = os.path.join(base, RUN_CGROUP_PREFIX + "%d" % os.getpid())
    try:
        os.mkdir(path)
        _write_setting(os.path.join(path, "memory.max"), "%d" % MEMORY_LIMIT)
        try:
            _write_setting(os.path.join(path, "memory.swap.max"), "0")
        except FileNotFoundError:
            pass  # no swap accounting here
        _write_setting(os.path.join(path, "cgroup.procs"), "%d" % os.getpid())
        return True
    except OSError:
        try:
            os.rmdir(path)
        except OSError:
            pass
        return False


def run_oom_kills(base, pid):
    """How many of a run's processes the kernel's out-of-memory killer ended in its cgroup; read
    before the cgroup is removed. 0 where that cannot be read."""
    try:
        text = _read_text(os.path.join(base, RUN_CGROUP_PREFIX + "%d" % pid, "memory.events"))
    except OSError:
        return 0
    for line in text.splitlines():
        name, _, count = line.partition(" ")
        if name == "oom_kill" and count.strip().isdigit():
            return int(count)
    return 0


def _remove_run_cgroup(base, pid):
    """Removes a run's cgroup once the kernel has let go of its last process."""
    import errno
    import time

    path = os.path.join(base, RUN_CGROUP_PREFIX + "%d" % pid)
    for _ in range(200):
        try:
            os.rmdir(path)
            return
        except FileNotFoundError:
            return
        except OSError as exc:
            if exc.errno != errno.EBUSY:
                return
        time.sleep(0.05)

