// 1,000 sequential unary calls to the gRPC test server on 127.0.0.1: through SendObject (a new
// channel, JSON body in and out, timeline) and through a bare generic stub over one reused
// channel with the request bytes made once. Both report calls per second.
#include <benchmark/benchmark.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/domain/request.hpp"
#include "internal/egress/grpc/service.hpp"
#include "tests/support/held_port.hpp"

extern char** environ;

namespace {

// Calls per iteration. Both benchmarks multiply by it when they report items, so the rate is per
// call, not per batch.
constexpr int kCalls = 1000;

// The test server of tests/support, plain port only, started for this program and stopped with it.
class Server {
 public:
  // Starts the server and waits up to 10 seconds for a channel to connect. address_ is filled in
  // only after that, so an empty address tells the benchmarks to skip.
  Server() {
    const int port = port_.Number();
    std::vector<std::string> args = {TAVLEN_GRPC_TEST_SERVER, "--plain", std::to_string(port)};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change or go away before the spawn.
    // The list has to end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
    auto channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(port),
                                       grpc::InsecureChannelCredentials());
    if (channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(10))) {
      address_ = "127.0.0.1:" + std::to_string(port);
    }
  }
  ~Server() {
    // SIGTERM asks the child to stop, and waitpid blocks until it has gone and collects its exit
    // status, so no zombie stays behind.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::optional<std::string>& address() const { return address_; }

 private:
  tavlen::testsupport::HeldPort port_;
  // -1 stands for no child. The destructor tests for it because kill with pid -1 would signal
  // every process this user may signal.
  pid_t pid_ = -1;
  std::optional<std::string> address_;
};

Server& TheServer() {
  static Server server;
  return server;
}

void BM_SendObject(benchmark::State& state) {
  auto address = TheServer().address();
  if (!address) {
    state.SkipWithError("the gRPC test server did not start");
    return;
  }
  auto service = tavlen::egress::grpc::NewDirect();
  tavlen::domain::Request request = tavlen::domain::NewGRPCRequest("bench");
  auto& g = *request.Spec.GRPC;
  g.ServerInfo.Address = *address;
  g.ServerInfo.ServerReflection = true;
  g.LasSelectedMethod = "/a.Alpha/Get";
  g.Body = R"({"name": "bench"})";
  // Done ahead of the loop, so listing the services is not part of the measured rate.
  if (auto listed = service->GetServicesFrom(&request, nullptr); !listed) {
    state.SkipWithError(listed.error().Message().c_str());
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      auto r = service->SendObject(&request, nullptr, nullptr);
      // A call can fail in two places: r itself is an error, or r holds a result whose Error is
      // set. The message is taken from whichever applies.
      if (!r || r->Error) {
        state.SkipWithError(r ? r->Error->Message().c_str() : r.error().Message().c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
// Wall-clock time, because the calling thread mostly waits for another process and its CPU time
// would make the rate look far too high.
BENCHMARK(BM_SendObject)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_ReusedChannelGenericStub(benchmark::State& state) {
  auto address = TheServer().address();
  if (!address) {
    state.SkipWithError("the gRPC test server did not start");
    return;
  }
  auto channel = grpc::CreateChannel(*address, grpc::InsecureChannelCredentials());
  grpc::GenericStub stub(channel);
  // a.GetRequest{name: "bench"}
  const std::string bytes = std::string("\x0a\x05", 2) + "bench";
  // In bytes, 0x0a is field 1 with a length-prefixed value (1 << 3 | 2) and 0x05 the length of
  // "bench". The literals stay separate because \x05 would otherwise take in the b and e of
  // "bench" as hex digits.
  grpc::Slice slice(bytes);
  const grpc::ByteBuffer request(&slice, 1);
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      // A ClientContext serves one call only, so it cannot move out of the loop.
      grpc::ClientContext ctx;
      grpc::CompletionQueue cq;
      auto call = stub.PrepareUnaryCall(&ctx, "/a.Alpha/Get", request, &cq);
      call->StartCall();
      grpc::ByteBuffer response;
      grpc::Status status;
      // The tag's value is never looked at: this is the only operation on the queue. response and
      // status may be read only after Next has returned it.
      call->Finish(&response, &status, reinterpret_cast<void*>(1));
      void* tag;
      bool ok;
      cq.Next(&tag, &ok);
      // A completion queue must be shut down and drained, until Next returns false, before it is
      // destroyed.
      cq.Shutdown();
      while (cq.Next(&tag, &ok)) {
      }
      if (!status.ok()) {
        state.SkipWithError(status.error_message().c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_ReusedChannelGenericStub)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
