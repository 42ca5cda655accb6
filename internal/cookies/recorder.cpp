#include "internal/cookies/recorder.hpp"

#include "internal/cookies/store.hpp"

namespace tavlen::cookies {

Recorder::Recorder(std::shared_ptr<Jar> jar, std::vector<std::string> skip_names)
    : jar_(std::move(jar)), skip_(skip_names.begin(), skip_names.end()) {}

void Recorder::SetCookies(const base::Url& url, const std::vector<HttpCookie>& cookies) {
  for (const HttpCookie& c : cookies) {
    Event ev = jar_->set(url, c);
    std::lock_guard lock(mu_);
    events_.push_back(std::move(ev));
  }
}

std::vector<HttpCookie> Recorder::Cookies(const base::Url& url) {
  // Skipped by the jar, so that the names the request sets itself take no room in its bound.
  std::vector<HttpCookie> out = jar_->pick(url, skip_);
  std::lock_guard lock(mu_);
  sent_.insert(sent_.end(), out.begin(), out.end());
  return out;
}

std::vector<Event> Recorder::Events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<HttpCookie> Recorder::Sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

std::shared_ptr<Recorder> Attach(Store* store, std::string_view environment_id,
                                 const std::vector<std::string>& cookie_headers,
                                 std::shared_ptr<CookieJar>* client_jar) {
  if (!store) return nullptr;
  auto jar = store->For(environment_id);
  if (!jar) {
    // One unusable jar must not stop every send of its environment.
    store->LogFailure(environment_id, "cookie jar unusable, sending without cookies", jar.error());
    return nullptr;
  }
  std::vector<std::string> names;
  for (const HttpCookie& c : ReadCookies(cookie_headers)) names.push_back(c.Name);
  std::shared_ptr<Recorder> recorder = (*jar)->Record(std::move(names));
  if (client_jar) *client_jar = recorder;
  return recorder;
}

}  // namespace tavlen::cookies
