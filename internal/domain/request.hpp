#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/yaml.hpp"
#include "internal/domain/graphql_request.hpp"
#include "internal/domain/grpc_request.hpp"
#include "internal/domain/http_request.hpp"
#include "internal/domain/websocket_request.hpp"

namespace tavlen::domain {

using RequestType = std::string;

inline constexpr std::string_view kRequestTypeHTTP = "http";
inline constexpr std::string_view kRequestTypeGRPC = "grpc";
inline constexpr std::string_view kRequestTypeGraphQL = "graphql";
inline constexpr std::string_view kRequestTypeWebSocket = "websocket";

// The stored name of a request without a name of its own.
inline constexpr std::string_view kNewRequestName = "New Request";
inline constexpr std::string_view kPlaceholderHTTPURL = "https://example.com";
inline constexpr std::string_view kPlaceholderGraphQLURL = "https://example.com/graphql";
inline constexpr std::string_view kEchoWebSocketURL = "wss://echo.websocket.org/ws/echo";

struct RequestMeta {
  std::string ID;
  std::string Name;
  std::string Description;
  RequestType Type;

  bool operator==(const RequestMeta&) const = default;
};

// The protocol part: the one named by the metadata type is present.
struct RequestSpec {
  std::optional<GRPCRequestSpec> GRPC;
  std::optional<HTTPRequestSpec> HTTP;
  std::optional<GraphQLRequestSpec> GraphQL;
  std::optional<WebSocketRequestSpec> WebSocket;

  const HTTPRequestSpec* GetHTTP() const { return HTTP ? &*HTTP : nullptr; }
  HTTPRequestSpec* GetHTTP() { return HTTP ? &*HTTP : nullptr; }
  const GRPCRequestSpec* GetGRPC() const { return GRPC ? &*GRPC : nullptr; }
  GRPCRequestSpec* GetGRPC() { return GRPC ? &*GRPC : nullptr; }
  const GraphQLRequestSpec* GetGraphQL() const { return GraphQL ? &*GraphQL : nullptr; }
  GraphQLRequestSpec* GetGraphQL() { return GraphQL ? &*GraphQL : nullptr; }

  // The action of the first present part (HTTP, gRPC, GraphQL, WebSocket); empty when none is.
  PreRequest GetPreRequest() const;
  // WebSocket has no post-request action.
  PostRequest GetPostRequest() const;
  // The extraction rules of the HTTP, else gRPC, else GraphQL part.
  std::vector<Variable> GetVariables() const;

  RequestSpec Clone() const;

  bool operator==(const RequestSpec&) const = default;
};

// A request document of kind "Request".
struct Request {
  std::string ApiVersion;
  std::string Kind;
  RequestMeta MetaData;
  RequestSpec Spec;
  // In memory only, set from the collection that holds the request; never written.
  std::string CollectionName;
  std::string CollectionID;
  // In memory only: read from a copy of another request's file, named as that request, and
  // listed under an id of its own until it is saved; its label says it is the copy.
  bool ListedAsCopy = false;

  const std::string& ID() const { return MetaData.ID; }
  const std::string& GetKind() const { return Kind; }
  const std::string& GetName() const { return MetaData.Name; }
  void SetName(std::string name) { MetaData.Name = std::move(name); }
  base::Result<std::string> MarshalYaml() const;
  // Reads a request document; errors name the field. Defaults are not filled in.
  static base::Result<Request> UnmarshalYaml(std::string_view text);

  // A deep copy with a fresh id; collection id and name are kept.
  Request Clone() const;

  // Fills the gaps of a request that was read or imported.
  void SetDefaultValues();
  void SetDefaultValuesForHTTP();
  void SetDefaultValuesForGRPC();
  void SetDefaultValuesForGraphQL();
  void SetDefaultValuesForWebSocket();

  bool operator==(const Request&) const = default;
};

Request NewHTTPRequest(std::string name);
Request NewGRPCRequest(std::string name);
Request NewGraphQLRequest(std::string name);
Request NewWebSocketRequest(std::string name);

// The document's YAML tree (collection id and name are never part of it).
base::yaml::Node RequestToYaml(const Request& req);
void ReadRequest(const base::yaml::Reader& r, Request& req);
// The rows of a request document (headers, parameters, form fields, variables), which may number
// hundreds of thousands: decoded while the document is read, for ReadRequest to take.
void AddRequestLists(base::yaml::ListDecoders& lists);

}  // namespace tavlen::domain
