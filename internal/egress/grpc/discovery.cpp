/*
 * Lists the gRPC services a request can reach, through server reflection or from .proto files, and
 * stores their descriptors under the request's id. GetServicesFrom builds a new registry on every
 * call. methodDescFrom takes the stored one first and runs a listing only when the id has no
 * entry, without comparing that entry with the request's current settings. GetRequestStructFrom
 * turns the method found that way into example text.
 */
#include "base/format.hpp"
#include "internal/egress/grpc/connection.hpp"
#include "internal/egress/grpc/proto_registry.hpp"
#include "internal/variables/variables.hpp"

namespace tavlen::egress::grpc {
namespace {

// A server that accepts the connection and never answers must not hang the editor.
constexpr auto kReflectionTimeout = std::chrono::seconds(30);

}  // namespace

base::Result<std::vector<domain::GRPCService>> Service::GetServicesFrom(
    const domain::Request* request, const domain::Environment* environment) {
  if (!request || !request->Spec.GRPC) return base::Fail("request not found");
  // Substitution rewrites the spec in place, so it runs on a copy and the caller's request keeps
  // its variable names.
  domain::Request copy = request->Clone();
  copy.MetaData.ID = request->MetaData.ID;
  domain::GRPCRequestSpec& spec = *copy.Spec.GRPC;
  const variables::VariableMap vars = variables::GetVariables();
  variables::ApplyToGRPCRequest(&vars, &spec);
  if (environment) {
    domain::Environment env = *environment;
    variables::ApplyToEnv(&vars, &env.Spec);
    env.ApplyToGRPCRequest(&spec);
  }

  // Dialled even for .proto files, so that inconsistent certificate settings show at once. The
  // connection is released when the listing returns.
  auto conn = Dial(spec);
  if (!conn) return base::Fail(conn.error());

  RegistryPtr registry;
  // Reflection wins when both sources are set; the .proto files are then not read.
  if (spec.ServerInfo.ServerReflection) {
    // Zero or a negative setting means the 30-second default; 5000 gives five seconds.
    base::Duration timeout =
        spec.Settings.TimeoutMilliseconds > 0
            ? base::Duration(std::chrono::milliseconds(spec.Settings.TimeoutMilliseconds))
            : base::Duration(kReflectionTimeout);
    // The request's metadata and auth go with the listing, as with a call.
    auto metadata = outgoingMetadata(spec);
    if (!metadata) return base::Fail(metadata.error());
    auto r = ProtoFilesFromReflectionAPI(conn->get(), timeout, *metadata);
    if (!r) return base::Fail(r.error());
    registry = std::move(*r);
  } else if (!spec.ServerInfo.ProtoFiles.empty()) {
    auto r = ResolveServerProtos(spec.ServerInfo);
    if (!r) return base::Fail(r.error());
    registry = std::move(*r);
  } else {
    return base::Fail("no server reflection or proto files found");
  }
  // Reached only on success, so a failed listing stores nothing over an earlier registry.
  protoFilesRegistry_->Set(request->MetaData.ID, registry);
  return parseRegistryFiles(*registry);
}

base::Result<MethodRef> methodDescFrom(Service& service, const domain::Request& request,
                                       const domain::Environment* environment,
                                       std::string_view path) {
  // An empty optional means no entry and starts a listing; an entry holding a null pointer does
  // not, and ends in the error below.
  std::optional<RegistryPtr> registry = service.protoFilesRegistry()->Get(request.MetaData.ID);
  if (!registry) {
    auto listed = service.GetServicesFrom(&request, environment);
    if (!listed) return base::Fail(listed.error());
    // The listing returns only the services, so the registry is read back by id.
    registry = service.protoFilesRegistry()->Get(request.MetaData.ID);
  }
  if (!registry || !*registry) return base::Fail("proto registry is empty");
  auto method = findMethod(**registry, path);
  if (!method) return base::Fail(method.error());
  return MethodRef{*registry, *method};
}

base::Result<std::string> Service::GetRequestStructFrom(const domain::Request* request,
                                                        const domain::Environment* environment) {
  if (!request || !request->Spec.GRPC) return base::Fail("request not found");
  const std::string& path = request->Spec.GRPC->LasSelectedMethod;
  if (path.empty()) return base::Fail("no method selected");
  auto method = methodDescFrom(*this, *request, environment, path);
  if (!method) return base::Fail(method.error());
  // The MethodRef in method holds the registry while the descriptor is walked.
  return ExampleText(method->method->input_type());
}

}  // namespace tavlen::egress::grpc
