/*
 * Turns the text of one proto file into a saved collection of gRPC requests, one for each method
 * of each service it declares. The text is written to a temporary file and resolved into a
 * descriptor registry, which then feeds both the service list and the example bodies. The
 * collection is saved first, and each request is then saved with that collection as its parent. A
 * failure before the collection is saved stores nothing; a failure at a request returns at once,
 * without deleting what was saved before it.
 */
#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "internal/domain/collection.hpp"
#include "internal/egress/grpc/service.hpp"
#include "internal/importer/importer.hpp"

namespace tavlen::importer {
namespace {

namespace grpcx = tavlen::egress::grpc;

// Falls back to an empty JSON object when no example comes back, so the request still gets a body.
// The budget is taken by reference and shared by all the methods of one import.
std::string generateExampleBodyFromMethodDescriptor(const grpcx::Registry& registry,
                                                    std::string_view path,
                                                    grpcx::ExampleBudget& budget) {
  auto body = grpcx::ExampleBodyForMethod(registry, path, budget);
  return body ? *body : "{}";
}

// Keeps at most one path, the first: {"a.proto", "b.proto"} gives {"a.proto"}, while an empty list
// or an empty first entry gives no path.
std::vector<std::string> getProtoFiles(const std::vector<std::string>& paths) {
  if (!paths.empty() && !paths.front().empty()) return {paths.front()};
  return {};
}

}  // namespace

base::Result<ImportReport> ImportProtoFile(std::string_view content, repository::RepositoryV2& repo,
                                           const std::vector<std::string>& paths) {
  // A folder of its own (not the shared temporary folder, where another user's file could stand
  // in for an import); removed with the file on every way out.
  auto dir = base::TempDir::Make("proto_import");
  if (!dir) return base::Fail(base::Wrap(dir.error(), "error creating temporary file"));
  const std::string name = "proto_import_" + base::NewUUID().substr(0, 8) + ".proto";
  const std::string file = base::JoinPath(dir->path(), name);
  if (auto st = base::WriteFileAtomic(file, content); !st) {
    return base::Fail(base::Wrap(st.error(), "error writing to temporary file"));
  }

  // The resolver is given paths, not text, so the content has to be on disk by now. The temporary
  // folder doubles as the import directory.
  auto parsed = grpcx::ResolveProtos({file}, {dir->path()});
  if (!parsed) return base::Fail(base::Wrap(parsed.error(), "error parsing proto file"));
  if (!parsed->Missing.empty()) {
    return base::Fail(base::Wrap(grpcx::MissingImportsError(parsed->Missing).AsError(),
                                 "error parsing proto file"));
  }
  if (!parsed->Registry) return base::Fail("no descriptors found in proto file");
  const grpcx::Registry& registry = *parsed->Registry;

  // Every service, reflection's included, in the file's order.
  std::vector<grpcx::ServiceInfo> services = grpcx::ServicesOf(registry);
  // An empty collection would look like a failed import that said nothing.
  if (services.empty()) {
    return base::Fail("the proto file declares no service: there is no method to import");
  }
  const bool single = services.size() == 1;
  domain::Collection collection =
      domain::NewCollection(single ? services[0].Name : std::string("ProtoCollection"));
  if (auto st = repo.CreateCollection(collection); !st) {
    return base::Fail(base::Wrap(st.error(), "error saving collection"));
  }

  std::vector<domain::Request> requests;
  grpcx::ExampleBudget budget{.maxValues = kImportExampleValues, .maxBytes = kImportExampleBytes};
  for (const grpcx::ServiceInfo& service : services) {
    domain::GRPCService whole{service.Name, service.Methods};
    for (const domain::GRPCMethod& method : service.Methods) {
      domain::Request r;
      r.ApiVersion = "v1";
      r.Kind = "Request";
      r.MetaData.ID = base::NewUUID();
      // With one service the collection already carries its name. With several, the prefix keeps
      // equal method names apart, as in A.Get and B.Get.
      r.MetaData.Name = single ? method.Name : base::Sprintf("%s.%s", service.Name, method.Name);
      r.MetaData.Type = domain::kRequestTypeGRPC;
      domain::GRPCRequestSpec& g = r.Spec.GRPC.emplace();
      g.LasSelectedMethod = method.FullName;
      g.Auth.Type = domain::kAuthNone;
      g.ServerInfo.Address = "localhost:50051";
      g.ServerInfo.ServerReflection = false;
      // Stores the caller's path, not that of the temporary file, which is gone once this function
      // returns.
      g.ServerInfo.ProtoFiles = getProtoFiles(paths);
      g.Settings.Insecure = true;
      g.Settings.TimeoutMilliseconds = 30000;
      g.Body = generateExampleBodyFromMethodDescriptor(registry, method.FullName, budget);
      g.Services = {whole};
      g.PreRequest.Type = domain::kPreRequestNone;
      g.PostRequest.Type = domain::kPostRequestNone;
      r.SetDefaultValues();
      requests.push_back(std::move(r));
    }
  }
  for (domain::Request& r : requests) {
    if (auto st = repo.CreateRequest(r, &collection); !st) {
      return base::Fail(base::Wrap(st.error(), "error saving request"));
    }
  }
  ImportReport report;
  if (budget.cut) report.Notes.push_back(ExampleBudgetNote());
  return report;
}

}  // namespace tavlen::importer
