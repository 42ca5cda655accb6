#include "internal/cookies/http_cookie.hpp"

#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "base/time.hpp"

namespace tavlen::cookies {
namespace {

// HTTP's own trimming: space, tab, CR and LF only.
std::string_view TrimHttp(std::string_view s) { return base::Trim(s, " \t\r\n"); }

bool IsTokenByte(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
    case '{':
    case '}':
      return false;
    default:
      return true;
  }
}

bool ValidName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!IsTokenByte(c)) return false;
  }
  return true;
}

// A cookie value: printable ASCII without '"', ';' and '\'; the value of a cookie (not of an
// attribute) may be wrapped in double quotes, which are dropped.
std::optional<std::string> ParseValue(std::string_view raw, bool allow_quotes) {
  if (allow_quotes && raw.size() > 1 && raw.front() == '"' && raw.back() == '"') {
    raw = raw.substr(1, raw.size() - 2);
  }
  for (unsigned char c : raw) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == ';' || c == '\\') return std::nullopt;
  }
  return std::string(raw);
}

bool IsASCII(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

void ApplyAttribute(HttpCookie& c, std::string_view part) {
  std::string_view attr, raw_val;
  base::Cut(part, "=", &attr, &raw_val);
  if (!IsASCII(attr)) return;
  std::string lower = base::ToLowerASCII(attr);
  std::optional<std::string> val = ParseValue(raw_val, false);
  if (!val) return;
  if (lower == "samesite") {
    std::string v = IsASCII(*val) ? base::ToLowerASCII(*val) : std::string();
    c.SameSite = v == "lax"      ? SameSiteMode::Lax
                 : v == "strict" ? SameSiteMode::Strict
                 : v == "none"   ? SameSiteMode::None
                                 : SameSiteMode::Default;
  } else if (lower == "secure") {
    c.Secure = true;
  } else if (lower == "httponly") {
    c.HttpOnly = true;
  } else if (lower == "domain") {
    c.Domain = *val;
  } else if (lower == "max-age") {
    auto secs = base::ParseInt(*val);
    // A leading zero makes the attribute unreadable ("007"), as does anything but an integer.
    if (!secs || (*secs != 0 && (*val)[0] == '0')) return;
    c.MaxAge = *secs <= 0 ? -1 : *secs;
  } else if (lower == "expires") {
    auto t = base::ParseRFC1123(*val);
    c.Expires = t ? std::optional<base::Time>(*t) : std::nullopt;
  } else if (lower == "path") {
    c.Path = *val;
  }
}

bool ValueByte(unsigned char c) {
  return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\';
}

std::string SanitizeValue(std::string_view v) {
  std::string out;
  for (unsigned char c : v) {
    if (ValueByte(c)) out.push_back(static_cast<char>(c));
  }
  if (out.find_first_of(" ,") != std::string::npos) return '"' + out + '"';
  return out;
}

// Path attributes lose ';' and control bytes, which would end or break the header.
std::string SanitizePath(std::string_view v) {
  std::string out;
  for (unsigned char c : v) {
    if (c >= 0x20 && c < 0x7f && c != ';') out.push_back(static_cast<char>(c));
  }
  return out;
}

bool DomainByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == ':';
}

}  // namespace

std::string FormatCookiePair(const HttpCookie& c) {
  if (!ValidName(c.Name)) return "";
  return c.Name + "=" + SanitizeValue(c.Value);
}

std::string FormatSetCookie(const HttpCookie& c) {
  std::string out = FormatCookiePair(c);
  if (out.empty()) return out;
  if (!c.Path.empty()) out += "; Path=" + SanitizePath(c.Path);
  std::string_view domain = c.Domain;
  if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  bool domain_ok = !domain.empty();
  for (unsigned char ch : domain) domain_ok = domain_ok && DomainByte(ch);
  // An unreadable domain is left out rather than written into the header as it came.
  if (domain_ok) out += "; Domain=" + std::string(domain);
  // Every date Time holds is after 1601, the first a Set-Cookie header may carry; one clamped to
  // an end of the range (a server's "01 Jan 1600" or "31 Dec 9999") is left out, not rewritten
  // as another date.
  if (c.Expires && !base::AtRangeEnd(*c.Expires)) {
    out += "; Expires=" + base::FormatHTTPTime(*c.Expires);
  }
  if (c.MaxAge > 0) out += "; Max-Age=" + std::to_string(c.MaxAge);
  if (c.MaxAge < 0) out += "; Max-Age=0";
  if (c.HttpOnly) out += "; HttpOnly";
  if (c.Secure) out += "; Secure";
  switch (c.SameSite) {
    case SameSiteMode::Lax:
      out += "; SameSite=Lax";
      break;
    case SameSiteMode::Strict:
      out += "; SameSite=Strict";
      break;
    case SameSiteMode::None:
      out += "; SameSite=None";
      break;
    case SameSiteMode::Default:
      break;
  }
  return out;
}

std::vector<HttpCookie> ReadSetCookies(const std::vector<std::string>& lines) {
  std::vector<HttpCookie> out;
  for (const std::string& line : lines) {
    std::vector<std::string> parts = base::Split(TrimHttp(line), ";");
    if (parts.size() == 1 && parts[0].empty()) continue;
    std::string_view name, raw_value;
    if (!base::Cut(TrimHttp(parts[0]), "=", &name, &raw_value)) continue;
    name = TrimHttp(name);
    if (!ValidName(name)) continue;
    std::optional<std::string> value = ParseValue(raw_value, true);
    if (!value) continue;
    HttpCookie c;
    c.Name = std::string(name);
    c.Value = std::move(*value);
    for (size_t i = 1; i < parts.size(); ++i) {
      std::string_view part = TrimHttp(parts[i]);
      if (!part.empty()) ApplyAttribute(c, part);
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<HttpCookie> ReadCookies(const std::vector<std::string>& lines) {
  std::vector<HttpCookie> out;
  for (const std::string& line : lines) {
    std::string_view rest = TrimHttp(line);
    while (!rest.empty()) {
      std::string_view part;
      base::Cut(rest, ";", &part, &rest);
      part = TrimHttp(part);
      if (part.empty()) continue;
      std::string_view name, raw_value;
      base::Cut(part, "=", &name, &raw_value);
      name = TrimHttp(name);
      if (!ValidName(name)) continue;
      std::optional<std::string> value = ParseValue(raw_value, true);
      if (!value) continue;
      HttpCookie c;
      c.Name = std::string(name);
      c.Value = std::move(*value);
      out.push_back(std::move(c));
    }
  }
  return out;
}

}  // namespace tavlen::cookies
