#pragma once

#include <string>
#include <string_view>

#include "base/header.hpp"
#include "base/time.hpp"

// The small web page the proxy serves to devices that must install and trust its root: on the
// reserved host CertSiteHost through the proxy, and on the proxy's own address.
namespace tavlen::mitm {

// Where ServeCertSite writes its answer.
class CertSiteWriter {
 public:
  virtual ~CertSiteWriter() = default;
  virtual base::Header& Header() = 0;
  // Once, before the body; an answer without a call has status 200.
  virtual void WriteHeader(int status) = 0;
  virtual void Write(std::string_view data) = 0;
};

// What the page is filled with.
struct certSitePage {
  std::string Name;
  std::string Fingerprint;
  std::string Expires;  // "5 Mar 2036"
  std::string Platform;
  std::string ProxyAddr;
};

// "ios", "android", "windows", "macos", "linux" or empty, from a User-Agent value.
std::string platformFromUA(std::string_view user_agent);
// The page's HTML; every value is escaped.
std::string renderCertSite(const certSitePage& page);
// The day in UTC as "5 Mar 2036": the certificate's expiry wherever it is shown.
std::string ExpiryText(base::Time t);
// &, <, >, " and ' as entities.
std::string htmlEscape(std::string_view s);

}  // namespace tavlen::mitm
