"""Tests of the run's cgroup: finding the server's own and taking it over for the runs."""

import os
import tempfile
import unittest

from tavlen_server.isolation import cgroup


class CgroupTest(unittest.TestCase):
    MOUNTINFO = "\n".join([
        "22 1 0:21 / /proc rw,nosuid - proc proc rw",
        "30 22 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate",
        "31 22 0:27 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory",
    ])

    def test_finds_the_directory_of_its_own_cgroup(self):
        cases = [
            ("plain", "0::/user.slice/app.scope\n", self.MOUNTINFO,
             "/sys/fs/cgroup/user.slice/app.scope"),
            ("root", "0::/\n", self.MOUNTINFO, "/sys/fs/cgroup"),
            ("v1 lines beside", "4:memory:/x\n0::/a\n1:cpu:/y", self.MOUNTINFO, "/sys/fs/cgroup/a"),
            ("a mount of a subtree, its path escaped", "0::/user.slice/my app/run",
             "40 1 0:26 /user.slice /mnt/c\\040g rw - cgroup2 cgroup2 rw",
             "/mnt/c g/my app/run"),
            ("a subtree that does not hold it", "0::/system.slice/x",
             "40 1 0:26 /user.slice /mnt/cg rw - cgroup2 cgroup2 rw", None),
            ("no cgroup v2 line", "4:memory:/x\n", self.MOUNTINFO, None),
            ("no cgroup v2 mount", "0::/a", "22 1 0:21 / /proc rw - proc proc rw", None),
        ]
        for name, proc_cgroup, mountinfo, want in cases:
            with self.subTest(name):
                self.assertEqual(cgroup.own_cgroup_dir(proc_cgroup, mountinfo), want)
        # Every cgroup file system, v1 too: a run makes each of them read-only.
        self.assertEqual(cgroup.cgroup_mounts(self.MOUNTINFO),
                         ["/sys/fs/cgroup", "/sys/fs/cgroup/memory"])

    def test_takes_a_cgroup_only_where_the_memory_controller_is_delegated(self):
        def tree(controllers, subtree=""):
            base = tempfile.mkdtemp()
            self.addCleanup(__import__("shutil").rmtree, base)
            for name, text in (("cgroup.controllers", controllers),
                               ("cgroup.subtree_control", subtree), ("cgroup.procs", "")):
                with open(os.path.join(base, name), "w") as f:
                    f.write(text)
            # What the kernel makes in a new cgroup.
            os.mkdir(os.path.join(base, cgroup.SERVER_CGROUP))
            open(os.path.join(base, cgroup.SERVER_CGROUP, "cgroup.procs"), "w").close()
            return base

        self.assertIsNone(cgroup.delegated_cgroup(tree("cpu pids")))
        self.assertIsNone(cgroup.delegated_cgroup("/nonexistent/cgroup"))
        base = tree("cpu memory pids")
        self.assertEqual(cgroup.delegated_cgroup(base), base)
        with open(os.path.join(base, cgroup.SERVER_CGROUP, "cgroup.procs")) as f:
            self.assertEqual(f.read(), str(os.getpid()), "the server moved into its own leaf")
        with open(os.path.join(base, "cgroup.subtree_control")) as f:
            self.assertEqual(f.read(), "+memory")

    def test_takes_the_scope_the_program_made_and_leaves_it_empty(self):
        # The program's scope holds the sandbox's processes in a leaf of their own, the
        # server's home; the scope itself holds none, so it can hand on the memory controller.
        def scope(controllers):
            base = tempfile.mkdtemp()
            self.addCleanup(__import__("shutil").rmtree, base)
            for name, text in (("cgroup.controllers", controllers),
                               ("cgroup.subtree_control", ""), ("cgroup.procs", "")):
                with open(os.path.join(base, name), "w") as f:
                    f.write(text)
            home = os.path.join(base, "tavlen-sandbox")
            os.mkdir(home)
            open(os.path.join(home, "cgroup.procs"), "w").close()
            os.mkdir(os.path.join(base, cgroup.SERVER_CGROUP))
            open(os.path.join(base, cgroup.SERVER_CGROUP, "cgroup.procs"), "w").close()
            return base, home

        def text(path):
            with open(path) as f:
                return f.read()

        base, home = scope("cpu memory pids")
        self.assertEqual(cgroup.delegated_cgroup(base, home), base)
        self.assertEqual(text(os.path.join(base, cgroup.SERVER_CGROUP, "cgroup.procs")),
                         str(os.getpid()))
        self.assertEqual(text(os.path.join(base, "cgroup.subtree_control")), "+memory")
        self.assertEqual(text(os.path.join(base, "cgroup.procs")), "")

        base, home = scope("cpu pids")
        self.assertIsNone(cgroup.delegated_cgroup(base, home))
        self.assertEqual(text(os.path.join(base, cgroup.SERVER_CGROUP, "cgroup.procs")), "")

    def test_a_failed_take_over_puts_the_server_back_home_not_in_the_scope(self):
        base = tempfile.mkdtemp()
        self.addCleanup(__import__("shutil").rmtree, base)
        for name in ("cgroup.controllers", "cgroup.procs"):
            with open(os.path.join(base, name), "w") as f:
                f.write("memory" if name == "cgroup.controllers" else "")
        home = os.path.join(base, "tavlen-sandbox")
        os.mkdir(home)
        open(os.path.join(home, "cgroup.procs"), "w").close()
        # What the kernel makes in a new cgroup.
        os.mkdir(os.path.join(base, cgroup.SERVER_CGROUP))
        open(os.path.join(base, cgroup.SERVER_CGROUP, "cgroup.procs"), "w").close()
        # A subtree_control that cannot be read back after the move: the take-over fails.
        control = os.path.join(base, "cgroup.subtree_control")
        open(control, "w").close()
        real_read = cgroup._read_text

        def read(path):
            if path == control:
                raise PermissionError(path)
            return real_read(path)
        cgroup._read_text = read
        self.addCleanup(setattr, cgroup, "_read_text", real_read)
        self.assertIsNone(cgroup.delegated_cgroup(base, home))
        with open(os.path.join(home, "cgroup.procs")) as f:
            self.assertEqual(f.read(), str(os.getpid()))
        with open(os.path.join(base, "cgroup.procs")) as f:
            self.assertEqual(f.read(), "", "the scope holds no process")


if __name__ == "__main__":
    unittest.main()
