// 500 steps of one test case run by the test runner (a send thread per attempt, assertions,
// events, the run scope) next to the same 500 sends made directly through a send service, both
// against the HTTP test server on 127.0.0.1. The difference per step is the runner's own cost.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "bench/support/http_test_server.hpp"
#include "internal/cookies/store.hpp"
#include "internal/domain/request.hpp"
#include "internal/sender/service.hpp"
#include "internal/testrun/new_sender.hpp"
#include "internal/testrun/runner.hpp"

namespace {

using namespace tavlen;

constexpr int kSteps = 500;

// Started by the first call, which Source makes before any timed loop, and then reused by both
// benchmarks.
bench::HTTPTestServer& TheServer() {
  static bench::HTTPTestServer server;
  return server;
}

// A request source holding a single request. Lookups hand out copies, and an unknown ID gives an
// empty optional; request() instead returns a reference that is valid only as long as this object.
class OneRequest : public testrun::RequestSource {
 public:
  explicit OneRequest(domain::Request r) : r_(std::move(r)) {}
  std::vector<domain::Request> AllRequests() override { return {r_}; }
  std::optional<domain::Request> RequestByID(std::string_view id) override {
    if (id == r_.ID()) return r_;
    return std::nullopt;
  }
  const domain::Request& request() const { return r_; }

 private:
  domain::Request r_;
};

// Without a port the benchmark is already marked as skipped when the empty optional comes back, so
// callers just return.
std::optional<OneRequest> Source(benchmark::State& state) {
  auto port = TheServer().port();
  if (!port) {
    state.SkipWithError("the test server did not start");
    return std::nullopt;
  }
  domain::Request r = domain::NewHTTPRequest("plain");
  r.Spec.HTTP->Method = "GET";
  r.Spec.HTTP->URL = "http://127.0.0.1:" + std::to_string(*port) + "/plain";
  return OneRequest(std::move(r));
}

void BM_Runner500Steps(benchmark::State& state) {
  auto src = Source(state);
  if (!src) return;
  testrun::Config c;
  // The lookup captures src by reference and c.Requests points into it, so src must outlive the
  // runner. Declaring it first ensures that, since locals are destroyed in reverse order.
  c.NewSender =
      testrun::NewSender([&](std::string_view id) { return src->RequestByID(id); },
                         [](std::string_view) { return std::optional<domain::Collection>(); },
                         nullptr, nullptr, [] { return false; });
  c.Requests = &*src;
  auto runner = testrun::New(std::move(c));
  domain::TestCase tc = domain::NewTestCase("bench");
  for (int i = 0; i < kSteps; ++i) {
    domain::TestStep s;
    s.ID = "s" + std::to_string(i);
    // All steps name the same request, so they differ only in their IDs, s0 to s499.
    s.Request.ID = src->request().ID();
    domain::TestAssertion a;
    a.Target = "status";
    a.Op = "eq";
    a.Value = base::yaml::Node::Int(200);
    s.Assert = {a};
    tc.Spec.Steps.push_back(std::move(s));
  }
  for (auto _ : state) {
    testrun::Run r = runner->Run(base::Context::Background(), tc, {});
    // A run that did not pass ends the benchmark with an error, so its time is not reported as a
    // valid result.
    if (r.Status != "passed") {
      state.SkipWithError(("run " + r.Status).c_str());
      return;
    }
  }
  // The flags multiply 500 by the iterations, divide by the measured time and invert, which gives
  // seconds per step: 3 iterations in 0.75 s are 2,000 steps a second, shown as 0.0005.
  state.counters["per_step"] = benchmark::Counter(
      kSteps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Direct500Sends(benchmark::State& state) {
  auto src = Source(state);
  if (!src) return;
  auto store = cookies::NewMemoryStore();
  auto service = sender::New(
      nullptr, [&](std::string_view id) { return src->RequestByID(id); },
      [](std::string_view) { return std::optional<domain::Collection>(); }, nullptr);
  // The service gets a plain pointer; the store is declared before it and so is destroyed after
  // it.
  service->SetCookieStore(store.get());
  service->SetScriptingEnabled([] { return false; });
  for (auto _ : state) {
    for (int i = 0; i < kSteps; ++i) {
      // A new environment per send keeps anything written to it from reaching the next one.
      domain::Environment env;
      sender::SendResult r = service->Send(&src->request(), &env);
      // The counterpart of the status assertion in the runner's steps.
      if (!r.ok() || r.Response->StatusCode != 200) {
        state.SkipWithError("send failed");
        return;
      }
    }
  }
  state.counters["per_step"] = benchmark::Counter(
      kSteps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The fixed count makes 1,500 steps per benchmark, instead of letting the library choose how many
// iterations to run.
BENCHMARK(BM_Runner500Steps)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Direct500Sends)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
