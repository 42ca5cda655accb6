#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.hpp"
#include "base/result.hpp"
#include "zelk/lsp/stream.hpp"

namespace zelk::lsp {

// An error reply of the server. Its text is "lsp rpc error %d: %s"; callers reach the record
// through Error::As<rpcError>.
struct rpcError final : base::ErrorDetail {
  int64_t code = 0;
  std::string message;
  std::string data;  // raw JSON, empty when absent
};

inline constexpr base::ErrorKind kRPCError{"lsp rpc error"};

// Any incoming body. Raw members keep their JSON text: an absent member is empty, and a result
// that was null is the text "null".
struct rpcMessage {
  std::string id;  // absent or null: empty
  std::string method;
  std::string params;
  std::string result;
  std::optional<rpcError> error;
};

// Raw params in, raw params out; JSON text throughout so that no JSON library reaches callers'
// headers.
using notifyFunc = std::function<void(const std::string& method, const std::string& params)>;
using requestFunc =
    std::function<std::string(const std::string& method, const std::string& params)>;
// The end of a request sent with send: the raw result or the error.
using replyFunc = std::function<void(base::Result<std::string>)>;

// Frames of larger bodies end the connection: a faulty server cannot make the window allocate
// without bound.
inline constexpr int64_t kMaxFrameBytes = int64_t{64} << 20;

// One JSON-RPC connection to a language server over its byte stream: framed writes under one
// lock, a read loop thread that routes replies to waiting calls, notifications to onNotify (on the
// loop's thread) and server requests to onRequest (each on a task of its own).
class rpcConn : public std::enable_shared_from_this<rpcConn> {
 public:
  // Both handlers are fixed before the read loop starts; either may be empty.
  static std::shared_ptr<rpcConn> newRPC(std::shared_ptr<ByteStream> rwc, notifyFunc onNotify,
                                         requestFunc onRequest = nullptr);
  ~rpcConn();
  rpcConn(const rpcConn&) = delete;
  rpcConn& operator=(const rpcConn&) = delete;

  // The raw result, or the error reply, the closed-pipe error or the write error. params is raw
  // JSON; empty writes null.
  base::Result<std::string> call(std::string_view method, std::string_view params);
  // A timeout of zero or less waits without limit; past it: "lsp: request timed out".
  base::Result<std::string> callTimeout(std::string_view method, std::string_view params,
                                        std::chrono::nanoseconds timeout);
  // When the context ends first, "$/cancelRequest" is sent and the context's reason returned.
  base::Result<std::string> callCtx(const base::Context& ctx, std::string_view method,
                                    std::string_view params);
  // Writes a request without waiting for it and returns its id. done runs once, with the reply
  // (on the read loop) or with the closed-pipe error when the connection ends first; never when
  // the write fails (the error is returned) or after drop.
  base::Result<int64_t> send(std::string_view method, std::string_view params, replyFunc done);
  // Gives up a request made with send that is still open: its done never runs and the server is
  // told with "$/cancelRequest". False when it had already ended.
  bool drop(int64_t id);
  base::Status notify(std::string_view method, std::string_view params);
  // One whole frame: header, body, flush.
  base::Status writeFrame(std::string_view body);
  // Closes the stream and raises the close signal; does not wait for the read loop.
  base::Status Close();
  void markClosed();
  bool Closed() const { return closed_; }

 private:
  struct replySlot;
  rpcConn(std::shared_ptr<ByteStream> rwc, notifyFunc onNotify, requestFunc onRequest);
  base::Result<std::string> wait(std::string_view method, std::string_view params,
                                 std::optional<std::chrono::steady_clock::time_point> deadline,
                                 const base::Context* ctx);
  void readLoop();
  void dispatch(rpcMessage msg);

  std::shared_ptr<ByteStream> rwc_;
  std::mutex wmu_;    // one whole frame at a time
  std::string wbuf_;  // guarded by wmu_: the 4 KiB write buffer
  std::mutex mu_;     // guards nextID_ and pending_
  int64_t nextID_ = 0;
  std::map<int64_t, std::shared_ptr<replySlot>> pending_;
  notifyFunc onNotify_;
  requestFunc onRequest_;
  std::atomic<bool> closed_{false};
  std::thread reader_;
};

// The default answer to a server request when no handler is installed.
std::string serverRequestResult(std::string_view method, std::string_view params);

// Reads one header block; the body length, or why there is none.
class bufReader;
base::Result<int64_t> readContentLength(bufReader& r);

// The 4 KiB buffered reader of the read loop.
class bufReader {
 public:
  explicit bufReader(ByteStream& s) : s_(s) {}
  // One line without its ending "\n".
  base::Result<std::string> ReadLine();
  base::Status ReadFull(char* out, size_t n);

 private:
  base::Status fill();
  ByteStream& s_;
  char buf_[4096];
  size_t start_ = 0, end_ = 0;
};

}  // namespace zelk::lsp
