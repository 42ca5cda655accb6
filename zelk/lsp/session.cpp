/*
 * Runs a language server as a child process and feeds it document work in order. The session's
 * start spawns the process, performs the handshake through a client, publishes that client and
 * then stays on as the writer that drains the queue. Callers on other threads only add to the
 * queue or wait, with mu_ guarding the shared state and cv_ announcing its changes. A watcher
 * thread notices when the connection ends and reports the cause to the manager. Stopping marks the
 * session dead and hands the client, the process and the unwritten work to a detached shutdown
 * thread, so the caller does not wait for the server.
 */
#include "zelk/lsp/session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "base/process.hpp"
#include "base/strings.hpp"
#include "base/thread.hpp"
#include "zelk/lsp/json_records.hpp"
#include "zelk/lsp/rpc.hpp"

namespace zelk::lsp {

using json = nlohmann::json;

// The capability values are kept as JSON text, so the test compares text: "true" and "{}" count as
// supported, " false " is trimmed and does not. A capability the server did not mention is
// unsupported.
bool supported(const std::shared_ptr<client>& c, std::string_view capability) {
  auto it = c->caps().find(std::string(capability));
  if (it == c->caps().end()) return false;
  auto v = base::TrimSpace(it->second);
  return v != "false" && v != "null";
}

size_t tailBuffer::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  buf_.append(data);
  // Drops the oldest bytes beyond the limit. With the default of 8192, 8000 kept bytes plus 500
  // new ones make 8500, and the first 308 go. The return value still counts all of data as taken.
  if (buf_.size() > max_) buf_.erase(0, buf_.size() - max_);
  return data.size();
}

std::string tailBuffer::String() {
  std::lock_guard lock(mu_);
  return std::string(base::TrimSpace(buf_));
}

void tailBuffer::Finish() {
  {
    std::lock_guard lock(mu_);
    finished_ = true;
  }
  cv_.notify_all();
}

std::string tailBuffer::Final(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  // The predicate is tested under the same mutex that Finish sets it under, so an end met before
  // this call returns at once instead of using up the wait.
  cv_.wait_for(lock, wait, [this] { return finished_; });
  return std::string(base::TrimSpace(buf_));
}

base::Result<std::shared_ptr<stdio>> stdio::spawn(const ServerConfig& cfg) {
  // The program is looked up before anything is created, so an unknown command fails here with no
  // process or thread to clean up.
  auto program = base::LookPath(cfg.Command);
  if (!program) return base::Fail(program.error());
  base::Command cmd(*program, cfg.Args);
  for (const auto& [name, value] : cfg.Env) cmd.env.push_back(name + "=" + value);
  auto started = base::Child::Start(
      cmd, {.stdin_pipe = true, .stdout_pipe = true, .stderr_mode = base::StderrMode::kCapture});
  if (!started) return base::Fail(started.error());
  std::shared_ptr<stdio> s(new stdio());
  // The child object closes its own descriptors when it is reaped; the stream keeps copies.
  s->io_ = std::make_shared<FdStream>(::fcntl(started->StdoutFd(), F_DUPFD_CLOEXEC, 0),
                                      ::fcntl(started->StdinFd(), F_DUPFD_CLOEXEC, 0));
  s->stderr_ = std::make_shared<tailBuffer>();
  s->exit_ = std::make_shared<exitState>();
  int errFd = ::fcntl(started->StderrFd(), F_DUPFD_CLOEXEC, 0);
  // Detached, as is the waiter below: each holds only what it uses and ends by itself when the
  // server's process does, which Close brings about (quit closes every server).
  std::thread([tail = s->stderr_, errFd] {
    base::SetThreadName("lsp-stderr");
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(errFd, buf, sizeof buf);
      if (n > 0) {
        tail->Write(std::string_view(buf, static_cast<size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    ::close(errFd);
    // Must follow the last Write, since Final takes this as the sign that the text is complete.
    tail->Finish();
  }).detach();
  // Holds the child, the exit state and the kill context but not the stdio object itself. A
  // reference to that would keep its destructor, and so the Close in it, from running while the
  // process lives.
  std::thread([child = std::move(*started), st = s->exit_, kill = s->kill_]() mutable {
    base::SetThreadName("lsp-wait");
    // After Close the server gets a moment to act on the end of its input ("exit" included)
    // before its group is killed.
    std::optional<std::chrono::steady_clock::time_point> killAt;
    while (!child.TryWait()) {
      if (kill.Done()) {
        auto now = std::chrono::steady_clock::now();
        // Fixed on the first pass that sees the cancel. If that is at 1000 ms, the kill comes on
        // the first pass at or after 1300 ms, unless TryWait finds the process ended before then.
        if (!killAt) killAt = now + std::chrono::milliseconds(300);
        if (now >= *killAt) {
          child.Signal(SIGKILL);
          child.Wait();
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int raw = child.RawStatus();
    std::optional<base::Error> err;
    // Exit status 0 leaves err empty; a non-zero status or death by a signal yields a text.
    // exitErr later turns the empty case into its own message.
    if (!(WIFEXITED(raw) && WEXITSTATUS(raw) == 0)) err = base::Error(base::ExitText(raw));
    {
      // The error and the flag change under one lock, so whoever sees done also sees the matching
      // waitErr.
      std::lock_guard lock(st->mu);
      st->waitErr = std::move(err);
      st->done = true;
    }
    st->cv.notify_all();
  }).detach();
  return s;
}

// The helper threads do not own this object, so dropping the last reference ends the process even
// if nobody called Close.
stdio::~stdio() { (void)Close(); }

base::Result<size_t> stdio::Read(char* buf, size_t len) { return io_->Read(buf, len); }
base::Status stdio::Write(std::string_view data) { return io_->Write(data); }

base::Status stdio::Close() {
  (void)io_->Close();
  kill_.Cancel();  // the waiting thread kills the group and reaps it
  return base::Ok();
}

std::optional<base::Error> stdio::exitErr() {
  // Nothing returned means still running, not a clean exit: an exit with status 0 also gives an
  // error here.
  std::lock_guard lock(exit_->mu);
  if (!exit_->done) return std::nullopt;
  if (exit_->waitErr) return exit_->waitErr;
  return base::Error("stopped unexpectedly (exit status 0)");
}

bool stdio::waitDone(std::chrono::nanoseconds d) {
  std::unique_lock lock(exit_->mu);
  // The result is the value of done when the wait ends, so a timeout gives false and an already
  // finished process gives true without waiting.
  return exit_->cv.wait_for(lock, d, [&] { return exit_->done; });
}

namespace {

// Writes what documents handed in before the stop, then asks the server to end; kills it when that
// does not finish in time (a server that stopped reading its input holds the write lock).
void shutdownAsync(std::shared_ptr<session> s, std::shared_ptr<client> c,
                   std::shared_ptr<stdio> proc, std::vector<work> rest) {
  // The work runs in a second thread because a write to a stalled server can block. This one waits
  // at most 3 seconds and then closes the process, which makes a blocked write fail with
  // kClosedPipe so that the join can complete.
  std::thread([s = std::move(s), c = std::move(c), proc = std::move(proc),
               rest = std::move(rest)]() mutable {
    // Detached: it ends by itself within the grace above plus the kill, and holds what it uses.
    base::SetThreadName("lsp-shutdown");
    struct doneFlag {
      std::mutex mu;
      std::condition_variable cv;
      bool done = false;
    };
    auto flag = std::make_shared<doneFlag>();
    std::thread runner([s, c, flag, rest = std::move(rest)] {
      // The session's writer may still be inside an item it took before the stop. Waiting for it
      // keeps the remaining work behind that item. The session is null when no writer was started.
      if (s) s->waitIdle();
      for (auto& w : rest) w(c);
      c->shutdown();
      {
        std::lock_guard lock(flag->mu);
        flag->done = true;
      }
      flag->cv.notify_all();
    });
    {
      std::unique_lock lock(flag->mu);
      flag->cv.wait_for(lock, std::chrono::seconds(3), [&] { return flag->done; });
    }
    // Done after a prompt shutdown as well as after a timeout, since it is also what lets the
    // waiting thread kill a server that stays alive.
    if (proc) (void)proc->Close();
    runner.join();
  }).detach();
}

}  // namespace

// Runs on a thread of its own for the life of the session, as it returns only on failure or when
// the writer loop ends. A stop can arrive at any step, so stopping_ is checked again after each
// slow one.
void session::start() {
  auto spawned = stdio::spawn(cfg_);
  if (!spawned) {
    fail(ErrorKind::ErrorFailedToStart, spawned.error(), "");
    return;
  }
  std::shared_ptr<stdio> proc = *spawned;
  {
    std::unique_lock lock(mu_);
    // Stored before the handshake so that stop can close a process whose server does not answer.
    // If stop ran earlier it found no process, and the check below closes it here.
    proc_ = proc;
    if (stopping_) {
      lock.unlock();
      (void)proc->Close();
      return;
    }
  }
  // The hooks go to the client, which the session holds; a strong pointer in them could keep the
  // two alive through each other.
  std::weak_ptr<session> weak = weak_from_this();
  clientHooks hooks;
  hooks.message = [weak](int64_t type, const std::string& text) {
    if (auto s = weak.lock()) s->onMessage(type, text);
  };
  hooks.activity = [mgr = mgr_] {
    if (auto m = mgr.lock()) m->wake();
  };
  hooks.request = [weak](const std::string& method, const std::string& params) {
    if (auto s = weak.lock()) return s->serverRequest(method, params);
    return serverRequestResult(method, params);
  };
  hooks.initOptions = cfg_.InitializationOptions;
  auto made = client::newClient(proc, pathToURI(root_), std::move(hooks));
  if (!made) {
    std::optional<base::Error> cause;
    // A failed handshake is often just the effect of the server dying. Its exit error says more
    // than the broken connection, so it gets a second to appear before the handshake error is
    // used.
    if (proc->waitDone(std::chrono::seconds(1))) cause = proc->exitErr();
    if (!cause) cause = made.error();
    (void)proc->Close();
    fail(ErrorKind::ErrorFailedToStart, *cause, proc->tail());
    return;
  }
  std::shared_ptr<client> c(std::move(*made));
  {
    std::unique_lock lock(mu_);
    // A stop during the handshake saw client_ empty and could only close the process. The new
    // client is shut down here and is not published, so no work can reach it.
    if (stopping_) {
      lock.unlock();
      shutdownAsync(nullptr, c, proc, {});
      return;
    }
    client_ = c;
  }
  // Comes after client_ is set, so a caller woken by it finds the client.
  markReady();
  // Detached: the watch ends by itself when the server's output ends, which stopping the
  // session brings about; it holds the session alive until then.
  std::thread([self = shared_from_this(), c, proc] {
    base::SetThreadName("lsp-watch");
    self->watch(c, proc);
  }).detach();
  writeLoop(c);
}

// The only writer of document work: queued items leave in the order they were handed in, and
// callers never wait on a server that has stopped reading. Between items it gives up requests
// that waited too long.
void session::writeLoop(const std::shared_ptr<client>& c) {
  for (;;) {
    // Only this thread opens requests, so no deadline earlier than this one appears meanwhile.
    auto due = c->expire(std::chrono::steady_clock::now());
    work w;
    {
      std::unique_lock lock(mu_);
      auto ready = [&] { return dead_ || !queue_.empty(); };
      if (due) {
        if (!cv_.wait_until(lock, *due, ready)) continue;
      } else {
        cv_.wait(lock, ready);
      }
      if (dead_) {
        queue_.clear();
        return;
      }
      w = std::move(queue_.front().fn);
      queue_.pop_front();
      // Set under the same lock that removes the item, so stop finds each item either still in the
      // queue or covered by writing_. The item itself runs unlocked, leaving callers free to queue
      // more.
      writing_ = true;
    }
    w(c);
    {
      std::lock_guard lock(mu_);
      writing_ = false;
    }
    cv_.notify_all();
  }
}

void session::waitIdle() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !writing_; });
}

// Queues a marker and waits until the writer reaches it, by which time the work ahead of it has
// been run. A dead session also gives true, so true does not promise that anything was sent.
bool session::flush(const base::Context& ctx) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(mu_);
    if (dead_) return true;
    queue_.push_back({"", [done, this](const std::shared_ptr<client>&) {
                        done->store(true);
                        cv_.notify_all();
                      }});
  }
  cv_.notify_all();
  std::unique_lock lock(mu_);
  while (!done->load() && !dead_) {
    if (ctx.Done()) return false;
    // The wait is cut into 10 ms steps because the end of the context does not signal cv_.
    cv_.wait_for(lock, std::chrono::milliseconds(10));
  }
  return true;
}

void session::watch(std::shared_ptr<client> c, std::shared_ptr<stdio> proc) {
  while (!c->rpc().Closed()) {
    {
      std::unique_lock lock(mu_);
      if (cv_.wait_for(lock, std::chrono::milliseconds(20), [&] { return stopping_; })) return;
    }
  }
  // The output can close slightly before the exit status is known. Within this second the exit
  // error can become the cause; after it the report says "connection closed" and takes the error
  // output as it stands, without waiting for its end.
  bool ended = proc->waitDone(std::chrono::seconds(1));
  {
    std::lock_guard lock(mu_);
    dead_ = true;
    // An end that was asked for is not reported, and stop has already woken the waiters.
    if (stopping_) return;
  }
  cv_.notify_all();
  std::optional<base::Error> cause;
  if (ended) cause = proc->exitErr();
  if (!cause) cause = base::Error("connection closed");
  report(ErrorKind::ErrorExited, *cause, ended ? proc->tail() : proc->tailSoFar());
  if (auto m = mgr_.lock()) m->wake();
}

void session::fail(ErrorKind kind, const base::Error& err, const std::string& output) {
  bool stopping;
  {
    std::lock_guard lock(mu_);
    // Read under the lock that sets dead_, so a stop made before this point silences the report.
    // Waiters are released either way.
    stopping = stopping_;
    dead_ = true;
    queue_.clear();
  }
  markReady();
  if (!stopping) report(kind, err, output);
}

void session::stop() {
  std::shared_ptr<client> c;
  std::shared_ptr<stdio> p;
  std::vector<work> rest;
  {
    // Everything is taken over in one locked step: once dead_ is set no new work is accepted, and
    // the writer cannot start another item that is also in rest.
    std::lock_guard lock(mu_);
    dead_ = true;
    stopping_ = true;
    c = client_;
    p = proc_;
    // A ready server still gets what was handed in before the stop (the last didClose), within
    // the shutdown's time limit; a starting one gets nothing.
    if (c) {
      for (queued& q : queue_) rest.push_back(std::move(q.fn));
    }
    queue_.clear();
  }
  cv_.notify_all();
  markReady();
  if (c) {
    shutdownAsync(shared_from_this(), c, p, std::move(rest));
  } else if (p) {
    (void)p->Close();
  }
}

bool session::alive() {
  std::lock_guard lock(mu_);
  // True during startup too; readiness is a separate flag.
  return !dead_;
}

void session::do_(work w) { doLatest("", std::move(w)); }

void session::doLatest(std::string key, work w) {
  {
    std::lock_guard lock(mu_);
    if (dead_) return;
    if (!key.empty()) {
      // Removed rather than left to skip itself: the newer item goes after any edit queued since.
      std::erase_if(queue_, [&](const queued& q) { return q.key == key; });
    }
    queue_.push_back({std::move(key), std::move(w)});
  }
  cv_.notify_all();
}

std::shared_ptr<client> session::getClient() {
  std::lock_guard lock(mu_);
  return client_;
}

// Ready means that startup is over, not that it worked: fail and stop set the flag too, so
// getClient may still return null after true.
bool session::waitReady(const base::Context& ctx) {
  std::unique_lock lock(mu_);
  while (!ready_) {
    if (ctx.Done()) return false;
    cv_.wait_for(lock, std::chrono::milliseconds(10));
  }
  return true;
}

void session::markReady() {
  {
    std::lock_guard lock(mu_);
    ready_ = true;
  }
  cv_.notify_all();
}

void session::addRef() {
  std::lock_guard lock(mu_);
  ++refs_;
}

bool session::dropRef() {
  std::lock_guard lock(mu_);
  // The count starts at 1 for the creator: one addRef makes 2, the first drop gives false and the
  // second true. Reaching 0 stops nothing by itself; the caller has to act on the result.
  return --refs_ <= 0;
}

void session::openDoc(const std::string& uri, int64_t version, const std::string& text) {
  {
    std::lock_guard lock(mu_);
    // Only the step from 0 to 1 sends didOpen; later openers add to the count and their version
    // and text are not sent. The lock ends before do_, which takes the same mutex.
    if (opened_[uri]++ > 0) return;
  }
  do_([uri, lang = cfg_.LanguageID, version, text](const std::shared_ptr<client>& c) {
    c->didOpen(uri, lang, version, text);
  });
}

void session::closeDoc(const std::string& uri) {
  {
    std::lock_guard lock(mu_);
    auto it = opened_.find(uri);
    if (it == opened_.end()) return;
    // After two opens the first close leaves 1 and sends nothing; the second removes the entry and
    // queues didClose. Closing an unknown URI does nothing.
    if (--it->second > 0) return;
    opened_.erase(it);
  }
  do_([uri](const std::shared_ptr<client>& c) { c->didClose(uri); });
}

void session::report(ErrorKind kind, const base::Error& err, const std::string& output) {
  auto m = mgr_.lock();
  if (!m) return;
  ServerError e;
  e.Kind = kind;
  e.LanguageID = cfg_.LanguageID;
  e.Command = cfg_.Command;
  e.Err = err;
  e.Stderr = output;
  m->report(e);
}

void session::onMessage(int64_t type, const std::string& text) {
  // Type 1 is the protocol's error level; other messages are not passed on.
  if (type == 1) report(ErrorKind::ErrorServer, base::Error(text), "");
}

void session::requestFailed(const std::string& op, const base::Error& err) {
  // A closed connection is left to watch, which reports the end of the server once instead of once
  // for each pending request.
  if (err.Is(kClosedPipe)) return;
  if (const auto* rpc = err.As<rpcError>()) {
    // The protocol's codes for a cancelled request, modified content and a cancellation by the
    // server: ordinary outcomes while a user types, not failures to show.
    if (rpc->code == -32800 || rpc->code == -32801 || rpc->code == -32802) return;
  }
  report(ErrorKind::ErrorRequestFailed, base::Error::Wrapping(op + ": " + err.Message(), {err}),
         "");
}

std::string session::serverRequest(const std::string& method, const std::string& params) {
  if (method == "workspace/applyEdit") {
    WorkspaceEdit edit;
    // Parsing without exceptions turns bad input into a value that is not an object, which leaves
    // the edit empty.
    json p = json::parse(params, nullptr, false);
    if (p.is_object()) {
      if (auto e = p.find("edit"); e != p.end()) (void)ReadWorkspaceEdit(*e, &edit);
    }
    auto m = mgr_.lock();
    auto fn = m ? m->applyEditFunc() : nullptr;
    auto c = getClient();
    // UTF-16 is the protocol's default encoding of positions. The server is told false when the
    // manager is gone or has no edit function.
    std::string encoding = c ? c->encoding() : "utf-16";
    bool applied = fn ? fn(edit, encoding) : false;
    return json{{"applied", applied}}.dump();
  }
  if (method == "workspace/configuration") {
    json p = json::parse(params, nullptr, false);
    json out = json::array();
    if (p.is_object()) {
      if (auto items = p.find("items"); items != p.end() && items->is_array()) {
        for (const json& item : *items) {
          std::string section;
          if (item.is_object()) (void)ReadString(item, "section", &section);
          if (section.empty() && cfg_.Settings.empty()) {
            // The server matches answers to items by position, so an item without a setting still
            // needs its null.
            out.push_back(nullptr);
            continue;
          }
          out.push_back(json::parse(lookupSection(cfg_.Settings, section), nullptr, false));
        }
      }
    }
    // Invalid UTF-8 in the settings is replaced, because a plain dump would throw on it.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  return serverRequestResult(method, params);
}

}  // namespace zelk::lsp
