/*
 * Splits URL text into the parts of a Url, decodes and re-encodes them, and resolves one URL
 * against another. ParseUrl cuts off the fragment, then ParseInner takes scheme, query, authority
 * and path in that order, each step working on what the one before left. Escape and Unescape share
 * ShouldEscape, whose Encoding argument picks the rules for a part of the URL. Path and fragment
 * are stored decoded, with the written form kept beside them only where re-encoding would give a
 * different text, and that hint is checked again before it is used. SendableURL works on the raw
 * text and builds no Url.
 */
#include "base/url.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"

namespace base {
namespace {

// The part of a URL being read or written; the same byte can be literal in one part and a
// delimiter in another.
enum class Encoding { Path, PathSegment, Host, Zone, UserPassword, QueryComponent, Fragment };

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked the digit with IsHex: any other character yields a meaningless
// number.
int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Go's shouldEscape: whether the byte must be escaped in the given part of a URL.
bool ShouldEscape(char c, Encoding mode) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  // Space and '%' are not in this list, so both still count as needing an escape in a host.
  if (mode == Encoding::Host || mode == Encoding::Zone) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?':
    case '@':
      // Only bytes that would end or split the part are escaped: '/' stays in a whole Path but
      // becomes "%2F" in a PathSegment. Host and Zone leave by the default, so '/', '?' and '@'
      // reach the final return and are escaped.
      switch (mode) {
        case Encoding::Path:
          return c == '?';
        case Encoding::PathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Encoding::UserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Encoding::QueryComponent:
          return true;
        case Encoding::Fragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (mode == Encoding::Fragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string Escape(std::string_view s, Encoding mode) {
  static const char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (!ShouldEscape(c, mode)) {
      out += c;
    } else if (c == ' ' && mode == Encoding::QueryComponent) {
      // No ambiguity arises with a literal '+', which QueryComponent escapes as "%2B".
      out += '+';
    } else {
      out += '%';
      out += kUpperHex[static_cast<unsigned char>(c) >> 4];
      out += kUpperHex[static_cast<unsigned char>(c) & 15];
    }
  }
  return out;
}

// Works in two passes: the first checks every escape and counts them, the second decodes. The
// second can read two characters past each '%' without a bounds check only because the first has
// refused truncated escapes.
Result<std::string> Unescape(std::string_view s, Encoding mode) {
  size_t n = 0;
  bool has_plus = false;
  for (size_t i = 0; i < s.size();) {
    switch (s[i]) {
      case '%': {
        ++n;
        // Two characters must follow the '%': in "a%4" i is 1 and the size 3, so i + 2 reaches the
        // end and the escape is refused.
        if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
          std::string_view bad = s.substr(i);
          if (bad.size() > 3) bad = bad.substr(0, 3);
          return Fail(Error("invalid URL escape " + Quote(bad)));
        }
        // Percent-encoding in hosts may only produce non-ASCII bytes (RFC 6874 zones aside).
        if (mode == Encoding::Host && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
          return Fail(Error("invalid URL escape " + Quote(s.substr(i, 3))));
        }
        // A zone accepts "%25", an escaped space, and escapes of bytes that could stand unescaped
        // in a host; "%2F" is refused because '/' could not.
        if (mode == Encoding::Zone) {
          int v = Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]);
          if (s.substr(i, 3) != "%25" && v != ' ' && ShouldEscape(static_cast<char>(v), Encoding::Host)) {
            return Fail(Error("invalid URL escape " + Quote(s.substr(i, 3))));
          }
        }
        i += 3;
        break;
      }
      case '+':
        // In the other modes '+' is an ordinary character, so it alone does not call for the
        // decoding pass.
        has_plus = mode == Encoding::QueryComponent;
        ++i;
        break;
      default:
        // Unescaped bytes past ASCII are let through in a host, while ASCII ones must be in the
        // host's allowed set, which a space is not.
        if ((mode == Encoding::Host || mode == Encoding::Zone) &&
            static_cast<unsigned char>(s[i]) < 0x80 && ShouldEscape(s[i], mode)) {
          return Fail(Error("invalid character " + Quote(s.substr(i, 1)) + " in host name"));
        }
        ++i;
        break;
    }
  }
  if (n == 0 && !has_plus) return std::string(s);
  std::string out;
  // Each escape shrinks from three characters to one, so the result is exactly 2 * n shorter.
  out.reserve(s.size() - 2 * n);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      out += static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      i += 2;
    } else if (c == '+') {
      out += mode == Encoding::QueryComponent ? ' ' : '+';
    } else {
      out += c;
    }
  }
  return out;
}

// The message quotes the whole input given by the caller, fragment included, and keeps the cause
// wrapped inside the error.
Error ParseError(std::string_view raw, const Error& cause) {
  return Error::Wrapping("parse " + Quote(raw) + ": " + cause.Message(), {cause});
}

// The cast matters where char is signed: without it, bytes past ASCII would be negative and count
// as controls.
bool ContainsCTL(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) < ' ' || c == 0x7F;
  });
}

// Scheme, then the rest; an error only for a leading ':'.
Result<std::pair<std::string, std::string_view>> GetScheme(std::string_view raw) {
  // The second half of the result is a view into raw, so raw's text must outlive it.
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A scheme starts with a letter, so "1a:b" has none and is returned whole as the rest.
      if (i == 0) return std::make_pair(std::string(), raw);
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail(Error("missing protocol scheme"));
      return std::make_pair(std::string(raw.substr(0, i)), raw.substr(i + 1));
    }
    // Any other character before a colon rules out a scheme: "/a:b" stops at the '/'.
    return std::make_pair(std::string(), raw);
  }
  return std::make_pair(std::string(), raw);
}

// Takes the port with its colon. Nothing at all and a lone ":" both pass; otherwise only digits
// may follow.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Returns the host decoded with its port still attached; Hostname and Port separate them later. In
// the bracketed form the port is looked for after the last ']', since the colons of an IPv6
// address are no port separators.
Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t i = host.rfind(']');
    if (i == std::string_view::npos) return Fail(Error("missing ']' in host"));
    std::string_view colon_port = host.substr(i + 1);
    if (!ValidOptionalPort(colon_port)) {
      return Fail(Error(Sprintf("invalid port %q after host", colon_port)));
    }
    // An IPv6 zone ("%25eth0") is unescaped with the zone rules.
    size_t zone = host.substr(0, i).find("%25");
    // Each piece is decoded by its own rules and joined again: "[fe80::1%25eth0]:80" splits into
    // "[fe80::1", "%25eth0" and "]:80", giving "[fe80::1%eth0]:80".
    if (zone != std::string_view::npos) {
      auto host1 = Unescape(host.substr(0, zone), Encoding::Host);
      if (!host1) return Fail(host1.error());
      auto host2 = Unescape(host.substr(zone, i - zone), Encoding::Zone);
      if (!host2) return Fail(host2.error());
      auto host3 = Unescape(host.substr(i), Encoding::Host);
      if (!host3) return Fail(host3.error());
      return *host1 + *host2 + *host3;
    }
  } else {
    size_t i = host.rfind(':');
    if (i != std::string_view::npos) {
      std::string_view colon_port = host.substr(i);
      if (!ValidOptionalPort(colon_port)) {
        return Fail(Error(Sprintf("invalid port %q after host", colon_port)));
      }
    }
  }
  return Unescape(host, Encoding::Host);
}

// Looks at the text before decoding, so '%' is accepted here and its digits are left to Unescape.
// '@' is accepted because the authority is split at its last '@'.
bool ValidUserinfo(std::string_view s) {
  for (char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        if (static_cast<unsigned char>(c) >= 0x80) continue;
        return false;
    }
  }
  return true;
}

// The last '@' separates the user from the host: "a@b@host" has the userinfo "a@b". The host is
// stored before the userinfo is checked, so after a failure u is partly filled and must be
// dropped, as ParseInner does.
Status ParseAuthority(std::string_view authority, Url& u) {
  size_t i = authority.rfind('@');
  Result<std::string> host = i == std::string_view::npos ? ParseHost(authority)
                                                         : ParseHost(authority.substr(i + 1));
  if (!host) return Fail(host.error());
  u.host = std::move(*host);
  if (i == std::string_view::npos) return Ok();
  std::string_view userinfo = authority.substr(0, i);
  if (!ValidUserinfo(userinfo)) return Fail(Error("net/url: invalid userinfo"));
  UserInfo info;
  std::string_view name, pass;
  // Without a colon the password stays unset; "user:" sets an empty one. String keeps the two
  // apart, writing "user@" or "user:@".
  if (!Cut(userinfo, ":", &name, &pass)) {
    auto user = Unescape(userinfo, Encoding::UserPassword);
    if (!user) return Fail(user.error());
    info.username = std::move(*user);
  } else {
    auto user = Unescape(name, Encoding::UserPassword);
    if (!user) return Fail(user.error());
    auto password = Unescape(pass, Encoding::UserPassword);
    if (!password) return Fail(password.error());
    info.username = std::move(*user);
    info.password = std::move(*password);
  }
  u.user = std::move(info);
  return Ok();
}

// Tells whether a written form may be reused as it stands. It accepts '%' without looking at the
// digits after it, so callers must also run Unescape, as the two Escaped methods do.
bool ValidEncoded(std::string_view s, Encoding mode) {
  for (char c : s) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']':
        break;
      case '%':
        break;
      default:
        if (ShouldEscape(c, mode)) return false;
    }
  }
  return true;
}

// "/a%20b" is what Escape would write for "/a b", so raw_path stays empty. "/a%2Fb" decodes to
// "/a/b", which Escape writes differently, so the original is kept; otherwise the escaped slash
// would be lost. On a bad escape u is left unchanged.
Status SetPath(Url& u, std::string_view p) {
  auto path = Unescape(p, Encoding::Path);
  if (!path) return Fail(path.error());
  u.path = std::move(*path);
  std::string escaped = Escape(u.path, Encoding::Path);
  u.raw_path = p == escaped ? "" : std::string(p);
  return Ok();
}

// Follows the same scheme as SetPath, with raw_fragment as the hint.
Status SetFragment(Url& u, std::string_view f) {
  auto frag = Unescape(f, Encoding::Fragment);
  if (!frag) return Fail(frag.error());
  u.fragment = std::move(*frag);
  std::string escaped = Escape(u.fragment, Encoding::Fragment);
  u.raw_fragment = f == escaped ? "" : std::string(f);
  return Ok();
}

// via_request selects the stricter reading: empty text and relative paths are refused, and a
// leading "//" without a scheme is a path, not an authority.
Result<Url> ParseInner(std::string_view raw, bool via_request) {
  if (ContainsCTL(raw)) return Fail(Error("net/url: invalid control character in URL"));
  if (raw.empty() && via_request) return Fail(Error("empty url"));
  Url u;
  if (raw == "*") {
    u.path = "*";
    return u;
  }
  auto scheme = GetScheme(raw);
  if (!scheme) return Fail(scheme.error());
  u.scheme = ToLowerASCII(scheme->first);
  std::string_view rest = scheme->second;
  if (rest.ends_with("?") && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.force_query = true;
    rest.remove_suffix(1);
  } else {
    std::string_view before, after;
    if (Cut(rest, "?", &before, &after)) {
      u.raw_query = std::string(after);
      rest = before;
    }
  }
  if (!rest.starts_with("/")) {
    // With a scheme and no slash after it, as in "mailto:x@y", the rest is kept undecoded and no
    // host or path is set.
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return u;
    }
    if (via_request) return Fail(Error("invalid URI for request"));
    // A colon in the first segment would read as a scheme.
    size_t colon = rest.find(':');
    size_t slash = rest.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
      return Fail(Error("first path segment in URL cannot contain colon"));
    }
  }
  if ((!u.scheme.empty() || (!via_request && !rest.starts_with("///"))) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    std::string_view path;
    size_t i = authority.find('/');
    if (i != std::string_view::npos) {
      path = authority.substr(i);
      authority = authority.substr(0, i);
    }
    auto st = ParseAuthority(authority, u);
    if (!st) return Fail(st.error());
    rest = path;
  } else if (!u.scheme.empty() && rest.starts_with("/")) {
    u.omit_host = true;
  }
  auto st = SetPath(u, rest);
  if (!st) return Fail(st.error());
  return u;
}

}  // namespace

// The fragment goes first because a '?' after the '#' belongs to it: "/a#b?c" has no query and the
// fragment "b?c".
Result<Url> ParseUrl(std::string_view raw) {
  std::string_view before, frag;
  bool has_frag = Cut(raw, "#", &before, &frag);
  auto u = ParseInner(before, false);
  if (!u) return Fail(ParseError(raw, u.error()));
  if (!has_frag) return u;
  auto st = SetFragment(*u, frag);
  if (!st) return Fail(ParseError(raw, st.error()));
  return u;
}

// A '#' is not split off here: it stays in the path or query, and EscapedPath writes one in the
// path as "%23".
Result<Url> ParseRequestUri(std::string_view raw) {
  auto u = ParseInner(raw, true);
  if (!u) return Fail(ParseError(raw, u.error()));
  return u;
}

// Drops the brackets of an IPv6 address along with the port: "[::1]:80" gives "::1",
// "example.com:80" gives "example.com".
std::string Url::Hostname() const {
  std::string_view h = host;
  size_t colon = h.rfind(':');
  std::string_view name = h;
  if (colon != std::string_view::npos && ValidOptionalPort(h.substr(colon))) name = h.substr(0, colon);
  if (!h.empty() && h[0] == '[') {
    size_t close = h.find(']');
    if (close != std::string_view::npos) return std::string(h.substr(1, close - 1));
    return std::string(h.substr(1));
  }
  return std::string(name);
}

std::string Url::Port() const {
  std::string_view h = host;
  size_t colon = h.rfind(':');
  if (colon == std::string_view::npos) return {};
  std::string_view port = h.substr(colon);
  if (!ValidOptionalPort(port)) return {};
  // "[::1]" has a colon inside the brackets that is no port separator.
  if (!h.empty() && h[0] == '[' && h.find(']') > colon) return {};
  return std::string(port.substr(1));
}

// raw_path counts only while it still decodes to path. Code that changes path alone therefore gets
// the default encoding of the new path, not the stale hint.
std::string Url::EscapedPath() const {
  if (!raw_path.empty() && ValidEncoded(raw_path, Encoding::Path)) {
    auto p = Unescape(raw_path, Encoding::Path);
    if (p && *p == path) return raw_path;
  }
  if (path == "*") return "*";
  return Escape(path, Encoding::Path);
}

std::string Url::EscapedFragment() const {
  if (!raw_fragment.empty() && ValidEncoded(raw_fragment, Encoding::Fragment)) {
    auto f = Unescape(raw_fragment, Encoding::Fragment);
    if (f && *f == fragment) return raw_fragment;
  }
  return Escape(fragment, Encoding::Fragment);
}

// An opaque part starting with "//" gets the scheme put back in front; an empty path becomes "/",
// so the result is never empty.
std::string Url::RequestURI() const {
  std::string result = opaque;
  if (result.empty()) {
    result = EscapedPath();
    if (result.empty()) result = "/";
  } else if (result.starts_with("//")) {
    result = scheme + ":" + result;
  }
  if (force_query || !raw_query.empty()) result += "?" + raw_query;
  return result;
}

// Writes the parts back in the order ParseInner reads them. When opaque is set it replaces user,
// host and path altogether.
std::string Url::String() const {
  std::string buf;
  if (!scheme.empty()) buf += scheme + ":";
  if (!opaque.empty()) {
    buf += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || user) {
      if (omit_host && host.empty() && !user) {
        // Nothing: "scheme:/path".
      } else {
        if (!host.empty() || !path.empty() || user) buf += "//";
        if (user) {
          buf += Escape(user->username, Encoding::UserPassword);
          if (user->password) buf += ":" + Escape(*user->password, Encoding::UserPassword);
          buf += "@";
        }
        // The '%' that ParseHost decoded in an IPv6 zone is written as "%25" again.
        if (!host.empty()) buf += Escape(host, Encoding::Host);
      }
    }
    std::string p = EscapedPath();
    // Without this slash a path such as "b" would run into the host name.
    if (!p.empty() && p[0] != '/' && !host.empty()) buf += '/';
    if (buf.empty()) {
      // A first segment with a colon would read as a scheme: "./" keeps it a path.
      size_t colon = p.find(':');
      size_t slash = p.find('/');
      if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) buf += "./";
    }
    buf += p;
  }
  if (force_query || !raw_query.empty()) buf += "?" + raw_query;
  if (!fragment.empty()) buf += "#" + EscapedFragment();
  return buf;
}

// Pairs that fail to decode are dropped silently; call ParseQuery directly to learn of the first
// error.
UrlValues Url::Query() const { return ParseQuery(raw_query); }

namespace {
// Joins two encoded paths and removes "." and ".." segments. A relative ref replaces what follows
// the last slash of base: "/a/b" with "c" gives "/a/c".
std::string ResolvePath(const std::string& base, const std::string& ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    size_t i = base.rfind('/');
    full = base.substr(0, i == std::string::npos ? 0 : i + 1) + ref;
  } else {
    full = ref;
  }
  if (full.empty()) return "";
  // The leading slash is there from the start and the empty first segment of a rooted path adds
  // another, so dst runs with two. For "/a/b/../c" it grows to "//a/b", falls back to "//a" at
  // "..", ends as "//a/c", and loses the extra slash at the end.
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    found = Cut(remaining, "/", &elem, &remaining);
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      std::string str = dst.substr(1);
      size_t index = str.rfind('/');
      dst = "/";
      if (index == std::string::npos) {
        // Nothing is left to go up from, so a surplus ".." is ignored: "/../a" gives "/a".
        first = true;
      } else {
        dst += str.substr(0, index);
      }
    } else {
      if (!first) dst += '/';
      dst += elem;
      first = false;
    }
  }
  // A final "." or ".." names a directory, so the result ends in a slash: "/a/b/.." gives "/a/".
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}
}  // namespace

// Starts from a copy of ref and fills in from this URL what ref lacks. The cases run from the most
// complete reference to the least, and each returns early, so their order matters.
Url Url::ResolveReference(const Url& ref) const {
  Url u = ref;
  if (ref.scheme.empty()) u.scheme = scheme;
  if (!ref.scheme.empty() || !ref.host.empty() || ref.user) {
    // The status can be ignored: EscapedPath yields valid escapes, and ResolvePath cuts only at
    // slashes, which never fall inside one.
    auto st = SetPath(u, ResolvePath(ref.EscapedPath(), ""));
    (void)st;
    return u;
  }
  if (!ref.opaque.empty()) {
    u.user.reset();
    u.host.clear();
    u.path.clear();
    return u;
  }
  // Only a reference with neither path nor query inherits the query; "?" alone sets force_query
  // and so clears it. The fragment is inherited only if ref has none.
  if (ref.path.empty() && !ref.force_query && ref.raw_query.empty()) {
    u.raw_query = raw_query;
    if (ref.fragment.empty()) {
      u.fragment = fragment;
      u.raw_fragment = raw_fragment;
    }
  }
  if (ref.path.empty() && !opaque.empty()) {
    u.opaque = opaque;
    u.user.reset();
    u.host.clear();
    u.path.clear();
    return u;
  }
  u.host = host;
  u.user = user;
  // Joining the encoded forms keeps an escaped slash inside its segment: "/a%2Fb" is one segment
  // for "..", not two.
  auto st = SetPath(u, ResolvePath(EscapedPath(), ref.EscapedPath()));
  (void)st;
  return u;
}

std::string SendableURL(std::string_view url) {
  // The authority is left alone: a host is not escaped, and its errors name it.
  size_t from = 0;
  auto scheme = GetScheme(url);
  // The 1 covers the colon. A leading ':' makes GetScheme fail, which counts as no scheme here.
  const size_t scheme_end = scheme && !scheme->first.empty() ? scheme->first.size() + 1 : 0;
  if (url.substr(scheme_end).starts_with("//")) {
    from = url.find_first_of("/?#", scheme_end + 2);
    // Nothing follows the authority, so there is nothing to escape.
    if (from == std::string_view::npos) return std::string(url);
  }
  static const char kUpperHex[] = "0123456789ABCDEF";
  std::string out(url.substr(0, from));
  out.reserve(url.size());
  for (size_t i = from; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    bool raw = c > ' ' && c < 0x7F;
    switch (c) {
      case '"':
      case '<':
      case '>':
      case '\\':
      case '^':
      case '`':
      case '{':
      case '|':
      case '}':
        raw = false;
        break;
      case '%':
        // "%20" is kept, while the '%' of "100%" or "%zz" becomes "%25". This makes a second call
        // on the result change nothing.
        raw = i + 2 < url.size() && IsHex(url[i + 1]) && IsHex(url[i + 2]);
        break;
      default:
        break;
    }
    if (raw) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 15];
    }
  }
  return out;
}

std::string QueryEscape(std::string_view s) { return Escape(s, Encoding::QueryComponent); }
Result<std::string> QueryUnescape(std::string_view s) { return Unescape(s, Encoding::QueryComponent); }
std::string PathEscape(std::string_view s) { return Escape(s, Encoding::PathSegment); }
Result<std::string> PathUnescape(std::string_view s) { return Unescape(s, Encoding::PathSegment); }

UrlValues ParseQuery(std::string_view query, std::optional<Error>* first_error) {
  UrlValues values;
  while (!query.empty()) {
    std::string_view key;
    // Each turn moves query past the next '&', and it ends up empty when none is left, which ends
    // the loop.
    Cut(query, "&", &key, &query);
    // The test is on the undecoded pair, so a semicolon written as "%3B" is accepted as data.
    if (key.find(';') != std::string_view::npos) {
      if (first_error && !*first_error) *first_error = Error("invalid semicolon separator in query");
      continue;
    }
    if (key.empty()) continue;
    std::string_view k, v;
    // A pair without '=' is a key with an empty value, so "a" and "a=" read alike.
    Cut(key, "=", &k, &v);
    auto uk = QueryUnescape(k);
    if (!uk) {
      if (first_error && !*first_error) *first_error = uk.error();
      continue;
    }
    auto uv = QueryUnescape(v);
    if (!uv) {
      if (first_error && !*first_error) *first_error = uv.error();
      continue;
    }
    values[*uk].push_back(*uv);
  }
  return values;
}

std::string EncodeQuery(const UrlValues& values) {
  std::string out;
  // The map iterates in key order, so equal values encode to the same text. A key with an empty
  // list writes nothing.
  for (const auto& [k, vs] : values) {
    std::string key = QueryEscape(k);
    for (const std::string& v : vs) {
      if (!out.empty()) out += '&';
      out += key;
      out += '=';
      out += QueryEscape(v);
    }
  }
  return out;
}

}  // namespace base
