#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"

// One plain HTTP/1.1 exchange with a local peer (the script server, the container engine): no
// proxy, no redirects, no cookies, one time-out for the whole exchange. libcurl stays inside.
namespace tavlen::scripting {

struct LocalRequest {
  std::string Method = "GET";
  // "http://localhost:8000/health"; over a unix socket the host part is only the Host header.
  std::string URL;
  std::vector<std::pair<std::string, std::string>> Headers;
  // Sent only when HasBody.
  std::string Body;
  bool HasBody = false;
  // Connect to this unix socket instead of the URL's host and port.
  std::string UnixSocket;
  // https only: the CA bundle, client certificate and key files (empty: the defaults, none).
  std::string CACert;
  std::string ClientCert;
  std::string ClientKey;
  // The whole exchange; zero: none.
  std::chrono::milliseconds Timeout{0};
  // Called with each piece of the body instead of collecting it; false stops the exchange.
  std::function<bool(std::string_view)> OnBody;
};

struct LocalResponse {
  int Status = 0;
  // "503 Service Unavailable": the code and the peer's reason phrase (the standard one when the
  // peer gave none).
  std::string StatusLine;
  // The header lines of the final answer, names as sent.
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
};

// Set on the error of an exchange that failed after the status line had arrived (a body cut
// short), so that callers can tell a failed start from a failed read.
inline constexpr base::ErrorKind kBodyReadFailed{"reading the response body failed"};

// The error text reads like `Get "http://...": <reason>`; a cancelled context or the time-out
// end the exchange with its kind attached.
base::Result<LocalResponse> LocalExchange(const base::Context& ctx, const LocalRequest& request);

// Two exchanges over one connection: second goes out only when check accepts the answer to
// first, and only over the connection that answer came on (a peer that closed it fails the
// exchange instead of a new connection being made).
base::Result<LocalResponse> LocalExchangeChecked(
    const base::Context& ctx, const LocalRequest& first,
    const std::function<base::Status(const LocalResponse&)>& check, const LocalRequest& second);

}  // namespace tavlen::scripting
