/*
 * Writes a gRPC request record as a YAML mapping and reads it back, and looks up a method by full
 * name in the record's stored service list. Server details and settings become nested mappings,
 * while services become a list whose entries each hold a list of methods. The writer and the
 * reader are tied together only by the key strings, so both have to change together.
 */
#include "internal/domain/grpc_request.hpp"

namespace tavlen::domain {

using base::yaml::MapBuilder;
using base::yaml::Node;
using base::yaml::Reader;

// Scans the services in order and stops at the first match. The comparison is exact, so case and a
// leading slash count: "a.B/C" does not match "/a.B/C". With no services listed the answer is
// false.
bool GRPCRequestSpec::HasMethod(std::string_view full_name) const {
  for (const GRPCService& s : Services) {
    for (const GRPCMethod& m : s.Methods) {
      if (m.FullName == full_name) return true;
    }
  }
  return false;
}

Node GRPCRequestSpecToYaml(const GRPCRequestSpec& spec) {
  const ServerInfo& si = spec.ServerInfo;
  const GRPCSettings& st = spec.Settings;
  // Starting from an empty sequence means a spec without services is still written with a
  // "services" key holding an empty list.
  Node services = Node::Sequence();
  for (const GRPCService& s : spec.Services) {
    // Declared inside the loop so that each service starts with its own empty list; the node is
    // moved away when the service is appended.
    Node methods = Node::Sequence();
    for (const GRPCMethod& m : s.Methods) {
      // The two flags are written with a capital first letter; stored files rely on it.
      methods.Append(MapBuilder()
                         .Text("fullName", m.FullName)
                         .Text("name", m.Name)
                         .Bool("IsStreamingClient", m.IsStreamingClient)
                         .Bool("IsStreamingServer", m.IsStreamingServer)
                         .Build());
    }
    services.Append(MapBuilder().Text("name", s.Name).Value("methods", std::move(methods)).Build());
  }
  return MapBuilder()
      .Text("lastSelectedMethod", spec.LasSelectedMethod)
      .Value("metadata", KeyValuesToYaml(spec.Metadata))
      .Value("auth", AuthToYaml(spec.Auth))
      .Value("serverInfo", MapBuilder()
                               .Text("address", si.Address)
                               .Bool("serverReflection", si.ServerReflection)
                               .Texts("protoFiles", si.ProtoFiles)
                               .Texts("importPaths", si.ImportPaths)
                               .Build())
      .Value("settings", MapBuilder()
                             .Bool("insecure", st.Insecure)
                             .Int("timeoutMilliseconds", st.TimeoutMilliseconds)
                             .Text("nameOverride", st.NameOverride)
                             .IntIfNotZero("maxReceiveMessageSizeMB", st.MaxReceiveMessageSizeMB)
                             .IntIfNotZero("maxSendMessageSizeMB", st.MaxSendMessageSizeMB)
                             .Text("rootCertFile", st.RootCertFile)
                             .Text("clientCertFile", st.ClientCertFile)
                             .Text("clientKeyFile", st.ClientKeyFile)
                             .Build())
      .Text("body", spec.Body)
      .Value("services", std::move(services))
      .Value("variables", VariablesToYaml(spec.Variables))
      .Value("preRequest", PreRequestToYaml(spec.PreRequest))
      .Value("postRequest", PostRequestToYaml(spec.PostRequest))
      .Build();
}

void ReadGRPCRequestSpec(const Reader& r, GRPCRequestSpec& spec) {
  // The key is spelled "last" although the field is LasSelectedMethod; stored files depend on the
  // key, not on the field name.
  r["lastSelectedMethod"] >> spec.LasSelectedMethod;
  ReadKeyValues(r["metadata"], spec.Metadata);
  ReadAuth(r["auth"], spec.Auth);
  Reader si = r["serverInfo"];
  si["address"] >> spec.ServerInfo.Address;
  si["serverReflection"] >> spec.ServerInfo.ServerReflection;
  si["protoFiles"] >> spec.ServerInfo.ProtoFiles;
  si["importPaths"] >> spec.ServerInfo.ImportPaths;
  Reader st = r["settings"];
  st["insecure"] >> spec.Settings.Insecure;
  st["timeoutMilliseconds"] >> spec.Settings.TimeoutMilliseconds;
  st["nameOverride"] >> spec.Settings.NameOverride;
  // The writer leaves out this limit and the next one when they are 0, so files without these keys
  // are normal and mean 0.
  st["maxReceiveMessageSizeMB"] >> spec.Settings.MaxReceiveMessageSizeMB;
  st["maxSendMessageSizeMB"] >> spec.Settings.MaxSendMessageSizeMB;
  st["rootCertFile"] >> spec.Settings.RootCertFile;
  st["clientCertFile"] >> spec.Settings.ClientCertFile;
  st["clientKeyFile"] >> spec.Settings.ClientKeyFile;
  r["body"] >> spec.Body;
  r["services"].ReadList(spec.Services, [](const Reader& p, GRPCService& s) {
    p["name"] >> s.Name;
    p["methods"].ReadList(s.Methods, [](const Reader& q, GRPCMethod& m) {
      q["fullName"] >> m.FullName;
      q["name"] >> m.Name;
      q["IsStreamingClient"] >> m.IsStreamingClient;
      q["IsStreamingServer"] >> m.IsStreamingServer;
    });
  });
  ReadVariables(r["variables"], spec.Variables);
  ReadPreRequest(r["preRequest"], spec.PreRequest);
  ReadPostRequest(r["postRequest"], spec.PostRequest);
}

}  // namespace tavlen::domain
