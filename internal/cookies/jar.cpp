#include "internal/cookies/jar.hpp"

#include <algorithm>

#include "base/encoding.hpp"
#include "base/strings.hpp"
#include "base/time.hpp"
#include "internal/cookies/recorder.hpp"

namespace tavlen::cookies {
namespace {

// What a Set-Cookie or Cookie header calls the host: no port, no IPv6 brackets.
std::string HostOf(const base::Url& url) { return canonicalHost(url.Hostname()); }

bool SecureScheme(const base::Url& url) { return url.scheme == "https" || url.scheme == "wss"; }

// Unix second 1: already past for any clock, but still a set expiry.
const base::Time kDeleteExpiry = base::Time(std::chrono::seconds(1));

// Seconds as a duration, saturated: a Max-Age of centuries would overflow the nanosecond count
// and turn into a past expiry.
base::Duration maxAgeDuration(int64_t seconds) {
  constexpr int64_t kLimit = base::Duration::max().count() / 1'000'000'000;
  if (seconds >= kLimit) return base::Duration::max();
  return std::chrono::seconds(seconds);
}

// When a cookie was last used, for the bounds: its last access, else its creation.
base::Time LastUse(const domain::Cookie& c) {
  if (c.LastAccessed) return *c.LastAccessed;
  return c.Created.value_or(base::Time::min());
}

// Least recently used first; the key decides ties so the order is stable.
bool UsedBefore(const std::map<key, domain::Cookie>::iterator& a,
                const std::map<key, domain::Cookie>::iterator& b) {
  const base::Time ua = LastUse(a->second), ub = LastUse(b->second);
  if (ua != ub) return ua < ub;
  const base::Time ca = a->second.Created.value_or(base::Time::min());
  const base::Time cb = b->second.Created.value_or(base::Time::min());
  if (ca != cb) return ca < cb;
  return a->first < b->first;
}

// The bytes one cookie takes in a Cookie header: name, "=", value and the quotes a value with a
// space or comma gets.
size_t PairBytes(const domain::Cookie& c) { return c.Name.size() + 1 + c.Value.size() + 2; }

}  // namespace

std::shared_ptr<Jar> NewJar(Jar::Clock now) { return std::make_shared<Jar>(Jar::Passkey(), now); }

Jar::Jar(Passkey, Clock now) : now_(std::move(now)) {}

void Jar::changed() {
  dirty_ = true;
  ++version_;
}

Event Jar::set(const base::Url& url, const HttpCookie& incoming) {
  std::lock_guard lock(mu_);
  const base::Time now = now_();
  const std::string host = HostOf(url);

  domain::Cookie c;
  c.Name = incoming.Name;
  c.Value = incoming.Value;
  c.Path = incoming.Path;
  c.Secure = incoming.Secure;
  c.HttpOnly = incoming.HttpOnly;
  c.SameSite = sameSiteString(incoming.SameSite);
  c.Enabled = true;
  c.Source = std::string(domain::kCookieSourceResponse);
  c.Created = now;

  Event ev;
  ev.URL = url.String();
  ev.Outcome = std::string(kOutcomeRejected);
  auto reject = [&](std::string reason) {
    ev.Cookie = c;
    ev.Reason = std::move(reason);
    return ev;
  };

  if (!incoming.Domain.empty()) {
    std::string_view attr = incoming.Domain;
    if (attr.starts_with('.')) attr.remove_prefix(1);
    const std::string d = canonicalHost(attr);
    c.Domain = d;
    // A host may set a cookie for itself even when it is a listed suffix.
    if (d != host && isPublicSuffix(d)) return reject("domain " + d + " is a public suffix");
    if (!hasDomainSuffix(host, d)) return reject("domain " + d + " does not match host " + host);
    c.HostOnly = false;
  } else {
    c.Domain = host;
    c.HostOnly = true;
  }

  if (c.Path.empty() || c.Path.front() != '/') c.Path = defaultPath(url.EscapedPath());

  if (c.Secure && !SecureScheme(url) && !isLocal(host)) {
    return reject("Secure cookie set over an insecure connection");
  }

  // Max-Age wins over Expires.
  if (incoming.MaxAge < 0) {
    c.Expires = kDeleteExpiry;
  } else if (incoming.MaxAge > 0) {
    c.Expires = base::AddSaturating(now, maxAgeDuration(incoming.MaxAge));
  } else {
    c.Expires = incoming.Expires;
  }

  const key k = keyOf(c);
  auto old = cookies_.find(k);
  if (c.Expired(now)) {
    ev.Cookie = c;
    if (old == cookies_.end()) {
      ev.Reason = "already expired";
      return ev;
    }
    cookies_.erase(old);
    changed();
    ev.Outcome = std::string(kOutcomeDeleted);
    return ev;
  }

  if (old != cookies_.end()) {
    // A cookie the user disabled stays disabled when the server renews it.
    c.ID = old->second.ID;
    c.Created = old->second.Created;
    c.Enabled = old->second.Enabled;
    ev.Outcome = std::string(kOutcomeUpdated);
  } else {
    c.ID = base::NewUUID();
    ev.Outcome = std::string(kOutcomeNew);
  }
  c.LastAccessed = now;
  cookies_[k] = c;
  changed();
  for (size_t n = trim(&k, kMaxCookies); n > 0; --n) changed();
  ev.Cookie = std::move(c);
  return ev;
}

void Jar::SetCookies(const base::Url& url, const std::vector<HttpCookie>& cookies) {
  for (const HttpCookie& c : cookies) set(url, c);
}

std::vector<HttpCookie> Jar::Cookies(const base::Url& url) { return pick(url, {}); }

std::vector<HttpCookie> Jar::pick(const base::Url& url,
                                  const std::set<std::string, std::less<>>& skip) {
  std::lock_guard lock(mu_);
  const base::Time now = now_();
  const std::string host = HostOf(url);
  const bool secure_allowed = SecureScheme(url) || isLocal(host);
  std::string request_path = url.EscapedPath();
  if (request_path.empty()) request_path = "/";

  std::vector<domain::Cookie*> included;
  for (auto it = cookies_.begin(); it != cookies_.end();) {
    domain::Cookie& c = it->second;
    if (c.Expired(now)) {
      it = cookies_.erase(it);
      changed();
      continue;
    }
    if (c.Enabled && (!c.Secure || secure_allowed) && domainMatch(c, host) &&
        pathMatch(request_path, c.Path) && !skip.contains(c.Name)) {
      included.push_back(&c);
    }
    ++it;
  }
  // Longer paths first, then older cookies; the key decides the rest so the order is stable.
  std::sort(included.begin(), included.end(), [](const domain::Cookie* a, const domain::Cookie* b) {
    if (a->Path.size() != b->Path.size()) return a->Path.size() > b->Path.size();
    if (a->Created != b->Created) return a->Created < b->Created;
    return keyOf(*a) < keyOf(*b);
  });
  std::vector<HttpCookie> out;
  size_t bytes = 0;
  for (domain::Cookie* c : included) {
    const size_t more = (out.empty() ? 0 : 2) + PairBytes(*c);
    if (bytes + more > kMaxCookieHeaderBytes) continue;
    bytes += more;
    // Not a change: the access time reaches the file with the next real one.
    c->LastAccessed = now;
    HttpCookie h;
    h.Name = c->Name;
    h.Value = c->Value;
    out.push_back(std::move(h));
  }
  return out;
}

std::vector<domain::Cookie> Jar::All() const {
  std::lock_guard lock(mu_);
  std::vector<domain::Cookie> out;
  out.reserve(cookies_.size());
  for (const auto& [k, c] : cookies_) out.push_back(c);
  return out;
}

base::Result<domain::Cookie> Jar::Upsert(const domain::Cookie& cookie) {
  domain::Cookie c = cookie;
  c.Name = std::string(base::TrimSpace(c.Name));
  std::string_view d = base::TrimSpace(c.Domain);
  if (d.starts_with('.')) d.remove_prefix(1);
  c.Domain = canonicalHost(d);
  if (c.Name.empty() || c.Domain.empty()) {
    return base::Fail("cookie needs a name and a domain");
  }
  if (c.Path.empty() || c.Path.front() != '/') c.Path = "/";

  std::lock_guard lock(mu_);
  const base::Time now = now_();
  if (c.ID.empty()) {
    c.ID = base::NewUUID();
    c.Created = now;
    if (c.Source.empty()) c.Source = std::string(domain::kCookieSourceManual);
  }
  if (!c.Created) c.Created = now;
  // The user may have changed domain, path or name: the old entry goes whatever its key.
  std::erase_if(cookies_, [&](const auto& entry) { return entry.second.ID == c.ID; });
  const key k = keyOf(c);
  cookies_[k] = c;
  changed();
  for (size_t n = trim(&k, kMaxCookies); n > 0; --n) changed();
  return c;
}

void Jar::removeWhere(const std::function<bool(const domain::Cookie&)>& pred) {
  std::lock_guard lock(mu_);
  for (auto it = cookies_.begin(); it != cookies_.end();) {
    if (pred(it->second)) {
      it = cookies_.erase(it);
      changed();
    } else {
      ++it;
    }
  }
}

void Jar::Delete(const std::vector<std::string>& ids) {
  removeWhere([&](const domain::Cookie& c) {
    return std::find(ids.begin(), ids.end(), c.ID) != ids.end();
  });
}

void Jar::ClearDomain(std::string_view domain) {
  if (domain.starts_with('.')) domain.remove_prefix(1);
  const std::string d = canonicalHost(domain);
  removeWhere([&](const domain::Cookie& c) { return c.Domain == d; });
}

void Jar::ClearAll() {
  removeWhere([](const domain::Cookie&) { return true; });
}

void Jar::ClearSession() {
  removeWhere([](const domain::Cookie& c) { return !c.Expires; });
}

void Jar::ClearExpired() {
  const base::Time now = now_();
  removeWhere([&](const domain::Cookie& c) { return c.Expired(now); });
}

uint64_t Jar::Version() const {
  std::lock_guard lock(mu_);
  return version_;
}

std::optional<std::vector<domain::Cookie>> Jar::snapshot() {
  std::lock_guard lock(mu_);
  if (!dirty_) return std::nullopt;
  std::vector<domain::Cookie> out;
  out.reserve(cookies_.size());
  for (const auto& [k, c] : cookies_) out.push_back(c);
  std::sort(out.begin(), out.end(),
            [](const domain::Cookie& a, const domain::Cookie& b) { return a.ID < b.ID; });
  dirty_ = false;
  return out;
}

void Jar::markDirty() {
  std::lock_guard lock(mu_);
  dirty_ = true;
}

size_t Jar::loadOne(domain::Cookie c) {
  if (c.Name.empty()) return 0;
  std::lock_guard lock(mu_);
  key k = keyOf(c);
  cookies_[std::move(k)] = std::move(c);
  // Trimmed in steps rather than on every record: each trim looks at every cookie.
  return cookies_.size() >= 2 * kMaxCookies ? trim(nullptr, kMaxCookies) : 0;
}

size_t Jar::loadDone() {
  std::lock_guard lock(mu_);
  return trim(nullptr, kMaxCookies);
}

size_t Jar::trim(const key* keep, size_t max) {
  if (cookies_.size() <= std::min(max, kMaxCookiesPerSite)) return 0;
  using Entry = std::map<key, domain::Cookie>::iterator;
  if (sites_.size() > 2 * kMaxCookies) sites_.clear();
  auto site_of = [&](const std::string& domain) -> const std::string& {
    auto it = sites_.find(domain);
    if (it == sites_.end()) it = sites_.emplace(domain, registrableDomain(domain)).first;
    return it->second;
  };
  // Only the site of a cookie just stored can have gone over: count it alone, comparing names
  // before looking a site up.
  if (keep) {
    const std::string& site = site_of(keep->domain);
    size_t in_site = 0;
    for (const auto& [k, c] : cookies_) {
      const bool below = c.Domain.size() > site.size() && c.Domain.ends_with(site) &&
                         c.Domain[c.Domain.size() - site.size() - 1] == '.';
      if ((c.Domain == site || below) && site_of(c.Domain) == site) ++in_site;
    }
    if (in_site <= kMaxCookiesPerSite && cookies_.size() <= max) return 0;
  }
  // The cookies of each site that is over its bound.
  auto crowded = [&] {
    std::unordered_map<std::string_view, std::vector<Entry>> sites;
    for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
      sites[site_of(it->second.Domain)].push_back(it);
    }
    std::vector<std::vector<Entry>> out;
    for (auto& [site, entries] : sites) {
      if (entries.size() > kMaxCookiesPerSite) out.push_back(std::move(entries));
    }
    return out;
  };
  auto crowded_sites = crowded();
  if (crowded_sites.empty() && cookies_.size() <= max) return 0;

  size_t dropped = 0;
  // Drops the n least recently used of the entries, never the one kept.
  auto drop_oldest = [&](std::vector<Entry>& entries, size_t n) {
    if (keep) {
      std::erase_if(entries, [&](const Entry& e) { return e->first == *keep; });
    }
    n = std::min(n, entries.size());
    std::nth_element(entries.begin(), entries.begin() + n, entries.end(), UsedBefore);
    for (size_t i = 0; i < n; ++i) cookies_.erase(entries[i]);
    dropped += n;
  };

  const base::Time now = now_();
  for (auto it = cookies_.begin(); it != cookies_.end();) {
    if (it->second.Expired(now) && !(keep && it->first == *keep)) {
      it = cookies_.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  if (dropped > 0) crowded_sites = crowded();
  for (auto& entries : crowded_sites) drop_oldest(entries, entries.size() - kMaxCookiesPerSite);
  if (cookies_.size() > max) {
    std::vector<Entry> all;
    all.reserve(cookies_.size());
    for (auto it = cookies_.begin(); it != cookies_.end(); ++it) all.push_back(it);
    drop_oldest(all, cookies_.size() - max);
  }
  return dropped;
}

std::shared_ptr<Recorder> Jar::Record(std::vector<std::string> skip_names) {
  return std::make_shared<Recorder>(shared_from_this(), std::move(skip_names));
}

}  // namespace tavlen::cookies
