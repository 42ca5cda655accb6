#include "internal/mitm/certsite.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "base/context.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "internal/mitm/engine/engine.hpp"
#include "internal/mitm/service.hpp"

namespace tavlen::mitm {
namespace {

class memWriter : public CertSiteWriter {
 public:
  base::Header& Header() override { return header; }
  void WriteHeader(int s) override { status = s; }
  void Write(std::string_view d) override { body.append(d); }
  int status = 200;
  base::Header header;
  std::string body;
};

class CertSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<base::TempDir>(std::move(*base::TempDir::Make("certsite")));
    ServiceOptions o;
    o.LANAddrs = [] { return std::vector<std::string>{"192.168.1.20", "10.0.0.5"}; };
    svc_ = Service::NewService(base::JoinPath(dir_->path(), "ca"), o);
    ASSERT_TRUE(svc_->EnsureCA());
  }
  void TearDown() override {
    if (svc_->Running()) (void)svc_->Stop();
  }
  memWriter get(std::string url, std::string ua = "") {
    engine::Request req;
    req.Method = "GET";
    req.URL = std::move(url);
    if (!ua.empty()) req.Header.Set("User-Agent", ua);
    memWriter w;
    svc_->ServeCertSite(w, req);
    return w;
  }
  void start(bool lan) {
    Config c;
    c.ListenAddr = lan ? "0.0.0.0:0" : "127.0.0.1:0";  // the proxy binds a port of its choosing
    ASSERT_TRUE(svc_->Start(c));
    port_ = std::stoi(svc_->Addr().substr(svc_->Addr().rfind(':') + 1));
  }
  // curl's headers and body; through the proxy when via is set.
  base::ProcessResult curl(std::string url, bool via) {
    std::vector<std::string> args = {"-sS", "-D", "-", "--max-time", "20"};
    if (via) {
      args.push_back("-x");
      args.push_back("http://127.0.0.1:" + std::to_string(port_));
    }
    args.push_back(std::move(url));
    base::Command cmd("curl", args);
    cmd.env = {"http_proxy=", "https_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=", "NO_PROXY=",
               "no_proxy="};
    auto r = base::RunCommand(base::Context::Background(), cmd);
    EXPECT_TRUE(r);
    return r ? *r : base::ProcessResult{};
  }

  std::unique_ptr<base::TempDir> dir_;
  std::unique_ptr<Service> svc_;
  int port_ = 0;
};

TEST_F(CertSiteTest, DownloadsThroughTheProxyAndStraightToIt) {
  start(false);
  auto ca = *svc_->CA();
  const std::string host = "http://" + std::string(CertSiteHost);
  auto pem = curl(host + "/ca.pem/", true);
  EXPECT_NE(pem.out.find("HTTP/1.1 200"), std::string::npos) << pem.out;
  EXPECT_NE(pem.out.find("Content-Type: application/x-pem-file"), std::string::npos);
  EXPECT_NE(pem.out.find("Content-Disposition: attachment; filename=\"tavlen-ca.pem\""),
            std::string::npos);
  EXPECT_NE(pem.out.find("Cache-Control: no-store"), std::string::npos);
  EXPECT_TRUE(pem.out.ends_with("\r\n\r\n" + ca->CertPEM())) << pem.out;

  auto cer = curl("http://127.0.0.1:" + std::to_string(port_) + "/ca.cer", false);
  EXPECT_NE(cer.out.find("Content-Type: application/x-x509-ca-cert"), std::string::npos)
      << cer.out;
  EXPECT_NE(cer.out.find("filename=\"tavlen-ca.cer\""), std::string::npos);
  EXPECT_TRUE(cer.out.ends_with("\r\n\r\n" + ca->CertDER()));

  auto der = curl(host + "/ca.der", true);
  EXPECT_NE(der.out.find("HTTP/1.1 404"), std::string::npos) << der.out;
  EXPECT_TRUE(der.out.ends_with("\r\n\r\n404 page not found")) << der.out;
  EXPECT_TRUE(svc_->Store().Snapshot().empty());
}

TEST_F(CertSiteTest, RoutesAndTheMissingCA) {
  struct Case {
    std::string path;
    int status;
    std::string type;
  };
  for (const Case& c : std::vector<Case>{
           {"http://x/", 200, "text/html; charset=utf-8"},
           {"http://x", 200, "text/html; charset=utf-8"},
           {"http://x/index.html", 200, "text/html; charset=utf-8"},
           {"/index.html/", 200, "text/html; charset=utf-8"},
           {"http://x/ca.pem", 200, "application/x-pem-file"},
           {"http://x/ca.crt/", 200, "application/x-x509-ca-cert"},
           {"http://x/ca.crt//", 404, "text/plain; charset=utf-8"},
           {"http://x/ca.der", 404, "text/plain; charset=utf-8"},
       }) {
    auto w = get(c.path);
    EXPECT_EQ(w.status, c.status) << c.path;
    EXPECT_EQ(w.header.Get("Content-Type"), c.type) << c.path;
    EXPECT_EQ(w.header.Get("Cache-Control"), "no-store") << c.path;
  }
  EXPECT_EQ(get("http://x/ca.crt").header.Get("Content-Disposition"),
            "attachment; filename=\"tavlen-ca.crt\"");

  ASSERT_TRUE(svc_->DeleteCA());
  auto w = get("http://x/ca.pem");
  EXPECT_EQ(w.status, 503);
  EXPECT_EQ(w.body, "Tavlen has no CA yet: no CA generated\n");
  EXPECT_EQ(w.header.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.header.Get("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(w.header.Has("Cache-Control"));
}

// The <details> element of a section, from its opening tag to its title's end.
std::string section(const std::string& html, const std::string& title) {
  size_t at = html.find("<summary>" + title);
  if (at == std::string::npos) return "";
  size_t open = html.rfind("<details", at);
  size_t end = html.find("</summary>", at);
  return html.substr(open, end - open);
}

TEST_F(CertSiteTest, PlatformOpensItsSectionAndPicksTheDownloads) {
  const std::string ipad =
      "Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 Safari";
  const std::string android =
      "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120.0 Mobile Safari";
  const std::string firefox =
      "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0";
  const std::string windows = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120.0";
  const std::string mac = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1) Safari/605.1.15";
  struct Case {
    std::string ua, platform, section, primary, secondary;
  };
  for (const Case& c : std::vector<Case>{
           {ipad, "ios", "iPhone / iPad", "/ca.crt", "/ca.pem\">PEM<"},
           {android, "android", "Android", "/ca.crt", "/ca.pem\">PEM<"},
           {firefox, "linux", "Linux", "/ca.pem", "/ca.crt\">DER (.crt)<"},
           {windows, "windows", "Windows", "/ca.cer", "/ca.pem\">PEM<"},
           {mac, "macos", "macOS", "/ca.pem", "/ca.crt\">DER (.crt)<"},
           {"curl/7.88.1", "", "", "/ca.pem", "/ca.crt\">DER (.crt)<"},
       }) {
    EXPECT_EQ(platformFromUA(c.ua), c.platform) << c.ua;
    const std::string html = get("http://x/", c.ua).body;
    for (const std::string s : {"iPhone / iPad", "Android", "macOS", "Windows", "Linux", "Firefox"}) {
      const std::string sec = section(html, s);
      ASSERT_FALSE(sec.empty()) << s;
      const bool mine = s == c.section;
      EXPECT_EQ(sec.starts_with("<details open>"), mine) << c.ua << " " << s;
      EXPECT_EQ(sec.find("this device") != std::string::npos, mine) << c.ua << " " << s;
    }
    EXPECT_NE(html.find("class=\"btn primary\" href=\"" + c.primary + "\">Download certificate"),
              std::string::npos)
        << c.ua;
    EXPECT_NE(html.find(c.secondary), std::string::npos) << c.ua;
  }
}

TEST_F(CertSiteTest, PageNamesTheCertificateAndTheProxy) {
  auto ca = *svc_->CA();
  std::string html = get("http://x/").body;
  EXPECT_NE(html.find("<dd>" + ca->Fingerprint() + "</dd>"), std::string::npos);
  EXPECT_EQ(html.find("<dt>Proxy</dt>"), std::string::npos);  // not running: no address
  std::smatch m;
  ASSERT_TRUE(std::regex_search(html, m, std::regex("<dt>Expires</dt><dd>([^<]*)</dd>")));
  EXPECT_TRUE(std::regex_match(m[1].str(), std::regex("[1-9][0-9]? [A-Z][a-z][a-z] [0-9]{4}")))
      << m[1];
  for (const std::string cmd :
       {"security add-trusted-cert -r trustRoot -k ~/Library/Keychains/login.keychain-db "
        "tavlen-ca.pem",
        "certutil -user -addstore Root tavlen-ca.cer",
        "sudo cp tavlen-ca.pem /usr/local/share/ca-certificates/tavlen-ca.crt &amp;&amp; sudo "
        "update-ca-certificates",
        "sudo trust anchor --store tavlen-ca.pem"}) {
    EXPECT_NE(html.find(cmd), std::string::npos) << cmd;
  }
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);

  start(true);
  html = get("http://x/").body;
  EXPECT_NE(html.find("<dt>Proxy</dt><dd>192.168.1.20:" + std::to_string(port_) + "</dd>"),
            std::string::npos);
  ASSERT_TRUE(svc_->Stop());
  start(false);
  html = get("http://x/").body;
  EXPECT_NE(html.find("<dt>Proxy</dt><dd>127.0.0.1:" + std::to_string(port_) + "</dd>"),
            std::string::npos);
}

TEST(CertSitePage, EscapesEveryValueAndWritesTheExpiryDay) {
  certSitePage p;
  p.Name = "<script>&\"'";
  p.Fingerprint = "AB:CD";
  p.Expires = "5 Mar 2036";
  p.ProxyAddr = "<b>";
  const std::string html = renderCertSite(p);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("<dd>&lt;script&gt;&amp;&#34;&#39;</dd>"), std::string::npos);
  EXPECT_NE(html.find("“&lt;script&gt;&amp;&#34;&#39;”"), std::string::npos);
  EXPECT_NE(html.find("<dd>&lt;b&gt;</dd>"), std::string::npos);
  EXPECT_NE(html.find("<dd>5 Mar 2036</dd>"), std::string::npos);

  using namespace std::chrono;
  EXPECT_EQ(ExpiryText(sys_days{year{2036} / March / 5} + hours(23) + minutes(59)), "5 Mar 2036");
  EXPECT_EQ(ExpiryText(sys_days{year{2030} / December / 31}), "31 Dec 2030");
}

}  // namespace
}  // namespace tavlen::mitm
