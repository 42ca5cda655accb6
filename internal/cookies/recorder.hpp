#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.hpp"
#include "internal/cookies/cookie_jar.hpp"
#include "internal/cookies/http_cookie.hpp"
#include "internal/cookies/jar.hpp"

namespace tavlen::cookies {

class Store;

// The cookie jar a protocol client uses for one send: the environment's jar chooses and accepts
// the cookies, and the recorder notes what happened on every hop so the response can show it.
// mu_ guards only the two lists; the jar's lock is never held together with it.
class Recorder : public CookieJar {
 public:
  Recorder(std::shared_ptr<Jar> jar, std::vector<std::string> skip_names);

  // Applies each cookie to the jar, then notes its event.
  void SetCookies(const base::Url& url, const std::vector<HttpCookie>& cookies) override;
  // The jar's cookies for the URL, less those the request already carries by name.
  std::vector<HttpCookie> Cookies(const base::Url& url) override;

  // One per Set-Cookie seen, in arrival order.
  std::vector<Event> Events() const;
  // Every cookie the jar added to a request, in order.
  std::vector<HttpCookie> Sent() const;

 private:
  std::shared_ptr<Jar> jar_;
  std::set<std::string, std::less<>> skip_;
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::vector<HttpCookie> sent_;
};

// Installs a recorder over the environment's jar in client_jar, the slot the HTTP client reads
// its cookie jar from, and returns it. cookie_headers are the request's own Cookie header values:
// the names they set are never added from the jar. Without a store nothing is attached: no
// recorder, and the client keeps its jar. A jar that cannot be loaded (a damaged cookies folder,
// an unreadable or unparsable file, an id that names no file) attaches nothing either: the send
// goes on without cookies and the store logs the failure once.
std::shared_ptr<Recorder> Attach(Store* store, std::string_view environment_id,
                                 const std::vector<std::string>& cookie_headers,
                                 std::shared_ptr<CookieJar>* client_jar);

}  // namespace tavlen::cookies
