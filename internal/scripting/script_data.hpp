#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "internal/egress/response.hpp"

// What a script sees of a request and a response, and the edits a pre-request script hands back.
// These records are the payload of the executor protocol: their members mirror its JSON keys.
namespace tavlen::scripting {

// A key and a value; keys may repeat in a list.
struct Pair {
  std::string Key;
  std::string Value;

  bool operator==(const Pair&) const = default;
};

struct GraphQLData {
  std::string Query;
  // The variables as written in the request, not parsed.
  std::string Variables;

  bool operator==(const GraphQLData&) const = default;
};

// A request as scripts see it.
struct RequestData {
  std::string URL;
  std::string Method;
  // None only for the snapshot of no request.
  std::optional<std::vector<Pair>> Headers;
  std::string Body;
  std::vector<Pair> Query;
  std::map<std::string, std::string> PathParams;
  std::optional<GraphQLData> GraphQL;
  // The same request with its placeholders resolved; only the outer snapshot has one.
  std::unique_ptr<RequestData> Resolved;

  RequestData() = default;
  RequestData(const RequestData& other);
  RequestData& operator=(const RequestData& other);
  RequestData(RequestData&&) = default;
  RequestData& operator=(RequestData&&) = default;
  bool operator==(const RequestData& other) const;
};

// A cookie of a response.
struct Cookie {
  std::string Name;
  std::string Value;
  std::string Domain;
  std::string Path;
  // UTC, RFC 3339 with whole seconds; empty when the cookie has no expiry time.
  std::string Expires;
  bool Secure = false;
  bool HTTPOnly = false;

  bool operator==(const Cookie&) const = default;
};

// A response as post-request scripts see it.
struct ResponseData {
  // The HTTP status, or for gRPC the gRPC code (0 is OK).
  int64_t StatusCode = 0;
  std::string Status;
  std::vector<Pair> Headers;
  std::string Body;
  double ElapsedMS = 0;
  int64_t Size = 0;
  std::string Error;
  std::vector<Cookie> Cookies;
  std::vector<Pair> Metadata;
  std::vector<Pair> Trailers;

  bool operator==(const ResponseData&) const = default;
};

struct GraphQLChanges {
  std::optional<std::string> Query;
  std::optional<std::string> Variables;

  bool operator==(const GraphQLChanges&) const = default;
};

// Edits of a request. A present member sets that part, even when it is empty; an absent one
// leaves it alone.
struct RequestChanges {
  std::optional<std::string> URL;
  std::optional<std::string> Method;
  std::optional<std::vector<Pair>> Headers;
  std::optional<std::string> Body;
  std::optional<std::vector<Pair>> Query;
  std::optional<std::map<std::string, std::string>> PathParams;
  std::optional<GraphQLChanges> GraphQL;

  // No member present.
  bool Empty() const;
  bool operator==(const RequestChanges&) const = default;
};

// The snapshot of the request as written (collection headers merged, placeholders kept) with
// the resolved snapshot inside it. Nothing given is changed. A null request gives an empty
// snapshot without headers and without a resolved part.
RequestData RequestDataFromDomain(const domain::Request* request,
                                  const domain::Environment* environment,
                                  const domain::Collection* collection);

// The response as scripts see it; none for a null response.
std::optional<ResponseData> ScriptData(const egress::Response* response);

// Applies the edits to the first present part of the request (HTTP, gRPC, GraphQL, WebSocket);
// members that do not apply to that protocol are ignored.
void ApplyChanges(domain::Request* request, const RequestChanges* changes);

// The query string of the URL (fragment dropped) as pairs, unescaped, in order, repeats kept.
std::vector<Pair> ParseQuery(std::string_view url);
// The URL with its query string rebuilt from the pairs; placeholders "{{...}}" survive the
// escaping. No pairs remove the query string.
std::string WithQuery(std::string_view url, const std::vector<Pair>& pairs);

}  // namespace tavlen::scripting
