"""Tests of ending what a run started where it has no namespaces of its own."""

import os
import subprocess
import sys
import time
import unittest

from tavlen_server.isolation import namespaces


def processes_with(marker):
    """Live processes whose command line holds the marker."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmdline = f.read()
            with open("/proc/%s/stat" % name, "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if marker.encode() in cmdline and state != b"Z":
            found.append(int(name))
    return found


class TrialTest(unittest.TestCase):
    def test_a_trial_run_reads_back_every_setting_and_says_whether_processes_are_counted(self):
        if not namespaces.namespaces_work():
            self.skipTest("no user namespaces here")
        from tavlen_server.isolation import syscalls

        self.assertEqual(namespaces.sandbox_trial(False), ([], False))
        self.assertEqual(namespaces.sandbox_trial(True),
                         ([], syscalls.user_notification_works()))


class KillDescendantsTest(unittest.TestCase):
    def test_ends_every_descendant_also_the_ones_that_left_the_group(self):
        # What a run leaves where there are no namespaces: the worker is a subreaper, so a
        # double-forked setsid grandchild stays below it.
        marker = "%d.%d" % (500, os.getpid())
        parent = subprocess.Popen([sys.executable, "-I", "-c", "\n".join([
            "import ctypes, os, subprocess, sys, time",
            "ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)",
            "subprocess.Popen(['sleep', sys.argv[1]])",
            "subprocess.Popen(['setsid', 'sh', '-c', 'sleep ' + sys.argv[1] + ' & exit 0'])",
            "time.sleep(60)",
        ]), marker], start_new_session=True)
        try:
            def sleepers():
                out = []
                for pid in processes_with(marker):
                    try:
                        with open("/proc/%d/cmdline" % pid, "rb") as f:
                            if f.read().startswith(b"sleep\0"):
                                out.append(pid)
                    except OSError:
                        pass
                return out

            deadline = time.time() + 10
            while len(sleepers()) < 2 and time.time() < deadline:
                time.sleep(0.05)
            self.assertEqual(len(sleepers()), 2)
            namespaces.kill_descendants(parent.pid)
            deadline = time.time() + 5
            while sleepers() and time.time() < deadline:
                time.sleep(0.05)
            self.assertEqual(sleepers(), [])
            self.assertIsNone(parent.poll(), "the root itself is left alone")
        finally:
            parent.kill()
            parent.wait()


if __name__ == "__main__":
    unittest.main()
