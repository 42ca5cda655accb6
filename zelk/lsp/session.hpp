#pragma once

// One running language server and its process (a private header of this package).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.hpp"
#include "base/result.hpp"
#include "zelk/lsp/client.hpp"
#include "zelk/lsp/manager.hpp"
#include "zelk/lsp/stream.hpp"

namespace zelk::lsp {

// The last bytes of a server's error output.
class tailBuffer {
 public:
  explicit tailBuffer(size_t max = 8192) : max_(max) {}
  size_t Write(std::string_view data);
  // The kept text without leading and trailing white space.
  std::string String();
  // The reader met the end of the output.
  void Finish();
  // The text once the reader has met the end, or as it stands after wait: the last lines a
  // server wrote before it exited may still be in the pipe when its exit is seen.
  std::string Final(std::chrono::milliseconds wait);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t max_;
  std::string buf_;
  bool finished_ = false;
};

// A server process as a byte stream: reads come from its standard output, writes go to its
// standard input. A thread copies its error output into the tail and another waits for its end.
class stdio final : public ByteStream {
 public:
  static base::Result<std::shared_ptr<stdio>> spawn(const ServerConfig& cfg);
  ~stdio() override;

  base::Result<size_t> Read(char* buf, size_t len) override;
  base::Status Write(std::string_view data) override;
  // Closes both pipes and kills the process group; always succeeds.
  base::Status Close() override;

  // The exit error once the process has ended ("stopped unexpectedly (exit status 0)" for a
  // clean exit); none while it runs.
  std::optional<base::Error> exitErr();
  // True once the process has ended, waiting at most d.
  bool waitDone(std::chrono::nanoseconds d);
  // After the server ended: what it wrote to its error output, to the end when it comes soon.
  std::string tail() { return stderr_->Final(std::chrono::seconds(2)); }
  // While it may still run: what it has written so far.
  std::string tailSoFar() { return stderr_->String(); }

  struct exitState {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::optional<base::Error> waitErr;
  };

 private:
  stdio() = default;
  std::shared_ptr<FdStream> io_;
  std::shared_ptr<tailBuffer> stderr_;
  std::shared_ptr<exitState> exit_;
  base::Context kill_ = base::Context::Background().WithCancel();
};

// The capability test: present and neither false nor null.
bool supported(const std::shared_ptr<client>& c, std::string_view capability);

using work = std::function<void(const std::shared_ptr<client>&)>;

class session : public std::enable_shared_from_this<session> {
 public:
  session(std::weak_ptr<Manager> mgr, std::string key, ServerConfig cfg, std::string root)
      : mgr_(std::move(mgr)), key_(std::move(key)), cfg_(std::move(cfg)), root_(std::move(root)) {}

  const std::string& key() const { return key_; }
  const ServerConfig& cfg() const { return cfg_; }
  const std::string& root() const { return root_; }

  // Spawn, handshake, then this thread writes the session's work in hand-in order.
  void start();
  void stop();
  bool alive();
  // Queues work for the writer; never blocks on the server. Dropped when the session is dead.
  void do_(work w);
  // The same, taking the place of queued work under the same key that has not been written yet
  // (a newer request makes the older one pointless), so a stalled server cannot pile them up.
  void doLatest(std::string key, work w);
  std::shared_ptr<client> getClient();
  // Waits until the work handed in so far is written (requests must not overtake their
  // document's didOpen); false when the context ended first.
  bool flush(const base::Context& ctx);
  // Waits while the writer is in the middle of an item.
  void waitIdle();
  // Waits for the client or the end of the context; false when the context ended first.
  bool waitReady(const base::Context& ctx);
  void addRef();
  // Lowers the count; true when it reached 0.
  bool dropRef();

  // A URI is opened once however many documents show it, and closed with the last.
  void openDoc(const std::string& uri, int64_t version, const std::string& text);
  void closeDoc(const std::string& uri);

  void requestFailed(const std::string& op, const base::Error& err);
  std::string serverRequest(const std::string& method, const std::string& params);

 private:
  void markReady();
  void fail(ErrorKind kind, const base::Error& err, const std::string& output);
  void report(ErrorKind kind, const base::Error& err, const std::string& output);
  void watch(std::shared_ptr<client> c, std::shared_ptr<stdio> proc);
  void writeLoop(const std::shared_ptr<client>& c);
  void onMessage(int64_t type, const std::string& text);

  std::weak_ptr<Manager> mgr_;
  std::string key_;
  ServerConfig cfg_;
  std::string root_;

  std::mutex mu_;
  std::condition_variable cv_;  // queue, ready and dead changes
  std::shared_ptr<client> client_;
  std::shared_ptr<stdio> proc_;
  struct queued {
    std::string key;  // empty: never replaced
    work fn;
  };
  std::deque<queued> queue_;
  int64_t refs_ = 1;
  bool dead_ = false;
  bool stopping_ = false;
  bool ready_ = false;
  bool writing_ = false;
  std::map<std::string, int> opened_;  // URI -> documents on it
};

}  // namespace zelk::lsp
