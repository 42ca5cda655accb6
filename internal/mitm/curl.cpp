#include <array>

#include "base/encoding.hpp"
#include "base/http_text.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"
#include "internal/mitm/har.hpp"

namespace tavlen::mitm {

bool shellSafe(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_./:=@%+,").find(c) != std::string_view::npos;
}

std::string shellQuote(std::string_view text) {
  bool safe = !text.empty();
  for (char c : text) {
    if (!shellSafe(c)) {
      safe = false;
      break;
    }
  }
  if (safe) return std::string(text);
  return "'" + base::ReplaceAll(text, "'", "'\\''") + "'";
}

std::string Curl(const Flow& flow) {
  std::string first;
  std::string_view body = flow.ReqBody.view();
  if (flow.Method == "HEAD") {
    first = "curl --head";
  } else if ((flow.Method == "GET" && body.empty()) || (flow.Method == "POST" && !body.empty())) {
    first = "curl";
  } else {
    first = "curl -X " + shellQuote(flow.Method);
  }
  first += " " + shellQuote(flow.URL);

  std::string url_host;
  if (auto u = base::ParseUrl(flow.URL)) url_host = u->host;

  static constexpr std::array<std::string_view, 7> kLeftOut = {
      "Content-Length",    "Connection", "Proxy-Connection", "Keep-Alive",
      "Transfer-Encoding", "Te",         "Upgrade"};
  std::vector<std::string> args;
  bool compressed = false;
  if (flow.ReqHeader) {
    // The map is ordered by name, which is byte order.
    for (const auto& [name, values] : flow.ReqHeader->Fields()) {
      std::string canonical = base::CanonicalHeaderKey(name);
      bool left_out = false;
      for (auto n : kLeftOut) left_out = left_out || canonical == n;
      // A decoded body replayed with its Content-Encoding would reach the server as garbage.
      if (canonical == "Content-Encoding" && flow.ReqDecoded) left_out = true;
      if (left_out) continue;
      for (const auto& value : values) {
        if (canonical == "Host" && base::EqualFoldASCII(value, url_host)) continue;
        if (canonical == "Accept-Encoding") {
          compressed = true;
          continue;
        }
        args.push_back("-H " + shellQuote(name + ": " + value));
      }
    }
  }
  if (compressed) args.push_back("--compressed");

  std::string prefix;
  if (!body.empty()) {
    if (base::utf8::Valid(body)) {
      args.push_back("--data-raw " + shellQuote(body));
    } else {
      args.push_back("--data-binary @-");
      prefix = "printf %s " + shellQuote(base::Base64Encode(body)) + " | base64 -d | ";
    }
  }

  std::string out = prefix + first;
  for (const auto& a : args) {
    out += " \\\n  ";
    out += a;
  }
  return out;
}

}  // namespace tavlen::mitm
