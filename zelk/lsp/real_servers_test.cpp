// The client against real language servers from Debian: clangd and pylsp, each started through the
// process layer in a temporary folder with HOME pointing there, so nothing is written elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/file.hpp"
#include "base/process.hpp"
#include "zelk/lsp/client.hpp"
#include "zelk/lsp/uri.hpp"

namespace zelk::lsp {
namespace {

struct Server {
  std::optional<base::Child> child;
  std::unique_ptr<client> c;
  std::mutex mu;
  std::condition_variable cv;
  int activity = 0;

  base::Status Start(const std::string& program, std::vector<std::string> args,
                     const std::string& dir) {
    base::Command cmd(program, std::move(args), dir);
    cmd.env = {"HOME=" + dir, "XDG_CACHE_HOME=" + dir + "/.cache"};
    auto started = base::Child::Start(cmd, {.stdin_pipe = true, .stdout_pipe = true});
    if (!started) return base::Fail(started.error());
    child.emplace(std::move(*started));
    auto stream = std::make_shared<FdStream>(::dup(child->StdoutFd()), ::dup(child->StdinFd()));
    clientHooks hooks;
    hooks.activity = [this] {
      {
        std::lock_guard lock(mu);
        ++activity;
      }
      cv.notify_all();
    };
    auto made = client::newClient(stream, pathToURI(dir), hooks, std::chrono::seconds(30));
    if (!made) return base::Fail(made.error());
    c = std::move(*made);
    return base::Ok();
  }

  // The first non-empty diagnostics list published for the URI.
  std::vector<Diagnostic> WaitDiagnostics(const std::string& uri) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::unique_lock lock(mu);
    while (std::chrono::steady_clock::now() < end) {
      lock.unlock();
      auto d = c->diagnostics(uri);
      lock.lock();
      if (!d.empty()) return d;
      cv.wait_for(lock, std::chrono::milliseconds(200));
    }
    return {};
  }

  int Stop() {
    c->shutdown();
    child->CloseStdin();
    // Asked to exit and its input closed, the server ends by itself, however long a loaded
    // machine takes.
    return child->Wait();
  }
};

TEST(RealServersTest, Clangd) {
  if (!base::LookPath("clangd")) GTEST_SKIP() << "clangd is not installed";
  auto dir = base::TempDir::Make("lsp-clangd").value();
  // The identifier starts at byte 58 of its line, after "é😀": UTF-16 column 55.
  std::string line = "int f(void) { const char *s = \"é😀\"; (void)s; return";
  line.resize(58, ' ');
  line += "undefined_name; }";
  const std::string text = "#include <stddef.h>\n" + line + "\n";
  const std::string path = dir.path() + "/main.c";
  ASSERT_TRUE(base::WriteFileAtomic(path, text));

  Server s;
  auto started = s.Start("clangd", {"--background-index=false", "--log=error"}, dir.path());
  ASSERT_TRUE(started) << started.error().Message();
  EXPECT_EQ(s.c->encoding(), "utf-16");
  const std::string uri = pathToURI(path);
  s.c->didOpen(uri, "c", 1, text);
  auto diags = s.WaitDiagnostics(uri);
  ASSERT_FALSE(diags.empty());
  bool found = false;
  for (const Diagnostic& d : diags) {
    if (d.message != "Use of undeclared identifier 'undefined_name'") continue;
    found = true;
    EXPECT_EQ(d.range.start.line, 1);
    EXPECT_EQ(d.range.start.character, 55);
    EXPECT_EQ(PositionAt(text, static_cast<int64_t>(text.find("undefined_name")), "utf-16"),
              d.range.start);
  }
  EXPECT_TRUE(found);

  auto hover = s.c->hover(uri, {1, 4});  // on "f"
  ASSERT_TRUE(hover) << hover.error().Message();
  ASSERT_TRUE(hover->has_value());
  EXPECT_FALSE((*hover)->Text().empty());
  auto items = s.c->completion(uri, {1, 55});
  ASSERT_TRUE(items) << items.error().Message();
  EXPECT_FALSE(items->empty());
  EXPECT_EQ(s.Stop(), 0);
}

// Asks again while the request times out, as a user types again: a server busy starting up on a
// loaded machine answers late, and the client drops a request past its time-out.
template <typename Ask>
auto AskUntilAnswered(Ask ask) {
  for (;;) {
    auto got = ask();
    if (got || got.error().Message().find("timed out") == std::string::npos) return got;
  }
}

TEST(RealServersTest, Pylsp) {
  if (!base::LookPath("pylsp")) GTEST_SKIP() << "pylsp is not installed";
  auto dir = base::TempDir::Make("lsp-pylsp").value();
  const std::string text = "import os\nprint(os.path)\nundefined_name\n";
  const std::string path = dir.path() + "/main.py";
  ASSERT_TRUE(base::WriteFileAtomic(path, text));

  Server s;
  auto started = s.Start("pylsp", {}, dir.path());
  ASSERT_TRUE(started) << started.error().Message();
  EXPECT_EQ(s.c->encoding(), "utf-16");
  const std::string uri = pathToURI(path);
  s.c->didOpen(uri, "python", 1, text);
  auto diags = s.WaitDiagnostics(uri);
  bool found = false;
  for (const Diagnostic& d : diags) {
    if (d.message.find("undefined_name") == std::string::npos) continue;
    found = true;
    EXPECT_EQ(d.range.start.line, 2);
    EXPECT_EQ(d.range.start.character, 0);
  }
  EXPECT_TRUE(found);
  auto hover = AskUntilAnswered([&] { return s.c->hover(uri, {0, 8}); });  // on "os"
  ASSERT_TRUE(hover) << hover.error().Message();
  ASSERT_TRUE(hover->has_value());
  EXPECT_FALSE((*hover)->Text().empty()) << (*hover)->contents;
  auto items = AskUntilAnswered([&] { return s.c->completion(uri, {1, 9}); });  // after "os."
  ASSERT_TRUE(items) << items.error().Message();
  EXPECT_FALSE(items->empty());
  EXPECT_EQ(s.Stop(), 0);
}

}  // namespace
}  // namespace zelk::lsp
