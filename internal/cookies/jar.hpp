#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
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

// What a jar keeps, as browsers bound it: cookies per site (registrable domain, so that one site
// cannot push out every other) and in all. Over a bound the jar drops its expired cookies first,
// then the least recently used (by last access, else by creation) of the site or of the jar.
inline constexpr size_t kMaxCookiesPerSite = 180;
inline constexpr size_t kMaxCookies = 3000;
// The most the jar adds to one request's Cookie header ("name=value" pairs joined by "; "): room
// for four cookies of the largest size browsers accept, such as a sign-in cookie split in parts.
inline constexpr size_t kMaxCookieHeaderBytes = 16 << 10;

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
  // Drops the expired cookies it meets; marks the sent ones as accessed. In the order they go
  // out (longer paths first, then older cookies), each cookie is added while it fits in
  // kMaxCookieHeaderBytes and left out when it does not.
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
  // Cookies less those named in skip: what a recorder adds to a request.
  std::vector<HttpCookie> pick(const base::Url& url,
                               const std::set<std::string, std::less<>>& skip);
  // When dirty: copies sorted by id, and the jar is clean again.
  std::optional<std::vector<domain::Cookie>> snapshot();
  // Writing the last snapshot failed: the next save must try again.
  void markDirty();
  // Adds one record of the jar file, a later key replacing an earlier one, and keeps the jar
  // within twice its bounds as it goes, so that a file of a million records never holds them
  // all. Returns how many cookies it dropped. Leaves the jar clean at version 0.
  size_t loadOne(domain::Cookie c);
  // After the last record: drops what the bounds leave out and returns how many.
  size_t loadDone();
  // Brings the jar within a total of max (and kMaxCookiesPerSite a site), never dropping the
  // cookie under keep; returns how many it dropped. mu_ held; counts no change.
  size_t trim(const key* keep, size_t max);
  void removeWhere(const std::function<bool(const domain::Cookie&)>& pred);
  void changed();  // mu_ held

  mutable std::mutex mu_;
  std::map<key, domain::Cookie> cookies_;
  // The site of each cookie domain met, so that a bound costs no suffix-list lookup per cookie.
  // Emptied when it outgrows the jar.
  std::unordered_map<std::string, std::string> sites_;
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
