#include "internal/mitm/har.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>

#include "base/encoding.hpp"
#include "base/http_text.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"
#include "internal/cookies/http_cookie.hpp"

namespace tavlen::mitm {

namespace {

struct HarPair {
  std::string name;
  std::string value;
};

// A body as HAR writes it: the bytes themselves when they are UTF-8 (viewed in the flow, which
// the caller keeps alive), else their base64.
struct HarBody {
  std::string_view text;
  std::string base64;
  bool isBase64 = false;
  std::string_view Text() const { return isBase64 ? std::string_view(base64) : text; }
};

struct HarEntry {
  base::Time start;
  std::string startedDateTime;
  double time = 0;
  std::string error;
  std::string app;
  // request
  std::string method;
  std::string url;
  std::string httpVersion;
  std::vector<HarPair> reqCookies;
  std::vector<HarPair> reqHeaders;
  std::vector<HarPair> query;
  std::optional<HarBody> postData;
  std::string postMimeType;
  int64_t reqBodySize = 0;
  // response
  int status = 0;
  std::string statusText;
  std::vector<HarPair> respCookies;
  std::vector<HarPair> respHeaders;
  int64_t contentSize = 0;
  std::string contentMimeType;
  std::optional<HarBody> content;
  bool streamedComment = false;
  std::string redirectURL;
  int64_t respBodySize = 0;
};

HarBody harText(std::string_view body) {
  HarBody b;
  if (base::utf8::Valid(body)) {
    b.text = body;
  } else {
    b.base64 = base::Base64Encode(body);
    b.isBase64 = true;
  }
  return b;
}

std::vector<HarPair> harHeaders(const SharedHeader& header) {
  std::vector<HarPair> out;
  if (!header) return out;
  // The map is ordered by name in byte order already.
  for (const auto& [name, values] : header->Fields()) {
    for (const auto& v : values) out.push_back({name, v});
  }
  return out;
}

std::vector<HarPair> harQuery(const std::string& url) {
  std::vector<HarPair> out;
  auto u = base::ParseUrl(url);
  if (!u || u->raw_query.empty()) return out;
  for (const auto& part : base::Split(u->raw_query, "&")) {
    if (part.empty()) continue;
    std::string_view name = part, value;
    base::Cut(part, "=", &name, &value);
    auto n = base::QueryUnescape(name);
    auto v = base::QueryUnescape(value);
    out.push_back({n ? *n : std::string(name), v ? *v : std::string(value)});
  }
  return out;
}

std::vector<HarPair> requestCookies(const SharedHeader& header) {
  std::vector<HarPair> out;
  if (!header) return out;
  for (const auto& c : cookies::ReadCookies(header->Values("Cookie"))) {
    out.push_back({c.Name, c.Value});
  }
  return out;
}

std::vector<HarPair> responseCookies(const SharedHeader& header) {
  std::vector<HarPair> out;
  if (!header) return out;
  for (const auto& c : cookies::ReadSetCookies(header->Values("Set-Cookie"))) {
    out.push_back({c.Name, c.Value});
  }
  return out;
}

std::string FirstValue(const SharedHeader& header, std::string_view name) {
  return header ? header->Get(name) : std::string();
}

HarEntry harEntryOf(const Flow& f) {
  HarEntry e;
  e.start = f.Start;
  e.startedDateTime = base::FormatRFC3339(f.Start, true);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(f.Duration()).count();
  e.time = static_cast<double>(micros) / 1000;
  e.error = f.Error;
  e.app = f.App;

  e.method = f.Method;
  e.url = f.URL;
  e.httpVersion = f.Proto.empty() ? "HTTP/1.1" : f.Proto;
  e.reqCookies = requestCookies(f.ReqHeader);
  e.reqHeaders = harHeaders(f.ReqHeader);
  e.query = harQuery(f.URL);
  if (!f.ReqBody.empty()) {
    e.postData = harText(f.ReqBody.view());
    e.postMimeType = FirstValue(f.ReqHeader, "Content-Type");
  }
  e.reqBodySize = static_cast<int64_t>(f.ReqBody.size());
  if (f.ReqBody.empty() && f.ReqStreamed) e.reqBodySize = -1;

  e.status = f.Status;
  e.statusText = std::string(base::StatusText(f.Status));
  e.respCookies = responseCookies(f.RespHeader);
  e.respHeaders = harHeaders(f.RespHeader);
  e.contentSize = static_cast<int64_t>(f.RespBody.size());
  e.contentMimeType = FirstValue(f.RespHeader, "Content-Type");
  if (!f.RespBody.empty()) e.content = harText(f.RespBody.view());
  e.streamedComment = f.RespBody.empty() && f.RespStreamed;
  e.redirectURL = FirstValue(f.RespHeader, "Location");
  e.respBodySize = f.RespSize;
  if (f.State == StateError && f.Status == 0) e.respBodySize = 0;
  return e;
}

// JSON as Go's indenting encoder writes it: two spaces per level, "[]" and "{}" when empty, HTML
// characters and U+2028/U+2029 escaped, invalid UTF-8 written as \ufffd.
class JsonWriter {
 public:
  explicit JsonWriter(size_t reserve) { out_.reserve(reserve); }

  void Open(char c) {
    out_ += c;
    first_.push_back(true);
  }
  void Close(char c) {
    bool empty = first_.back();
    first_.pop_back();
    if (!empty) Newline();
    out_ += c;
  }
  void Key(std::string_view k) {
    Item();
    String(k);
    out_ += ": ";
  }
  // Starts an element of an array.
  void Item() {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    Newline();
  }
  void Int(int64_t v) { out_ += std::to_string(v); }
  void Float(double v) { out_ += base::FormatFloat(v, 'f', -1); }
  // Two passes: the escaped length first, then one resize and plain stores, which beats
  // appending the short runs between the many quotes of a JSON body.
  void String(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = begin + s.size();
    size_t need = 2;
    for (const auto* p = begin; p < end;) {
      uint8_t len = kLength[*p];
      if (len) {
        need += len;
        ++p;
        continue;
      }
      size_t width = 0;
      char32_t r = Decode(p, end, &width);
      need += (r == 0xFFFD && width == 1) || r == 0x2028 || r == 0x2029 ? 6 : width;
      p += width;
    }
    size_t at = out_.size();
    out_.resize(at + need);
    char* o = out_.data() + at;
    *o++ = '"';
    for (const auto* p = begin; p < end;) {
      unsigned char c = *p;
      uint8_t len = kLength[c];
      if (len == 1) {
        *o++ = static_cast<char>(c);
        ++p;
        continue;
      }
      if (len) {
        *o++ = '\\';
        switch (c) {
          case '"':
            *o++ = '"';
            break;
          case '\\':
            *o++ = '\\';
            break;
          case '\n':
            *o++ = 'n';
            break;
          case '\r':
            *o++ = 'r';
            break;
          case '\t':
            *o++ = 't';
            break;
          case '\b':
            *o++ = 'b';
            break;
          case '\f':
            *o++ = 'f';
            break;
          default:
            *o++ = 'u';
            *o++ = '0';
            *o++ = '0';
            *o++ = kHex[c >> 4];
            *o++ = kHex[c & 0xF];
        }
        ++p;
        continue;
      }
      size_t width = 0;
      char32_t r = Decode(p, end, &width);
      if ((r == 0xFFFD && width == 1) || r == 0x2028 || r == 0x2029) {
        const char* esc = r == 0x2028 ? "\\u2028" : r == 0x2029 ? "\\u2029" : "\\ufffd";
        std::memcpy(o, esc, 6);
        o += 6;
      } else {
        std::memcpy(o, p, width);
        o += width;
      }
      p += width;
    }
    *o++ = '"';
  }

  std::string Take() { return std::move(out_); }

 private:
  void Newline() {
    out_ += '\n';
    out_.append(2 * first_.size(), ' ');
  }

  static char32_t Decode(const unsigned char* p, const unsigned char* end, size_t* width) {
    return base::utf8::Decode(
        std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)), width);
  }

  // The escaped length of each ASCII byte; 0 for the bytes that start a UTF-8 sequence.
  static constexpr std::array<uint8_t, 256> kLength = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 0x80; ++c) t[c] = 1;
    for (int c = 0; c < 0x20; ++c) t[c] = 6;
    for (unsigned char c : {'"', '\\', '\n', '\r', '\t', '\b', '\f'}) t[c] = 2;
    for (unsigned char c : {'<', '>', '&'}) t[c] = 6;
    return t;
  }();

  std::string out_;
  std::vector<bool> first_;
};

void WritePairs(JsonWriter& w, std::string_view key, const std::vector<HarPair>& pairs) {
  w.Key(key);
  w.Open('[');
  for (const auto& p : pairs) {
    w.Item();
    w.Open('{');
    w.Key("name");
    w.String(p.name);
    w.Key("value");
    w.String(p.value);
    w.Close('}');
  }
  w.Close(']');
}

void WriteEntry(JsonWriter& w, const HarEntry& e) {
  w.Item();
  w.Open('{');
  w.Key("startedDateTime");
  w.String(e.startedDateTime);
  w.Key("time");
  w.Float(e.time);

  w.Key("request");
  w.Open('{');
  w.Key("method");
  w.String(e.method);
  w.Key("url");
  w.String(e.url);
  w.Key("httpVersion");
  w.String(e.httpVersion);
  WritePairs(w, "cookies", e.reqCookies);
  WritePairs(w, "headers", e.reqHeaders);
  WritePairs(w, "queryString", e.query);
  if (e.postData) {
    w.Key("postData");
    w.Open('{');
    w.Key("mimeType");
    w.String(e.postMimeType);
    w.Key("text");
    w.String(e.postData->Text());
    if (e.postData->isBase64) {
      w.Key("_encoding");
      w.String("base64");
    }
    w.Close('}');
  }
  w.Key("headersSize");
  w.Int(-1);
  w.Key("bodySize");
  w.Int(e.reqBodySize);
  w.Close('}');

  w.Key("response");
  w.Open('{');
  w.Key("status");
  w.Int(e.status);
  w.Key("statusText");
  w.String(e.statusText);
  w.Key("httpVersion");
  w.String(e.httpVersion);
  WritePairs(w, "cookies", e.respCookies);
  WritePairs(w, "headers", e.respHeaders);
  w.Key("content");
  w.Open('{');
  w.Key("size");
  w.Int(e.contentSize);
  w.Key("mimeType");
  w.String(e.contentMimeType);
  if (e.content) {
    w.Key("text");
    w.String(e.content->Text());
    if (e.content->isBase64) {
      w.Key("encoding");
      w.String("base64");
    }
  }
  if (e.streamedComment) {
    w.Key("comment");
    w.String("Body was larger than the capture limit and was not kept.");
  }
  w.Close('}');
  w.Key("redirectURL");
  w.String(e.redirectURL);
  w.Key("headersSize");
  w.Int(-1);
  w.Key("bodySize");
  w.Int(e.respBodySize);
  w.Close('}');

  w.Key("cache");
  w.Open('{');
  w.Close('}');
  w.Key("timings");
  w.Open('{');
  w.Key("send");
  w.Int(0);
  w.Key("wait");
  w.Float(e.time);
  w.Key("receive");
  w.Int(0);
  w.Close('}');
  if (!e.error.empty()) {
    w.Key("_error");
    w.String(e.error);
  }
  if (!e.app.empty()) {
    w.Key("_app");
    w.String(e.app);
  }
  w.Close('}');
}

}  // namespace

base::Result<std::string> HAR(const std::vector<FlowRef>& flows, std::string_view version) {
  std::vector<HarEntry> entries;
  size_t body_bytes = 0;
  for (const auto& f : flows) {
    if (!f || f->State == StateOpen || f->Tunnel) continue;
    entries.push_back(harEntryOf(*f));
    body_bytes += f->ReqBody.size() + f->RespBody.size();
  }
  // By time, not by text: "...:00.1Z" sorts before "...:00Z" as text.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const HarEntry& a, const HarEntry& b) { return a.start < b.start; });

  // Room for escapes too: capacity that is never written is never made resident, while growing
  // by copies would double the peak.
  JsonWriter w(body_bytes + body_bytes / 2 + entries.size() * 2048 + 256);
  w.Open('{');
  w.Key("log");
  w.Open('{');
  w.Key("version");
  w.String("1.2");
  w.Key("creator");
  w.Open('{');
  w.Key("name");
  w.String("Tavlen");
  w.Key("version");
  w.String(version);
  w.Close('}');
  w.Key("entries");
  w.Open('[');
  for (const auto& e : entries) WriteEntry(w, e);
  w.Close(']');
  w.Close('}');
  w.Close('}');
  return w.Take();
}

}  // namespace tavlen::mitm
