/*
 * Fetches the release feed and turns its JSON into a Release. Client::Latest drives the work: a
 * Getter streams the response into a BodySink, DecodeFeed reads the collected text through
 * type-checked helpers, and the tag is tested last. Decoding accepts missing keys and unknown
 * ones, so a decoded Release may have empty fields until that last test has passed.
 */
#include <chrono>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/update/release.hpp"
#include "internal/update/version.hpp"

namespace tavlen::update {
namespace {

// A feed is a few kilobytes; this only keeps a broken or hostile one from filling memory.
constexpr size_t kMaxFeedBytes = 32u << 20;

// Collects one response in memory. Refusing a head ends the transfer without an error, so the user
// of this sink must look at head().StatusCode after a successful Get.
class BodySink final : public ResponseSink {
 public:
  bool OnHead(const ResponseHead& head) override {
    // Stored before the verdict, because Latest needs the status text of a refused response for
    // its message.
    head_ = head;
    return head.StatusCode == 200;
  }
  base::Result<bool> OnBody(std::string_view chunk) override {
    // Tested before the append, so body_ never exceeds the limit: 33554432 bytes in all pass, one
    // more fails.
    if (body_.size() + chunk.size() > kMaxFeedBytes) {
      return base::Fail(base::Sprintf("release feed is larger than %d bytes", kMaxFeedBytes));
    }
    body_.append(chunk);
    return true;
  }
  const ResponseHead& head() const { return head_; }
  const std::string& body() const { return body_; }

 private:
  ResponseHead head_;
  std::string body_;
};

const char* TypeName(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object:
      return "object";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::boolean:
      return "bool";
    case nlohmann::json::value_t::null:
      return "null";
    // The library's signed, unsigned and floating-point kinds all end up here.
    default:
      return "number";
  }
}

// A string under "size" gives: cannot read feed key "size": want integer, got string.
base::Error TypeError(std::string_view key, const nlohmann::json& v, std::string_view want) {
  return base::Error(
      base::Sprintf("cannot read %s %q: want %s, got %s", "feed key", key, want, TypeName(v)));
}

// A missing key or null leaves the field empty; any other type than a string is an error.
base::Status ReadText(const nlohmann::json& object, const char* key, std::string* out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return base::Ok();
  if (!it->is_string()) return base::Fail(TypeError(key, *it, "string"));
  *out = it->get<std::string>();
  return base::Ok();
}

// Missing and null leave *out as the caller set it. A number written as 1.0 is floating-point to
// the parser and is refused.
base::Status ReadInt(const nlohmann::json& object, const char* key, int64_t* out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return base::Ok();
  if (it->is_number_integer()) {
    // The parser keeps non-negative integers as unsigned, so 9223372036854775808 gets this far and
    // would turn negative in the conversion below.
    if (it->is_number_unsigned() &&
        it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return base::Fail(TypeError(key, *it, "a 64-bit integer"));
    }
    *out = it->get<int64_t>();
    return base::Ok();
  }
  return base::Fail(TypeError(key, *it, "integer"));
}

base::Result<Release> DecodeFeed(const std::string& body) {
  // The last argument turns exceptions off; bad input then gives a discarded value.
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded()) {
    // The parser's own message says where; parse again only to get it.
    try {
      nlohmann::json unused = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
      std::string_view what = e.what();
      // Cuts the library's tag: "[json.exception.parse_error.101] parse error at ..." becomes
      // "parse error at ...".
      if (auto close = what.find("] "); close != std::string_view::npos)
        what.remove_prefix(close + 2);
      return base::Fail(std::string(what));
    }
    return base::Fail("invalid JSON");
  }
  Release r;
  // A bare null counts as an empty release, which leaves the verdict to the tag test in Latest.
  if (doc.is_null()) return r;
  if (!doc.is_object()) return base::Fail(TypeError("(feed)", doc, "object"));
  TAVLEN_TRY(ReadText(doc, "tag_name", &r.Version));
  TAVLEN_TRY(ReadText(doc, "html_url", &r.URL));
  TAVLEN_TRY(ReadText(doc, "body", &r.Notes));
  auto assets = doc.find("assets");
  if (assets != doc.end() && !assets->is_null()) {
    if (!assets->is_array()) return base::Fail(TypeError("assets", *assets, "array"));
    for (const auto& item : *assets) {
      Asset a;
      // A null element keeps its place in the list as a default Asset.
      if (item.is_null()) {
        r.Assets.push_back(a);
        continue;
      }
      if (!item.is_object()) return base::Fail(TypeError("assets[]", item, "object"));
      TAVLEN_TRY(ReadText(item, "name", &a.Name));
      TAVLEN_TRY(ReadText(item, "browser_download_url", &a.URL));
      TAVLEN_TRY(ReadInt(item, "size", &a.Size));
      TAVLEN_TRY(ReadText(item, "digest", &a.Digest));
      r.Assets.push_back(std::move(a));
    }
  }
  return r;
}

}  // namespace

// Both values are compiled in: the build has to define the two macros.
std::string_view BuiltInFeedURL() { return TAVLEN_UPDATE_FEED_URL; }
std::string_view BuiltInPublicKey() { return TAVLEN_UPDATE_PUBLIC_KEY; }

// The comparison is exact, and the first of several equal names wins. The result is a copy that
// may outlive the Release.
std::optional<Asset> Release::FindAsset(std::string_view name) const {
  for (const Asset& a : Assets) {
    if (a.Name == name) return a;
  }
  return std::nullopt;
}

base::Result<Release> Client::Latest(const base::Context& context) const {
  // Ten seconds cover the whole transfer; the default getter has no limit of its own.
  base::Context limited = context.WithTimeout(std::chrono::seconds(10));
  std::string url = FeedURL.empty() ? std::string(BuiltInFeedURL()) : FeedURL;
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Accept", "application/vnd.github+json"}};
  if (!UserAgent.empty()) headers.emplace_back("User-Agent", UserAgent);

  std::shared_ptr<Getter> http = HTTP ? HTTP : std::shared_ptr<Getter>(NewDefaultGetter());
  BodySink sink;
  auto sent = http->Get(limited, url, headers, sink);
  // Nothing below uses the derived context, so it is ended here whether or not the transfer
  // worked.
  limited.Cancel();
  if (!sent) return base::Fail(sent.error());
  // A refused status arrives here as a successful Get, because the sink ended the transfer itself;
  // a 403 gives "checking for updates: 403 Forbidden".
  if (sink.head().StatusCode != 200) {
    return base::Fail(base::Sprintf("checking for updates: %s", sink.head().Status));
  }
  auto release = DecodeFeed(sink.body());
  if (!release) return base::Fail(base::Errorf("checking for updates: %w", release.error()));
  if (!IsRelease(release->Version)) {
    return base::Fail(base::Sprintf("checking for updates: unexpected tag %q", release->Version));
  }
  return release;
}

}  // namespace tavlen::update
