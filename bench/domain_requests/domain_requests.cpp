/*
 * Times the saving and loading of 10,000 request documents as YAML. MakeRequests builds the same
 * set on every call, and SaveAll turns it into one text per request. The save benchmark times
 * SaveAll itself, while the load and parse benchmarks call it before their loops, so a change in
 * the saved form changes their input as well. Each benchmark builds its own data and shares none
 * of it with the others.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "base/yaml.hpp"
#include "internal/domain/request.hpp"

namespace {

using tavlen::domain::KeyValue;
using tavlen::domain::Request;

// A multiple of four, so the i % 4 switch yields exactly 2,500 requests of each kind.
constexpr int kDocuments = 10'000;

// Every row carries the same ID, even within one list, so rows built here can be told apart only
// by key and value.
KeyValue Row(std::string key, std::string value) {
  KeyValue kv;
  kv.ID = "5f0c1b9e-8d2a-4c7b-9e3f-1a2b3c4d5e6f";
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = true;
  return kv;
}

// A mix of the four protocols with the content a real workspace holds: a few headers and
// parameters, a JSON body over several lines, auth and actions.
std::vector<Request> MakeRequests() {
  std::vector<Request> out;
  out.reserve(kDocuments);
  for (int i = 0; i < kDocuments; ++i) {
    std::string name = base::Sprintf("Request %d", i);
    // Kinds are interleaved, not grouped: 0 is HTTP, 1 gRPC, 2 GraphQL and 3, through default,
    // WebSocket.
    switch (i % 4) {
      case 0: {
        Request r = tavlen::domain::NewHTTPRequest(name);
        // A reference into r, like req below, so all writes through them must come before r is
        // moved into out.
        auto& http = *r.Spec.HTTP;
        http.Method = "POST";
        // Only %d is filled in here; the braces stay as text. For i = 4 this ends in
        // "{id}/items?page=4", matching the id and page rows below.
        http.URL = base::Sprintf("{{base}}/v1/orders/{id}/items?page=%d", i);
        auto& req = *http.Request;
        req.Headers = {Row("Content-Type", "application/json"), Row("X-Trace", "yes"),
                       Row("Authorization", "Bearer {{token}}")};
        req.PathParams = {Row("id", base::Sprintf("%d", i))};
        req.QueryParams = {Row("page", base::Sprintf("%d", i))};
        req.Body.Type = "json";
        // The two hex escapes are the UTF-8 bytes of one accented letter, so the body is neither
        // pure ASCII nor a single line. A hex digit placed right after them would be read as part
        // of the escape.
        req.Body.Data = base::Sprintf(
            "{\n  \"id\": %d,\n  \"name\": \"caf\xc3\xa9\",\n  \"tags\": [\"a\", \"b\"]\n}", i);
        req.Auth.Type = "token";
        req.Auth.TokenAuth = tavlen::domain::TokenAuth{"{{token}}"};
        req.PostRequest.Type = "setEnv";
        req.PostRequest.PostRequestSet = {"orderId", 201, "responseBody", "$.id"};
        out.push_back(std::move(r));
        break;
      }
      case 1: {
        Request r = tavlen::domain::NewGRPCRequest(name);
        auto& grpc = *r.Spec.GRPC;
        grpc.LasSelectedMethod = "shop.v1.Orders/Get";
        grpc.Metadata = {Row("x-tenant", "{{tenant}}")};
        grpc.Body = base::Sprintf("{\n  \"id\": %d\n}", i);
        // The values are positional, so they depend on the order of the members in the service and
        // method types.
        grpc.Services = {{"shop.v1.Orders",
                          {{"shop.v1.Orders/Get", "Get", false, false},
                           {"shop.v1.Orders/Watch", "Watch", false, true}}}};
        out.push_back(std::move(r));
        break;
      }
      case 2: {
        Request r = tavlen::domain::NewGraphQLRequest(name);
        auto& gql = *r.Spec.GraphQL;
        gql.Query = "query Orders($first: Int) {\n  orders(first: $first) {\n    id\n  }\n}";
        gql.Variables = "{\"first\": 10}";
        gql.Headers = {Row("X-Client", "bench")};
        out.push_back(std::move(r));
        break;
      }
      default: {
        Request r = tavlen::domain::NewWebSocketRequest(name);
        auto& ws = *r.Spec.WebSocket;
        ws.Headers = {Row("Origin", "https://example.com")};
        ws.Subprotocols = {"chat.v1"};
        ws.Message = "{\"hello\": \"world\"}";
        ws.SavedMessages = {{"m1", "ping", "ping", "text"}};
        out.push_back(std::move(r));
        break;
      }
    }
  }
  return out;
}

std::vector<std::string> SaveAll(const std::vector<Request>& requests) {
  std::vector<std::string> texts;
  texts.reserve(requests.size());
  for (const Request& r : requests) texts.push_back(*r.MarshalYaml());
  return texts;
}

void BM_SaveRequests(benchmark::State& state) {
  std::vector<Request> requests = MakeRequests();
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::string> texts = SaveAll(requests);
    // Reset on every pass, so the counter gives the size of one full save and not a sum over
    // iterations.
    bytes = 0;
    for (const std::string& t : texts) bytes += t.size();
    benchmark::DoNotOptimize(texts);
  }
  state.counters["documents"] = kDocuments;
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveRequests)->Unit(benchmark::kMillisecond);

void BM_LoadRequests(benchmark::State& state) {
  std::vector<std::string> texts = SaveAll(MakeRequests());
  for (auto _ : state) {
    // Built and destroyed inside the iteration, so freeing the loaded requests is timed too.
    std::vector<Request> loaded;
    loaded.reserve(texts.size());
    for (const std::string& t : texts) {
      auto r = Request::UnmarshalYaml(t);
      if (!r) {
        // Skipping does not leave the loop by itself, hence the return; one unreadable text ends
        // the benchmark without its counter.
        state.SkipWithError(r.error().Message().c_str());
        return;
      }
      loaded.push_back(std::move(*r));
    }
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["documents"] = kDocuments;
}
BENCHMARK(BM_LoadRequests)->Unit(benchmark::kMillisecond);

// The YAML reader alone on the same texts: the share of loading that decoding does not control.
void BM_ParseYamlOnly(benchmark::State& state) {
  std::vector<std::string> texts = SaveAll(MakeRequests());
  for (auto _ : state) {
    for (const std::string& t : texts) {
      // Each node dies before the next text is parsed, whereas BM_LoadRequests keeps all its
      // results until the iteration ends.
      auto node = base::yaml::Parse(t);
      benchmark::DoNotOptimize(node);
    }
  }
  state.counters["documents"] = kDocuments;
}
BENCHMARK(BM_ParseYamlOnly)->Unit(benchmark::kMillisecond);

}  // namespace
