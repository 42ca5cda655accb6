/*
 * Speaks JSON-RPC over a byte stream in Content-Length frames and pairs replies with the requests
 * that asked for them. An outgoing request takes an id, registers a slot in pending_ and only then
 * writes its frame. The reader thread pulls frames through bufReader and ParseMessage into
 * dispatch, which completes a slot, calls a handler or answers the server. A slot either has a
 * blocked caller in wait or carries a callback from send. mu_ guards the map, a slot's own mutex
 * guards its reply, and the two are not held together. markClosed ends whatever is still pending.
 */
#include "zelk/lsp/rpc.hpp"

#include <condition_variable>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/format.hpp"
#include "base/json_text.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"

namespace zelk::lsp {

using json = nlohmann::json;

namespace {

constexpr size_t kBufferSize = 4096;
constexpr size_t kMaxHeaderLine = 64 * 1024;
// Members are written out again, and their readers walk them, by recursion: a message nested
// deeper than any real one is refused before that.
constexpr size_t kMaxMessageDepth = 512;

std::string Quoted(std::string_view s) { return base::JSONString(s); }

// Empty params must become the text null, since splicing nothing after "params": would give
// invalid JSON.
std::string ParamsOrNull(std::string_view params) {
  return params.empty() ? "null" : std::string(params);
}

base::Error RPCErrorOf(const rpcError& e) {
  return base::Error(base::Sprintf("lsp rpc error %d: %s", e.code, e.message), kRPCError)
      .WithDetail(std::make_shared<rpcError>(e));
}

// Whether arrays and objects nest deeper than limit, counted over the bytes outside strings.
bool NestedDeeperThan(std::string_view body, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string and brackets after it
        // stay uncounted.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The message's own object counts as level one. With a limit of 512, depth 512 passes and
      // the bracket that opens level 513 ends the scan.
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// A body that does not fit the message shape gives none; the read loop skips it. One nested too
// deeply keeps only its id and method, with an error in place of the rest.
std::optional<rpcMessage> ParseMessage(std::string_view body) {
  // The parser itself keeps its own stack; only what comes after it recurses.
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  rpcMessage m;
  if (NestedDeeperThan(body, kMaxMessageDepth)) {
    // The id is kept so that dispatch can fail the waiting call or answer the request; other id
    // types are left out, as dumping them could recurse.
    if (auto it = j.find("id"); it != j.end() && (it->is_number_integer() || it->is_string())) {
      m.id = it->dump(-1, ' ', false, json::error_handler_t::replace);
    }
    if (auto it = j.find("method"); it != j.end() && it->is_string()) {
      m.method = it->get<std::string>();
    }
    rpcError e;
    e.code = -32600;
    e.message = base::Sprintf("lsp: message nested deeper than %d levels", kMaxMessageDepth);
    m.error = std::move(e);
    return m;
  }
  if (auto it = j.find("id"); it != j.end() && !it->is_null())
    m.id = it->dump(-1, ' ', false, json::error_handler_t::replace);
  if (auto it = j.find("method"); it != j.end() && !it->is_null()) {
    // A wrongly typed member discards the whole message, even when its id matches a pending call,
    // which then goes on waiting.
    if (!it->is_string()) return std::nullopt;
    m.method = it->get<std::string>();
  }
  if (auto it = j.find("params"); it != j.end())
    m.params = it->dump(-1, ' ', false, json::error_handler_t::replace);
  if (auto it = j.find("result"); it != j.end())
    m.result = it->dump(-1, ' ', false, json::error_handler_t::replace);
  // A null error counts as absent, so {"id":1,"result":2,"error":null} is a success.
  if (auto it = j.find("error"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    rpcError e;
    if (auto c = it->find("code"); c != it->end() && !c->is_null()) {
      if (!c->is_number_integer()) return std::nullopt;
      e.code = c->get<int64_t>();
    }
    if (auto msg = it->find("message"); msg != it->end() && !msg->is_null()) {
      if (!msg->is_string()) return std::nullopt;
      e.message = msg->get<std::string>();
    }
    if (auto d = it->find("data"); d != it->end())
      e.data = d->dump(-1, ' ', false, json::error_handler_t::replace);
    m.error = std::move(e);
  }
  return m;
}

}  // namespace

// Meeting point of one request and its reply. It is shared, because the map, the waiting caller,
// dispatch and a context callback may let go of it in any order. mu covers reply and woken; done
// is taken out under the connection's mu_ instead.
struct rpcConn::replySlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<rpcMessage> reply;
  bool woken = false;  // the close signal or the context
  replyFunc done;      // set for send: nobody waits, the reply is handed on
  void Wake() {
    {
      // Setting the flag under the lock keeps the wake-up from falling between a waiter's check of
      // its condition and its sleep.
      std::lock_guard lock(mu);
      woken = true;
    }
    cv.notify_all();
  }
};

// Makes one read from the stream into the free end of the buffer. Both callers come here with the
// buffer used up, so the reset to zero offers them all 4096 bytes.
base::Status bufReader::fill() {
  if (start_ > 0 && start_ == end_) start_ = end_ = 0;
  if (end_ == sizeof buf_) {
    std::memmove(buf_, buf_ + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  auto n = s_.Read(buf_ + end_, sizeof buf_ - end_);
  if (!n) return base::Fail(n.error());
  end_ += *n;
  return base::Ok();
}

// Collects a line that may span several fills. For "Content-Length: 2\r\n" it returns the text
// with its "\r" and leaves start_ just past the "\n", where the next line or the body begins.
base::Result<std::string> bufReader::ReadLine() {
  std::string line;
  for (;;) {
    const char* nl = static_cast<const char*>(std::memchr(buf_ + start_, '\n', end_ - start_));
    if (nl) {
      size_t n = static_cast<size_t>(nl - (buf_ + start_));
      line.append(buf_ + start_, n);
      start_ += n + 1;
      return line;
    }
    line.append(buf_ + start_, end_ - start_);
    start_ = end_;
    // Checked after each piece without a newline, so a peer that never ends its line cannot grow
    // the string without limit.
    if (line.size() > kMaxHeaderLine) return base::Fail("lsp: header line too long");
    TAVLEN_TRY(fill());
  }
}

// Copies exactly n bytes, buffered ones first to keep stream order. With 100 bytes buffered and n
// = 10000, it copies the 100, then reads straight into out while at least 4096 are still needed.
// The tail goes through fill, and bytes read beyond it stay buffered for the next header.
base::Status bufReader::ReadFull(char* out, size_t n) {
  while (n > 0) {
    if (start_ == end_) {
      // A large body goes straight into its destination.
      if (n >= sizeof buf_) {
        auto got = s_.Read(out, n);
        if (!got) return base::Fail(got.error());
        out += *got;
        n -= *got;
        continue;
      }
      TAVLEN_TRY(fill());
    }
    size_t take = std::min(n, end_ - start_);
    std::memcpy(out, buf_ + start_, take);
    start_ += take;
    out += take;
    n -= take;
  }
  return base::Ok();
}

// Reads lines up to the blank one that ends the header block. The name is matched
// case-sensitively, other headers are ignored, and the last Content-Length wins. The -1 start
// value means none was seen, so a negative number in the header fails the same way.
base::Result<int64_t> readContentLength(bufReader& r) {
  int64_t length = -1;
  for (;;) {
    auto line = r.ReadLine();
    if (!line) return base::Fail(line.error());
    std::string_view l = base::TrimRight(*line, "\r\n");
    if (l.empty()) break;
    constexpr std::string_view kHeader = "Content-Length:";
    if (l.rfind(kHeader, 0) == 0) {
      auto n = base::ParseInt(base::TrimSpace(l.substr(kHeader.size())), 10, 64);
      if (!n) return base::Fail(n.error());
      length = *n;
    }
  }
  if (length < 0) return base::Fail("lsp: frame missing Content-Length header");
  return length;
}

std::string serverRequestResult(std::string_view method, std::string_view params) {
  if (method != "workspace/configuration") return "null";
  // Params that do not parse give a discarded value rather than an exception; it is not an object,
  // so the answer is an empty array.
  json p = json::parse(params, nullptr, false);
  json out = json::array();
  if (p.is_object()) {
    if (auto items = p.find("items"); items != p.end() && items->is_array()) {
      // The reply needs one entry per requested item: three items give [null,null,null].
      for (size_t i = 0; i < items->size(); ++i) out.push_back(nullptr);
    }
  }
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::shared_ptr<rpcConn> rpcConn::newRPC(std::shared_ptr<ByteStream> rwc, notifyFunc onNotify,
                                         requestFunc onRequest) {
  std::shared_ptr<rpcConn> c(
      new rpcConn(std::move(rwc), std::move(onNotify), std::move(onRequest)));
  // The thread starts only after the shared_ptr exists, because dispatch uses shared_from_this. It
  // captures a raw pointer, since an owning one would keep the connection alive as long as its own
  // loop runs.
  c->reader_ = std::thread([raw = c.get()] { raw->readLoop(); });
  return c;
}

rpcConn::rpcConn(std::shared_ptr<ByteStream> rwc, notifyFunc onNotify, requestFunc onRequest)
    : rwc_(std::move(rwc)), onNotify_(std::move(onNotify)), onRequest_(std::move(onRequest)) {
  wbuf_.reserve(kBufferSize);
}

// Close comes before the join: the read loop ends only when a read fails, so joining with the
// stream still open could block forever.
rpcConn::~rpcConn() {
  (void)Close();
  if (reader_.joinable()) {
    if (reader_.get_id() == std::this_thread::get_id()) {
      // The last owner let go on the reader itself, which cannot join itself: it returns
      // right after this.
      reader_.detach();
    } else {
      reader_.join();
    }
  }
}

base::Status rpcConn::writeFrame(std::string_view body) {
  // Held across both writes below, so that no other thread's frame lands between a header and its
  // body.
  std::lock_guard lock(wmu_);
  std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  // Small frames leave in one write; a large body goes straight to the stream after the header.
  wbuf_ = header;
  if (wbuf_.size() + body.size() <= kBufferSize) {
    wbuf_.append(body);
    auto w = rwc_->Write(wbuf_);
    wbuf_.clear();
    return w;
  }
  // Fills the first write up to 4096 bytes. A body of 5000 has a 24-byte header, so 4072 body
  // bytes go out with it and the last 928 follow in the second write.
  size_t head = std::min(body.size(), kBufferSize - wbuf_.size());
  wbuf_.append(body.substr(0, head));
  auto w = rwc_->Write(wbuf_);
  wbuf_.clear();
  if (!w) return w;
  return rwc_->Write(body.substr(head));
}

base::Status rpcConn::notify(std::string_view method, std::string_view params) {
  // One buffer of the final size: document texts make these frames megabytes long.
  std::string body;
  // The fixed text, the quotes around method and a possible null take 43 bytes; only a method that
  // needs escaping can outgrow the 48.
  body.reserve(params.size() + method.size() + 48);
  body += R"({"jsonrpc":"2.0","method":)";
  base::AppendJSONString(body, method);
  body += R"(,"params":)";
  if (params.empty()) {
    body += "null";
  } else {
    body += params;
  }
  body += '}';
  return writeFrame(body);
}

base::Result<std::string> rpcConn::call(std::string_view method, std::string_view params) {
  return wait(method, params, std::nullopt, nullptr);
}

base::Result<std::string> rpcConn::callTimeout(std::string_view method, std::string_view params,
                                               std::chrono::nanoseconds timeout) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeout > std::chrono::nanoseconds::zero()) {
    // Fixed before the request is written, so time spent writing counts against the timeout,
    // though the write itself is not interrupted.
    deadline = std::chrono::steady_clock::now() + timeout;
  }
  return wait(method, params, deadline, nullptr);
}

base::Result<std::string> rpcConn::callCtx(const base::Context& ctx, std::string_view method,
                                           std::string_view params) {
  return wait(method, params, std::nullopt, &ctx);
}

base::Result<int64_t> rpcConn::send(std::string_view method, std::string_view params,
                                    replyFunc done) {
  auto slot = std::make_shared<replySlot>();
  slot->done = std::move(done);
  int64_t id;
  {
    std::lock_guard lock(mu_);
    // markClosed raises the flag before it takes mu_: a slot added after its walk would wait
    // forever.
    if (closed_) return base::Fail(base::Error(kClosedPipe));
    id = ++nextID_;
    // Registered before the write, because the reply can reach the reader thread before writeFrame
    // returns.
    pending_[id] = slot;
  }
  auto written = writeFrame(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":)" +
                            Quoted(method) + R"(,"params":)" + ParamsOrNull(params) + "}");
  if (!written) {
    std::lock_guard lock(mu_);
    // When the close or a reply took the slot meanwhile, done has run and the id stands.
    if (pending_.erase(id) > 0) return base::Fail(written.error());
  }
  return id;
}

bool rpcConn::drop(int64_t id) {
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(id);
    // A slot without done belongs to a caller blocked in wait and cannot be dropped from here.
    if (it == pending_.end() || !it->second->done) return false;
    pending_.erase(it);
  }
  (void)notify("$/cancelRequest", R"({"id":)" + std::to_string(id) + "}");
  return true;
}

base::Result<std::string> rpcConn::wait(
    std::string_view method, std::string_view params,
    std::optional<std::chrono::steady_clock::time_point> deadline, const base::Context* ctx) {
  auto slot = std::make_shared<replySlot>();
  int64_t id;
  {
    std::lock_guard lock(mu_);
    id = ++nextID_;
    pending_[id] = slot;
  }
  auto forget = [&] {
    std::lock_guard lock(mu_);
    pending_.erase(id);
  };
  auto written = writeFrame(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":)" +
                            Quoted(method) + R"(,"params":)" + ParamsOrNull(params) + "}");
  if (!written) {
    forget();
    return base::Fail(written.error());
  }
  // The callback owns the slot, so it may still fire after this call has returned.
  if (ctx) ctx->OnDone([slot] { slot->Wake(); });

  std::unique_lock lock(slot->mu);
  // closed_ is tested here as well as woken, because a slot registered after markClosed walked the
  // map gets no Wake.
  auto ready = [&] { return slot->reply || slot->woken || closed_ || (ctx && ctx->Done()); };
  bool timed_out = false;
  if (deadline) {
    timed_out = !slot->cv.wait_until(lock, *deadline, ready);
  } else {
    slot->cv.wait(lock, ready);
  }
  // A reply that is already here wins over a timeout, a cancelled context or a close that happened
  // at the same moment.
  std::optional<rpcMessage> reply = std::move(slot->reply);
  lock.unlock();
  // Runs after the slot's lock is released. A reply that comes later finds no entry for the id and
  // is dropped.
  forget();

  if (reply) {
    if (reply->error) return base::Fail(RPCErrorOf(*reply->error));
    return std::move(reply->result);
  }
  if (timed_out) return base::Fail("lsp: request timed out");
  if (ctx && ctx->Done()) {
    (void)notify("$/cancelRequest", R"({"id":)" + std::to_string(id) + "}");
    return base::Fail(*ctx->Err());
  }
  return base::Fail(base::Error(kClosedPipe));
}

base::Status rpcConn::Close() {
  auto closed = rwc_->Close();
  markClosed();
  return closed;
}

void rpcConn::markClosed() {
  // Close and the read loop can both get here; the exchange lets just one of them end the pending
  // requests.
  if (closed_.exchange(true)) return;
  std::vector<std::shared_ptr<replySlot>> waiting;
  std::vector<replyFunc> handOn;
  {
    std::lock_guard lock(mu_);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second->done) {
        handOn.push_back(std::move(it->second->done));
        it = pending_.erase(it);
      } else {
        waiting.push_back(it->second);
        ++it;
      }
    }
  }
  // Callbacks and wake-ups run with mu_ released, so a done that calls send or drop does not
  // deadlock. Blocked callers remove their own map entries.
  for (auto& slot : waiting) slot->Wake();
  for (auto& done : handOn) done(base::Fail(base::Error(kClosedPipe)));
}

void rpcConn::readLoop() {
  bufReader r(*rwc_);
  std::string body;
  for (;;) {
    auto length = readContentLength(r);
    // After a bad header the start of the next frame is unknown, so the loop ends. A bad body is
    // merely skipped, as its bytes were already consumed.
    if (!length) break;
    if (*length > kMaxFrameBytes) break;  // the connection ends; callers see it closed
    body.resize(static_cast<size_t>(*length));
    if (!r.ReadFull(body.data(), body.size())) break;
    auto msg = ParseMessage(body);
    if (!msg) continue;
    dispatch(std::move(*msg));
  }
  markClosed();
}

void rpcConn::dispatch(rpcMessage msg) {
  if (!msg.method.empty() && msg.error) {
    // A request or notification that could not be read: a request is answered with the error.
    if (!msg.id.empty()) {
      (void)writeFrame(R"({"jsonrpc":"2.0","id":)" + msg.id + R"(,"error":{"code":)" +
                       std::to_string(msg.error->code) + R"(,"message":)" +
                       Quoted(msg.error->message) + "}}");
    }
    return;
  }
  if (!msg.method.empty() && !msg.id.empty()) {
    // The id is spliced back as its raw JSON text, so "abc" keeps its quotes and 7 stays a number.
    auto respond = [](rpcConn* c, const std::string& id, const std::string& result) {
      (void)c->writeFrame(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" +
                          (result.empty() ? std::string("null") : result) + "}");
    };
    if (onRequest_) {
      // Detached: one answer, then it ends by itself; it holds the connection until then so
      // that the reader never waits on the application's handler.
      std::thread([self = shared_from_this(), msg = std::move(msg), respond] {
        respond(self.get(), msg.id, self->onRequest_(msg.method, msg.params));
      }).detach();
    } else {
      respond(this, msg.id, serverRequestResult(msg.method, msg.params));
    }
    return;
  }
  if (!msg.method.empty()) {
    // Runs on the reader thread, which keeps notifications in order. A handler that made a
    // blocking call on this connection would hold up the very thread that must read its reply.
    if (onNotify_) onNotify_(msg.method, msg.params);
    return;
  }
  if (msg.id.empty()) return;
  json id = json::parse(msg.id, nullptr, false);
  if (!id.is_number_integer()) return;  // a string id never completes a call
  std::shared_ptr<replySlot> slot;
  replyFunc done;
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(id.get<int64_t>());
    if (it == pending_.end()) return;
    slot = it->second;
    if (slot->done) {
      // Taking done and erasing the entry under one lock makes sure that a second reply, drop or
      // markClosed cannot run it again.
      done = std::move(slot->done);
      pending_.erase(it);
    }
  }
  if (done) {
    if (msg.error) {
      done(base::Fail(RPCErrorOf(*msg.error)));
    } else {
      done(std::move(msg.result));
    }
    return;
  }
  {
    std::lock_guard lock(slot->mu);
    if (slot->reply) return;  // a second reply for the same id
    slot->reply = std::move(msg);
  }
  slot->cv.notify_all();
}

}  // namespace zelk::lsp
