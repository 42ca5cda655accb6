#include "internal/mitm/certsite.hpp"

#include <chrono>
#include <mutex>
#include <vector>

#include "base/strings.hpp"
#include "base/url.hpp"
#include "internal/mitm/service.hpp"

namespace tavlen::mitm {

namespace {

// The page, self-contained: no script and nothing fetched, since the device may have no other
// network. {{key}} marks a place the code fills.
constexpr std::string_view kTemplate = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tavlen Proxy certificate</title>
<style>
:root{--bg:#f7f7f8;--card:#fff;--text:#1d1d1f;--muted:#6b6b73;--line:#e3e3e8;--accent:#2f6fed;--code:#f0f0f3}
@media (prefers-color-scheme: dark){:root{--bg:#141416;--card:#1d1d20;--text:#ececf0;--muted:#9a9aa3;--line:#2c2c31;--accent:#5b8ff9;--code:#26262b}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--text);font:15px/1.5 -apple-system,system-ui,"Segoe UI",Roboto,sans-serif}
main{max-width:640px;margin:0 auto;padding:24px 16px}
h1{font-size:22px;margin:0 0 4px}
p{margin:8px 0}
.muted{color:var(--muted)}
.card{background:var(--card);border:1px solid var(--line);border-radius:10px;padding:16px;margin:16px 0}
dl{display:grid;grid-template-columns:max-content 1fr;gap:6px 16px;margin:0}
dt{color:var(--muted)}
dd{margin:0;font-family:ui-monospace,Menlo,Consolas,monospace;word-break:break-all}
.buttons{display:flex;gap:8px;flex-wrap:wrap;margin-top:12px}
.btn{display:inline-block;padding:8px 14px;border-radius:8px;text-decoration:none;border:1px solid var(--line);color:var(--text)}
.btn.primary{background:var(--accent);border-color:var(--accent);color:#fff}
details{border-top:1px solid var(--line);padding:10px 0}
details:first-child{border-top:0}
summary{cursor:pointer;font-weight:600}
.badge{display:inline-block;margin-left:8px;padding:0 8px;border-radius:10px;background:var(--accent);color:#fff;font-size:12px;font-weight:500}
code{display:block;background:var(--code);border-radius:6px;padding:8px;font-family:ui-monospace,Menlo,Consolas,monospace;font-size:13px;word-break:break-all;white-space:pre-wrap}
</style>
</head>
<body>
<main>
<h1>Tavlen Proxy certificate</h1>
<p class="muted">Install and trust this certificate so Tavlen can show HTTPS traffic from this device.</p>
<section class="card">
<dl>
<dt>Name</dt><dd>{{name}}</dd>
<dt>SHA-256</dt><dd>{{fingerprint}}</dd>
<dt>Expires</dt><dd>{{expires}}</dd>
{{proxy}}</dl>
<p class="muted">Check the SHA-256 matches the one Tavlen shows before trusting it.</p>
<div class="buttons">
<a class="btn primary" href="{{primary}}">Download certificate</a>
<a class="btn" href="{{secondary}}">{{secondaryLabel}}</a>
</div>
</section>
<section class="card">
<details{{open:ios}}><summary>iPhone / iPad{{badge:ios}}</summary>
<ol>
<li>Open this page in Safari, tap Download certificate and allow the download.</li>
<li>Install the downloaded Tavlen profile in Settings › General › VPN &amp; Device Management.</li>
<li>Turn on full trust for “{{name}}” in Settings › General › About › Certificate Trust Settings.</li>
</ol>
</details>
<details{{open:android}}><summary>Android{{badge:android}}</summary>
<ol>
<li>Tap Download certificate.</li>
<li>Install it as a CA certificate in Settings › Security › Encryption &amp; credentials › Install a certificate.</li>
</ol>
<p class="muted">Apps that target Android 7 and later ignore certificates the user installed unless they opt in; browsers accept them.</p>
</details>
<details{{open:macos}}><summary>macOS{{badge:macos}}</summary>
<ol>
<li>On the Mac that runs Tavlen, use Trust in the proxy setup guide instead: it does everything.</li>
<li>On another Mac, open the downloaded certificate in Keychain Access and set “{{name}}” to Always Trust.</li>
</ol>
<p class="muted">Or in a terminal:</p>
<code>security add-trusted-cert -r trustRoot -k ~/Library/Keychains/login.keychain-db tavlen-ca.pem</code>
</details>
<details{{open:windows}}><summary>Windows{{badge:windows}}</summary>
<ol>
<li>Download the certificate and open it.</li>
<li>Install it for the current user into the Trusted Root Certification Authorities store.</li>
</ol>
<p class="muted">Or in a terminal:</p>
<code>certutil -user -addstore Root tavlen-ca.cer</code>
</details>
<details{{open:linux}}><summary>Linux{{badge:linux}}</summary>
<p>Debian and Ubuntu:</p>
<code>sudo cp tavlen-ca.pem /usr/local/share/ca-certificates/tavlen-ca.crt &amp;&amp; sudo update-ca-certificates</code>
<p>Fedora, RHEL and Arch:</p>
<code>sudo trust anchor --store tavlen-ca.pem</code>
</details>
<details><summary>Firefox</summary>
<p>Firefox keeps its own trust store: in Settings › Privacy &amp; Security › Certificates › View Certificates › Authorities, import the file and tick “Trust this CA to identify websites”.</p>
</details>
</section>
</main>
</body>
</html>
)html";

// The template cut at its places: literal text at even indexes, keys at odd ones.
const std::vector<std::string_view>& templateParts() {
  static std::once_flag once;
  static std::vector<std::string_view> parts;
  std::call_once(once, [] {
    std::string_view rest = kTemplate;
    while (true) {
      size_t open = rest.find("{{");
      size_t close = open == std::string_view::npos ? open : rest.find("}}", open + 2);
      if (close == std::string_view::npos) {
        parts.push_back(rest);
        break;
      }
      parts.push_back(rest.substr(0, open));
      parts.push_back(rest.substr(open + 2, close - open - 2));
      rest = rest.substr(close + 2);
    }
  });
  return parts;
}

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void plain(CertSiteWriter& w, int status, std::string_view body) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  w.Write(body);
}

void download(CertSiteWriter& w, std::string_view type, std::string_view file,
              std::string_view body) {
  w.Header().Set("Content-Type", std::string(type));
  w.Header().Set("Content-Disposition", "attachment; filename=\"" + std::string(file) + "\"");
  w.WriteHeader(200);
  w.Write(body);
}

// The in-memory answer certSiteResponse hands the engine.
class recorder : public CertSiteWriter {
 public:
  base::Header& Header() override { return header; }
  void WriteHeader(int s) override {
    if (!wrote) status = s;
    wrote = true;
  }
  void Write(std::string_view data) override {
    wrote = true;
    body.append(data);
  }
  int status = 200;
  bool wrote = false;
  base::Header header;
  std::string body;
};

}  // namespace

std::string ExpiryText(base::Time t) {
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(t)};
  return std::to_string(static_cast<unsigned>(ymd.day())) + " " +
         std::string(kMonths[static_cast<unsigned>(ymd.month()) - 1]) + " " +
         std::to_string(static_cast<int>(ymd.year()));
}

std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string platformFromUA(std::string_view user_agent) {
  const std::string ua = base::ToLowerASCII(user_agent);
  auto has = [&](std::string_view s) { return ua.find(s) != std::string::npos; };
  if (has("iphone") || has("ipad")) return "ios";
  if (has("android")) return "android";
  if (has("windows")) return "windows";
  if (has("mac os") || has("macintosh")) return "macos";
  if (has("linux") || has("x11")) return "linux";
  return "";
}

std::string renderCertSite(const certSitePage& page) {
  std::string primary = "/ca.pem", secondary = "/ca.crt", secondaryLabel = "DER (.crt)";
  if (page.Platform == "ios" || page.Platform == "android") {
    primary = "/ca.crt";
    secondary = "/ca.pem";
    secondaryLabel = "PEM";
  } else if (page.Platform == "windows") {
    primary = "/ca.cer";
    secondary = "/ca.pem";
    secondaryLabel = "PEM";
  }
  auto value = [&](std::string_view key) -> std::string {
    if (key == "name") return htmlEscape(page.Name);
    if (key == "fingerprint") return htmlEscape(page.Fingerprint);
    if (key == "expires") return htmlEscape(page.Expires);
    if (key == "proxy") {
      if (page.ProxyAddr.empty()) return "";
      return "<dt>Proxy</dt><dd>" + htmlEscape(page.ProxyAddr) + "</dd>\n";
    }
    if (key == "primary") return htmlEscape(primary);
    if (key == "secondary") return htmlEscape(secondary);
    if (key == "secondaryLabel") return htmlEscape(secondaryLabel);
    if (key.starts_with("open:")) return key.substr(5) == page.Platform ? " open" : "";
    if (key.starts_with("badge:")) {
      return key.substr(6) == page.Platform ? "<span class=\"badge\">this device</span>" : "";
    }
    return "";
  };
  const auto& parts = templateParts();
  std::string out;
  out.reserve(kTemplate.size() + 512);
  for (size_t i = 0; i < parts.size(); ++i) out += i % 2 == 0 ? std::string(parts[i]) : value(parts[i]);
  return out;
}

void Service::ServeCertSite(CertSiteWriter& w, const engine::Request& req) {
  auto ca = CA();
  if (!ca) {
    plain(w, 503, "Tavlen has no CA yet: " + ca.error().Message() + "\n");
    return;
  }
  w.Header().Set("Cache-Control", "no-store");
  std::string path;
  if (auto u = base::ParseUrl(req.URL)) {
    path = u->path;
  } else if (!req.URL.empty() && req.URL[0] == '/') {
    path = req.URL.substr(0, req.URL.find('?'));
  }
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/" || path == "/index.html") {
    certSitePage page;
    page.Name = (*ca)->Name();
    page.Fingerprint = (*ca)->Fingerprint();
    page.Expires = ExpiryText((*ca)->NotAfter());
    page.Platform = platformFromUA(req.Header.Get("User-Agent"));
    auto addrs = ClientAddrs();
    if (!addrs.empty()) page.ProxyAddr = addrs.front();
    w.Header().Set("Content-Type", "text/html; charset=utf-8");
    w.WriteHeader(200);
    w.Write(renderCertSite(page));
    return;
  }
  if (path == "/ca.pem") {
    download(w, "application/x-pem-file", "tavlen-ca.pem", (*ca)->CertPEM());
    return;
  }
  if (path == "/ca.crt" || path == "/ca.cer") {
    download(w, "application/x-x509-ca-cert", "tavlen-ca" + path.substr(3), (*ca)->CertDER());
    return;
  }
  plain(w, 404, "404 page not found");
}

engine::Response Service::certSiteResponse(const engine::Request& req) {
  recorder rec;
  ServeCertSite(rec, req);
  engine::Response r;
  r.Status = rec.status;
  r.Header = std::move(rec.header);
  r.Body = std::move(rec.body);
  return r;
}

}  // namespace tavlen::mitm
