#include "ui/container/url_sync.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/domain/global_config.hpp"
#include "internal/sender/service.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/test_servers.hpp"

namespace tavlen::ui::container {
namespace {

domain::KeyValue kv(std::string key, std::string value, bool enable = true, std::string id = "") {
  domain::KeyValue r;
  r.ID = std::move(id);
  r.Key = std::move(key);
  r.Value = std::move(value);
  r.Enable = enable;
  return r;
}

TEST(URLSync, URLFromParams) {
  struct Case {
    std::string url;
    std::vector<domain::KeyValue> rows;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"/p?a=1", {kv("a", "2")}, "/p?a=2"},
      {"/p?a=1", {kv("a", "2", false)}, "/p"},
      {"/p?a=1", {}, "/p"},
      {"/p", {}, "/p"},
      {"", {kv("a", "1")}, ""},
      {"", {}, ""},
      {"/p", {kv("a", "1"), kv("b", ""), kv("", "3"), kv("c", "x=y")}, "/p?a=1&c=x=y"},
      {"/p", {kv("b", "")}, "/p"},
      {"http://h/p?x=1#frag", {kv("y", "{{v}}")}, "http://h/p?y={{v}}#frag"},
      {"http://h/p#frag", {kv("y", "1")}, "http://h/p?y=1#frag"},
      {"http://h/p?x=1#frag", {}, "http://h/p#frag"},
      // Parts that give no row survive a table edit, after the rows' pairs; a value holding "="
      // is a row's, written once from the row.
      {"/p?a=1&debug&t=abc==", {kv("a", "2"), kv("t", "abc==")}, "/p?a=2&t=abc==&debug"},
      {"/p?a=1&debug&t=abc==", {kv("a", "2")}, "/p?a=2&debug"},
      {"/p?a=1&debug&t=abc==", {}, "/p?debug"},
      {"/p?debug&a=1&c=2=3", {kv("a", "1", false), kv("c", "2=3")}, "/p?c=2=3&debug"},
      {"/p?&&a=1&", {kv("a", "1")}, "/p?a=1"},
      {"/p??flag", {}, "/p?flag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(SyncURLFromParams(c.url, c.rows), c.want);
  }
}

// The mend is stable: reading the rows back and writing them again keeps every part.
TEST(URLSync, RowlessPartsSurviveARoundTrip) {
  const std::string url = "/p?a=1&debug&t=abc==&b=2";
  const URLParams p = SyncParamsFromURL(url, {}, {});
  EXPECT_EQ(SyncURLFromParams(url, p.Query), "/p?a=1&t=abc==&b=2&debug");
}

// The editor's round: the URL gives the rows, a table edit writes the URL, whose rows are read
// back. A value holding "=" stays one row and one parameter however often the table is edited.
TEST(URLSync, AValueHoldingEqualsIsOneParameterBothWays) {
  std::string url = "/p?a=1&sig=abc==&b=2";
  std::vector<domain::KeyValue> rows = SyncParamsFromURL(url, {}, {}).Query;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].Key, "sig");
  EXPECT_EQ(rows[1].Value, "abc==");
  const std::string sigID = rows[1].ID;
  for (const char* value : {"9", "10", "11"}) {
    SCOPED_TRACE(value);
    rows[0].Value = value;
    url = SyncURLFromParams(url, rows);
    EXPECT_EQ(url, std::string("/p?a=") + value + "&sig=abc==&b=2");
    rows = SyncParamsFromURL(url, {}, rows).Query;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].ID, sigID);
    EXPECT_EQ(rows[1].Value, "abc==");
  }
}

// What a user types into a row is written escaped where the URL would read it otherwise, and
// every piece no row changed keeps its text.
TEST(URLSync, ATableEditEscapesWhatItWrites) {
  struct Case {
    const char* name;
    std::string url;
    std::vector<domain::KeyValue> rows;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"\"&\" in a value", "/p?q=a&x=1", {kv("q", "a&b"), kv("x", "1")}, "/p?q=a%26b&x=1"},
      {"\"#\" in a value", "/p?q=a#top", {kv("q", "a#b")}, "/p?q=a%23b#top"},
      {"\"%\" in a value", "/p?q=a", {kv("q", "100%")}, "/p?q=100%25"},
      {"\"=\" in a value", "/p?q=a", {kv("q", "x=y")}, "/p?q=x=y"},
      {"\"&\", \"#\", \"=\" and \"%\" in a key",
       "/p?a=1",
       {kv("a&b#c=d%", "1")},
       "/p?a%26b%23c%3Dd%25=1"},
      {"placeholders stay whole", "/p", {kv("q", "{{a&b}}&{{c}}")}, "/p?q={{a&b}}%26{{c}}"},
      {"untouched pieces keep their escapes",
       "/p?q=%41%20b&r=a%2Fb&x=1",
       {kv("q", "%41%20b"), kv("r", "a%2Fb"), kv("x", "2")},
       "/p?q=%41%20b&r=a%2Fb&x=2"},
      {"a piece with an empty key, one with an empty value",
       "/p?=x&a=1&e=",
       {kv("", "x"), kv("a", "2"), kv("e", "")},
       "/p?=x&a=2&e="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SyncURLFromParams(c.url, c.rows), c.want);
  }
}

// The editor's round with typed "&", "#", "=" and "%": each table edit writes the URL, whose
// rows read back as typed, and a second edit writes each parameter once.
TEST(URLSync, TypedTextRoundTripsThroughTwoEdits) {
  struct Case {
    const char* key;
    const char* value;
    const char* written;  // the URL after the first edit
  };
  const Case cases[] = {
      {"q", "a&b", "/p?q=a%26b&x=1#top"},           {"q", "a#b", "/p?q=a%23b&x=1#top"},
      {"q", "50%=half", "/p?q=50%25=half&x=1#top"}, {"q", "%zz", "/p?q=%25zz&x=1#top"},
      {"k=v&w", "1", "/p?k%3Dv%26w=1&x=1#top"},     {"#", "%", "/p?%23=%25&x=1#top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    std::string url = "/p?q=a&x=1#top";
    std::vector<domain::KeyValue> rows = SyncParamsFromURL(url, {}, {}).Query;
    ASSERT_EQ(rows.size(), 2u);
    rows[0].Key = c.key;
    rows[0].Value = c.value;
    url = SyncURLFromParams(url, rows);
    EXPECT_EQ(url, c.written);
    // The second edit, on the rows the table still holds.
    rows[1].Value = "2";
    url = SyncURLFromParams(url, rows);
    EXPECT_EQ(url, std::string(c.written).replace(std::string(c.written).find("x=1"), 3, "x=2"));
    const std::vector<domain::KeyValue> read = SyncParamsFromURL(url, {}, rows).Query;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], rows[0]) << "the row reads back as typed, its id kept";
    EXPECT_EQ(read[1], rows[1]);
    EXPECT_EQ(SyncURLFromParams(url, read), url);
  }
}

// An escape typed into a row (a token pasted already encoded) is sent as typed, in a key too,
// while a raw "&", "#", a key's "=" and a "%" that begins no escape are escaped. The URL read
// into rows and written from them is the same text, and the server decodes what was meant.
TEST(URLSync, TypedEscapesAreSentAsTyped) {
  const auto port = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(port) << "the http_server fixture is not running: run the tests with ctest";
  struct Case {
    const char* key;
    const char* value;
    const char* piece;                            // what the URL holds for the row
    std::pair<std::string, std::string> decoded;  // what the server reads of it
  };
  const Case cases[] = {
      {"sig", "abc%3D%3D", "sig=abc%3D%3D", {"sig", "abc=="}},
      {"q", "a%26b", "q=a%26b", {"q", "a&b"}},
      {"q", "a%23b", "q=a%23b", {"q", "a#b"}},
      {"q", "100%25", "q=100%25", {"q", "100%"}},
      {"q", "a%2Fb", "q=a%2Fb", {"q", "a/b"}},
      {"q", "a%20b", "q=a%20b", {"q", "a b"}},
      {"q", "a%2Bb", "q=a%2Bb", {"q", "a+b"}},
      {"q", "a&b", "q=a%26b", {"q", "a&b"}},
      {"q", "a#b", "q=a%23b", {"q", "a#b"}},
      {"q", "100%", "q=100%25", {"q", "100%"}},
      {"q", "%zz", "q=%25zz", {"q", "%zz"}},
      {"q", "a&b%26", "q=a%26b%26", {"q", "a&b&"}},
      {"k%3D", "1", "k%3D=1", {"k=", "1"}},
      {"k=", "1", "k%3D=1", {"k=", "1"}},
      {"a%26b", "1", "a%26b=1", {"a&b", "1"}},
      {"a&b#", "1", "a%26b%23=1", {"a&b#", "1"}},
  };
  domain::GlobalConfig config;
  config.Spec.General.HTTPVersion = "http/1.1";
  config.Spec.General.RequestTimeoutSec = 30;
  config.Spec.General.ResponseSizeMb = 10;
  auto sender = sender::New(nullptr, nullptr, nullptr, nullptr, [config] { return config; });
  const std::string base = testsupport::ServerURL("http", *port, "/echo");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    std::string url = base + "?x=1#top";
    std::vector<domain::KeyValue> rows = SyncParamsFromURL(url, {}, {}).Query;
    rows.push_back(kv(c.key, c.value, true, "typed"));
    url = SyncURLFromParams(url, rows);
    EXPECT_EQ(url, base + "?x=1&" + c.piece + "#top");

    // The rows the URL gives write it again, and so do the rows as typed after another edit.
    const std::vector<domain::KeyValue> read = SyncParamsFromURL(url, {}, rows).Query;
    EXPECT_EQ(SyncURLFromParams(url, read), url);
    rows[0].Value = "2";
    url = SyncURLFromParams(url, rows);
    EXPECT_EQ(url, base + "?x=2&" + c.piece + "#top");

    domain::Request req = domain::NewHTTPRequest("r");
    req.Spec.HTTP->URL = url;
    req.Spec.HTTP->Request.emplace();
    req.Spec.HTTP->Request->QueryParams = rows;
    const sender::SendResult res = sender->Send(&req, nullptr);
    ASSERT_TRUE(res.ok()) << res.Err->Message();
    ASSERT_TRUE(res.Response);
    const testsupport::Echo e = testsupport::ParseEcho(res.Response->Body);
    EXPECT_EQ(e.target, "/echo?x=2&" + std::string(c.piece));
    EXPECT_EQ(e.query, (std::vector<std::pair<std::string, std::string>>{{"x", "2"}, c.decoded}));
  }
}

TEST(URLSync, ParamsFromURL) {
  const URLParams none = SyncParamsFromURL("", {kv("id", "7")}, {});
  EXPECT_TRUE(none.Query.empty());
  EXPECT_TRUE(none.Path.empty());

  const URLParams p = SyncParamsFromURL("/{id}/x?a=1&b&c=2=3", {}, {});
  ASSERT_EQ(p.Query.size(), 2u);
  EXPECT_EQ(p.Query[0].Key, "a");
  EXPECT_EQ(p.Query[0].Value, "1");
  EXPECT_TRUE(p.Query[0].Enable);
  EXPECT_EQ(p.Query[0].ID.size(), 36u);
  EXPECT_EQ(p.Query[1].Key, "c");
  EXPECT_EQ(p.Query[1].Value, "2=3");
  ASSERT_EQ(p.Path.size(), 1u);
  EXPECT_EQ(p.Path[0].Key, "id");
  EXPECT_EQ(p.Path[0].Value, "");
  EXPECT_TRUE(p.Path[0].Enable);

  const URLParams kept = SyncParamsFromURL("/{id}/x?a=1", {kv("id", "7", false, "p1")}, {});
  ASSERT_EQ(kept.Path.size(), 1u);
  EXPECT_EQ(kept.Path[0], kv("id", "7", false, "p1"));

  const URLParams later =
      SyncParamsFromURL("/{id}", {kv("id", "1", true, "p1"), kv("id", "2", true, "")}, {});
  ASSERT_EQ(later.Path.size(), 1u);
  EXPECT_EQ(later.Path[0].Value, "2") << "the later current row wins";
  EXPECT_EQ(later.Path[0].ID, "p1") << "an empty id does not replace one";

  const URLParams templ = SyncParamsFromURL("/{{base}}/{id}", {}, {});
  ASSERT_EQ(templ.Path.size(), 1u);
  EXPECT_EQ(templ.Path[0].Key, "id");
  EXPECT_TRUE(templ.Query.empty());

  const URLParams cased = SyncParamsFromURL("/{Id}", {kv("id", "7", true, "p1")}, {});
  EXPECT_EQ(cased.Path[0].Value, "") << "keys compare exactly";

  // Query rows keep the ids of the current rows of their key and place; values come from the URL.
  const URLParams query =
      SyncParamsFromURL("/{id}?a=2&b=1", {}, {kv("a", "1", true, "q1"), kv("b", "1", false, "q2")});
  ASSERT_EQ(query.Query.size(), 2u);
  EXPECT_EQ(query.Query[0], kv("a", "2", true, "q1"));
  EXPECT_NE(query.Query[1].ID, "q2") << "a disabled row is not what the URL names";
  EXPECT_TRUE(query.Query[1].Enable);
}

}  // namespace
}  // namespace tavlen::ui::container
