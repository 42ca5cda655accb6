/*
 * Turns domain requests and responses into the plain records scripts read, and writes a script's
 * edits back into a domain request. Outward, RequestDataFromDomain works on a clone: it merges the
 * collection's headers, takes one snapshot with placeholders intact, resolves variables and
 * environment on a second copy, and nests that copy's snapshot in the first. Inward, ApplyChanges
 * picks the protocol and replaces just the parts that are present. ParseQuery and WithQuery share
 * one URL splitter, so reading and rebuilding agree on where a query starts and ends.
 */
#include "internal/scripting/script_data.hpp"

#include <chrono>

#include "base/http_text.hpp"
#include "base/strings.hpp"
#include "base/time.hpp"
#include "base/url.hpp"
#include "internal/variables/variables.hpp"

namespace tavlen::scripting {
namespace {

std::vector<Pair> UsableRows(const std::vector<domain::KeyValue>& rows) {
  std::vector<Pair> out;
  for (const domain::KeyValue& kv : rows) {
    if (kv.Usable()) out.push_back({kv.Key, kv.Value});
  }
  return out;
}

std::vector<Pair> AllRows(const std::vector<domain::KeyValue>& rows) {
  std::vector<Pair> out;
  out.reserve(rows.size());
  for (const domain::KeyValue& kv : rows) out.push_back({kv.Key, kv.Value});
  return out;
}

// A Pair has no enable flag, so each rebuilt row is switched on here; a disabled row would be
// missing from the next snapshot.
std::vector<domain::KeyValue> RowsOf(const std::vector<Pair>& pairs) {
  std::vector<domain::KeyValue> out;
  out.reserve(pairs.size());
  for (const Pair& p : pairs) {
    domain::KeyValue kv;
    kv.Key = p.Key;
    kv.Value = p.Value;
    kv.Enable = true;
    out.push_back(std::move(kv));
  }
  return out;
}

RequestData Snapshot(const domain::Request& request) {
  RequestData d;
  d.Headers.emplace();
  const domain::RequestSpec& spec = request.Spec;
  if (spec.HTTP) {
    d.URL = spec.HTTP->URL;
    d.Method = spec.HTTP->Method;
    if (spec.HTTP->Request) {
      const domain::HTTPRequest& r = *spec.HTTP->Request;
      d.Headers = UsableRows(r.Headers);
      d.Body = r.Body.Data;
      for (const domain::KeyValue& kv : r.PathParams) {
        // Assigning into the map lets the last enabled row win when a key repeats: rows p=1 and
        // p=2 give p=2.
        if (kv.Enable) d.PathParams[kv.Key] = kv.Value;
      }
    }
    d.Query = ParseQuery(d.URL);
  } else if (spec.GRPC) {
    d.URL = spec.GRPC->ServerInfo.Address;
    d.Method = spec.GRPC->LasSelectedMethod;
    d.Headers = UsableRows(spec.GRPC->Metadata);
    d.Body = spec.GRPC->Body;
  } else if (spec.GraphQL) {
    d.URL = spec.GraphQL->URL;
    d.Method = "POST";
    d.Headers = UsableRows(spec.GraphQL->Headers);
    d.GraphQL = GraphQLData{spec.GraphQL->Query, spec.GraphQL->Variables};
  } else if (spec.WebSocket) {
    d.URL = spec.WebSocket->URL;
    d.Method = "GET";
    d.Headers = UsableRows(spec.WebSocket->Headers);
    d.Body = spec.WebSocket->Message;
    d.Query = ParseQuery(d.URL);
  }
  return d;
}

// The URL cut into the part before the query, the query and the fragment.
struct UrlParts {
  std::string_view before;
  std::string_view query;
  std::string_view fragment;
};

// The fragment is cut off first, so a '?' behind '#' is not taken for a query: "/p?a=1#frag?z" has
// the query "a=1" and the fragment "frag?z". The parts are views into url, whose text has to
// outlive them.
UrlParts SplitUrl(std::string_view url) {
  UrlParts parts;
  std::string_view rest = url;
  if (size_t hash = url.find('#'); hash != std::string_view::npos) {
    rest = url.substr(0, hash);
    parts.fragment = url.substr(hash + 1);
  }
  parts.before = rest;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    parts.before = rest.substr(0, q);
    parts.query = rest.substr(q + 1);
  }
  return parts;
}

// A malformed escape stays as written instead of failing the whole query: "%zz" remains "%zz".
std::string UnescapeOrKeep(std::string_view s) {
  auto v = base::QueryUnescape(s);
  return v ? std::move(*v) : std::string(s);
}

std::string EscapeKeepingPlaceholders(std::string_view s) {
  std::string escaped = base::QueryEscape(s);
  // Only doubled braces are restored: "{{token}}" becomes "%7B%7Btoken%7D%7D" and then "{{token}}"
  // again, ready for later substitution, while "{x}" stays "%7Bx%7D".
  escaped = base::ReplaceAll(escaped, "%7B%7B", "{{");
  return base::ReplaceAll(escaped, "%7D%7D", "}}");
}

// A body edit keeps a text-like type; any other type follows what the new text looks like.
std::string BodyTypeAfterEdit(const std::string& current, std::string_view text) {
  if (current == domain::kBodyJSON || current == domain::kBodyText || current == domain::kBodyXML) {
    return current;
  }
  // Leading blanks are skipped for this test alone, so "  [1]" on a form body counts as JSON.
  // Nothing is parsed: the first character decides, and an empty text falls through to plain text.
  std::string_view trimmed = base::TrimLeft(text, " \t\r\n\f\v");
  if (trimmed.starts_with('{') || trimmed.starts_with('[')) return std::string(domain::kBodyJSON);
  return std::string(domain::kBodyText);
}

void ApplyHTTP(domain::HTTPRequestSpec& http, const RequestChanges& c) {
  if (c.URL) http.URL = *c.URL;
  // Runs after the URL edit so that the pairs replace the query of the new URL; in the other order
  // the URL edit would overwrite them.
  if (c.Query) http.URL = WithQuery(http.URL, *c.Query);
  if (c.Method) http.Method = base::ToUpperASCII(*c.Method);
  // The edits below need a place to land, so a missing inner request is created even when just the
  // URL or method changes.
  if (!http.Request) http.Request.emplace();
  domain::HTTPRequest& r = *http.Request;
  // The query is held both in the URL and in these rows, so both are written from the same pairs.
  // A URL edit alone leaves the rows as they were.
  if (c.Query) r.QueryParams = RowsOf(*c.Query);
  if (c.Headers) r.Headers = RowsOf(*c.Headers);
  if (c.PathParams) {
    r.PathParams.clear();
    for (const auto& [key, value] : *c.PathParams)
      r.PathParams.push_back(RowsOf({{key, value}})[0]);
  }
  if (c.Body) {
    r.Body.Type = BodyTypeAfterEdit(r.Body.Type, *c.Body);
    r.Body.Data = *c.Body;
  }
}

}  // namespace

// A unique_ptr cannot be copied, so the nested snapshot is cloned through this same constructor;
// the recursion ends where Resolved is null.
RequestData::RequestData(const RequestData& other)
    : URL(other.URL),
      Method(other.Method),
      Headers(other.Headers),
      Body(other.Body),
      Query(other.Query),
      PathParams(other.PathParams),
      GraphQL(other.GraphQL),
      Resolved(other.Resolved ? std::make_unique<RequestData>(*other.Resolved) : nullptr) {}

RequestData& RequestData::operator=(const RequestData& other) {
  // The temporary is an rvalue, so this picks the defaulted move assignment and does not call
  // itself. The deep copy is complete before a member of this object changes.
  if (this != &other) *this = RequestData(other);
  return *this;
}

bool RequestData::operator==(const RequestData& o) const {
  if (URL != o.URL || Method != o.Method || Headers != o.Headers || Body != o.Body ||
      Query != o.Query || PathParams != o.PathParams || GraphQL != o.GraphQL) {
    return false;
  }
  if (!Resolved || !o.Resolved) return !Resolved && !o.Resolved;
  return *Resolved == *o.Resolved;
}

bool RequestChanges::Empty() const {
  // Presence counts, not content: an empty header list is still an edit, and so is a GraphQL
  // member with neither part set.
  return !URL && !Method && !Headers && !Body && !Query && !PathParams && !GraphQL;
}

RequestData RequestDataFromDomain(const domain::Request* request,
                                  const domain::Environment* environment,
                                  const domain::Collection* collection) {
  if (!request) return RequestData{};
  domain::Request copy = request->Clone();
  if (collection) {
    const std::vector<domain::KeyValue>& shared = collection->Spec.Headers;
    domain::RequestSpec& spec = copy.Spec;
    if (spec.HTTP) {
      if (spec.HTTP->Request) {
        spec.HTTP->Request->Headers = domain::MergeHeaders(shared, spec.HTTP->Request->Headers);
      }
    } else if (spec.GRPC) {
      spec.GRPC->Metadata = domain::MergeHeaders(shared, spec.GRPC->Metadata);
    } else if (spec.GraphQL) {
      spec.GraphQL->Headers = domain::MergeHeaders(shared, spec.GraphQL->Headers);
    } else if (spec.WebSocket) {
      spec.WebSocket->Headers = domain::MergeHeaders(shared, spec.WebSocket->Headers);
    }
  }
  // Taken after the header merge and before substitution, so the outer snapshot shows the shared
  // headers with their placeholders.
  RequestData data = Snapshot(copy);

  domain::Request resolved = copy;
  std::optional<domain::Environment> env;
  if (environment) env = *environment;
  const variables::VariableMap vars = variables::GetVariables();
  domain::RequestSpec& spec = resolved.Spec;
  variables::ApplyToHTTPRequest(&vars, spec.GetHTTP());
  variables::ApplyToGRPCRequest(&vars, spec.GetGRPC());
  variables::ApplyToGraphQLRequest(&vars, spec.GetGraphQL());
  variables::ApplyToWebSocketRequest(&vars, spec.WebSocket ? &*spec.WebSocket : nullptr);
  if (env) {
    // Variables go into the environment's values before those values go into the request, so an
    // environment value that itself holds a variable is expanded by the time it is substituted.
    variables::ApplyToEnv(&vars, &env->Spec);
    env->ApplyToHTTPRequest(spec.GetHTTP());
    env->ApplyToGRPCRequest(spec.GetGRPC());
    env->ApplyToGraphQLRequest(spec.GetGraphQL());
    env->ApplyToWebSocketRequest(spec.WebSocket ? &*spec.WebSocket : nullptr);
  }
  data.Resolved = std::make_unique<RequestData>(Snapshot(resolved));
  return data;
}

std::optional<ResponseData> ScriptData(const egress::Response* response) {
  if (!response) return std::nullopt;
  const egress::Response& r = *response;
  ResponseData d;
  d.StatusCode = r.EffectiveStatusCode();
  d.Status = r.Status;
  // A missing status text is looked up for HTTP codes: 404 gives "Not Found". A response with
  // metadata is left alone, as its code may be a gRPC one. The upper limit also keeps the cast to
  // int in range.
  if (d.Status.empty() && d.StatusCode > 0 && r.ResponseMetadata.empty() && d.StatusCode <= 999) {
    d.Status = std::string(base::StatusText(static_cast<int>(d.StatusCode)));
  }
  for (const auto& [name, value] : r.ResponseHeaders) d.Headers.push_back({name, value});
  d.Body = r.Body;
  // The count is in nanoseconds: 1500 microseconds are 1500000, which gives 1.5.
  d.ElapsedMS = static_cast<double>(r.TimePassed.count()) / 1e6;
  d.Size = r.Size != 0 ? r.Size : static_cast<int64_t>(r.Body.size());
  if (r.Error) d.Error = r.Error->Message();
  for (const cookies::HttpCookie& c : r.Cookies) {
    Cookie out;
    out.Name = c.Name;
    out.Value = c.Value;
    out.Domain = c.Domain;
    out.Path = c.Path;
    if (c.Expires) {
      out.Expires =
          base::FormatRFC3339(std::chrono::time_point_cast<std::chrono::seconds>(*c.Expires));
    }
    out.Secure = c.Secure;
    out.HTTPOnly = c.HttpOnly;
    d.Cookies.push_back(std::move(out));
  }
  d.Metadata = AllRows(r.ResponseMetadata);
  d.Trailers = AllRows(r.Trailers);
  return d;
}

void ApplyChanges(domain::Request* request, const RequestChanges* changes) {
  if (!request || !changes || changes->Empty()) return;
  const RequestChanges& c = *changes;
  domain::RequestSpec& spec = request->Spec;
  if (spec.HTTP) {
    ApplyHTTP(*spec.HTTP, c);
  } else if (spec.GRPC) {
    domain::GRPCRequestSpec& g = *spec.GRPC;
    if (c.URL) g.ServerInfo.Address = *c.URL;
    // Kept as given, unlike the HTTP method, because gRPC method names are case-sensitive.
    if (c.Method) g.LasSelectedMethod = *c.Method;
    if (c.Headers) g.Metadata = RowsOf(*c.Headers);
    if (c.Body) g.Body = *c.Body;
  } else if (spec.GraphQL) {
    domain::GraphQLRequestSpec& g = *spec.GraphQL;
    if (c.URL) g.URL = *c.URL;
    if (c.Headers) g.Headers = RowsOf(*c.Headers);
    if (c.GraphQL) {
      if (c.GraphQL->Query) g.Query = *c.GraphQL->Query;
      if (c.GraphQL->Variables) g.Variables = *c.GraphQL->Variables;
    }
  } else if (spec.WebSocket) {
    domain::WebSocketRequestSpec& w = *spec.WebSocket;
    if (c.URL) w.URL = *c.URL;
    if (c.Query) w.URL = WithQuery(w.URL, *c.Query);
    if (c.Headers) w.Headers = RowsOf(*c.Headers);
    if (c.Body) w.Message = *c.Body;
  }
}

std::vector<Pair> ParseQuery(std::string_view url) {
  std::vector<Pair> out;
  for (const std::string& piece : base::Split(SplitUrl(url).query, "&")) {
    if (piece.empty()) continue;
    std::string_view key = piece, value;
    // Without '=' the whole piece is the key and the value is empty; WithQuery would write such a
    // "b" back as "b=".
    if (!base::Cut(piece, "=", &key, &value)) key = piece;
    out.push_back({UnescapeOrKeep(key), UnescapeOrKeep(value)});
  }
  return out;
}

std::string WithQuery(std::string_view url, const std::vector<Pair>& pairs) {
  const UrlParts parts = SplitUrl(url);
  std::vector<std::string> pieces;
  pieces.reserve(pairs.size());
  for (const Pair& p : pairs) {
    pieces.push_back(EscapeKeepingPlaceholders(p.Key) + "=" + EscapeKeepingPlaceholders(p.Value));
  }
  // Built as a new string, since parts points into url and callers in this file assign the result
  // to that same URL.
  std::string out(parts.before);
  if (!pieces.empty()) out += "?" + base::Join(pieces, "&");
  if (!parts.fragment.empty()) out += "#" + std::string(parts.fragment);
  return out;
}

}  // namespace tavlen::scripting
