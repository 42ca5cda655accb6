"""Six runs writing to standard error without pause, through a real script server (as nobody,
with the address space the program gives it): /health is asked every half second and timed, a
plain run is sent now and then, and the memory of the server process and of its whole tree is
sampled. Prints the figures.

    python3 bench/executor/flood_probe.py [seconds]
"""

import http.client
import json
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import memory_probe  # noqa: E402

FLOODS = 6

FLOOD = """
import os, time
end = time.monotonic() + %d
chunk = b'e' * 65536
while time.monotonic() < end:
    for _ in range(16):
        os.write(2, chunk)
print('done')
"""


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree(root):
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(b")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(name))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, ()))
    return out


def health(port):
    start = time.monotonic()
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        conn.request("GET", "/health", headers={"Host": "localhost:%d" % port})
        status = conn.getresponse().status
        conn.close()
    except OSError as exc:
        status = type(exc).__name__
    return status, time.monotonic() - start


def main():
    seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    import secrets
    import signal
    import tempfile

    token = secrets.token_hex(32)
    with tempfile.TemporaryDirectory() as home:
        with memory_probe.held_port() as held:
            port = held.getsockname()[1]
            proc = memory_probe.start_server(port, token, home)
        try:
            answers = []

            def flood():
                try:
                    answers.append(memory_probe.run(port, token, FLOOD % seconds))
                except Exception as exc:  # noqa: BLE001 - reported
                    answers.append({"error": {"message": repr(exc)}})

            threads = [threading.Thread(target=flood) for _ in range(FLOODS)]
            for t in threads:
                t.start()
            latencies, failures, server_kib, tree_kib, plain = [], [], [], [], []
            next_plain = time.monotonic() + 2
            while any(t.is_alive() for t in threads):
                status, took = health(port)
                (latencies if status == 200 else failures).append(took if status == 200
                                                                  else status)
                server_kib.append(rss_kib(proc.pid))
                tree_kib.append(sum(rss_kib(p) for p in tree(proc.pid)))
                if time.monotonic() > next_plain:
                    start = time.monotonic()
                    try:
                        result = memory_probe.run(port, token, "print('plain')")
                        plain.append((time.monotonic() - start, result.get("prints"),
                                      (result.get("error") or {}).get("type")
                                      or result.get("message")))
                    except Exception as exc:  # noqa: BLE001 - reported
                        plain.append((time.monotonic() - start, None, repr(exc)))
                    next_plain = time.monotonic() + 2
                time.sleep(0.5)
            for t in threads:
                t.join()
            print("health: %d answers, %d failures %s; latency median %.3f s, max %.3f s"
                  % (len(latencies), len(failures), failures[:3],
                     statistics.median(latencies) if latencies else -1,
                     max(latencies) if latencies else -1))
            print("server process RSS max %d MiB; process tree RSS max %d MiB"
                  % (max(server_kib) >> 10, max(tree_kib) >> 10))
            print("plain runs during the floods: %d, slowest %.3f s, results %s"
                  % (len(plain), max(p[0] for p in plain) if plain else -1,
                     sorted(set((str(p[1]), str(p[2])) for p in plain))))
            print("floods answered: %s" % sorted(set(
                str(a.get("prints")) + " "
                + str((a.get("error") or {}).get("message") or a.get("message") or "")[:60]
                for a in answers)))
        finally:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(timeout=60)


if __name__ == "__main__":
    main()
