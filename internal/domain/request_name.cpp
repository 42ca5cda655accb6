/*
 * Derives the label, the automatic name and the target line of a request. RequestDisplayName shows
 * the stored name unless it is blank or the default, and otherwise falls back to RequestAutoName,
 * which shortens the URL through urlDisplayFromString or takes the gRPC method. The metadata type
 * chooses which protocol part is read, and a null request or a missing part gives a fallback text.
 */
#include "internal/domain/request_name.hpp"

#include "base/strings.hpp"
#include "base/url.hpp"

namespace tavlen::domain {

bool RequestUsesAutoName(std::string_view name) {
  std::string_view t = base::TrimSpace(name);
  // The comparison is exact after trimming: "  New Request  " counts as automatic, while "new
  // request" is a name of its own.
  return t.empty() || t == kNewRequestName;
}

void SetRequestInfoName(Request* req, std::string_view name) {
  if (!req) return;
  if (base::TrimSpace(name).empty()) {
    req->MetaData.Name = kNewRequestName;
  } else {
    // Outer blanks are stored as typed; RequestDisplayName trims them when it makes a label.
    req->MetaData.Name = name;
  }
}

std::string RequestInfoNameValue(const Request* req) {
  if (!req || RequestUsesAutoName(req->MetaData.Name)) return "";
  return req->MetaData.Name;
}

std::string RequestDisplayName(const Request* req) {
  if (!req) return std::string(kNewRequestName);
  std::string name = RequestUsesAutoName(req->MetaData.Name)
                         ? RequestAutoName(req)
                         : std::string(base::TrimSpace(req->MetaData.Name));
  // The mark goes on last, so it follows a typed name and an automatic one alike.
  if (req->ListedAsCopy) name += kCopyMark;
  return name;
}

namespace {

std::string hostPath(const base::Url& u) {
  std::string path = u.EscapedPath();
  if (path.empty() || path == "/") return u.host;
  // One slash is dropped, not all of them: "/a//" becomes "/a/". The by-hand route in
  // urlDisplayFromString strips every trailing slash.
  if (path.ends_with('/')) path.pop_back();
  return u.host + path;
}

std::string OrNewRequest(std::string name) {
  return name.empty() ? std::string(kNewRequestName) : name;
}

}  // namespace

std::string urlDisplayFromString(std::string_view raw) {
  std::string_view s = base::TrimSpace(raw);
  if (s.empty()) return "";
  // Text that parses but has no host, such as a relative path, goes on to the by-hand steps too.
  if (auto u = base::ParseUrl(s); u && !u->host.empty()) return hostPath(*u);
  // By hand, "{{scheme}}://{{host}}/x?y#z" first loses everything through "://", then everything
  // from "?", which leaves "{{host}}/x".
  if (size_t scheme = s.find("://"); scheme != std::string_view::npos) s.remove_prefix(scheme + 3);
  if (size_t cut = s.find_first_of("?#"); cut != std::string_view::npos) s = s.substr(0, cut);
  while (s.ends_with('/')) s.remove_suffix(1);
  return std::string(s);
}

std::string RequestAutoName(const Request* req) {
  if (!req) return std::string(kNewRequestName);
  const std::string& type = req->MetaData.Type;
  const RequestSpec& spec = req->Spec;
  if (type == kRequestTypeGRPC) {
    if (!spec.GRPC) return std::string(kNewRequestName);
    return OrNewRequest(std::string(base::TrimSpace(spec.GRPC->LasSelectedMethod)));
  }
  if (type == kRequestTypeGraphQL) {
    if (!spec.GraphQL) return std::string(kNewRequestName);
    return OrNewRequest(urlDisplayFromString(spec.GraphQL->URL));
  }
  if (type == kRequestTypeWebSocket) {
    if (!spec.WebSocket) return std::string(kNewRequestName);
    return OrNewRequest(urlDisplayFromString(spec.WebSocket->URL));
  }
  // Any type other than the three above reads the HTTP part, including an empty or unknown one.
  if (!spec.HTTP) return std::string(kNewRequestName);
  return OrNewRequest(urlDisplayFromString(spec.HTTP->URL));
}

std::string RequestTarget(const Request* req) {
  if (!req) return "";
  const std::string& type = req->MetaData.Type;
  const RequestSpec& spec = req->Spec;
  if (type == kRequestTypeGRPC) {
    if (!spec.GRPC) return "";
    std::string line = std::string(base::TrimSpace(spec.GRPC->ServerInfo.Address)) + " " +
                       std::string(base::TrimSpace(spec.GRPC->LasSelectedMethod));
    // The outer trim removes the joining space when the address or the method is blank.
    return std::string(base::TrimSpace(line));
  }
  if (type == kRequestTypeGraphQL) {
    return spec.GraphQL ? std::string(base::TrimSpace(spec.GraphQL->URL)) : "";
  }
  if (type == kRequestTypeWebSocket) {
    return spec.WebSocket ? std::string(base::TrimSpace(spec.WebSocket->URL)) : "";
  }
  if (!spec.HTTP) return "";
  std::string_view url = base::TrimSpace(spec.HTTP->URL);
  // A blank URL gives no target at all, so a lone method such as "DELETE" is not shown.
  if (url.empty()) return "";
  return std::string(base::TrimSpace(spec.HTTP->Method + " " + std::string(url)));
}

}  // namespace tavlen::domain
