// The gRPC peer of the network tests: services a.Alpha, a.Echo and b.Zeta with server reflection,
// on a plain port, a TLS port and a TLS port that demands a client certificate.
//
// A further plain port, when given, serves the same services only to calls that carry the
// metadata "x-token: open" (the reflection service included): the others are cancelled.
//
//   grpc_test_server --plain P [--authed P] [--tls P --mtls P --cert F --key F --client-ca F]

#include <grpcpp/ext/proto_server_reflection_plugin.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/support/server_interceptor.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "a/alpha.grpc.pb.h"
#include "b/zeta.grpc.pb.h"

namespace {

using grpc::ServerContext;
using grpc::Status;

// No handler here keeps state between calls, so calls running at once on gRPC's threads share
// nothing through this object.
class Alpha final : public a::Alpha::Service {
  Status Get(ServerContext*, const a::GetRequest* req, a::GetReply* reply) override {
    reply->set_message("hello " + req->name());
    return Status::OK;
  }
  Status Add(ServerContext*, const a::Sample* req, a::Sample* reply) override {
    *reply = *req;
    return Status::OK;
  }
};

class Echo final : public a::Echo::Service {
  Status Stream(ServerContext*, const a::StreamRequest* req,
                grpc::ServerWriter<a::Reply>* writer) override {
    for (int i = 0; i < req->count(); ++i) {
      // A fail_after of 0 means no failure. With count 5 and fail_after 2 the client gets "reply
      // 0" and "reply 1", then INTERNAL "failed after 2"; with fail_after 5 the loop ends first
      // and the status is OK.
      if (req->fail_after() > 0 && i == req->fail_after()) {
        return Status(grpc::StatusCode::INTERNAL, "failed after " + std::to_string(i));
      }
      a::Reply r;
      r.set_message("reply " + std::to_string(i));
      r.set_index(i);
      writer->Write(r);
    }
    return Status::OK;
  }
  Status Metadata(ServerContext* ctx, const a::Empty*, a::EchoReply* reply) override {
    // A name may arrive several times, but the reply's map holds one value per name, so repeats
    // are joined: "a" and "b" become "a,b". An empty value seen first adds no comma.
    std::map<std::string, std::string> joined;
    for (const auto& [k, v] : ctx->client_metadata()) {
      // Metadata keys and values are views that need not end in a zero byte, so they are copied by
      // length.
      std::string key(k.data(), k.size());
      std::string& value = joined[key];
      if (!value.empty()) value += ",";
      value.append(v.data(), v.size());
    }
    for (const auto& [k, v] : joined) (*reply->mutable_metadata())[k] = v;
    ctx->AddInitialMetadata("x-header", "h1");
    ctx->AddTrailingMetadata("x-trailer", "t1");
    // A value of its own choosing comes back as a header and as a trailer.
    if (auto it = joined.find("x-echo"); it != joined.end()) {
      ctx->AddInitialMetadata("x-echo-header", it->second);
      ctx->AddTrailingMetadata("x-echo-trailer", it->second);
    }
    return Status::OK;
  }
  Status Slow(ServerContext* ctx, const a::SlowRequest* req, a::Reply* reply) override {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(req->millis());
    while (std::chrono::steady_clock::now() < until) {
      // Cancellation is polled between naps of 10 ms, so an abandoned call frees its thread soon
      // instead of sleeping out its full time. With millis at 0 the loop is skipped and the reply
      // is immediate.
      if (ctx->IsCancelled()) return Status(grpc::StatusCode::CANCELLED, "cancelled");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reply->set_message("slept");
    return Status::OK;
  }
  Status Fail(ServerContext* ctx, const a::FailRequest* req, a::Reply*) override {
    // Added before either return, so the trailer accompanies the plain status and the detailed one
    // alike.
    ctx->AddTrailingMetadata("x-trailer", "t1");
    // gRPC lets metadata carry arbitrary bytes only under names ending in "-bin".
    if (!req->trailer_bin().empty()) ctx->AddTrailingMetadata("x-raw-bin", req->trailer_bin());
    const auto code = static_cast<grpc::StatusCode>(req->code());
    if (req->detail_types().empty()) return Status(code, req->message());
    a::RpcStatus rich;
    rich.set_code(req->code());
    rich.set_message(req->message());
    for (const std::string& type : req->detail_types()) {
      google::protobuf::Any* any = rich.add_details();
      any->set_type_url(type);
      // The explicit length is needed because the first byte is zero: built from the bare literal,
      // the string would be empty.
      any->set_value(std::string("\x00\x01\x02", 3));
    }
    // The third argument travels as the binary status details, a serialized message that repeats
    // the code and text beside the list of details.
    return Status(code, req->message(), rich.SerializeAsString());
  }
};

// Has the same method names as Alpha, but its replies start with "get " or "add ", so a caller can
// tell which service answered.
class Zeta final : public b::Zeta::Service {
  Status Get(ServerContext*, const b::Query* req, b::Query* reply) override {
    reply->set_q("get " + req->q());
    return Status::OK;
  }
  Status Add(ServerContext*, const b::Query* req, b::Query* reply) override {
    reply->set_q("add " + req->q());
    return Status::OK;
  }
};

// Cancels every call without "x-token: open" once its metadata has arrived.
class TokenCheck final : public grpc::experimental::Interceptor {
 public:
  explicit TokenCheck(grpc::experimental::ServerRpcInfo* info) : info_(info) {}
  // gRPC calls this at several points of a call; only the one where the client's metadata has
  // arrived is examined. One matching entry is enough, and the value must be exactly "open".
  void Intercept(grpc::experimental::InterceptorBatchMethods* methods) override {
    using grpc::experimental::InterceptionHookPoints;
    if (methods->QueryInterceptionHookPoint(
            InterceptionHookPoints::POST_RECV_INITIAL_METADATA)) {
      bool open = false;
      for (const auto& [k, v] : *methods->GetRecvInitialMetadata()) {
        open = open || (std::string(k.data(), k.size()) == "x-token" &&
                        std::string(v.data(), v.size()) == "open");
      }
      if (!open) info_->server_context()->TryCancel();
    }
    // Needed at every hook point, cancelled calls included: an intercepted batch does not go on
    // until Proceed is called.
    methods->Proceed();
  }

 private:
  grpc::experimental::ServerRpcInfo* info_;
};

class TokenCheckFactory final : public grpc::experimental::ServerInterceptorFactoryInterface {
 public:
  grpc::experimental::Interceptor* CreateServerInterceptor(
      grpc::experimental::ServerRpcInfo* info) override {
    // gRPC takes ownership of the returned interceptor and asks for a new one for each call.
    return new TokenCheck(info);
  }
};

// A file that cannot be opened yields an empty string, not an error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  // Arguments are read as flag and value pairs. A last flag without a value is dropped, so
  // "--plain 5000 --authed" sets only --plain; of a repeated flag the last value wins.
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (!args.count("--plain")) {
    std::cerr << "grpc_test_server: missing --plain\n";
    return 2;
  }
  const bool tlsPorts = args.count("--tls") > 0;
  for (const char* need : {"--mtls", "--cert", "--key", "--client-ca"}) {
    if (tlsPorts && !args.count(need)) {
      std::cerr << "grpc_test_server: --tls needs " << need << "\n";
      return 2;
    }
  }
  // Must come before any ServerBuilder is constructed, since a builder picks up the registered
  // plugins in its constructor. Both servers below get reflection from this one call.
  grpc::reflection::InitProtoReflectionServerBuilderPlugin();
  Alpha alpha;
  Echo echo;
  Zeta zeta;
  grpc::ServerBuilder builder;
  builder.AddListeningPort("127.0.0.1:" + args["--plain"], grpc::InsecureServerCredentials());

  if (tlsPorts) {
    grpc::SslServerCredentialsOptions tls;
    // The private key comes first in the pair, then the certificate.
    tls.pem_key_cert_pairs.push_back({Slurp(args["--key"]), Slurp(args["--cert"])});
    builder.AddListeningPort("127.0.0.1:" + args["--tls"], grpc::SslServerCredentials(tls));

    grpc::SslServerCredentialsOptions mtls(
        GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    mtls.pem_key_cert_pairs = tls.pem_key_cert_pairs;
    mtls.pem_root_certs = Slurp(args["--client-ca"]);
    builder.AddListeningPort("127.0.0.1:" + args["--mtls"], grpc::SslServerCredentials(mtls));
  }

  builder.RegisterService(&alpha);
  builder.RegisterService(&echo);
  builder.RegisterService(&zeta);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server) {
    std::cerr << "grpc_test_server: could not start\n";
    return 1;
  }
  std::unique_ptr<grpc::Server> authed;
  Alpha alpha2;
  Echo echo2;
  Zeta zeta2;
  if (args.count("--authed")) {
    // Interceptors apply to a whole server, not to one port, so the token check needs a server of
    // its own; on the first builder it would also cancel calls to the plain and TLS ports.
    grpc::ServerBuilder b;
    b.AddListeningPort("127.0.0.1:" + args["--authed"], grpc::InsecureServerCredentials());
    std::vector<std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface>> checks;
    checks.push_back(std::make_unique<TokenCheckFactory>());
    b.experimental().SetInterceptorCreators(std::move(checks));
    b.RegisterService(&alpha2);
    b.RegisterService(&echo2);
    b.RegisterService(&zeta2);
    authed = b.BuildAndStart();
    if (!authed) {
      std::cerr << "grpc_test_server: could not start the authed port\n";
      return 1;
    }
  }
  // Blocks the main thread while both servers answer on gRPC's own threads. Nothing here shuts the
  // server down, so the process runs until it is ended from outside.
  server->Wait();
  return 0;
}
