#include "internal/egress/rest/service.hpp"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "internal/cookies/store.hpp"
#include "internal/domain/url_params.hpp"
#include "internal/egress/errors.hpp"
#include "internal/egress/http_client.hpp"
#include "internal/egress/rest/body.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/send_config.hpp"
#include "tests/support/test_servers.hpp"
#include "tests/support/upstream/nghttpd.hpp"

namespace tavlen::egress::rest {
namespace {

using testsupport::Echo;

Echo ParseEcho(const Response& r) { return testsupport::ParseEcho(r.Body); }

domain::KeyValue Row(std::string key, std::string value, bool enable = true) {
  domain::KeyValue kv;
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = enable;
  return kv;
}

domain::Auth AuthOf(std::string type) {
  domain::Auth a;
  a.Type = std::move(type);
  return a;
}
domain::Auth Basic(std::string user, std::string password) {
  domain::Auth a = AuthOf("basic");
  a.BasicAuth = domain::BasicAuth{std::move(user), std::move(password)};
  return a;
}
domain::Auth Token(std::string type, std::string token) {
  domain::Auth a = AuthOf(std::move(type));
  a.TokenAuth = domain::TokenAuth{std::move(token)};
  return a;
}
domain::Auth APIKey(std::string key, std::string value) {
  domain::Auth a = AuthOf("apiKey");
  a.APIKeyAuth = domain::APIKeyAuth{std::move(key), std::move(value)};
  return a;
}

domain::FormField Field(std::string type, std::string key, std::string value,
                        std::vector<std::string> files, bool enable = true) {
  domain::FormField f;
  f.Type = std::move(type);
  f.Key = std::move(key);
  f.Value = std::move(value);
  f.Files = std::move(files);
  f.Enable = enable;
  return f;
}

domain::GlobalConfig DefaultConfig() {
  domain::GlobalConfig c = testsupport::SendConfig();
  c.Spec.General.SendNoCacheHeader = true;
  c.Spec.General.SendTavlenAgentHeader = true;
  return c;
}

class RestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto http = testsupport::ServerPort("http_server", "http");
    auto https = testsupport::ServerPort("http_server", "https");
    ASSERT_TRUE(http && https)
        << "the http_server fixture is not running: run the tests with ctest";
    http_port = *http;
    https_port = *https;
    service.SetCookieStore(store.get());
    service.SetBodyFiles(files);
  }

  std::string Http(std::string_view path) const {
    return testsupport::ServerURL("http", http_port, path);
  }
  std::string Https(std::string_view path) const {
    return testsupport::ServerURL("https", https_port, path);
  }

  static domain::Request NewRequest(std::string method, std::string url) {
    domain::Request r = domain::NewHTTPRequest("test");
    r.Spec.HTTP->Method = std::move(method);
    r.Spec.HTTP->URL = std::move(url);
    r.Spec.HTTP->Request = domain::HTTPRequest{};
    return r;
  }
  static domain::HTTPRequest& Part(domain::Request& r) { return *r.Spec.HTTP->Request; }

  Response MustSend(const domain::Request& r, const domain::Environment* env = nullptr,
                    const domain::Collection* col = nullptr) {
    auto res = service.SendObject(&r, env, col);
    EXPECT_TRUE(res) << (res ? "" : res.error().Message());
    return res ? std::move(*res) : Response{};
  }

  int http_port = 0;
  int https_port = 0;
  domain::GlobalConfig config = DefaultConfig();
  std::unique_ptr<cookies::Store> store = cookies::NewMemoryStore();
  Service service{[this] { return config; }};
  // The workspace folder body files are read from; a test names its own.
  std::string workspace = "/nonexistent/workspace";
  std::shared_ptr<BodyFiles> files =
      std::make_shared<BodyFiles>("", [this] { return base::Result<std::string>(workspace); });
};

TEST_F(RestTest, EveryBodyKindArrivesByteExact) {
  auto dir = base::TempDir::Make();
  ASSERT_TRUE(dir);
  const std::string raw("\x00\x01\r\n\xff binary", 12);
  const std::string file_path = dir->path() + "/data.bin";
  const std::string second_path = dir->path() + "/notes \"q\".txt";
  workspace = dir->path();
  ASSERT_TRUE(base::WriteFileAtomic(file_path, raw));
  ASSERT_TRUE(base::WriteFileAtomic(second_path, "second file"));

  // Raw text: no header of its own. Its length is known, so it is declared, as curl declares
  // it: a server that reads by length gets the body whole.
  for (const char* type : {"json", "text", "xml"}) {
    auto r = NewRequest("POST", Http("/echo"));
    Part(r).Body.Type = type;
    Part(r).Body.Data = "{\"a\": [1, 2]}\n";
    Echo e = ParseEcho(MustSend(r));
    EXPECT_EQ(e.body, "{\"a\": [1, 2]}\n") << type;
    EXPECT_FALSE(e.chunked) << type;
    EXPECT_EQ(e.Values("Content-Length"), (std::vector<std::string>{"14"})) << type;
    EXPECT_FALSE(e.Has("Transfer-Encoding")) << type;
    EXPECT_FALSE(e.Has("Content-Type")) << type;
    EXPECT_FALSE(e.Has("Expect")) << type;
  }
  {  // url-encoded: keys sorted, one key's values in row order, disabled rows left out
    auto r = NewRequest("POST", Http("/echo"));
    Part(r).Body.Type = "urlencoded";
    Part(r).Body.URLEncoded = {Row("c", "3 & 4"), Row("a", "1"), Row("b", "2", false),
                               Row("a", "0")};
    Echo e = ParseEcho(MustSend(r));
    EXPECT_EQ(e.body, "a=1&a=0&c=3+%26+4");
    EXPECT_EQ(e.Values("Content-Type"),
              (std::vector<std::string>{"application/x-www-form-urlencoded"}));
    EXPECT_FALSE(e.chunked);
    EXPECT_EQ(e.Values("Content-Length"), (std::vector<std::string>{"17"}));
  }
  {  // binary: the file's bytes, its base name only
    auto r = NewRequest("PUT", Http("/echo"));
    Part(r).Body.Type = "binary";
    Part(r).Body.BinaryFilePath = file_path;
    Response resp = MustSend(r);
    Echo e = ParseEcho(resp);
    EXPECT_EQ(e.body, raw);
    EXPECT_FALSE(e.chunked);
    EXPECT_EQ(e.Values("Content-Length"), (std::vector<std::string>{"12"}));
    EXPECT_EQ(e.Values("Content-Disposition"),
              (std::vector<std::string>{"attachment; filename=data.bin"}));
    EXPECT_EQ(e.Values("Content-Type"), (std::vector<std::string>{"application/octet-stream"}));
    EXPECT_EQ(e.Values("Content-Transfer-Encoding"), (std::vector<std::string>{"binary"}));
    EXPECT_EQ(resp.RequestHeaders.at("Content-Length"), "12");
    EXPECT_EQ(resp.RequestHeaders.at("Connection"), "Keep-Alive");
  }
  {  // binary with the request's own content type: that one alone goes out
    auto r = NewRequest("POST", Http("/echo"));
    Part(r).Headers = {Row("content-type", "application/sparql-query")};
    Part(r).Body.Type = "binary";
    Part(r).Body.BinaryFilePath = file_path;
    Echo e = ParseEcho(MustSend(r));
    EXPECT_EQ(e.body, raw);
    EXPECT_EQ(e.Values("Content-Type"), (std::vector<std::string>{"application/sparql-query"}));
  }
  {  // multipart: text fields and every file of a file field, in order
    auto r = NewRequest("POST", Http("/echo"));
    Part(r).Body.Type = "formData";
    domain::FormField text = Field("text", "title", "hello", {});
    domain::FormField off = Field("text", "off", "x", {}, false);
    domain::FormField files = Field("file", "upload", "", {file_path, second_path});
    Part(r).Body.FormData.Fields = {text, off, files};
    Echo e = ParseEcho(MustSend(r));
    std::string type = e.Values("Content-Type").at(0);
    ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
    std::string b = type.substr(type.find('=') + 1);
    EXPECT_EQ(b.size(), 60u);
    const std::string want =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nhello" + "\r\n--" +
        b +
        "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"data.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        raw + "\r\n--" + b +
        "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"notes \\\"q\\\".txt\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\nsecond file\r\n--" +
        b + "--\r\n";
    EXPECT_EQ(e.body, want);
    EXPECT_EQ(e.Values("Content-Length"), (std::vector<std::string>{std::to_string(want.size())}));
    EXPECT_EQ(e.body.find(dir->path()), std::string::npos) << "a local folder was sent";
  }
  {  // none, and kinds with nothing in them: no body, no body headers
    for (std::string type : {"none", "urlencoded", "binary", "json", ""}) {
      auto r = NewRequest("POST", Http("/echo"));
      Part(r).Body.Type = type;
      Echo e = ParseEcho(MustSend(r));
      EXPECT_EQ(e.body, "") << type;
      EXPECT_FALSE(e.Has("Content-Type")) << type;
      EXPECT_EQ(e.Values("Content-Length"), (std::vector<std::string>{"0"})) << type;
    }
  }
}

TEST_F(RestTest, UnreadableBodyFileEndsTheSend) {
  auto r = NewRequest("POST", Http("/echo"));
  Part(r).Body.Type = "binary";
  Part(r).Body.BinaryFilePath = "/nonexistent/tavlen/file.bin";
  auto res = service.SendObject(&r, nullptr, nullptr);
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Is(base::kNotExist)) << res.error().Message();

  Part(r).Body.Type = "formData";
  Part(r).Body.FormData.Fields = {Field("file", "f", "", {"/nonexistent/tavlen/form.bin"})};
  res = service.SendObject(&r, nullptr, nullptr);
  ASSERT_FALSE(res);
  EXPECT_NE(res.error().Message().find("/nonexistent/tavlen/form.bin"), std::string::npos);
}

// A shared workspace's request that names the user's other files: nothing is read until the user
// picks the file on this machine.
TEST_F(RestTest, BodyFilesOutsideTheWorkspaceWaitForTheUsersChoice) {
  auto dir = base::TempDir::Make();
  ASSERT_TRUE(dir);
  workspace = base::JoinPath(dir->path(), "ws");
  const std::string home = base::JoinPath(dir->path(), "home");
  const std::string key = base::JoinPath(home, "id_key");
  const std::string own = base::JoinPath(workspace, "data/own.bin");
  ASSERT_TRUE(base::MkdirAll(base::DirName(own)));
  ASSERT_TRUE(base::MkdirAll(home));
  ASSERT_TRUE(base::WriteFileAtomic(key, "PRIVATE"));
  ASSERT_TRUE(base::WriteFileAtomic(own, "own bytes"));
  const std::string link = base::JoinPath(workspace, "data/innocent.bin");
  ASSERT_EQ(::symlink(key.c_str(), link.c_str()), 0);
  const std::string inner = base::JoinPath(workspace, "alias.bin");
  ASSERT_EQ(::symlink("data/own.bin", inner.c_str()), 0);
  const std::string fifo = base::JoinPath(workspace, "data/pipe.bin");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  using Send = std::function<base::Result<Response>(const std::string&)>;
  Send binary = [&](const std::string& path) {
    auto r = NewRequest("PUT", Http("/echo"));
    Part(r).Body.Type = "binary";
    Part(r).Body.BinaryFilePath = path;
    return service.SendObject(&r, nullptr, nullptr);
  };
  Send form = [&](const std::string& path) {
    auto r = NewRequest("POST", Http("/echo"));
    Part(r).Body.Type = "formData";
    Part(r).Body.FormData.Fields = {Field("file", "f", "", {own, path})};
    return service.SendObject(&r, nullptr, nullptr);
  };
  struct Case {
    std::string path;
    bool sent;
  };
  const Case cases[] = {
      {own, true},
      {inner, true},  // a link that stays inside
      {base::JoinPath(workspace, "data/../data/own.bin"), true},
      {key, false},
      {link, false},  // a link inside that points out
      {base::JoinPath(workspace, "../home/id_key"), false},
  };
  for (const Case& c : cases) {
    for (const Send& send : {binary, form}) {
      auto res = send(c.path);
      if (c.sent) {
        ASSERT_TRUE(res) << c.path << ": " << res.error().Message();
        EXPECT_NE(ParseEcho(*res).body.find("own bytes"), std::string::npos) << c.path;
        continue;
      }
      ASSERT_FALSE(res) << c.path;
      EXPECT_TRUE(res.error().Is(kFileNotChosen)) << res.error().Message();
      EXPECT_EQ(res.error().Message(), "the request reads " + c.path +
                                           ", outside the workspace: pick it again to allow it");
    }
  }
  // A FIFO ends the send instead of waiting for a writer.
  auto piped = binary(fifo);
  ASSERT_FALSE(piped);
  EXPECT_TRUE(piped.error().Is(base::kNotRegularFile)) << piped.error().Message();

  // Once the user picks the file, it is read, by any path that leads to it.
  ASSERT_TRUE(files->Choose(key));
  for (const std::string& path : {key, link}) {
    auto res = binary(path);
    ASSERT_TRUE(res) << res.error().Message();
    EXPECT_EQ(ParseEcho(*res).body, "PRIVATE");
  }

  // A service nobody told about the workspace reads no file at all.
  Service bare{[this] { return config; }};
  bare.SetCookieStore(store.get());
  auto r = NewRequest("PUT", Http("/echo"));
  Part(r).Body.Type = "binary";
  Part(r).Body.BinaryFilePath = own;
  auto res = bare.SendObject(&r, nullptr, nullptr);
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Is(kFileNotChosen));
}

// The choices live in the user's own file and survive the program.
TEST(BodyFilesTest, ChoicesAreKeptInTheUsersFile) {
  auto dir = base::TempDir::Make();
  ASSERT_TRUE(dir);
  const std::string list = base::JoinPath(dir->path(), "config/chosen-files.yaml");
  const std::string file = base::JoinPath(dir->path(), "a file.bin");
  ASSERT_TRUE(base::WriteFileAtomic(file, "x"));
  auto none = [] { return base::Result<std::string>(base::Fail("no workspace")); };
  {
    BodyFiles first(list, none);
    EXPECT_FALSE(first.Resolve(file));
    ASSERT_TRUE(first.Choose(file));
    ASSERT_TRUE(first.Choose(file));
  }
  EXPECT_EQ(base::Stat(list)->mode, 0600u);
  BodyFiles second(list, none);
  EXPECT_EQ(*second.Resolve(file), file);
  EXPECT_FALSE(second.Choose(base::JoinPath(dir->path(), "missing")));
  // A list that is not one allows nothing.
  ASSERT_TRUE(base::WriteFileAtomic(list, "files: {not: [a list\n"));
  EXPECT_FALSE(BodyFiles(list, none).Resolve(file));
}

TEST_F(RestTest, HeadersAreCanonicalRepeatedAndTheUserAgentComesLast) {
  auto r = NewRequest("GET", Http("/echo"));
  Part(r).Headers = {Row("x-custom", "1"), Row("X-CUSTOM", "2"), Row("x-off", "no", false),
                     Row("user-agent", "mine/1.0"), Row("x-empty", "")};
  Response resp = MustSend(r);
  Echo e = ParseEcho(resp);
  EXPECT_EQ(e.Values("X-Custom"), (std::vector<std::string>{"1", "2"}));
  for (const auto& [name, value] : e.headers) {
    if (base::EqualFoldASCII(name, "x-custom")) {
      EXPECT_EQ(name, "X-Custom");
    }
  }
  EXPECT_FALSE(e.Has("X-Off"));
  EXPECT_EQ(e.Values("X-Empty"), (std::vector<std::string>{""}));
  // The user's own row is the one that goes out; the record shows both.
  EXPECT_EQ(e.Values("User-Agent"), (std::vector<std::string>{"mine/1.0"}));
  EXPECT_EQ(resp.RequestHeaders.at("User-Agent"), "mine/1.0, Tavlen/v0.14.1");
  EXPECT_EQ(resp.RequestHeaders.at("X-Custom"), "1, 2");
  EXPECT_EQ(e.Values("Cache-Control"), (std::vector<std::string>{"no-cache"}));
  EXPECT_FALSE(e.Has("Accept"));
  EXPECT_EQ(e.target, "/echo");

  // Without a row of the user's, the agent name; settings off add neither header.
  auto plain = NewRequest("GET", Http("/echo"));
  EXPECT_EQ(ParseEcho(MustSend(plain)).Values("User-Agent"),
            (std::vector<std::string>{"Tavlen/v0.14.1"}));
  config.Spec.General.SendTavlenAgentHeader = false;
  config.Spec.General.SendNoCacheHeader = false;
  Echo bare = ParseEcho(MustSend(plain));
  EXPECT_FALSE(bare.Has("User-Agent"));
  EXPECT_FALSE(bare.Has("Cache-Control"));
}

TEST_F(RestTest, HeaderValueWithLineBreakIsRefusedBeforeAnythingIsSent) {
  auto r = NewRequest("GET", Http("/echo"));
  Part(r).Headers = {Row("X-Inject", "a\r\nX-Evil: 1")};
  auto res = service.SendObject(&r, nullptr, nullptr);
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Is(kInvalidRequest));
  EXPECT_NE(res.error().Message().find("invalid header field value for \"X-Inject\""),
            std::string::npos);
  EXPECT_EQ(res.error().Message().find("X-Evil"), std::string::npos) << "values stay out of errors";

  Part(r).Headers = {Row("bad name", "v")};
  res = service.SendObject(&r, nullptr, nullptr);
  ASSERT_FALSE(res);
  EXPECT_NE(res.error().Message().find("invalid header field name \"bad name\""),
            std::string::npos);
}

TEST_F(RestTest, AuthRules) {
  struct Case {
    const char* name;
    domain::Auth auth;
    std::vector<domain::KeyValue> headers;
    std::vector<std::string> authorization;
    std::vector<std::string> api_key = {};
  };
  const Case cases[] = {
      // As curl sends "-u key:" and "-u :password".
      {"basic with empty password", Basic("sk_test_KEY", ""), {}, {"Basic c2tfdGVzdF9LRVk6"}},
      {"basic with empty user name", Basic("", "pw"), {}, {"Basic OnB3"}},
      {"basic with neither sends nothing", Basic("", ""), {}, {}},
      {"basic", Basic("user", "pa:ss"), {}, {"Basic dXNlcjpwYTpzcw=="}},
      {"basic replaces the user's row",
       Basic("user", "pass"),
       {Row("Authorization", "mine")},
       {"Basic dXNlcjpwYXNz"}},
      {"token adds to the user's row",
       Token("token", "tok"),
       {Row("Authorization", "mine")},
       {"mine", "Bearer tok"}},
      {"empty token sends nothing", Token("token", ""), {}, {}},
      {"api key in its own header", APIKey("x-api-key", "abc"), {}, {}, {"abc"}},
      {"api key without value", APIKey("x-api-key", ""), {}, {}, {}},
      {"inherit without a collection sends nothing", Token("inherit", "tok"), {}, {}},
      {"none", Token("none", "tok"), {}, {}},
  };
  for (const Case& c : cases) {
    auto r = NewRequest("GET", Http("/echo?q=1&k=v"));
    Part(r).Auth = c.auth;
    Part(r).Headers = c.headers;
    Echo e = ParseEcho(MustSend(r));
    EXPECT_EQ(e.Values("Authorization"), c.authorization) << c.name;
    EXPECT_EQ(e.Values("X-Api-Key"), c.api_key) << c.name;
    EXPECT_EQ(e.target, "/echo?q=1&k=v") << c.name;
  }
}

// A value typed into a query row, pasted into the URL or brought in by a variable reaches the
// server as typed: what a request target cannot carry raw goes escaped, the user's own escapes go
// as typed. The request itself is left as written.
TEST_F(RestTest, QueryAndPathBytesThatCannotGoRawAreEscaped) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const std::string odd = "\"<>\\^`{|} \t\x7f caf\xc3\xa9";
  struct Case {
    const char* name;
    std::string url;
    std::string target;
    Pairs query;
  };
  const Case cases[] = {
      {"typed into a row", "/echo?" + domain::EncodeQueryParams({Row("q", "hello world")}),
       "/echo?q=hello%20world", Pairs{{"q", "hello world"}}},
      {"pasted into the URL", "/echo?q=hello world", "/echo?q=hello%20world",
       Pairs{{"q", "hello world"}}},
      {"from a variable", "/echo?q={{phrase}}", "/echo?q=hello%20world",
       Pairs{{"q", "hello world"}}},
      {"every byte a target cannot carry",
       "/echo?" + domain::EncodeQueryParams({Row("q", odd), Row("k", "a&b=c")}),
       "/echo?q=%22%3C%3E%5C%5E%60%7B%7C%7D%20%09%7F%20caf%C3%A9&k=a%26b=c",
       Pairs{{"q", odd}, {"k", "a&b=c"}}},
      {"the user's escapes go as typed, a lone % is escaped", "/echo?sig=abc%3D%3D&p=100%&x=%41",
       "/echo?sig=abc%3D%3D&p=100%25&x=%41", Pairs{{"sig", "abc=="}, {"p", "100%"}, {"x", "A"}}},
      {"a path with a space, a tab and a lone %", "/echo/a b\tc%/{{phrase}}",
       "/echo/a%20b%09c%25/hello%20world", Pairs{}},
      {"a placeholder left unset", "/echo?q={{nobody}}", "/echo?q=%7B%7Bnobody%7D%7D",
       Pairs{{"q", "{{nobody}}"}}},
  };
  domain::Environment env = domain::NewEnvironment("dev");
  env.SetKey("phrase", "hello world");
  for (const Case& c : cases) {
    const domain::Request r = NewRequest("GET", Http(c.url));
    const domain::Request before = r;
    auto res = service.SendObject(&r, &env, nullptr);
    ASSERT_TRUE(res) << c.name << ": " << res.error().Message();
    const Echo e = ParseEcho(*res);
    EXPECT_EQ(e.target, c.target) << c.name;
    EXPECT_EQ(e.query, c.query) << c.name;
    EXPECT_EQ(r, before) << c.name;
  }
}

// A URL that cannot be sent says which part is wrong.
TEST_F(RestTest, AnUnsendableURLNamesItsFault) {
  const struct {
    std::string url, says;
  } cases[] = {
      {"http://127.0.0.1:99999/echo", "invalid port \"99999\""},
      {"http:///echo?q=a b", "no Host"},
      {"http://exa mple.com/echo", "host"},
      {"http://{{host}}/echo", "host"},
      {"http://127.0.0.1:1:2/echo", "invalid host"},
      {"http://[::1/echo", "host"},
  };
  for (const auto& c : cases) {
    const domain::Request r = NewRequest("GET", c.url);
    auto res = service.SendObject(&r, nullptr, nullptr);
    ASSERT_FALSE(res) << c.url;
    const std::string msg = res.error().Message();
    EXPECT_NE(msg.find(c.says), std::string::npos) << c.url << ": " << msg;
    EXPECT_EQ(msg.find("bad/illegal"), std::string::npos) << c.url << ": " << msg;
  }
}

TEST_F(RestTest, CollectionHeadersAndInheritedAuthApplyToACopy) {
  domain::Collection col = domain::NewCollection("col");
  col.Spec.Headers = {Row("X-Team", "core"), Row("x-override", "collection"),
                      Row("X-Off", "no", false)};
  col.Spec.Auth = Token("token", "{{token}}");
  const domain::Collection before = col;

  domain::Environment env = domain::NewEnvironment("dev");
  env.SetKey("token", "secret-1");
  env.SetKey("id", "42");
  const domain::Environment env_before = env;

  auto r = NewRequest("GET", Http("/echo/{id}/posts/{id}/{other}"));
  r.CollectionID = col.ID();
  Part(r).Headers = {Row("X-Override", "request"), Row("X-Trace", "{{randomUUID4}}")};
  Part(r).PathParams = {Row("id", "{{id}}"), Row("other", "zzz", false)};
  Part(r).Auth = AuthOf("inherit");
  const domain::Request request_before = r;

  Echo e = ParseEcho(MustSend(r, &env, &col));
  EXPECT_EQ(e.Values("X-Team"), (std::vector<std::string>{"core"}));
  EXPECT_EQ(e.Values("X-Override"), (std::vector<std::string>{"request"}));
  EXPECT_FALSE(e.Has("X-Off"));
  EXPECT_EQ(e.Values("Authorization"), (std::vector<std::string>{"Bearer secret-1"}));
  EXPECT_EQ(e.target, "/echo/42/posts/42/%7Bother%7D");
  ASSERT_EQ(e.Values("X-Trace").size(), 1u);
  EXPECT_TRUE(base::IsUUID(e.Values("X-Trace")[0])) << e.Values("X-Trace")[0];

  EXPECT_EQ(col, before);
  EXPECT_EQ(env, env_before);
  EXPECT_EQ(r, request_before);
}

TEST_F(RestTest, RedirectsFollowedOrReturned) {
  {  // followed: the final answer, the first hop's request headers
    auto r = NewRequest("GET", Http("/redirect/3"));
    Part(r).Headers = {Row("X-Hop", "first")};
    Response resp = MustSend(r);
    EXPECT_EQ(resp.StatusCode, 200);
    Echo e = ParseEcho(resp);
    EXPECT_EQ(e.target, "/redirect/0");
    EXPECT_EQ(e.Values("X-Hop"), (std::vector<std::string>{"first"}));
    EXPECT_EQ(e.Values("Referer"), (std::vector<std::string>{Http("/redirect/1")}));
    EXPECT_EQ(resp.RequestHeaders.count("Referer"), 0u);
  }
  {  // not followed: the 3xx with its Location
    config.Spec.General.FollowRedirects = false;
    auto r = NewRequest("GET", Http("/redirect/3"));
    Response resp = MustSend(r);
    EXPECT_EQ(resp.StatusCode, 302);
    EXPECT_EQ(resp.ResponseHeaders.at("Location"), "2");
    EXPECT_EQ(resp.Body, "moved");
    config.Spec.General.FollowRedirects = true;
  }
  {  // ten are followed, the eleventh fails
    auto ten = NewRequest("GET", Http("/redirect/10"));
    EXPECT_EQ(MustSend(ten).StatusCode, 200);
    auto eleven = NewRequest("GET", Http("/redirect/11"));
    auto res = service.SendObject(&eleven, nullptr, nullptr);
    ASSERT_FALSE(res);
    EXPECT_TRUE(res.error().Is(kTooManyRedirects));
    EXPECT_EQ(res.error().Message(), "Get \"0\": stopped after 10 redirects");
  }
}

TEST_F(RestTest, RedirectMethodAndBodyFollowTheStatus) {
  struct Case {
    int status;
    std::string method;
    std::string body;
  };
  const Case cases[] = {
      {302, "GET", ""}, {303, "GET", ""}, {307, "POST", "payload"}, {308, "POST", "payload"}};
  for (const Case& c : cases) {
    auto r = NewRequest("POST", Http("/redirect/1?status=" + std::to_string(c.status)));
    Part(r).Body.Type = "text";
    Part(r).Body.Data = "payload";
    Echo e = ParseEcho(MustSend(r));
    EXPECT_EQ(e.method, c.method) << c.status;
    EXPECT_EQ(e.body, c.body) << c.status;
  }
}

// Credentials stay with the host they were given for.
TEST_F(RestTest, RedirectToAnotherHostDropsCredentials) {
  auto to_other_host = NewRequest(
      "GET",
      Http("/redirect-to?url=" +
           base::QueryEscape(
               testsupport::ServerURL("http", http_port, "/echo").replace(7, 9, "localhost"))));
  Part(to_other_host).Auth = Token("token", "tok");
  Part(to_other_host).Headers = {Row("Cookie", "mine=1"), Row("X-Other", "kept")};
  Echo e = ParseEcho(MustSend(to_other_host));
  EXPECT_FALSE(e.Has("Authorization"));
  EXPECT_FALSE(e.Has("Cookie"));
  EXPECT_EQ(e.Values("X-Other"), (std::vector<std::string>{"kept"}));

  auto same_host = NewRequest("GET", Http("/redirect/1"));
  Part(same_host).Auth = Token("token", "tok");
  EXPECT_EQ(ParseEcho(MustSend(same_host)).Values("Authorization"),
            (std::vector<std::string>{"Bearer tok"}));
}

// Credentials (Authorization, the request's Cookie row, the auth's API key header, the URL's own
// user) belong to the origin of the request: scheme, host and port. A hop elsewhere goes without
// them; a chain that comes back to the origin carries them again.
TEST_F(RestTest, RedirectCredentialsStayWithTheirOrigin) {
  auto alt = testsupport::ServerPort("http_server", "http_alt");
  ASSERT_TRUE(alt);
  config.Spec.General.VaidateTLSCertificates = false;
  const std::string a = Http("");
  const std::string s = Https("");
  const std::string other_host =
      testsupport::ServerURL("http", http_port, "").replace(7, 9, "localhost");
  const std::string other_port = testsupport::ServerURL("http", *alt, "");
  // A chain of redirects through the given origins that ends at the last one's /echo.
  auto chain = [](std::vector<std::string> origins) {
    std::string url = origins.back() + "/echo";
    origins.pop_back();
    while (!origins.empty()) {
      url = origins.back() + "/redirect-to?url=" + base::QueryEscape(url);
      origins.pop_back();
    }
    return url;
  };
  struct Case {
    std::string name;
    std::vector<std::string> origins;
    bool credentials;
  };
  const Case cases[] = {
      {"same origin", {a, a}, true},
      {"other host", {a, other_host}, false},
      {"other port", {a, other_port}, false},
      {"https to http on the same host", {s, a}, false},
      {"http to https on the same host", {a, s}, false},
      {"back to the origin", {a, other_host, a}, true},
      {"back to the https origin", {s, a, s}, true},
      {"through another port and back", {a, other_port, other_host, a}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& auth : {"token", "apiKey"}) {
      auto r = NewRequest("GET", chain(c.origins));
      Part(r).Auth = auth == "token" ? Token("token", "tok") : APIKey("x-api-key", "key");
      Part(r).Headers = {Row("Cookie", "mine=1"), Row("X-Other", "kept")};
      Echo e = ParseEcho(MustSend(r));
      EXPECT_EQ(e.Has(auth == "token" ? "Authorization" : "X-Api-Key"), c.credentials) << auth;
      EXPECT_EQ(e.Has("Cookie"), c.credentials) << auth;
      EXPECT_EQ(e.Values("X-Other"), (std::vector<std::string>{"kept"})) << auth;
    }
    // Basic auth written into the URL itself.
    std::string url = chain(c.origins);
    url.insert(url.find("://") + 3, "user:pw@");
    Echo e = ParseEcho(MustSend(NewRequest("GET", url)));
    EXPECT_EQ(e.Values("Authorization"), c.credentials
                                             ? std::vector<std::string>{"Basic dXNlcjpwdw=="}
                                             : std::vector<std::string>{});
  }
}

TEST(RedirectCredentials, SubdomainsOverTheSameSchemeAndPort) {
  struct Case {
    std::string origin, to;
    bool sent;
  };
  const Case cases[] = {
      {"https://api.example.com/", "https://api.example.com:443/x", true},
      {"https://example.com/", "https://api.example.com/", true},
      {"https://EXAMPLE.com/", "https://api.Example.COM/", true},
      {"https://api.example.com/", "https://example.com/", false},
      {"https://example.com/", "https://badexample.com/", false},
      {"https://example.com/", "https://api.example.com:8443/", false},
      {"https://example.com/", "http://api.example.com/", false},
      {"http://example.com/", "http://example.com:80/", true},
      {"http://example.com:8080/", "http://example.com/", false},
      {"http://0.0.1/", "http://10.0.0.1/", false},
      {"http://[::1]:8080/", "http://[::1]:8080/x", true},
      {"http://[::1]:8080/", "http://[::2]:8080/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendsCredentialsTo(base::ParseUrl(c.origin).value(), base::ParseUrl(c.to).value()),
              c.sent)
        << c.origin << " -> " << c.to;
  }
}

TEST_F(RestTest, CookiesAreRecordedAndAppliedOnEveryHop) {
  domain::Environment env = domain::NewEnvironment("dev");
  auto r = NewRequest("GET", Http("/redirect/2?cookie=1"));
  Response resp = MustSend(r, &env);
  Echo e = ParseEcho(resp);
  // hop2 was set by the first response, hop1 by the second; both went to the last hop.
  EXPECT_EQ(e.Values("Cookie"), (std::vector<std::string>{"hop2=1; hop1=1"}));
  ASSERT_EQ(resp.CookieEvents.size(), 3u);
  EXPECT_EQ(resp.CookieEvents[0].Cookie.Name, "hop2");
  EXPECT_EQ(resp.CookieEvents[2].Cookie.Name, "hop0");
  EXPECT_EQ(resp.CookieEvents[2].Outcome, cookies::kOutcomeNew);
  ASSERT_EQ(resp.SentCookies.size(), 3u);  // hop2 on hop 2, hop2 and hop1 on hop 3
  ASSERT_EQ(resp.Cookies.size(), 1u);
  EXPECT_EQ(resp.Cookies[0].Name, "hop0");
  // The first hop carried no cookie, so the request record shows none.
  EXPECT_EQ(resp.RequestHeaders.count("Cookie"), 0u);

  // The next send takes the jar's cookies; a name the request sets itself stays the user's.
  auto next = NewRequest("GET", Http("/echo"));
  Part(next).Headers = {Row("Cookie", "hop1=mine")};
  Response second = MustSend(next, &env);
  std::string sent = ParseEcho(second).Values("Cookie").at(0);
  EXPECT_TRUE(sent.starts_with("hop1=mine; ")) << sent;
  EXPECT_NE(sent.find("hop0=1"), std::string::npos);
  EXPECT_NE(sent.find("hop2=1"), std::string::npos);
  EXPECT_EQ(sent.find("hop1=1"), std::string::npos);
  EXPECT_EQ(second.RequestHeaders.at("Cookie"), sent);

  // Another environment has a jar of its own.
  domain::Environment other = domain::NewEnvironment("other");
  EXPECT_FALSE(ParseEcho(MustSend(NewRequest("GET", Http("/echo")), &other)).Has("Cookie"));
}

TEST_F(RestTest, AJarThatCannotBeUsedLeavesTheSendWithoutCookies) {
  auto dir = base::TempDir::Make();
  ASSERT_TRUE(dir);
  std::string workspace = dir->path();
  auto files = cookies::NewStore([workspace]() -> base::Result<std::string> { return workspace; });
  service.SetCookieStore(files.get());
  domain::Environment env = domain::NewEnvironment("bad");
  env.MetaData.ID = "../escape";
  auto r = NewRequest("GET", Http("/set-cookie?sid=1"));
  auto res = service.SendObject(&r, &env, nullptr);
  service.SetCookieStore(store.get());
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->StatusCode, 200);
  EXPECT_EQ(res->Cookies.size(), 1u);
  EXPECT_TRUE(res->CookieEvents.empty());
  EXPECT_TRUE(res->SentCookies.empty());
  EXPECT_FALSE(base::Exists(base::JoinPath(workspace, ".state")));
}

TEST_F(RestTest, GzipIsDecodedOnlyWhenTheRequestLeavesTheEncodingOpen) {
  auto r = NewRequest("GET", Http("/gzip?n=3"));
  Response decoded = MustSend(r);
  EXPECT_EQ(decoded.Body, "hello gzip\nhello gzip\nhello gzip\n");
  EXPECT_EQ(decoded.ResponseHeaders.at("X-Got-Accept-Encoding"), "gzip");
  EXPECT_EQ(decoded.ResponseHeaders.count("Content-Encoding"), 0u);
  EXPECT_EQ(decoded.ResponseHeaders.count("Content-Length"), 0u);
  EXPECT_EQ(decoded.RequestHeaders.count("Accept-Encoding"), 0u);

  Part(r).Headers = {Row("Accept-Encoding", "gzip")};
  Response raw = MustSend(r);
  ASSERT_GE(raw.Body.size(), 2u);
  EXPECT_EQ(raw.Body.substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(raw.ResponseHeaders.at("Content-Encoding"), "gzip");
}

TEST_F(RestTest, TheSizeSettingNeverCutsTheBody) {
  // The setting bounds header bytes; a 50 MB body arrives whole and reads as JSON.
  config.Spec.General.ResponseSizeMb = 1;
  Response whole = MustSend(NewRequest("GET", Http("/large-json?bytes=52428800")));
  EXPECT_EQ(whole.StatusCode, 200);
  EXPECT_FALSE(whole.BodyTruncated);
  EXPECT_EQ(static_cast<int64_t>(whole.Body.size()),
            std::stoll(whole.ResponseHeaders.at("Content-Length")));
  EXPECT_GE(whole.Body.size(), 52428800u - 32);
  EXPECT_TRUE(whole.IsJSON);
  EXPECT_EQ(&whole.JSONText(), &whole.Body) << "too large to be copied into JSON";
  EXPECT_TRUE(nlohmann::json::accept(whole.JSONText()));
}

TEST_F(RestTest, ABodyPastTheMemoryGuardIsCutAndSaysSo) {
  struct Restore {
    ~Restore() { ResponseBodyGuard = kMaxResponseBodyBytes; }
  } restore;
  ResponseBodyGuard = int64_t{1} << 20;
  Response cut = MustSend(NewRequest("GET", Http("/large?bytes=3145728")));
  EXPECT_EQ(cut.StatusCode, 200);
  EXPECT_EQ(cut.Body.size(), 1048576u);
  EXPECT_TRUE(cut.BodyTruncated);
  ASSERT_FALSE(cut.Timeline.empty());
  EXPECT_EQ(cut.Timeline.back().Name, "Download");
  EXPECT_NE(cut.Timeline.back().Detail.find("memory guard of 1048576 bytes"), std::string::npos);

  Response fits = MustSend(NewRequest("GET", Http("/large?bytes=1048576")));
  EXPECT_EQ(fits.Body.size(), 1048576u);
  EXPECT_FALSE(fits.BodyTruncated);
  EXPECT_EQ(fits.Body.substr(0, 20), "0123456789abcdef0123");
}

// A body that cannot be held ends the send with an error that says so, never an exception: a
// gzip response of about 1 MiB inflates to the 1 GiB guard, under a 1.5 GiB address-space limit.
// The limit is taken by a copy of this test binary that runs this test alone.
TEST_F(RestTest, ABodyThatCannotBeHeldEndsTheSendWithAnError) {
  constexpr const char* kLimited = "TAVLEN_TEST_ADDRESS_SPACE_LIMIT";
  if (getenv(kLimited)) {
    const rlimit limit{rlim_t{3} << 29, rlim_t{3} << 29};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    auto r = NewRequest("GET", Http("/gzip-zeros?bytes=" + std::to_string(kMaxResponseBodyBytes)));
    auto res = service.SendObject(&r, nullptr, nullptr);
    ASSERT_FALSE(res);
    EXPECT_TRUE(res.error().Is(kResponseTooLarge)) << res.error().Message();
    EXPECT_NE(res.error().Message().find("the response body cannot be held in memory"),
              std::string::npos)
        << res.error().Message();
    return;
  }
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  ASSERT_GT(n, 0);
  base::Command limited(std::string(self, static_cast<size_t>(n)),
                        {"--gtest_filter=RestTest.ABodyThatCannotBeHeldEndsTheSendWithAnError"});
  limited.env = {std::string(kLimited) + "=1"};
  for (const char* name : {"HOME", "TMPDIR"}) {
    if (const char* v = getenv(name)) limited.env.push_back(std::string(name) + "=" + v);
  }
  // Only a guard: the send ends when memory runs out, or at once without the server.
  auto r =
      base::RunCommand(base::Context::Background().WithTimeout(std::chrono::minutes(10)), limited);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->code, 0) << r->out << r->err;
  EXPECT_NE(r->out.find("[  PASSED  ] 1 test."), std::string::npos) << r->out << r->err;
}

// A body of declared length is read into one buffer reserved for it, and held once: text whose
// layout would not change it is not copied for the view. A length a server only claims reserves
// no more than a bound, and the send then fails as a cut-off body.
TEST_F(RestTest, AKnownLengthBodyIsReadIntoOneBuffer) {
  Response r = MustSend(NewRequest("GET", Http("/large?bytes=3000001")));
  EXPECT_EQ(r.Body.size(), 3000001u);
  EXPECT_EQ(r.Body.capacity(), r.Body.size()) << "grown as it arrived";
  EXPECT_EQ(r.BodyKind, "text");
  EXPECT_EQ(r.Pretty, "");
  EXPECT_EQ(r.JSON, "");

  // Even with no memory guard to bound it.
  struct Restore {
    ~Restore() { ResponseBodyGuard = kMaxResponseBodyBytes; }
  } restore;
  ResponseBodyGuard = std::numeric_limits<int64_t>::max();
  for (const char* claim : {"9223372036854775807", "4000000"}) {
    auto lying = NewRequest("GET", Http(std::string("/large?bytes=1000&claim=") + claim));
    auto res = service.SendObject(&lying, nullptr, nullptr);
    EXPECT_FALSE(res) << claim;
  }
}

TEST_F(RestTest, OversizedResponseHeadersFail) {
  config.Spec.General.ResponseSizeMb = 1;
  auto r = NewRequest("GET", Http("/big-header?bytes=90000&count=12"));
  auto res = service.SendObject(&r, nullptr, nullptr);
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Is(kHeaderTooLarge)) << res.error().Message();
  // Headers well inside the bounds pass.
  auto fits = NewRequest("GET", Http("/big-header?bytes=60000&count=2"));
  EXPECT_EQ(MustSend(fits).ResponseHeaders.at("X-Big").size(), 60000u * 2 + 2);
}

TEST_F(RestTest, ResponseRecordAndBodyFormat) {
  Response dup = MustSend(NewRequest("GET", Http("/headers")));
  EXPECT_EQ(dup.ResponseHeaders.at("X-Dup"), "one, two");
  EXPECT_EQ(dup.ResponseHeaders.at("Set-Cookie"), "a=1; Path=/, b=2; Path=/");
  ASSERT_EQ(dup.Cookies.size(), 2u);
  EXPECT_EQ(dup.Cookies[1].Name, "b");
  EXPECT_EQ(dup.Cookies[1].Path, "/");
  EXPECT_EQ(dup.Size, 0);
  EXPECT_EQ(dup.Status, "");
  EXPECT_GT(dup.TimePassed.count(), 0);

  Response json = MustSend(NewRequest("GET", Http("/echo")));
  EXPECT_TRUE(json.IsJSON);
  EXPECT_EQ(json.BodyKind, "json");
  EXPECT_FALSE(json.JSON.empty());

  Response plain = MustSend(NewRequest("GET", Http("/plain")));
  EXPECT_EQ(plain.ResponseHeaders.count("Content-Type"), 0u);
  EXPECT_EQ(plain.BodyKind, "text");
  EXPECT_FALSE(plain.IsJSON);

  Response missing = MustSend(NewRequest("GET", Http("/nothing-here")));
  EXPECT_EQ(missing.StatusCode, 404);

  Response head = MustSend(NewRequest("HEAD", Http("/echo")));
  EXPECT_EQ(head.StatusCode, 200);
  EXPECT_EQ(head.Body, "");
}

TEST_F(RestTest, TimelineStepsForHttpAndHttps) {
  struct Case {
    std::string url;
    bool insecure;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {Http("/echo"), false, {"TCP Connect", "Request Sent", "Waiting (TTFB)", "Download"}},
      {testsupport::ServerURL("http", http_port, "/echo").replace(7, 9, "localhost"),
       false,
       {"DNS Lookup", "TCP Connect", "Request Sent", "Waiting (TTFB)", "Download"}},
      {Https("/echo"),
       true,
       {"TCP Connect", "TLS Handshake", "Request Sent", "Waiting (TTFB)", "Download"}},
  };
  for (const Case& c : cases) {
    config.Spec.General.VaidateTLSCertificates = !c.insecure;
    Response resp = MustSend(NewRequest("GET", c.url));
    std::vector<std::string> names;
    for (const auto& s : resp.Timeline) {
      names.push_back(s.Name);
      EXPECT_EQ(s.Phase, "network");
      EXPECT_GE(s.Duration.count(), 0) << s.Name;
      EXPECT_EQ(s.Err, "") << s.Name;
    }
    EXPECT_EQ(names, c.want) << c.url;
    const int port = c.url.starts_with("https") ? https_port : http_port;
    for (const auto& s : resp.Timeline) {
      if (s.Name == "TLS Handshake") {
        EXPECT_TRUE(s.Detail.starts_with("TLS 1.")) << s.Detail;
      } else if (s.Name == "DNS Lookup") {
        EXPECT_EQ(s.Detail, "localhost");
      } else if (s.Name == "TCP Connect") {
        EXPECT_EQ(s.Detail, "127.0.0.1:" + std::to_string(port));
      }
    }
  }
}

// The redirect went out on the connection of the first hop.
TEST_F(RestTest, RedirectOnAKeptConnectionSaysSo) {
  Response resp = MustSend(NewRequest("GET", Http("/redirect/1")));
  ASSERT_FALSE(resp.Timeline.empty());
  EXPECT_EQ(resp.Timeline[0].Name, "TCP Connect");
  EXPECT_EQ(resp.Timeline[0].Detail,
            "127.0.0.1:" + std::to_string(http_port) + " (connection reused)");
}

TEST_F(RestTest, CertificateChecksStayOnUnlessTurnedOff) {
  auto r = NewRequest("GET", Https("/echo"));
  auto refused = service.SendObject(&r, nullptr, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kTLSFailed)) << refused.error().Message();
  EXPECT_TRUE(refused.error().Message().starts_with("Get \"" + Https("/echo") + "\": "));

  config.Spec.General.VaidateTLSCertificates = false;
  EXPECT_EQ(MustSend(r).StatusCode, 200);
}

// The trust store is loaded once per process: a bundle that changes between two sends, in place
// or replaced, must still be the one the next send checks against.
TEST_F(RestTest, ChangedTrustBundleAppliesToTheNextSend) {
  auto dir = base::TempDir::Make("trust");
  ASSERT_TRUE(dir);
  auto server_cert = base::ReadFile(testsupport::ServersDir() + "/cert.pem");
  auto other_certs = base::ReadFile("/etc/ssl/certs/ca-certificates.crt");
  ASSERT_TRUE(server_cert && other_certs);
  const std::string bundle = dir->path() + "/bundle.pem";
  const std::string folder = dir->path() + "/certs";
  ASSERT_TRUE(base::WriteFileAtomic(bundle, *server_cert));
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ::setenv("SSL_CERT_FILE", bundle.c_str(), 1);
  ::setenv("SSL_CERT_DIR", folder.c_str(), 1);
  struct Restore {
    ~Restore() {
      ::unsetenv("SSL_CERT_FILE");
      ::unsetenv("SSL_CERT_DIR");
    }
  } restore;

  auto r = NewRequest("GET", Https("/echo"));
  const auto expect_trusted = [&](bool trusted, const char* step) {
    auto res = service.SendObject(&r, nullptr, nullptr);
    if (!trusted) {
      ASSERT_FALSE(res) << step;
      EXPECT_TRUE(res.error().Is(kTLSFailed)) << step << ": " << res.error().Message();
      return;
    }
    ASSERT_TRUE(res) << step << ": " << res.error().Message();
    EXPECT_EQ(res->StatusCode, 200) << step;
    bool handshake = false;
    for (const auto& s : res->Timeline) handshake = handshake || s.Name == "TLS Handshake";
    EXPECT_TRUE(handshake) << step;
  };

  expect_trusted(true, "bundle holds the server's certificate");
  expect_trusted(true, "same bundle again");
  {
    std::ofstream out(bundle, std::ios::trunc | std::ios::binary);
    out << *other_certs;
  }
  expect_trusted(false, "bundle rewritten in place without it");
  ASSERT_TRUE(base::WriteFileAtomic(bundle, *server_cert));
  expect_trusted(true, "bundle replaced by one holding it again");
  ASSERT_EQ(::unlink(bundle.c_str()), 0);
  expect_trusted(false, "bundle removed");
}

TEST_F(RestTest, TimeOutFiresAndZeroWaits) {
  config.Spec.General.RequestTimeoutSec = 1;
  auto slow = NewRequest("GET", Http("/slow?ms=3000"));
  auto res = service.SendObject(&slow, nullptr, nullptr);
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Is(kTimeout)) << res.error().Message();

  config.Spec.General.RequestTimeoutSec = 0;
  auto waited = NewRequest("GET", Http("/slow?ms=1500"));
  Response resp = MustSend(waited);
  EXPECT_EQ(resp.Body, "slow");
}

TEST_F(RestTest, FailuresAreErrorsNotCrashes) {
  struct Case {
    const char* name;
    std::string method;
    std::string url;
    std::string want;
  };
  const Case cases[] = {
      {"refused", "GET", "http://127.0.0.1:1/", "Get \"http://127.0.0.1:1/\": "},
      {"file scheme", "GET", "file:///etc/passwd",
       "Get \"file:///etc/passwd\": unsupported protocol scheme \"file\""},
      {"no scheme", "GET", "example.com/x",
       "Get \"example.com/x\": unsupported protocol scheme \"\""},
      {"no host", "GET", "http:///x", "Get \"http:///x\": http: no Host in request URL"},
      {"bad method", "GE T", "http://127.0.0.1/", "net/http: invalid method \"GE T\""},
      {"bad url", "GET", "http://[::1", "parse \"http://[::1\": "},
      {"password hidden", "GET", "http://user:secret@127.0.0.1:1/",
       "Get \"http://user:***@127.0.0.1:1/\": "},
  };
  for (const Case& c : cases) {
    auto r = NewRequest(c.method, c.url);
    auto res = service.SendObject(&r, nullptr, nullptr);
    ASSERT_FALSE(res) << c.name;
    EXPECT_TRUE(res.error().Message().starts_with(c.want))
        << c.name << ": " << res.error().Message();
  }
  auto refused = NewRequest("GET", "http://127.0.0.1:1/");
  EXPECT_TRUE(service.SendObject(&refused, nullptr, nullptr).error().Is(kConnectFailed));

  EXPECT_EQ(service.SendObject(nullptr, nullptr, nullptr).error().Message(),
            "invalid http request");
  domain::Request grpc = domain::NewGRPCRequest("g");
  EXPECT_EQ(service.SendObject(&grpc, nullptr, nullptr).error().Message(), "invalid http request");
}

// The send's context ends an exchange already on the wire: the peer has sent its headers and
// trickles a day-long body. Without the context's end the guard time-out would end it instead,
// as a time-out.
TEST_F(RestTest, TheSendsContextEndsAnExchangeOnTheWire) {
  using namespace std::chrono_literals;
  config.Spec.General.RequestTimeoutSec = 600;
  struct Case {
    const char* name;
    bool deadline;
    const base::ErrorKind* want;
  };
  for (const Case& c : {Case{"cancelled", false, &base::kCanceled},
                        Case{"past its deadline", true, &base::kDeadlineExceeded}}) {
    SCOPED_TRACE(c.name);
    auto route = testsupport::ServeStall(std::string("rest-context-") + (c.deadline ? "d" : "c"));
    ASSERT_TRUE(route);
    const domain::Request r = NewRequest("GET", route->URL());
    const base::Context ctx = c.deadline ? base::Context::Background().WithTimeout(1500ms)
                                         : base::Context::Background().WithCancel();
    std::atomic<bool> done{false};
    std::optional<base::Result<Response>> got;
    std::jthread send([&] {
      got = service.SendObject(ctx, &r, nullptr, nullptr);
      done = true;
    });
    if (!c.deadline) {
      ASSERT_TRUE(route->Arrived([&] { return done.load(); }));
      ctx.Cancel();
    }
    send.join();
    ASSERT_TRUE(got);
    ASSERT_FALSE(*got);
    EXPECT_TRUE(got->error().Is(*c.want)) << got->error().Message();
    EXPECT_FALSE(got->error().Is(kTimeout)) << got->error().Message();
  }
  // A context that is already over sends nothing.
  auto route = testsupport::ServeStall("rest-context-over");
  ASSERT_TRUE(route);
  const base::Context over = base::Context::Background().WithCancel();
  over.Cancel();
  const domain::Request r = NewRequest("GET", route->URL());
  auto got = service.SendObject(over, &r, nullptr, nullptr);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::kCanceled)) << got.error().Message();
  EXPECT_FALSE(std::filesystem::exists(route->folder.path + "/requests.log"));
}

TEST_F(RestTest, ProxiesOfTheEnvironmentAreIgnored) {
  const char* names[] = {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"};
  for (const char* name : names) setenv(name, "http://127.0.0.1:1", 1);
  config.Spec.General.VaidateTLSCertificates = false;
  Response plain = MustSend(NewRequest("GET", Http("/echo")));
  Response tls = MustSend(NewRequest("GET", Https("/echo")));
  for (const char* name : names) unsetenv(name);
  EXPECT_EQ(plain.StatusCode, 200);
  EXPECT_EQ(tls.StatusCode, 200);
}

TEST_F(RestTest, UserInfoInTheURLBecomesBasicAuth) {
  Echo e = ParseEcho(MustSend(NewRequest(
      "GET", testsupport::ServerURL("http", http_port, "/echo").insert(7, "user:pass@"))));
  EXPECT_EQ(e.Values("Authorization"), (std::vector<std::string>{"Basic dXNlcjpwYXNz"}));
}

class Http2Test : public RestTest {
 protected:
  void SetUp() override {
    RestTest::SetUp();
    auto h2 = testsupport::ServerPort("h2_server", "h2");
    auto h2c = testsupport::ServerPort("h2c_server", "h2c");
    ASSERT_TRUE(h2 && h2c) << "the h2 fixtures are not running: run the tests with ctest";
    h2_port = *h2;
    h2c_port = *h2c;
    config.Spec.General.HTTPVersion = "http/2";
  }
  int h2_port = 0;
  int h2c_port = 0;
};

TEST_F(Http2Test, OverTLSAndWithPriorKnowledge) {
  config.Spec.General.VaidateTLSCertificates = false;
  auto dir = base::TempDir::Make();
  ASSERT_TRUE(dir);
  const std::string path = dir->path() + "/up.bin";
  workspace = dir->path();
  ASSERT_TRUE(base::WriteFileAtomic(path, std::string("h2 \x00 body", 9)));

  for (const std::string& base_url : {testsupport::ServerURL("https", h2_port, ""),
                                      testsupport::ServerURL("http", h2c_port, "")}) {
    Response get = MustSend(NewRequest("GET", base_url + "/hello.txt"));
    EXPECT_EQ(get.StatusCode, 200) << base_url;
    EXPECT_EQ(get.Body, "hello over h2\n") << base_url;
    EXPECT_TRUE(get.ResponseHeaders.at("Server").starts_with("nghttpd")) << base_url;

    // The binary body brings "Connection: Keep-Alive", which HTTP/2 forbids: it stays home.
    auto post = NewRequest("POST", base_url + "/echo");
    Part(post).Body.Type = "binary";
    Part(post).Body.BinaryFilePath = path;
    Response echoed = MustSend(post);
    EXPECT_EQ(echoed.StatusCode, 200) << base_url;
    EXPECT_EQ(echoed.Body, std::string("h2 \x00 body", 9)) << base_url;
    EXPECT_EQ(echoed.RequestHeaders.count("Connection"), 0u);

    // A raw body of unknown length.
    auto text = NewRequest("PUT", base_url + "/echo");
    Part(text).Body.Type = "text";
    Part(text).Body.Data = "streamed text";
    EXPECT_EQ(MustSend(text).Body, "streamed text") << base_url;
  }
  Response tls =
      MustSend(NewRequest("GET", testsupport::ServerURL("https", h2_port, "/hello.txt")));
  std::vector<std::string> names;
  for (const auto& s : tls.Timeline) names.push_back(s.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"TCP Connect", "TLS Handshake", "Request Sent",
                                             "Waiting (TTFB)", "Download"}));
}

// The content-length header each request of the frame log carried, by path, read from the log
// until the request to `path` has arrived whole; none when the log ends first.
std::optional<std::string> LoggedContentLength(int log_fd, const std::string& path,
                                               std::string& pending) {
  // "[id=C] [  t] recv (stream_id=S) name: value", then "recv HEADERS frame <..., stream_id=S>"
  std::map<std::string, std::pair<std::string, std::string>> streams;  // "C/S": path, length
  for (;;) {
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      const std::string conn = line.substr(0, line.find(']') + 1);
      if (size_t at = line.find("recv (stream_id="); at != std::string::npos) {
        const size_t close = line.find(") ", at);
        std::pair<std::string, std::string>& st =
            streams[conn + line.substr(at + 16, close - at - 16)];
        const std::string field = line.substr(close + 2);
        if (field.starts_with(":path: ")) st.first = field.substr(7);
        if (field.starts_with("content-length: ")) st.second = field.substr(16);
      } else if (size_t h = line.find("recv HEADERS frame <"); h != std::string::npos) {
        const size_t id = line.find("stream_id=", h);
        const std::string key = conn + line.substr(id + 10, line.find('>', id) - id - 10);
        if (streams[key].first == path) return streams[key].second;
      }
    }
    char buf[4096];
    const ssize_t n = ::read(log_fd, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending.append(buf, static_cast<size_t>(n));
  }
}

// Over HTTP/2 too every body of known length says so in its headers, as curl's does.
TEST_F(Http2Test, EveryBodyKindDeclaresItsLength) {
  auto dir = base::TempDir::Make();
  ASSERT_TRUE(dir);
  workspace = dir->path();
  const std::string file = dir->path() + "/up.bin";
  ASSERT_TRUE(base::WriteFileAtomic(file, std::string("h2 \x00 body", 9)));
  auto server = testsupport::Nghttpd::StartPlainLogged(dir->path());
  ASSERT_TRUE(server) << server.error().Message();
  std::string pending;
  struct Case {
    std::string type;
    std::function<void(domain::HTTPRequest&)> fill;
  };
  const std::vector<Case> cases = {
      {"json", [](auto& r) { r.Body.Data = R"({"a": 1})"; }},
      {"text", [](auto& r) { r.Body.Data = "plain words"; }},
      {"xml", [](auto& r) { r.Body.Data = "<a>1</a>"; }},
      {"urlencoded", [](auto& r) { r.Body.URLEncoded = {Row("a", "1 2")}; }},
      {"formData", [](auto& r) { r.Body.FormData.Fields = {Field("text", "t", "v", {})}; }},
      {"binary", [&](auto& r) { r.Body.BinaryFilePath = file; }},
  };
  for (const Case& c : cases) {
    const std::string path = "/echo-" + c.type;
    auto r = NewRequest("POST", testsupport::ServerURL("http", (*server)->Port(), path));
    Part(r).Body.Type = c.type;
    c.fill(Part(r));
    Response got = MustSend(r);
    ASSERT_EQ(got.StatusCode, 200) << c.type;
    EXPECT_FALSE(got.Body.empty()) << c.type;
    EXPECT_EQ(LoggedContentLength((*server)->LogFd(), path, pending),
              std::to_string(got.Body.size()))
        << c.type;
  }
}

TEST_F(Http2Test, SelfSignedFailsByDefaultAndHTTP1ServerIsRefused) {
  auto r = NewRequest("GET", testsupport::ServerURL("https", h2_port, "/hello.txt"));
  auto res = service.SendObject(&r, nullptr, nullptr);
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Is(kTLSFailed)) << res.error().Message();

  // An HTTP/2-only transport never falls back to HTTP/1.1.
  config.Spec.General.VaidateTLSCertificates = false;
  auto http1 = NewRequest("GET", Https("/echo"));
  res = service.SendObject(&http1, nullptr, nullptr);
  ASSERT_FALSE(res);
  EXPECT_NE(res.error().Message().find("http2: unexpected ALPN protocol"), std::string::npos)
      << res.error().Message();
}

TEST(MultipartBodyTest, NoEnabledFieldGivesTheClosingLineOnly) {
  domain::FormData form;
  form.Fields = {Field("text", "a", "1", {}, false), Field("other", "b", "2", {})};
  EXPECT_EQ(MultipartBody(form, "XYZ", nullptr).value(), "\r\n--XYZ--\r\n");
  EXPECT_NE(RandomBoundary(), RandomBoundary());
}

}  // namespace
}  // namespace tavlen::egress::rest
