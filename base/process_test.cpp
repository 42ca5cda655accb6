/*
 * Runs real programs through the process functions and compares what each child reports about
 * itself: output, environment, limits, descriptors and exit status. Tests about killing also look
 * the process up in /proc afterwards. Time bounds stay well below the 30 seconds that the sleeps
 * last, so a run that waited for a sleep instead of killing it fails. PATH is shared by the whole
 * process, so a test that changes it puts the old value back before a check can return early.
 */
#include "base/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"

namespace base {
namespace {

Command Sh(std::string script) { return Command{"sh", {"-c", std::move(script)}}; }

// The count includes the descriptor that opendir itself holds, so compare two calls with each
// other and not with an expected number.
int CountOpenFds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n;
}

// True while the process exists and is not a zombie awaiting its reaper.
bool Alive(pid_t pid) {
  auto stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  // The line reads "pid (name) state ...", and the name may itself hold a ")". Searching from the
  // end finds the one that closes it; the state is two characters on, the S in "42 (a) b) S 1".
  size_t close_paren = stat->rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < stat->size() &&
         (*stat)[close_paren + 2] != 'Z';
}

TEST(ProcessTest, StderrCapturedApartOrMergedInOrder) {
  auto ctx = Context::Background();
  Command cmd = Sh("echo one; echo two >&2; echo three");
  auto apart = RunCommand(ctx, cmd);
  ASSERT_TRUE(apart) << apart.error().Message();
  EXPECT_EQ(apart->out, "one\nthree\n");
  EXPECT_EQ(apart->err, "two\n");
  EXPECT_EQ(apart->code, 0);

  cmd.stderr_mode = StderrMode::kMerge;
  auto merged = RunCommand(ctx, cmd);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->out, "one\ntwo\nthree\n");
  EXPECT_EQ(merged->err, "");

  cmd.stderr_mode = StderrMode::kDiscard;
  auto discarded = RunCommand(ctx, cmd);
  ASSERT_TRUE(discarded);
  EXPECT_EQ(discarded->out, "one\nthree\n");
}

// If all the input were written before any output was read, cat would block on its full stdout and
// stop reading, and the writer would then block too.
TEST(ProcessTest, StdinDeliveredWhole) {
  // Larger than a pipe's buffer, so writing and reading must interleave.
  std::string input(1 << 20, 'x');
  input += "end";
  Command cmd{"cat"};
  cmd.input = input;
  auto r = RunCommand(Context::Background(), cmd);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, input);

  // Without input the child reads /dev/null instead of waiting on ours.
  auto empty = RunCommand(Context::Background(), Command{"cat"});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->out, "");
}

// The shell closes its standard input and exits. 4 MiB is more than a default pipe holds, so the
// writer is bound to meet a pipe without a reader. That may end the writing, but not this process
// or the run's result.
TEST(ProcessTest, ChildThatIgnoresStdinNeverRaisesSigpipe) {
  Command cmd = Sh("exec 0<&-; exit 0");
  cmd.input = std::string(4 << 20, 'y');
  auto r = RunCommand(Context::Background(), cmd);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 0);
}

TEST(ProcessTest, EnvironmentOverlayWinsAndEachNameAppearsOnce) {
  Command cmd{"env"};
  // HOME comes twice here, on top of any value this process has. The last must win, with no
  // earlier entry left beside it.
  cmd.env = {"HOME=/first", "TAVLEN_PROBE=a", "HOME=/override"};
  auto r = RunCommand(Context::Background(), cmd);
  ASSERT_TRUE(r);
  int homes = 0;
  for (const std::string& line : Split(r->out, "\n")) {
    if (line.rfind("HOME=", 0) == 0) {
      ++homes;
      EXPECT_EQ(line, "HOME=/override");
    }
  }
  EXPECT_EQ(homes, 1);
  EXPECT_NE(r->out.find("TAVLEN_PROBE=a\n"), std::string::npos);
}

TEST(ProcessTest, ChildGetsTheProcessPathAndDefaultSignals) {
  std::string saved = GetPath();
  SetPath(saved + ":/tavlen-probe-dir");
  // Ignored signals survive exec, so the mask that grep reads for itself is the one the shell was
  // started with.
  auto r = RunCommand(Context::Background(), Sh("echo \"$PATH\"; grep SigIgn /proc/self/status"));
  // Restored before the first assertion, because a failing ASSERT_TRUE returns from the test and
  // would leave the changed PATH to later ones.
  SetPath(saved);
  ASSERT_TRUE(r);
  EXPECT_NE(r->out.find(":/tavlen-probe-dir\n"), std::string::npos) << r->out;
  // The parent ignores SIGPIPE; the child must not inherit that.
  size_t at = r->out.find("SigIgn:\t");
  ASSERT_NE(at, std::string::npos);
  auto ignored = ParseUint(TrimSpace(r->out.substr(at + 8)), 16);
  ASSERT_TRUE(ignored);
  // Signal n is bit n - 1 of the mask. SIGPIPE is 13 on Linux, so bit 12, 0x1000, has to be clear.
  EXPECT_EQ(*ignored & (1u << (SIGPIPE - 1)), 0u) << r->out;
}

TEST(ProcessTest, StartFailureIsAnErrorExitStatusIsAResult) {
  auto ctx = Context::Background();
  auto missing = RunCommand(ctx, Command{"tavlen-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kExecNotFound));

  auto bad_dir = RunCommand(ctx, Command{"true", {}, "/nonexistent/tavlen"});
  ASSERT_FALSE(bad_dir);
  EXPECT_NE(bad_dir.error().Message().find("/nonexistent/tavlen"), std::string::npos);

  struct Case {
    std::string script;
    int code;
  };
  for (const Case& c :
       {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"kill -9 $$", -1}, Case{"kill -TERM $$", -1}}) {
    auto r = RunCommand(ctx, Sh(c.script));
    ASSERT_TRUE(r) << c.script;
    EXPECT_EQ(r->code, c.code) << c.script;
    EXPECT_FALSE(r->canceled);
  }
}

TEST(ProcessTest, WorkingFolder) {
  auto dir = TempDir::Make();
  ASSERT_TRUE(dir);
  auto r = RunCommand(Context::Background(), Command{"pwd", {}, dir->path()});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, dir->path() + "\n");
}

TEST(ProcessTest, LookPathSkipsRelativeEntriesAndFolders) {
  auto dir = TempDir::Make();
  ASSERT_TRUE(dir);
  std::string tool = JoinPath(dir->path(), "tool");
  ASSERT_TRUE(WriteFileAtomic(tool, "#!/bin/sh\n", 0755));
  ASSERT_TRUE(MkdirAll(JoinPath(dir->path(), "sub/tool")));
  ASSERT_TRUE(WriteFileAtomic(JoinPath(dir->path(), "plain"), "x", 0644));

  std::string saved = GetPath();
  // The entry sub comes before the right one, and its tool is a folder. Folders can carry execute
  // permission too, so testing that alone would stop the search there instead of going on to the
  // last entry.
  SetPath(".:" + JoinPath(dir->path(), "sub") + ":" + dir->path());
  auto found = LookPath("tool");
  auto plain = LookPath("plain");
  SetPath(saved);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, tool);
  EXPECT_FALSE(plain);  // not executable

  EXPECT_EQ(*LookPath(tool), tool);
  EXPECT_FALSE(LookPath(JoinPath(dir->path(), "sub/tool")));
  EXPECT_FALSE(LookPath(""));
}

// The shell and its background sleep both hold the write end of the stdout pipe. Killing just the
// shell would leave the pipe open, and a reader waiting for end of file would stay for up to 30
// seconds.
TEST(ProcessTest, CancelKillsTheGroupEvenWhenAGrandchildHoldsThePipe) {
  auto dir = TempDir::Make();
  ASSERT_TRUE(dir);
  std::string pids = JoinPath(dir->path(), "pids");
  auto ctx = Context::Background().WithCancel();
  // The thread uses ctx and pids by reference, so both are declared before it. A jthread is joined
  // even when an assertion returns early.
  std::jthread canceller([&] {
    // Wait until both processes are up, then cancel.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         Split(ReadFile(pids).value_or(""), "\n").size() < 3 &&
         std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ctx.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  // The first echo creates the file with the sleep's id, the second appends the shell's. Two
  // finished lines split into three parts, the last one empty, which is the count the canceller
  // waits for.
  auto r = RunCommand(ctx, Sh("sleep 30 & echo $! > " + pids + "; echo $$ >> " + pids + "; wait"));
  auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->canceled);
  EXPECT_EQ(r->code, -1);
  EXPECT_LT(took, std::chrono::seconds(15));  // half the sleep: room for a busy machine

  auto lines = Split(*ReadFile(pids), "\n");
  ASSERT_GE(lines.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    pid_t pid = static_cast<pid_t>(*ParseInt(lines[i]));
    // The orphaned grandchild is reaped by init; give it a moment.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         Alive(pid) && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(Alive(pid)) << pid;
  }
}

TEST(ProcessTest, DeadlineEndsTheRun) {
  auto ctx = Context::Background().WithTimeout(std::chrono::milliseconds(100));
  auto start = std::chrono::steady_clock::now();
  auto r = RunCommand(ctx, Command{"sleep", {"30"}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->canceled);
  EXPECT_EQ(r->code, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));

  // The context has already expired here. CommandOutput returns only a string, with no canceled
  // flag, so the deadline has to come back as an error.
  auto out = CommandOutput(ctx, Command{"true"});
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().Is(kDeadlineExceeded));
}

TEST(ProcessTest, RunWithTimeoutKillsOnlyWhatOutlivesIt) {
  auto fast = RunWithTimeout(Command{"echo", {"ok"}}, std::chrono::seconds(5));
  ASSERT_TRUE(fast);
  EXPECT_FALSE(fast->canceled);
  EXPECT_EQ(fast->out, "ok\n");
  auto start = std::chrono::steady_clock::now();
  auto slow = RunWithTimeout(Sh("echo early; exec sleep 30"), std::chrono::milliseconds(200));
  ASSERT_TRUE(slow);
  EXPECT_TRUE(slow->canceled);
  EXPECT_EQ(slow->code, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

// End of file on stdout cannot mark the end of this run, as the sleep inherited the pipe. The
// child's exit has to, without losing what it wrote before.
TEST(ProcessTest, ExitAfterBackgroundGrandchildDoesNotWaitForIt) {
  // The child exits at once; the grandchild keeps stdout open for 30 s.
  auto start = std::chrono::steady_clock::now();
  auto r = RunCommand(Context::Background(), Sh("echo hi; sleep 30 & exit 0"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "hi\n");
  EXPECT_EQ(r->code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST(ProcessTest, RunOutputNamesTheFailure) {
  auto ok = CommandOutput(Context::Background(), Sh("printf 'a b'"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "a b");
  auto bad = CommandOutput(Context::Background(), Sh("echo ' broken ' >&2; exit 2"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(kExitFailure));
  EXPECT_EQ(bad.error().Message(), "sh: exit status 2: broken");
}

// Odd rounds feed input and every third one merges stderr, so six rounds in a row cover all four
// combinations of pipes.
TEST(ProcessTest, ThousandRunsLeakNoDescriptor) {
  auto ctx = Context::Background();
  ASSERT_TRUE(RunCommand(ctx, Command{"true"}));  // one-time set-up out of the count
  int before = CountOpenFds();
  for (int i = 0; i < 1000; ++i) {
    Command cmd{"true"};
    if (i % 2) cmd.input = "x";
    if (i % 3 == 0) cmd.stderr_mode = StderrMode::kMerge;
    auto r = RunCommand(ctx, cmd);
    ASSERT_TRUE(r);
  }
  // Failed starts leave by another path, which has to close whatever was opened for the child as
  // well.
  ASSERT_FALSE(RunCommand(ctx, Command{"tavlen-no-such-program"}));
  ASSERT_FALSE(RunCommand(ctx, Command{"true", {}, "/nonexistent/tavlen"}));
  EXPECT_EQ(CountOpenFds(), before);
}

TEST(ProcessTest, ChildTalksOverPipesAndIsKilledWhenDropped) {
  Child::Pipes pipes;
  pipes.stdin_pipe = true;
  auto cat = Child::Start(Command{"cat"}, pipes);
  ASSERT_TRUE(cat) << cat.error().Message();
  ASSERT_EQ(write(cat->StdinFd(), "ping", 4), 4);
  // cat ends only at end of file, so without this close the Wait below would not return.
  cat->CloseStdin();
  char buf[16];
  ssize_t n = read(cat->StdoutFd(), buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "ping");
  EXPECT_EQ(cat->Wait(), 0);
  EXPECT_EQ(cat->TryWait(), 0);

  pid_t pid;
  {
    auto sleeper = Child::Start(Command{"sleep", {"30"}}, Child::Pipes{});
    ASSERT_TRUE(sleeper);
    pid = sleeper->Pid();
    EXPECT_EQ(getpgid(pid), pid);  // a group of its own
    EXPECT_FALSE(sleeper->TryWait());
  }
  EXPECT_FALSE(Alive(pid));

  auto waited = Child::Start(Command{"sleep", {"30"}}, Child::Pipes{});
  ASSERT_TRUE(waited);
  EXPECT_EQ(waited->Wait(Context::Background().WithTimeout(std::chrono::milliseconds(50))), -1);
}

// /proc/$$/environ shows the environment as handed over at exec, without variables the shell adds
// for itself, so it proves that ONLY is the single entry. Its NUL separators are turned into
// spaces.
TEST(ProcessTest, SetupGivesACleanEnvironmentLimitsAndItsOwnGroup) {
  Command cmd("/bin/sh", {"-c",
                          "tr '\\0' ' ' < /proc/$$/environ; echo; ulimit -n; ulimit -c; "
                          "ulimit -Sv; ulimit -Hv; cat; pwd"});
  cmd.env = {"ONLY=1"};
  cmd.dir = "/";
  cmd.input = "in";
  cmd.setup = ChildSetup{.limits = {{RLIMIT_NOFILE, 64}, {RLIMIT_CORE, 0}},
                         .soft_limits = {{RLIMIT_AS, 512LL << 20}},
                         .clean_environment = true};
  auto res = RunCommand(Context::Background(), cmd);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->code, 0) << res->err;
  // A soft limit alone leaves the hard one as it was.
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &own), 0);
  // ulimit -v counts in KiB, hence the shift by 10. In that unit the soft limit of 512 << 20 bytes
  // reads 524288.
  const std::string hard =
      own.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(own.rlim_max >> 10);
  // cat prints "in" without a newline, so the "/" from pwd lands on the same line.
  EXPECT_EQ(res->out, "ONLY=1 \n64\n0\n524288\n" + hard + "\nin/\n");

  Command missing("/no/such/program");
  missing.setup = ChildSetup{};
  auto failed = Child::Start(missing, Child::Pipes{});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Message().find("/no/such/program"), std::string::npos);
  Command bad_dir("/bin/true", {}, "/no/such/folder");
  bad_dir.setup = ChildSetup{};
  auto no_dir = Child::Start(bad_dir, Child::Pipes{});
  ASSERT_FALSE(no_dir);
  EXPECT_NE(no_dir.error().Message().find("chdir"), std::string::npos);
}

// Each child prints the id of its session keyring. The first round is the control: without the
// flag the id equals this process's, so a different one in the second round comes from the flag.
TEST(ProcessTest, SetupGivesANewSessionKeyring) {
  constexpr long kGetKeyringId = 0;
  constexpr long kSessionKeyring = -3;
  const long own = syscall(SYS_keyctl, kGetKeyringId, kSessionKeyring, 1);
  if (own < 0) GTEST_SKIP() << "no keyrings here: " << strerror(errno);
  const std::string ask = "import ctypes\nprint(ctypes.CDLL(None).syscall(" +
                          std::to_string(SYS_keyctl) + ", 0, -3, 0))";
  for (bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "new keyring" : "inherited");
    Command cmd("/usr/bin/python3", {"-I", "-c", ask});
    cmd.setup = ChildSetup{.new_session_keyring = fresh};
    auto res = RunCommand(Context::Background(), cmd);
    ASSERT_TRUE(res) << res.error().Message();
    ASSERT_EQ(res->code, 0) << res->err;
    if (fresh) {
      EXPECT_NE(res->out, std::to_string(own) + "\n");
      // A failed call would print -1, which also differs from own, so the id must be positive too.
      EXPECT_GT(std::stol(res->out), 0);
    } else {
      EXPECT_EQ(res->out, std::to_string(own) + "\n");
    }
  }
}

// The signal is tied to the thread that started the child, not to the process, so a short-lived
// thread starts it while the test goes on.
TEST(ProcessTest, ParentDeathSignalFiresWhenTheStartingThreadEnds) {
  std::optional<Child> child;
  std::thread starter([&] {
    Command cmd("sleep", {"30"});
    cmd.setup = ChildSetup{};
    cmd.setup->parent_death_signal = SIGKILL;
    auto c = Child::Start(cmd, Child::Pipes{});
    ASSERT_TRUE(c) << c.error().Message();
    EXPECT_EQ(getpgid(c->Pid()), c->Pid());
    // The object has to leave the lambda: destroyed there, it would kill the child itself and the
    // death signal would go untested.
    child.emplace(std::move(*c));
  });
  starter.join();
  ASSERT_TRUE(child);
  EXPECT_EQ(child->Wait(Context::Background().WithTimeout(std::chrono::seconds(5))), -1);
  EXPECT_FALSE(Alive(child->Pid()));
}

// The handed descriptor arrives as descriptor 3 whatever its number here (3 itself, or one far
// off while 3 is free for the start's own pipes), nothing else of the program's arrives, and
// closing the write end here is end of file there.
TEST(ProcessTest, SetupHandsOneDescriptorAsThree) {
  for (int number : {40, 3}) {
    SCOPED_TRACE(number);
    int watch[2];
    // Both ends are close-on-exec. A write end that reached the child would keep its second read
    // from seeing end of file.
    ASSERT_EQ(pipe2(watch, O_CLOEXEC), 0);
    int handed = watch[0];
    if (number != 3) {
      handed = fcntl(watch[0], F_DUPFD_CLOEXEC, number);
      ASSERT_GE(handed, number);
      close(watch[0]);
    } else if (handed != 3) {
      close(watch[0]);
      close(watch[1]);
      continue;  // 3 is taken here
    }
    Command cmd("/usr/bin/python3",
                {"-I", "-c",
                 "import os\n"
                 "print(sorted(int(f) for f in os.listdir('/proc/self/fd')), flush=True)\n"
                 "print(os.read(3, 10), os.read(3, 10))\n"});
    cmd.setup = ChildSetup{.inherit_fd = handed};
    cmd.input = "";
    // The byte waits in the pipe. With the write end closed before the start, the child's first
    // read returns x and the second returns nothing.
    ASSERT_EQ(write(watch[1], "x", 1), 1);
    close(watch[1]);
    auto res = RunCommand(Context::Background(), cmd);
    close(handed);
    ASSERT_TRUE(res) << res.error().Message();
    EXPECT_EQ(res->code, 0) << res->err;
    // The fifth is the one listdir reads the folder through.
    EXPECT_EQ(res->out, "[0, 1, 2, 3, 4]\nb'x' b''\n");
  }
}

}  // namespace
}  // namespace base
