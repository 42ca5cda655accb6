#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/time.hpp"
#include "base/url.hpp"
#include "internal/cookies/cookie_jar.hpp"
#include "internal/cookies/http_cookie.hpp"
#include "internal/cookies/rules.hpp"
#include "internal/domain/cookie.hpp"

namespace tavlen::cookies {

// What the jar did with one Set-Cookie.
using Outcome = std::string;
inline constexpr std::string_view kOutcomeNew = "new";
inline constexpr std::string_view kOutcomeUpdated = "updated";
inline constexpr std::string_view kOutcomeDeleted = "deleted";
inline constexpr std::string_view kOutcomeRejected = "rejected";

struct Event {
  // The request URL as text.
  std::string URL;
  // The cookie as far as it was read when the outcome was decided.
  domain::Cookie Cookie;
  cookies::Outcome Outcome;
  // Why it was rejected; empty for every other outcome.
  std::string Reason;
};

class Recorder;

// The cookies of one environment. Shared by the send threads (through recorders), the store's
// save and the cookie dialog; every operation holds mu_ for its whole run and takes no other lock
// meanwhile. Records handed out are copies.
class Jar : public CookieJar, public std::enable_shared_from_this<Jar> {
 public:
  using Clock = std::function<base::Time()>;
  struct Passkey {
   private:
    Passkey() = default;
    friend std::shared_ptr<Jar> NewJar(Clock now);
  };
  Jar(Passkey, Clock now);

  // Applies each cookie in order; the events are dropped.
  void SetCookies(const base::Url& url, const std::vector<HttpCookie>& cookies) override;
  // Drops the expired cookies it meets; marks the sent ones as accessed.
  std::vector<HttpCookie> Cookies(const base::Url& url) override;

  // Every stored cookie, expired ones included, by domain, then path, then name.
  std::vector<domain::Cookie> All() const;
  // Adds or replaces a hand-edited cookie; fails with "cookie needs a name and a domain".
  base::Result<domain::Cookie> Upsert(const domain::Cookie& cookie);
  void Delete(const std::vector<std::string>& ids);
  // Removes the cookies stored under exactly that domain, not those of hosts below it.
  void ClearDomain(std::string_view domain);
  void ClearAll();
  void ClearSession();
  void ClearExpired();
  // Raised by every change; the cookie dialog polls it.
  uint64_t Version() const;
  // A recorder over this jar that adds no cookie of the given names to a request.
  std::shared_ptr<Recorder> Record(std::vector<std::string> skip_names);

 private:
  friend class Recorder;
  friend class Store;
  friend struct JarTestAccess;

  Event set(const base::Url& url, const HttpCookie& incoming);
  // When dirty: copies sorted by id, and the jar is clean again.
  std::optional<std::vector<domain::Cookie>> snapshot();
  // Writing the last snapshot failed: the next save must try again.
  void markDirty();
  // Fills a jar loaded from its file; leaves it clean at version 0.
  void load(std::vector<domain::Cookie> cookies);
  void removeWhere(const std::function<bool(const domain::Cookie&)>& pred);
  void changed();  // mu_ held

  mutable std::mutex mu_;
  std::map<key, domain::Cookie> cookies_;
  Clock now_;
  bool dirty_ = false;
  uint64_t version_ = 0;
  // Held by the store across snapshot and write, so an older snapshot never lands over a newer
  // file. Never taken while mu_ is held.
  std::mutex save_mu_;
};

// An empty jar, not dirty, version 0, on the system clock unless a clock is given.
std::shared_ptr<Jar> NewJar(Jar::Clock now = base::Now);

}  // namespace tavlen::cookies
