#include "ui/container/url_sync.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
      {"http://h/p?x=1#frag", {kv("y", "{{v}}")}, "http://h/p?y={{v}}"},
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
