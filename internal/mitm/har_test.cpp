#include "internal/mitm/har.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/context.hpp"
#include "base/encoding.hpp"
#include "base/process.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/upstream/upstream.hpp"

namespace tavlen::mitm {
namespace {

using Json = nlohmann::ordered_json;

SharedHeader Headers(std::initializer_list<std::pair<std::string, std::string>> fields) {
  auto h = std::make_shared<base::Header>();
  for (const auto& [k, v] : fields) h->Add(k, v);
  return h;
}

base::Time At(std::string_view rfc3339) { return *base::ParseRFC3339(rfc3339); }

Flow Finished(std::string url) {
  Flow f;
  f.Start = At("2024-03-01T10:00:00Z");
  f.End = f.Start + std::chrono::milliseconds(12);
  f.State = StateDone;
  f.Method = "GET";
  f.URL = std::move(url);
  f.Status = 200;
  return f;
}

std::vector<FlowRef> Refs(std::vector<Flow> flows) {
  std::vector<FlowRef> out;
  for (auto& f : flows) out.push_back(std::make_shared<const Flow>(std::move(f)));
  return out;
}

Json Entries(const std::vector<FlowRef>& flows) {
  auto text = HAR(flows, "v1");
  EXPECT_TRUE(text);
  return Json::parse(*text)["log"]["entries"];
}

TEST(HARTest, EmptyLogIsExact) {
  const char* want =
      "{\n"
      "  \"log\": {\n"
      "    \"version\": \"1.2\",\n"
      "    \"creator\": {\n"
      "      \"name\": \"Tavlen\",\n"
      "      \"version\": \"v0.14.1\"\n"
      "    },\n"
      "    \"entries\": []\n"
      "  }\n"
      "}";
  EXPECT_EQ(*HAR({}, "v0.14.1"), want);
  // Open flows and tunnels are left out.
  Flow open = Finished("http://a/");
  open.State = StateOpen;
  Flow tunnel = Finished("a:443");
  tunnel.Tunnel = true;
  EXPECT_EQ(*HAR(Refs({open, tunnel}), "v0.14.1"), want);
}

TEST(HARTest, EntryKeysValuesAndNumbers) {
  Flow f = Finished("https://api.test/p?a=1&&b=x+y&c");
  f.Proto = "HTTP/2.0";
  f.ReqHeader =
      Headers({{"cookie", "s=1; t=2"}, {"Content-Type", "application/json"}, {"X-Tag", "<b>&"}});
  f.ReqBody = SharedBytes("{\"q\":1}");
  f.RespHeader = Headers({{"Set-Cookie", "id=9; Path=/"},
                          {"Set-Cookie", "bad cookie line"},
                          {"Location", "/next"},
                          {"Content-Type", "text/plain"}});
  f.RespBody = SharedBytes("hi");
  f.RespSize = 2;
  f.App = "curl";
  f.End = f.Start + std::chrono::microseconds(125);
  auto text = *HAR(Refs({f}), "v1");
  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_NE(text.find("\\u003cb\\u003e\\u0026"), std::string::npos);
  EXPECT_NE(text.find("\"time\": 0.125,"), std::string::npos);
  EXPECT_NE(text.find("\"wait\": 0.125,"), std::string::npos);
  EXPECT_NE(text.back(), '\n');

  Json e = Json::parse(text)["log"]["entries"][0];
  std::vector<std::string> keys;
  for (auto& [k, v] : e.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"startedDateTime", "time", "request", "response",
                                            "cache", "timings", "_app"}));
  EXPECT_EQ(e["startedDateTime"], "2024-03-01T10:00:00Z");
  const Json& req = e["request"];
  EXPECT_EQ(req["httpVersion"], "HTTP/2.0");
  EXPECT_EQ(req["cookies"], Json::parse(R"([{"name":"s","value":"1"},{"name":"t","value":"2"}])"));
  EXPECT_EQ(req["headers"][0]["name"], "Content-Type");
  EXPECT_EQ(req["headers"][1]["name"], "Cookie");
  EXPECT_EQ(req["queryString"],
            Json::parse(R"([{"name":"a","value":"1"},{"name":"b","value":"x y"},)"
                        R"({"name":"c","value":""}])"));
  EXPECT_EQ(req["postData"], Json::parse(R"({"mimeType":"application/json","text":"{\"q\":1}"})"));
  EXPECT_EQ(req["headersSize"], -1);
  EXPECT_EQ(req["bodySize"], 7);
  const Json& resp = e["response"];
  EXPECT_EQ(resp["statusText"], "OK");
  EXPECT_EQ(resp["httpVersion"], "HTTP/2.0");
  EXPECT_EQ(resp["cookies"], Json::parse(R"([{"name":"id","value":"9"}])"));
  EXPECT_EQ(resp["content"], Json::parse(R"({"size":2,"mimeType":"text/plain","text":"hi"})"));
  EXPECT_EQ(resp["redirectURL"], "/next");
  EXPECT_EQ(resp["bodySize"], 2);
  EXPECT_EQ(e["cache"], Json::object());
  EXPECT_EQ(e["timings"]["send"], 0);

  // Whole milliseconds print without a fraction.
  Flow whole = Finished("http://a/");
  EXPECT_NE(HAR(Refs({whole}), "v1")->find("\"time\": 12,"), std::string::npos);
}

TEST(HARTest, StreamedFailedAndBinaryBodies) {
  Flow streamed = Finished("http://a/big");
  streamed.RespStreamed = true;
  streamed.RespSize = 11534336;
  streamed.ReqStreamed = true;
  streamed.RespHeader = Headers({{"Content-Length", "11534336"}});

  Flow failed = Finished("http://b/");
  failed.State = StateError;
  failed.Status = 0;
  failed.RespSize = 5;
  failed.Error = "could not connect to b:80: connection refused";

  Flow binary = Finished("http://c/");
  binary.Method = "POST";
  binary.ReqBody = SharedBytes(std::string("\xff\x00\x01", 3));
  binary.RespBody = SharedBytes(std::string("\x89PNG\xfe", 5));
  binary.RespHeader = Headers({{"X-Bad", "caf\xe9"}});

  Json entries = Entries(Refs({streamed, failed, binary}));
  ASSERT_EQ(entries.size(), 3u);
  const Json& s = entries[0];
  EXPECT_EQ(s["response"]["content"],
            Json::parse(R"({"size":0,"mimeType":"","comment":"Body was larger than the capture )"
                        R"(limit and was not kept."})"));
  EXPECT_EQ(s["response"]["bodySize"], 11534336);
  EXPECT_EQ(s["request"]["bodySize"], -1);
  EXPECT_FALSE(s["request"].contains("postData"));

  const Json& f = entries[1];
  EXPECT_EQ(f["response"]["status"], 0);
  EXPECT_EQ(f["response"]["statusText"], "");
  EXPECT_EQ(f["response"]["bodySize"], 0);
  EXPECT_EQ(f["_error"], "could not connect to b:80: connection refused");

  const Json& b = entries[2];
  EXPECT_EQ(b["request"]["postData"]["_encoding"], "base64");
  EXPECT_EQ(b["request"]["postData"]["text"], base::Base64Encode(std::string("\xff\x00\x01", 3)));
  EXPECT_EQ(b["response"]["content"]["encoding"], "base64");
  EXPECT_EQ(b["response"]["content"]["text"], base::Base64Encode("\x89PNG\xfe"));
  EXPECT_EQ(b["response"]["headers"][0]["value"], "caf\xef\xbf\xbd");
}

TEST(HARTest, EntriesInTimeOrderNotTextOrder) {
  Flow a = Finished("http://a/");
  a.Start = At("2024-03-01T10:00:00.45Z");
  Flow b = Finished("http://b/");
  b.Start = At("2024-03-01T10:00:00Z");
  Flow c = Finished("http://c/");
  c.Start = At("2024-03-01T10:00:00.1Z");
  Flow d = Finished("http://d/");
  d.Start = At("2024-03-01T10:00:00Z");  // same time as b: given order kept
  Json entries = Entries(Refs({a, b, c, d}));
  std::vector<std::string> urls;
  for (const auto& e : entries) urls.push_back(e["request"]["url"]);
  EXPECT_EQ(urls, (std::vector<std::string>{"http://b/", "http://d/", "http://c/", "http://a/"}));
  EXPECT_EQ(entries[2]["startedDateTime"], "2024-03-01T10:00:00.1Z");
}

TEST(CurlTest, CommandShapes) {
  Flow get = Finished("https://api.test/items?x=1");
  get.ReqHeader = Headers({{"Accept", "*/*"}, {"Accept-Encoding", "gzip"}});
  EXPECT_EQ(Curl(get),
            "curl 'https://api.test/items?x=1' \\\n  -H 'Accept: */*' \\\n  --compressed");

  Flow put = Finished("http://api.test/x");
  put.Method = "PUT";
  put.ReqHeader = Headers({{"Content-Type", "application/json"},
                           {"Content-Length", "9"},
                           {"Host", "API.test"},
                           {"Connection", "keep-alive"}});
  put.ReqBody = SharedBytes("{\"a\":\"b\"}");
  EXPECT_EQ(Curl(put),
            "curl -X PUT http://api.test/x \\\n  -H 'Content-Type: application/json' \\\n"
            "  --data-raw '{\"a\":\"b\"}'");

  Flow bin = Finished("http://api.test/up");
  bin.Method = "POST";
  bin.ReqBody = SharedBytes(std::string("\xff\xfe\x00", 3));
  std::string c = Curl(bin);
  EXPECT_EQ(c, "printf %s //4A | base64 -d | curl http://api.test/up \\\n  --data-binary @-");

  Flow quote = Finished("http://api.test/it's");
  quote.Method = "DEL'";
  quote.ReqHeader = Headers({{"X-Say", "don't"}, {"Host", "other.test"}});
  EXPECT_EQ(Curl(quote),
            "curl -X 'DEL'\\''' 'http://api.test/it'\\''s' \\\n  -H 'Host: other.test' \\\n"
            "  -H 'X-Say: don'\\''t'");

  Flow head = Finished("http://a/");
  head.Method = "HEAD";
  EXPECT_EQ(Curl(head), "curl --head http://a/");
  Flow empty_post = Finished("http://a/");
  empty_post.Method = "POST";
  EXPECT_EQ(Curl(empty_post), "curl -X POST http://a/");

  // A decoded body is replayed without the coding it no longer has.
  Flow decoded = Finished("http://a/");
  decoded.Method = "POST";
  decoded.ReqHeader = Headers({{"Content-Encoding", "gzip"}});
  decoded.ReqBody = SharedBytes("plain");
  EXPECT_EQ(Curl(decoded),
            "curl http://a/ \\\n  -H 'Content-Encoding: gzip' \\\n  --data-raw plain");
  decoded.ReqDecoded = true;
  EXPECT_EQ(Curl(decoded), "curl http://a/ \\\n  --data-raw plain");
}

TEST(CurlTest, Quoting) {
  EXPECT_EQ(shellQuote(""), "''");
  EXPECT_EQ(shellQuote("a-z_0.9/:=@%+,"), "a-z_0.9/:=@%+,");
  EXPECT_EQ(shellQuote("a b"), "'a b'");
  EXPECT_EQ(shellQuote("caf\xc3\xa9"), "'caf\xc3\xa9'");
  EXPECT_EQ(shellQuote("'"), "''\\'''");
}

}  // namespace
}  // namespace tavlen::mitm

namespace tavlen::mitm {
namespace {

// Each generated command, run by bash against a real server, sends the captured request again:
// method, headers and body byte for byte.
TEST(CurlTest, CommandsReplayTheRequestThroughBash) {
  auto server = testsupport::Upstream::Start();
  std::string url = "http://127.0.0.1:" + std::to_string(server->Port()) + "/echo-json?a=1&b=x%20y";
  struct Case {
    std::string name, method;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  } cases[] = {
      {"get", "GET", {{"Accept", "*/*"}, {"X-Quote", "it's \"quoted\" $HOME `x`"}}, ""},
      {"put json", "PUT", {{"Content-Type", "application/json"}}, R"({"name":"o'brien","n":1})"},
      {"post binary",
       "POST",
       {{"Content-Type", "application/octet-stream"}},
       std::string("\x00\xff\x01'\n\x80 end", 9)},
      {"delete with body", "DELETE", {{"X-Multi", "a"}, {"X-Multi", "b"}}, "gone"},
  };
  for (const auto& c : cases) {
    Flow f;
    f.Method = c.method;
    f.URL = url;
    auto h = std::make_shared<base::Header>();
    for (const auto& [k, v] : c.headers) h->Add(k, v);
    h->Add("Host", "127.0.0.1:" + std::to_string(server->Port()));
    f.ReqHeader = h;
    f.ReqBody = SharedBytes(c.body);
    base::Command bash("bash", {"-euo", "pipefail"});
    bash.input = Curl(f) + " -sS\n";
    auto run = base::RunCommand(base::Context::Background(), bash);
    ASSERT_TRUE(run) << run.error().Message();
    ASSERT_EQ(run->code, 0) << c.name << ": " << run->err << "\n" << *bash.input;
    testsupport::Echo e = testsupport::ParseEcho(run->out);
    EXPECT_EQ(e.method, c.method) << c.name;
    EXPECT_EQ(e.target, "/echo-json?a=1&b=x%20y") << c.name;
    EXPECT_EQ(e.body, c.body) << c.name;
    for (const auto& [k, v] : c.headers) {
      auto values = e.Values(k);
      EXPECT_NE(std::find(values.begin(), values.end(), v), values.end()) << c.name << " " << k;
    }
    EXPECT_EQ(e.Values("Host").size(), 1u) << c.name;
  }
}

}  // namespace
}  // namespace tavlen::mitm
