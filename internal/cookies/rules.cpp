#include "internal/cookies/rules.hpp"

#include <arpa/inet.h>
#include <libpsl.h>

#include <cstring>
#include <vector>

#include "base/strings.hpp"

namespace tavlen::cookies {
namespace {

// The list installed with the system, loaded once and shared: libpsl only reads it afterwards.
const psl_ctx_t* SuffixList() {
  static const psl_ctx_t* list = psl_latest(nullptr);
  return list;
}

// Lexical clean of a slash-separated path that begins with "/": repeated slashes collapse, "."
// goes, ".." takes the segment before it (never above the root), no trailing "/".
std::string CleanPath(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (std::string_view seg : segments) {
    out += '/';
    out += seg;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

key keyOf(const domain::Cookie& c) { return key{c.Domain, c.Path, c.Name}; }

std::string canonicalHost(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return base::ToLowerASCII(host);
}

bool isIP(std::string_view host) {
  std::string text(host);
  unsigned char buf[16];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

bool isLocal(std::string_view host) {
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  std::string text(host);
  unsigned char v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) return v4[0] == 127;
  unsigned char v6[16];
  if (inet_pton(AF_INET6, text.c_str(), v6) != 1) return false;
  static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(v6, kLoopback, 16) == 0) return true;
  return std::memcmp(v6, kMapped, 12) == 0 && v6[12] == 127;
}

bool isPublicSuffix(std::string_view domain) {
  if (isIP(domain)) return false;
  // A single label is a top-level domain ("com"): a cookie for it would go to every host under
  // it. Only "localhost" is not, so that a host below it may set a cookie for it.
  if (domain.find('.') == std::string_view::npos) return domain != "localhost";
  const psl_ctx_t* list = SuffixList();
  // Without a list only the implicit rule is left (the last label is the suffix), and a name
  // with a "." is never a suffix by it.
  if (!list) return false;
  std::string text(domain);
  return psl_is_public_suffix2(list, text.c_str(), PSL_TYPE_ANY) != 0;
}

std::string registrableDomain(std::string_view domain) {
  if (isIP(domain) || domain.find('.') == std::string_view::npos) return std::string(domain);
  std::string text(domain);
  if (const psl_ctx_t* list = SuffixList()) {
    const char* site = psl_registrable_domain(list, text.c_str());
    return site ? std::string(site) : text;
  }
  // Without a list the last label is the suffix.
  size_t last = domain.rfind('.');
  size_t before = last == 0 ? std::string_view::npos : domain.rfind('.', last - 1);
  return std::string(before == std::string_view::npos ? domain : domain.substr(before + 1));
}

bool hasDomainSuffix(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  if (isIP(host)) return false;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool domainMatch(const domain::Cookie& c, std::string_view host) {
  return c.HostOnly ? host == c.Domain : hasDomainSuffix(host, c.Domain);
}

bool pathMatch(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  return (!cookie_path.empty() && cookie_path.back() == '/') ||
         request_path[cookie_path.size()] == '/';
}

std::string defaultPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return "/";
  size_t last = path.rfind('/');
  if (last == 0) return "/";
  return CleanPath(path.substr(0, last));
}

std::string sameSiteString(SameSiteMode mode) {
  switch (mode) {
    case SameSiteMode::Lax:
      return "Lax";
    case SameSiteMode::Strict:
      return "Strict";
    case SameSiteMode::None:
      return "None";
    case SameSiteMode::Default:
      break;
  }
  return "";
}

}  // namespace tavlen::cookies
