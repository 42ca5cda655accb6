"""Tavlen's script server: runs the pre-request and post-request Python scripts of Tavlen.

Start it by hand (Tavlen starts it itself when scripting runs in Docker mode):

    PORT=8000 TAVLEN_EXECUTOR_TOKEN=<secret> python3 -I server.py

(executor/server.py, or the one file the build makes of this folder.)

It listens on 127.0.0.1 only and speaks scripting API v2:
    GET  /health      -> {"version": ..., "api": [2], "isolation": ..., "memory_bound": ...}
    POST /v2/execute  -> the result of one script run

With TAVLEN_EXECUTOR_TOKEN set, every run must carry that token in the X-Tavlen-Token header,
and a request with an X-Tavlen-Challenge header gets X-Tavlen-Proof back (the HMAC-SHA256 of the
challenge under the token), so that Tavlen knows it talks to the server it gave the token to.

Each run gets a process of its own, forked from a worker factory that has loaded what a run
needs, with CPU, memory and process limits. Where the system lets an unprivileged process make
user namespaces, the run gets process, mount, network and IPC namespaces of its own below an
init of the server's: a private /tmp and /dev/shm, a
read-only /dev, a /proc that shows only its own processes, its own loopback (and the outside
network through slirp4netns where that can run, never the host's loopback), limits of its own
on what the kernel counts per user, and a system call filter. When the run ends or its
time-out passes, the init ends and the kernel ends everything the script started with it.
Where namespaces cannot be made the server runs no script, unless started with
TAVLEN_EXECUTOR_ALLOW_UNSANDBOXED=1; then it ends a run's descendants one by one. /health says
which ("isolation": "namespaces", "unsandboxed" or "refused", and "isolation_problem" why).
Standard library only.

The parts: api (the module "tavlen" and one script's run), workers (the zygote, a worker per run,
the server's end of one), httpd (the HTTP server), and isolation/: namespaces, syscalls (the
filter), limits and cgroup.
"""

import sys


def main(argv=None):
    argv = sys.argv if argv is None else argv
    if len(argv) > 2 and argv[1] == "--zygote":
        import socket

        from .isolation import namespaces
        from .isolation.cgroup import _read_text, cgroup_mounts
        from .workers import _zygote_main

        namespaces._NAMESPACES = "--no-namespaces" not in argv[3:]
        # The server's trial run found that a run's processes cannot be counted here.
        namespaces._COUNT_PROCESSES = "--uncounted" not in argv[3:]
        if "--cgroup" in argv[3:-1]:
            namespaces._CGROUP = argv[argv.index("--cgroup") + 1]
        if namespaces._NAMESPACES:
            # Whatever the server's cgroup: a run must not write any cgroup file system here.
            namespaces._CGROUP_MOUNTS = tuple(cgroup_mounts(_read_text("/proc/self/mountinfo")))
        return _zygote_main(socket.socket(fileno=int(argv[2])))
    if len(argv) > 1 and argv[1] == "--check-isolation":
        from .isolation.namespaces import check_isolation

        return check_isolation()
    from .httpd import server_main

    if len(argv) > 2 and argv[1] == "--max-processes":
        return server_main(int(argv[2]))
    if len(argv) > 1 and argv[1] == "--no-namespaces":
        # Runs as on a system without user namespaces: for comparing what isolation costs.
        return server_main(namespaces=False)
    return server_main()


if __name__ == "__main__":
    sys.exit(main())
