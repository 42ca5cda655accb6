#include "internal/testrun/overrides.hpp"

#include "base/format.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "internal/testrun/scope.hpp"

namespace tavlen::testrun {

std::string RefOf(const domain::Request& request) {
  if (!request.CollectionName.empty()) return request.CollectionName + "/" + request.GetName();
  return request.GetName();
}

namespace {

base::Error idNotFound(std::string_view id) {
  return base::Error(base::Sprintf("request %s not found", id));
}

// None for exactly one match.
std::optional<base::Error> refMatches(size_t n, std::string_view ref) {
  if (n == 0) return base::Error(base::Sprintf("request %q not found", ref));
  if (n > 1) return base::Error(base::Sprintf("%d requests are named %q; set request.id", n, ref));
  return std::nullopt;
}

}  // namespace

base::Result<domain::Request> Resolve(RequestSource& source, std::string_view id,
                                      std::string_view ref) {
  if (!id.empty()) {
    if (auto found = source.RequestByID(id)) return std::move(*found);
    if (ref.empty()) return base::Fail(idNotFound(id));
  }
  std::vector<domain::Request> matches;
  for (domain::Request& r : source.AllRequests()) {
    if (RefOf(r) == ref) matches.push_back(std::move(r));
  }
  if (auto err = refMatches(matches.size(), ref)) return base::Fail(*err);
  return std::move(matches.front());
}

void RequestIndex::Add(const std::string& id, const std::string& ref) {
  ids_.insert(id);
  ++refs_[ref];
}

std::optional<base::Error> RequestIndex::Check(std::string_view id, std::string_view ref) const {
  if (!id.empty()) {
    if (ids_.contains(std::string(id))) return std::nullopt;
    if (ref.empty()) return idNotFound(id);
  }
  auto it = refs_.find(std::string(ref));
  return refMatches(it == refs_.end() ? 0 : static_cast<size_t>(it->second), ref);
}

std::function<std::optional<base::Error>(std::string_view, std::string_view)> Finder(
    RequestSource& source) {
  return [&source](std::string_view id, std::string_view ref) -> std::optional<base::Error> {
    auto r = Resolve(source, id, ref);
    if (!r) return r.error();
    return std::nullopt;
  };
}

void setHeader(std::vector<domain::KeyValue>* headers, std::string_view key,
               std::string_view value) {
  for (domain::KeyValue& h : *headers) {
    if (base::EqualFoldASCII(h.Key, key)) {
      h.Value = std::string(value);
      h.Enable = true;
      return;
    }
  }
  domain::KeyValue h;
  h.Key = std::string(key);
  h.Value = std::string(value);
  h.Enable = true;
  headers->push_back(std::move(h));
}

void setParam(std::vector<domain::KeyValue>* params, std::string_view key, std::string_view value) {
  for (domain::KeyValue& p : *params) {
    if (p.Key == key) {
      p.Value = std::string(value);
      p.Enable = true;
      return;
    }
  }
  domain::KeyValue p;
  p.Key = std::string(key);
  p.Value = std::string(value);
  p.Enable = true;
  params->push_back(std::move(p));
}

std::string escapeQuery(std::string_view text) {
  std::string out;
  size_t last = 0;
  forEachPlaceholder(text, [&](size_t start, size_t len, std::string_view) {
    out += base::QueryEscape(text.substr(last, start - last));
    out.append(text.substr(start, len));
    last = start + len;
  });
  out += base::QueryEscape(text.substr(last));
  return out;
}

std::string setQuery(std::string_view url, std::string_view key, std::string_view value) {
  std::string_view before = url, fragment;
  const bool has_fragment = base::Cut(url, "#", &before, &fragment);
  if (!has_fragment) before = url;
  std::string_view base_part = before, query;
  if (!base::Cut(before, "?", &base_part, &query)) {
    base_part = before;
    query = {};
  }
  const std::string pair = escapeQuery(key) + "=" + escapeQuery(value);
  std::vector<std::string> pieces;
  bool found = false;
  if (!query.empty()) {
    for (std::string& piece : base::Split(query, "&")) {
      std::string_view raw_key = piece;
      if (auto eq = raw_key.find('='); eq != std::string_view::npos)
        raw_key = raw_key.substr(0, eq);
      auto decoded = base::QueryUnescape(raw_key);
      const std::string piece_key = decoded ? *decoded : std::string(raw_key);
      if (piece_key == key) {
        if (!found) pieces.push_back(pair);
        found = true;
        continue;
      }
      pieces.push_back(std::move(piece));
    }
  }
  if (!found) pieces.push_back(pair);
  std::string out = std::string(base_part) + "?" + base::Join(pieces, "&");
  if (has_fragment) out += "#" + std::string(fragment);
  return out;
}

void applyOverrides(domain::Request* request, const domain::TestStepOverrides* overrides) {
  if (!request || !overrides) return;
  const std::string& type = request->MetaData.Type;
  if (type == domain::kRequestTypeHTTP) {
    if (!request->Spec.HTTP) return;
    domain::HTTPRequestSpec& spec = *request->Spec.HTTP;
    if (!spec.Request) spec.Request.emplace();
    for (const auto& h : overrides->Headers) setHeader(&spec.Request->Headers, h.Key, h.Value);
    for (const auto& q : overrides->Query) {
      spec.URL = setQuery(spec.URL, q.Key, q.Value);
      setParam(&spec.Request->QueryParams, q.Key, q.Value);
    }
    if (!overrides->Body.empty()) spec.Request->Body.Data = overrides->Body;
  } else if (type == domain::kRequestTypeGraphQL) {
    if (!request->Spec.GraphQL) return;
    domain::GraphQLRequestSpec& spec = *request->Spec.GraphQL;
    for (const auto& h : overrides->Headers) setHeader(&spec.Headers, h.Key, h.Value);
    for (const auto& q : overrides->Query) spec.URL = setQuery(spec.URL, q.Key, q.Value);
    if (!overrides->Body.empty()) spec.Query = overrides->Body;
  } else if (type == domain::kRequestTypeGRPC) {
    if (!request->Spec.GRPC) return;
    domain::GRPCRequestSpec& spec = *request->Spec.GRPC;
    for (const auto& h : overrides->Headers) setHeader(&spec.Metadata, h.Key, h.Value);
    if (!overrides->Body.empty()) spec.Body = overrides->Body;
  }
}

}  // namespace tavlen::testrun
