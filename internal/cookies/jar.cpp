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
  ev.Cookie = std::move(c);
  return ev;
}

void Jar::SetCookies(const base::Url& url, const std::vector<HttpCookie>& cookies) {
  for (const HttpCookie& c : cookies) set(url, c);
}

std::vector<HttpCookie> Jar::Cookies(const base::Url& url) {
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
        pathMatch(request_path, c.Path)) {
      // Not a change: the access time reaches the file with the next real one.
      c.LastAccessed = now;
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
  out.reserve(included.size());
  for (const domain::Cookie* c : included) {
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
  cookies_[keyOf(c)] = c;
  changed();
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

void Jar::load(std::vector<domain::Cookie> cookies) {
  std::lock_guard lock(mu_);
  for (domain::Cookie& c : cookies) {
    key k = keyOf(c);
    cookies_[k] = std::move(c);
  }
}

std::shared_ptr<Recorder> Jar::Record(std::vector<std::string> skip_names) {
  return std::make_shared<Recorder>(shared_from_this(), std::move(skip_names));
}

}  // namespace tavlen::cookies
