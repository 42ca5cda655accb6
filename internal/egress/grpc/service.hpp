#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/result.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/grpc_request.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/domain/request.hpp"
#include "internal/egress/grpc_trace.hpp"
#include "internal/egress/protocol_client.hpp"
#include "internal/egress/response.hpp"
#include "internal/safemap/safemap.hpp"

// The gRPC client: method discovery (server reflection or .proto files), example bodies and
// unary or server-streaming calls. gRPC and protobuf types stay inside this package's .cpp files.
namespace tavlen::egress::grpc {

// A set of file descriptors searchable by full name. Never changed once built, so one registry
// is shared by every thread that reads it.
class Registry;
using RegistryPtr = std::shared_ptr<const Registry>;

// An open client connection to one server; the channel is released with the last reference.
class Connection;
using ConnectionPtr = std::shared_ptr<Connection>;

// An import, as an import statement writes it, that exists under no import path.
struct MissingImport {
  std::string Name;

  bool operator==(const MissingImport&) const = default;
};

// Carried by the error of a load that met imports found nowhere, so that the editor can ask
// the user to locate them.
class MissingImportsError : public base::ErrorDetail {
 public:
  explicit MissingImportsError(std::vector<MissingImport> missing) : Missing(std::move(missing)) {}
  std::string Error() const;
  // The error value carrying this detail, with its text.
  base::Error AsError() const;

  std::vector<MissingImport> Missing;
};

// The message size limits a connection sets for its calls; none keeps the library's default.
struct CallSizeOptions {
  std::optional<int64_t> MaxReceiveBytes;
  std::optional<int64_t> MaxSendBytes;

  bool operator==(const CallSizeOptions&) const = default;
};
CallSizeOptions callSizeOptions(const domain::GRPCSettings& settings);

// Metadata the auth adds: none, or one key (lower case) and its value.
struct AuthMetadata {
  std::string Key;
  std::string Value;

  bool operator==(const AuthMetadata&) const = default;
};

// "OK", "Unavailable", ... for the known codes; "Code(17)" for the others.
std::string StatusName(int64_t code);

// The rich status a server may add to a failed call (trailer grpc-status-details-bin, the fields
// of google.rpc.Status): its code, its message and the type URL of each detail.
struct RichStatus {
  int64_t Code = 0;
  std::string Message;
  // At most kMaxDetailTypes of them; MoreDetails counts the rest.
  std::vector<std::string> DetailTypes;
  size_t MoreDetails = 0;

  bool operator==(const RichStatus&) const = default;
};
inline constexpr size_t kMaxDetailTypes = 16;
// None when the bytes are empty or are not such a message.
std::optional<RichStatus> DecodeRichStatus(std::string_view bytes);

// Carried by the error of a response whose call ended with a status other than OK: what the
// server said, for the editor to show.
class CallStatus : public base::ErrorDetail {
 public:
  int64_t Code = 0;
  std::string Message;
  std::optional<RichStatus> Rich;
};

// Metadata whose key ends in "-bin" carries bytes: its value as shown and handed on (base64,
// as on the wire), every other value as it is.
std::string MetadataValueText(std::string_view key, std::string_view value);

// The collection's enabled rows whose key (in any case) the request's enabled rows do not set,
// then the request's enabled rows.
std::vector<domain::KeyValue> mergeMetadata(const std::vector<domain::KeyValue>& collection,
                                            const std::vector<domain::KeyValue>& request);
std::optional<AuthMetadata> prepareAuth(const domain::GRPCRequestSpec& spec);

// Each non-empty import path, cleaned, then each file's folder ("." for none), without repeats.
std::vector<std::string> ServerImportPaths(const std::vector<std::string>& files,
                                           const std::vector<std::string>& import_paths);
// The import root to add after the user located a missing import in folder.
std::string ImportRootFor(std::string_view folder, std::string_view import_name);

// A registry, or the imports found nowhere (then no registry); failures are errors.
struct ProtoResolution {
  RegistryPtr Registry;
  std::vector<MissingImport> Missing;
};
base::Result<ProtoResolution> ResolveProtos(const std::vector<std::string>& files,
                                            const std::vector<std::string>& import_paths);
// The server's .proto files with their folders as extra import paths; missing imports become an
// error carrying MissingImportsError.
base::Result<RegistryPtr> ResolveServerProtos(const domain::ServerInfo& info);

// One service of a registry with its methods in declaration order.
struct ServiceInfo {
  // With package.
  std::string FullName;
  std::string Name;
  std::vector<domain::GRPCMethod> Methods;
};
// Every service of every file, in the registry's order; reflection's own services included.
std::vector<ServiceInfo> ServicesOf(const Registry& registry);
// The services without the reflection service, each with its methods sorted by name, the
// services sorted by name.
std::vector<domain::GRPCService> parseRegistryFiles(const Registry& registry);
// How much example bodies may hold together: values (fields, elements and entries) and bytes of
// field names. Once spent, an example stops where it stands and cut is set; several examples can
// share one budget.
struct ExampleBudget {
  size_t maxValues = 0;
  size_t maxBytes = 0;
  size_t values = 0;
  size_t bytes = 0;
  bool cut = false;

  // Counts what an example is about to hold; false once it would hold too much, and from then on.
  bool Take(size_t n, size_t size);
};

// The example body (sorted keys, two-space indent, no final newline) of the input message of the
// method with this path ("/pkg.Service/Method", or without the leading "/").
base::Result<std::string> ExampleBodyForMethod(const Registry& registry, std::string_view path);
// The same, drawn from a budget shared with other examples.
base::Result<std::string> ExampleBodyForMethod(const Registry& registry, std::string_view path,
                                               ExampleBudget& budget);

// A server stream keeps its newest messages up to this many bytes of text; older ones are
// dropped and counted.
inline constexpr int64_t kMaxStreamTextBytes = int64_t{16} << 20;
// The bound in force; tests lower it.
inline std::atomic<int64_t> StreamTextBytes{kMaxStreamTextBytes};

// Cancels the running calls of the request with this id (its editor's Cancel, or the editor
// closing); each ends at once with the code Canceled. A send of it under way whose call has not
// started (it waits for its turn, runs a script, loads the service or connects) has its call
// cancelled as it starts.
void CancelCalls(std::string_view request_id);
// A send of the request under way, from when it is asked for until it ends: what a cancel that
// comes before its call started reaches. A cancel never outlives it.
class SendScope {
 public:
  explicit SendScope(std::string request_id);
  ~SendScope();
  SendScope(const SendScope&) = delete;
  SendScope& operator=(const SendScope&) = delete;

 private:
  std::string id_;
};
// Cancels every running call.
void CancelAllCalls();
// While refused, running calls are cancelled and new ones are cancelled as they start: quitting
// waits for the jobs that make them.
void RefuseCalls(bool refuse);

class Service : public ProtocolClient {
 public:
  using RegistryCache = safemap::Map<RegistryPtr>;

  explicit Service(std::shared_ptr<RegistryCache> registries);
  ~Service() override;

  // Sends the request's selected method; see ProtocolClient. A call that reached the network
  // and failed gives a response carrying the error.
  base::Result<Response> SendObject(const domain::Request* request,
                                    const domain::Environment* environment,
                                    const domain::Collection* collection) override;
  // The same, cancelled wherever it is when ctx is cancelled.
  base::Result<Response> SendObject(const base::Context& ctx, const domain::Request* request,
                                    const domain::Environment* environment,
                                    const domain::Collection* collection) override;

  // Loads the request's registry (reflection or .proto files), caches it under the request's
  // id and lists its services.
  base::Result<std::vector<domain::GRPCService>> GetServicesFrom(
      const domain::Request* request, const domain::Environment* environment);
  // The example JSON body of the selected method's input message.
  base::Result<std::string> GetRequestStructFrom(const domain::Request* request,
                                                 const domain::Environment* environment);

  // A lazily connecting client connection for the request's server and transport settings.
  base::Result<ConnectionPtr> Dial(const domain::GRPCRequestSpec& spec,
                                   GRPCTraceCollector* trace = nullptr) const;

  const std::shared_ptr<RegistryCache>& protoFilesRegistry() const { return protoFilesRegistry_; }

 private:
  // The registry the request's id caches, loaded when there is none.
  base::Result<RegistryPtr> registryFor(const domain::Request& request,
                                        const domain::Environment* environment);
  std::shared_ptr<RegistryCache> protoFilesRegistry_;
  // An idle channel held from the first dial on: the library keeps its event engine and pollers
  // only while some channel lives, so without it every send's channel would set them up and tear
  // them down again, ten milliseconds each way. Made on the first dial rather than with the
  // service, so a program that sends no gRPC request starts none of the library's threads.
  mutable std::once_flag anchorOnce_;
  mutable std::shared_ptr<void> anchor_;
};

// A service over a new, empty registry cache.
std::unique_ptr<Service> NewDirect(std::shared_ptr<Service::RegistryCache> registries = nullptr);

// The server's registry through its reflection service (v1alpha). Gives up after timeout. The
// stream carries the metadata (legal keys and values), so that a server behind auth answers.
base::Result<RegistryPtr> ProtoFilesFromReflectionAPI(
    const Connection* conn, base::Duration timeout,
    const std::vector<std::pair<std::string, std::string>>& metadata = {});

}  // namespace tavlen::egress::grpc
