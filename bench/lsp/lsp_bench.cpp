/*
 * Times the language server client without a real server: a Peer thread in the same process
 * answers over a socket pair. The benchmarks cover sending a 2 MB document change, parsing a reply
 * of 5,000 completions, hover round trips and draining diagnostics, with python3 decoding the same
 * completion reply for comparison. Where a Peer is used, it is declared before the client, so the
 * client is destroyed first.
 */
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/file.hpp"
#include "base/process.hpp"
#include "zelk/lsp/client.hpp"

namespace {

using namespace zelk::lsp;

// A peer on a socket pair: answers initialize, answers every request with a fixed hover and
// swallows everything else.
class Peer {
 public:
  // The client's stream reads and writes on one end and Serve uses the other. The thread starts
  // last because it reads fd_ at once.
  Peer() {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    fd_ = fds[0];
    stream_ = std::make_shared<FdStream>(fds[1], fds[1]);
    thread_ = std::thread([this] { Serve(); });
  }
  // The shutdown wakes a read that is still blocked in Serve, so the join can return. fd_ is
  // closed only after the join, when the thread can no longer use it.
  ~Peer() {
    (void)stream_->Close();
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::shared_ptr<ByteStream> stream() { return stream_; }

 private:
  // Reads the header one byte at a time, so nothing of the body is taken too early and no leftover
  // has to be kept between frames. False means the stream ended or failed.
  bool ReadFrame(std::string& body) {
    std::string header;
    char c;
    while (header.size() < 4 || header.compare(header.size() - 4, 4, "\r\n\r\n") != 0) {
      if (::read(fd_, &c, 1) != 1) return false;
      header += c;
    }
    // "Content-Length: " is 16 characters long, so that header must come first. For
    // "Content-Length: 52" the rest parses as 52, and stoul stops at the line break.
    size_t n = std::stoul(header.substr(16));
    body.resize(n);
    // A read may return only part of a large body, so it repeats until all n bytes are in.
    for (size_t got = 0; got < n;) {
      ssize_t r = ::read(fd_, body.data() + got, n - got);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }
  void Serve() {
    std::string body;
    while (ReadFrame(body)) {
      auto id_at = body.find("\"id\":");
      // A message without an id is a notification and one without a method is a reply; neither
      // gets an answer.
      if (id_at == std::string::npos || body.find("\"method\"") == std::string::npos) continue;
      size_t end = body.find_first_of(",}", id_at);
      // Skips the 5 characters of "id": and copies up to the next comma or brace, so
      // "id":7,"method" gives 7. The id goes back exactly as it was written.
      std::string id = body.substr(id_at + 5, end - id_at - 5);
      std::string reply = R"({"jsonrpc":"2.0","id":)" + id +
                          R"(,"result":{"contents":{"kind":"plaintext","value":"int x"}}})";
      std::string frame = "Content-Length: " + std::to_string(reply.size()) + "\r\n\r\n" + reply;
      // MSG_NOSIGNAL turns a write to a closed stream into an error return; otherwise SIGPIPE
      // would end the whole benchmark.
      if (::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) return;
    }
  }
  int fd_;
  std::shared_ptr<FdStream> stream_;
  std::thread thread_;
};

void BM_DidChange2MB(benchmark::State& state) {
  Peer peer;
  auto c = client::newClient(peer.stream(), "file:///bench", {}).value();
  std::string text;
  while (text.size() < 2u << 20) text += "func main() { fmt.Println(\"héllo\") }\n";
  // Raised before each send, so the first change carries version 2 and the numbers keep rising.
  int64_t version = 1;
  for (auto _ : state) c->didChange("file:///bench/a.go", ++version, text);
}
BENCHMARK(BM_DidChange2MB)->Unit(benchmark::kMillisecond);

std::string CompletionReply() {
  std::string items;
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    if (i) items += ",";
    // The raw strings need the j delimiter because the detail text contains a parenthesis followed
    // by a quote, which would end a plain one. Adding 100000 keeps every sortText at six digits,
    // so text order matches number order: item 7 gets 100007.
    items +=
        R"j({"label":"identifier_number_)j" + n +
        R"j(","kind":6,"detail":"func(a int, b string) (result int, err error)","sortText":")j" +
        std::to_string(100000 + i) + R"j(","filterText":"identifier_number_)j" + n +
        R"j(","insertText":"identifier_number_)j" + n +
        R"j(","textEdit":{"range":{"start":{"line":10,"character":4},)j"
        R"j("end":{"line":10,"character":8}},"newText":"identifier_number_)j" +
        n + R"j("}})j";
  }
  return R"({"isIncomplete":false,"items":[)" + items + "]}";
}

void BM_ParseCompletion5000(benchmark::State& state) {
  const std::string raw = CompletionReply();
  for (auto _ : state) benchmark::DoNotOptimize(parseCompletion(raw));
  state.counters["reply_bytes"] = static_cast<double>(raw.size());
}
BENCHMARK(BM_ParseCompletion5000)->Unit(benchmark::kMillisecond);

// The peer: python3 decoding the same reply in one process, per decode.
void BM_Python3JsonLoads(benchmark::State& state) {
  auto dir = base::TempDir::Make("lsp-bench").value();
  const std::string file = dir.path() + "/reply.json";
  (void)base::WriteFileAtomic(file, CompletionReply());
  // The script takes the time itself, around 50 decodes, and prints the mean in seconds. Starting
  // python3 and reading the file are therefore left out.
  const std::string script =
      "import json,sys,time\n"
      "s=open(sys.argv[1]).read()\n"
      "n=50\nt=time.perf_counter()\n"
      "for _ in range(n): json.loads(s)\n"
      "print((time.perf_counter()-t)/n)\n";
  for (auto _ : state) {
    auto r = base::RunCommand(base::Context::Background(),
                              base::Command("python3", {"-c", script, file}));
    if (!r || r->code != 0) return state.SkipWithError("python3 failed");
    // SetIterationTime expects seconds, which is what the script prints; UseManualTime makes this
    // the reported time.
    state.SetIterationTime(std::stod(r->out));
  }
}
BENCHMARK(BM_Python3JsonLoads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HoverRoundTrips10000(benchmark::State& state) {
  Peer peer;
  auto c = client::newClient(peer.stream(), "file:///bench", {}).value();
  std::vector<double> each;
  each.reserve(10000);
  for (auto _ : state) {
    // Cleared for each round, so the median covers only the last 10,000 calls.
    each.clear();
    for (int i = 0; i < 10000; ++i) {
      auto t = std::chrono::steady_clock::now();
      auto h = c->hover("file:///bench/a.go", {1, 2});
      each.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count());
      // Checked after the sample is taken, so the check is not in the time.
      if (!h) return state.SkipWithError(h.error().Message().c_str());
    }
  }
  // Puts the median in its place without a full sort: with 10,000 samples, index 5000, the upper
  // of the two middle values.
  std::nth_element(each.begin(), each.begin() + each.size() / 2, each.end());
  state.counters["median_us"] = each[each.size() / 2];
}
BENCHMARK(BM_HoverRoundTrips10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// An editor's drain each frame while the server has published 400,000 times for 4,000 files
// that no editor shows.
void BM_DrainBeside400000Publishes(benchmark::State& state) {
  Peer peer;
  auto c = client::newClient(peer.stream(), "file:///bench", {}).value();
  // Fed straight into onNotify, not through the socket. Names repeat every 4,000, so each file is
  // published 100 times, and open.go, which the loop drains, is never among them.
  for (int i = 0; i < 400000; ++i) {
    c->onNotify("textDocument/publishDiagnostics",
                R"({"uri":"file:///bench/f)" + std::to_string(i % 4000) +
                    R"(.go","diagnostics":[{"range":{"start":{"line":1,"character":0},)"
                    R"("end":{"line":1,"character":4}},"severity":1,"message":"unused"}]})");
  }
  for (auto _ : state) benchmark::DoNotOptimize(c->drain("file:///bench/open.go"));
}
BENCHMARK(BM_DrainBeside400000Publishes)->Unit(benchmark::kMicrosecond);

}  // namespace
