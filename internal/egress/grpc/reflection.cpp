/*
 * Asks a gRPC server through its reflection service which services it has and which files define
 * them, then hands those files to Registry::Build. All questions go over one bidirectional stream,
 * one at a time, under one shared deadline. The service list comes first, then the files for each
 * listed service, then any imports still lacking. The first question that fails, or file that does
 * not decode, ends the load with its error.
 */
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "base/background.hpp"
#include "base/format.hpp"
#include "grpc/reflection/v1alpha/reflection.grpc.pb.h"
#include "internal/egress/grpc/connection.hpp"
#include "internal/egress/grpc/proto_registry.hpp"

namespace tavlen::egress::grpc {
namespace {

namespace rpb = ::grpc::reflection::v1alpha;

// Puts a transport status into one line of text: Unavailable with the message "down" reads "rpc
// error: code = Unavailable desc = down".
base::Error StreamError(const ::grpc::Status& st) {
  return base::Error(base::Sprintf("rpc error: code = %s desc = %s", StatusName(st.error_code()),
                                   st.error_message()));
}

// One question and its answer on the reflection stream.
class ReflectionStream {
 public:
  ReflectionStream(const std::shared_ptr<::grpc::Channel>& channel, base::Duration timeout,
                   const std::vector<std::pair<std::string, std::string>>& metadata)
      : stub_(rpb::ServerReflection::NewStub(channel)),
        quit_(base::BackgroundContext().WithCancel()) {
    // Quit cancels the stream at once; the guard keeps the cancel off a stream that is gone.
    guard_->ctx = &ctx_;
    // The callback holds its own reference to the guard, not to this object, so it can still run
    // after the stream is destroyed and then finds a null ctx.
    quit_.OnDone([g = guard_] {
      std::lock_guard lock(g->mu);
      if (g->ctx != nullptr) g->ctx->TryCancel();
    });
    // One deadline for the whole stream, not per question: with ten seconds, the service list and
    // every file request must fit into those ten together.
    ctx_.set_deadline(std::chrono::system_clock::now() + timeout);
    // Metadata goes out when the call starts, so it has to be added before the stream is opened.
    for (const auto& [key, value] : metadata) ctx_.AddMetadata(key, value);
    stream_ = stub_->ServerReflectionInfo(&ctx_);
  }
  // The stream is reset on every way out.
  ~ReflectionStream() {
    {
      // Must come before the members go: once ctx is null under the lock, a late quit can no
      // longer touch ctx_.
      std::lock_guard lock(guard_->mu);
      guard_->ctx = nullptr;
    }
    ctx_.TryCancel();
    if (!finished_) (void)stream_->Finish();
  }

  base::Result<rpb::ServerReflectionResponse> Ask(const rpb::ServerReflectionRequest& req) {
    rpb::ServerReflectionResponse resp;
    // One write is followed by one read, so an answer belongs to the question just asked and needs
    // no matching.
    if (!stream_->Write(req) || !stream_->Read(&resp)) {
      // Finish waits for the call to end; cancelling first keeps it from waiting on a stream the
      // server holds open.
      ctx_.TryCancel();
      finished_ = true;
      return base::Fail(StreamError(stream_->Finish()));
    }
    // The server can refuse a single question inside a normal answer. The stream itself has not
    // failed then, so Finish is left to the destructor.
    if (resp.has_error_response()) {
      const auto& e = resp.error_response();
      return base::Fail(base::Sprintf("rpc error: code = %s desc = %s", StatusName(e.error_code()),
                                      e.error_message()));
    }
    return resp;
  }

 private:
  struct quitGuard {
    std::mutex mu;
    ::grpc::ClientContext* ctx = nullptr;  // guarded by mu
  };
  std::unique_ptr<rpb::ServerReflection::Stub> stub_;
  ::grpc::ClientContext ctx_;
  std::shared_ptr<quitGuard> guard_ = std::make_shared<quitGuard>();
  base::Context quit_;
  // Declared after ctx_ and stub_, so it is destroyed before them.
  std::unique_ptr<
      ::grpc::ClientReaderWriter<rpb::ServerReflectionRequest, rpb::ServerReflectionResponse>>
      stream_;
  // Set once Ask has called Finish, so that the destructor does not call it again.
  bool finished_ = false;
};

}  // namespace

base::Result<RegistryPtr> ProtoFilesFromReflectionAPI(
    const Connection* conn, base::Duration timeout,
    const std::vector<std::pair<std::string, std::string>>& metadata) {
  if (!conn || !conn->channel) {
    return base::Fail("app: no connection to a grpc server available");
  }
  ReflectionStream stream(conn->channel, timeout, metadata);

  rpb::ServerReflectionRequest list;
  list.set_list_services("*");
  auto listed = stream.Ask(list);
  if (!listed) return base::Fail(listed.error());
  if (!listed->has_list_services_response()) {
    return base::Fail("rpc error: reflection answered the service list with something else");
  }

  // Files by name, in the order they first arrived.
  std::map<std::string, pb::FileDescriptorProto> files;
  std::vector<std::string> order;
  // Adds the files of one answer. A name already held is skipped, since several services often
  // share a file; an answer without descriptors adds nothing.
  auto take = [&](const rpb::ServerReflectionResponse& resp) -> base::Status {
    for (const std::string& bytes : resp.file_descriptor_response().file_descriptor_proto()) {
      pb::FileDescriptorProto f;
      if (!f.ParseFromString(bytes))
        return base::Fail("reflection sent a file it could not decode");
      if (files.emplace(f.name(), f).second) order.push_back(f.name());
    }
    return base::Ok();
  };
  for (const auto& service : listed->list_services_response().service()) {
    rpb::ServerReflectionRequest req;
    req.set_file_containing_symbol(service.name());
    auto resp = stream.Ask(req);
    if (!resp) return base::Fail(resp.error());
    TAVLEN_TRY(take(*resp));
  }
  // A server may leave out dependencies it thinks the client has: ask for those by name.
  for (size_t i = 0; i < order.size(); ++i) {
    const pb::FileDescriptorProto& f = files.at(order[i]);
    std::vector<std::string> deps(f.dependency().begin(), f.dependency().end());
    for (const std::string& dep : deps) {
      if (files.contains(dep)) continue;
      rpb::ServerReflectionRequest req;
      req.set_file_by_filename(dep);
      auto resp = stream.Ask(req);
      if (!resp) return base::Fail(resp.error());
      TAVLEN_TRY(take(*resp));
    }
  }
  std::vector<pb::FileDescriptorProto> protos;
  for (const std::string& name : order) protos.push_back(files.at(name));
  return Registry::Build(protos);
}

}  // namespace tavlen::egress::grpc
