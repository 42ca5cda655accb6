/*
 * Checks the small parts a request is built from: key/value rows, query and path text, rows kept
 * beside a stored URL, pre- and post-request actions, and auth data. Many tests walk a table of
 * cases and flatten the resulting rows to strings with Keys or Described, so a mismatch prints as
 * readable text. The query tests build on one another: first a single cell is escaped and read
 * back, then a whole query, then an edit over an old query, and last rows aligned with a URL or
 * inside a YAML document. The tests share no state, and a fresh id is checked for its UUID form,
 * not its value.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/encoding.hpp"
#include "internal/domain/auth.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/domain/post_request.hpp"
#include "internal/domain/pre_request.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/url_params.hpp"

namespace tavlen::domain {
namespace {

// Leaves the id, Locked and Unset at their defaults, so the row is usable unless enable is passed
// as false. IDRow further down builds on this for tests that follow ids.
KeyValue Row(std::string key, std::string value, bool enable = true) {
  KeyValue kv;
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = enable;
  return kv;
}

// Drops the id and the Enable flag, so a test that cares about those checks them separately.
// Nothing is escaped in the joined text: key "k=x" with value "1" shows as "k=x=1", the same as
// key "k" with value "x=1".
std::vector<std::string> Keys(const std::vector<KeyValue>& rows) {
  std::vector<std::string> out;
  for (const KeyValue& kv : rows) out.push_back(kv.Key + "=" + kv.Value);
  return out;
}

// Enable affects Usable alone, while Locked or Unset turns off both Usable and Available. A
// disabled row is therefore still available.
TEST(KeyValueTest, UsableAndAvailable) {
  KeyValue kv = Row("a", "1");
  EXPECT_TRUE(kv.Usable());
  EXPECT_TRUE(kv.Available());
  kv.Enable = false;
  EXPECT_FALSE(kv.Usable());
  EXPECT_TRUE(kv.Available());
  // Enable goes back on so that Locked alone accounts for the two false results. Locked is cleared
  // below for the same reason before Unset is tried.
  kv.Enable = true;
  kv.Locked = true;
  EXPECT_FALSE(kv.Usable());
  EXPECT_FALSE(kv.Available());
  kv.Locked = false;
  kv.Unset = true;
  EXPECT_FALSE(kv.Usable());
  EXPECT_FALSE(kv.Available());
}

// Keys match without regard to case, and an enabled request header replaces the collection's
// header of that name. Here "Accept=json" gives way to "accept=xml", while the disabled X-Off and
// Trace rows disappear. The two X-Team rows both stay, since duplicates within the collection are
// not folded, and collection rows come before request rows.
TEST(KeyValueTest, MergeHeaders) {
  std::vector<KeyValue> collection = {Row("Accept", "json"), Row("X-Team", "core"),
                                      Row("X-Off", "1", false), Row("X-Team", "second")};
  std::vector<KeyValue> request = {Row("accept", "xml"), Row("Trace", "1", false)};
  EXPECT_EQ(Keys(MergeHeaders(collection, request)),
            (std::vector<std::string>{"X-Team=core", "X-Team=second", "accept=xml"}));

  // A disabled request header does not hide the collection's.
  std::vector<KeyValue> disabled_accept = {Row("Accept", "xml", false)};
  EXPECT_EQ(Keys(MergeHeaders({Row("ACCEPT", "json")}, disabled_accept)),
            (std::vector<std::string>{"ACCEPT=json"}));

  // With no collection rows at all the request comes back as it is, its disabled Trace row
  // included. The comparison is on whole rows, so ids and flags count too.
  EXPECT_EQ(MergeHeaders({}, request), request);
  // Collection headers that are all disabled still drop the request's disabled rows.
  EXPECT_EQ(Keys(MergeHeaders({Row("A", "1", false)}, request)),
            (std::vector<std::string>{"accept=xml"}));
}

TEST(KeyValueTest, MetadataToKeyValueJoinsValues) {
  // Several values under one name become one row joined with a comma, as "1" and "2" give "1,2". A
  // name with no values still gives a row, with an empty value.
  auto rows = MetadataToKeyValue({{"x-ids", {"1", "2"}}, {"x-one", {"a"}}, {"x-none", {}}});
  ASSERT_EQ(rows.size(), 3u);
  for (const KeyValue& kv : rows) {
    EXPECT_EQ(kv.ID, "");
    EXPECT_FALSE(kv.Enable);
  }
  // Comparing as a set leaves the order of the rows open. The size check above is what catches a
  // duplicate, which the set would swallow.
  std::vector<std::string> keys = Keys(rows);
  std::set<std::string> got(keys.begin(), keys.end());
  EXPECT_EQ(got, (std::set<std::string>{"x-ids=1,2", "x-one=a", "x-none="}));
}

TEST(UrlParamsTest, ParseQueryParams) {
  struct Case {
    const char* query;
    std::vector<std::string> want;
  };
  // Ampersands and "#" inside a {{placeholder}} do not cut the text, so "q={{a&b#c}}&n=1" is two
  // rows. In "%2541" the "%25" stays as written, because turning it into "%" would leave "%41",
  // which is an escape for something else. In "%25zz" there is no such risk, and it reads as
  // "%zz".
  const Case cases[] = {
      {"?a=1&b&c=2=3&d=", {"a=1", "c=2=3", "d="}},
      {"a=1&sig=abc==&b=2", {"a=1", "sig=abc==", "b=2"}},
      {"t==x&==", {"t==x", "=="}},
      {"a=%20x&&=v&e=f", {"a=%20x", "=v", "e=f"}},
      {"??a=1", {"?a=1"}},
      {"?", {}},
      {"", {}},
      {"{{k}}={{v}}", {"{{k}}={{v}}"}},
      // Escapes of what a row's text escapes read back; others stay as written.
      {"q=a%26b%23c&k%3Dx=1&p=100%25&s=%2526%20%2B",
       {"q=a&b#c", "k=x=1", "p=100%", "s=%2526%20%2B"}},
      // A value writes "=" as it is, so its "%3D" is the user's; a key's lower-case one too.
      {"sig=abc%3D%3D&k%3d=1", {"sig=abc%3D%3D", "k%3d=1"}},
      // "%25" reads as "%" only where that "%" begins no escape.
      {"a=%2541&b=%25zz&c=%25%26", {"a=%2541", "b=%zz", "c=%&"}},
      // A fragment is no part of the last value.
      {"x=1&y=2#top&z=3", {"x=1", "y=2"}},
      {"q={{a&b#c}}&n=1", {"q={{a&b#c}}", "n=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto rows = ParseQueryParams(c.query);
    EXPECT_EQ(Keys(rows), c.want);
    // Collecting the ids in a set shows that they are distinct: a repeated id would make the set
    // smaller than the row list. For a query without rows both sizes are zero.
    std::set<std::string> ids;
    for (const KeyValue& kv : rows) {
      EXPECT_TRUE(kv.Enable);
      EXPECT_TRUE(base::IsUUID(kv.ID));
      ids.insert(kv.ID);
    }
    EXPECT_EQ(ids.size(), rows.size());
  }
  // What gives no row is what a table edit keeps of the old query.
  EXPECT_EQ(QueryPartsWithoutRow("?a=1&b&c=2=3&d=&&e"), (std::vector<std::string>{"b", "e"}));
  // An empty query has no parts to keep, and neither does the empty piece in "&&e" above. What is
  // kept is text without an "=", such as "b".
  EXPECT_EQ(QueryPartsWithoutRow(""), std::vector<std::string>{});
}

// A name in single braces gives one row with an empty value for each time it occurs, so "{id}"
// used twice gives two rows. Double braces mark a placeholder and give none.
TEST(UrlParamsTest, ParsePathParams) {
  struct Case {
    const char* path;
    std::vector<std::string> want;
  };
  // An opening brace met before the closing one starts the name over, so "/{a{b}/c" yields "b" and
  // not "a{b". An empty name and a brace that is never closed yield nothing, and spaces inside the
  // braces stay part of the name.
  const Case cases[] = {
      {"/users/{id}/{{tenant}}/x{y", {"id="}},
      {"/a/{id}/b/{id}", {"id=", "id="}},
      {"{a}{b}", {"a=", "b="}},
      {"/{}/{x", {}},
      {"/{a{b}/c", {"b="}},
      {"/{{a}}/{b}", {"b="}},
      {"/{ spaced }", {" spaced ="}},
      {"", {}},
      {"{", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto rows = ParsePathParams(c.path);
    EXPECT_EQ(Keys(rows), c.want);
    for (const KeyValue& kv : rows) {
      EXPECT_TRUE(kv.Enable);
      EXPECT_TRUE(base::IsUUID(kv.ID));
    }
  }
}

// Disabled rows and rows with an empty key or an empty value are left out. Such rows can sit in
// the table without showing in a query written afresh, which the later tests on rows and URLs take
// into account.
TEST(UrlParamsTest, EncodeQueryParams) {
  EXPECT_EQ(EncodeQueryParams({Row("a", "1"), Row("b", ""), Row("c", "3", false)}), "a=1");
  // The space stays raw, while "&" must become "%26", or it would end the value and start another
  // parameter.
  EXPECT_EQ(EncodeQueryParams({Row("a", "x y"), Row("", "v"), Row("b", "&")}), "a=x y&b=%26");
  EXPECT_EQ(EncodeQueryParams({}), "");
}

// A URL cut at its query and fragment, and written back with another query.
TEST(UrlParamsTest, CutURLAndWithQueryText) {
  // A missing query differs from an empty one: "/p" has none, while "/p?" has one of length zero.
  // The same goes for the fragment, hence null beside "" in these fields.
  struct Case {
    const char* url;
    const char* before;
    const char* query;      // null: none
    const char* fragment;   // null: none
    const char* withQuery;  // WithQueryText(url, "n=1")
    const char* without;    // WithQueryText(url, "")
  };
  // The first "#" outside a placeholder ends the query, so in "/p#a?b" the "?" belongs to the
  // fragment and there is no query. Marks inside {{...}} do not count, which keeps "{{a?b}}/p"
  // whole in front of the cut.
  const Case cases[] = {
      {"/p?x=1#top", "/p", "x=1", "top", "/p?n=1#top", "/p#top"},
      {"/p?x=1", "/p", "x=1", nullptr, "/p?n=1", "/p"},
      {"/p#a?b", "/p", nullptr, "a?b", "/p?n=1#a?b", "/p#a?b"},
      {"/p?", "/p", "", nullptr, "/p?n=1", "/p"},
      {"/p?#", "/p", "", "", "/p?n=1#", "/p#"},
      {"/p", "/p", nullptr, nullptr, "/p?n=1", "/p"},
      {"{{base}}/p?q={{a#b?c}}#f", "{{base}}/p", "q={{a#b?c}}", "f", "{{base}}/p?n=1#f",
       "{{base}}/p#f"},
      {"{{a?b}}/p", "{{a?b}}/p", nullptr, nullptr, "{{a?b}}/p?n=1", "{{a?b}}/p"},
      {"", "", nullptr, nullptr, "?n=1", ""},
  };
  // Brackets keep an empty part apart from a missing one: the first prints as "[]", the second as
  // "none". The lambda below does the same for the expected pointers.
  auto text = [](std::optional<std::string_view> v) -> std::string {
    return v ? "[" + std::string(*v) + "]" : "none";
  };
  auto want = [](const char* v) -> std::string { return v ? "[" + std::string(v) + "]" : "none"; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const URLCut cut = CutURL(c.url);
    EXPECT_EQ(cut.before, c.before);
    EXPECT_EQ(text(cut.query), want(c.query));
    EXPECT_EQ(text(cut.fragment), want(c.fragment));
    // A new query goes in front of the fragment even where there was none before: "/p#a?b" becomes
    // "/p?n=1#a?b".
    EXPECT_EQ(WithQueryText(c.url, "n=1"), c.withQuery);
    // An empty query text removes the "?" as well, while the fragment stays, even an empty one:
    // "/p?#" becomes "/p#".
    EXPECT_EQ(WithQueryText(c.url, ""), c.without);
  }
}

// What a user types into a key or value cell is written so that it stays one parameter and
// the server gets what was typed: "&", "#" (and "=" in a key) and a "%" that begins no escape
// are escaped, an escape the user typed goes as typed, placeholders stay whole. Read back from
// the URL, a row shows the text or, for an escape the program would have made, its character;
// either writes the same URL again.
TEST(UrlParamsTest, RowTextIsEscapedInTheURLAndReadsBack) {
  // The two row fields are filled in only where reading back gives something other than the typed
  // text. Null stands for "same as typed".
  struct Case {
    const char* typed;
    const char* value;               // WriteQueryText(typed, false)
    const char* key;                 // WriteQueryText(typed, true)
    const char* valueRow = nullptr;  // ReadQueryText(value, false), when not typed
    const char* keyRow = nullptr;    // ReadQueryText(key, true), when not typed
  };
  // Keys and values differ over "=": typed "abc%3D%3D" stays so as a value, because a value writes
  // "=" raw and "==" would change the URL, but as a key it reads back as "abc==", which is written
  // as "%3D%3D" again. In "%%41" just the first "%" begins no escape, giving "%25%41". An unclosed
  // "{{y" is plain text, so the "&" before it is still escaped.
  const Case cases[] = {
      {"a&b", "a%26b", "a%26b"},
      {"x#y", "x%23y", "x%23y"},
      {"k=v", "k=v", "k%3Dv"},
      {"100%", "100%25", "100%25"},
      {"%", "%25", "%25"},
      {"%2", "%252", "%252"},
      {"%zz", "%25zz", "%25zz"},
      {"%{{v}}", "%25{{v}}", "%25{{v}}"},
      {"a%20b%C3%A9", "a%20b%C3%A9", "a%20b%C3%A9"},
      // Escapes the user typed, pasted already encoded.
      {"abc%3D%3D", "abc%3D%3D", "abc%3D%3D", nullptr, "abc=="},
      {"a%26b", "a%26b", "a%26b", "a&b", "a&b"},
      {"a%23b", "a%23b", "a%23b", "a#b", "a#b"},
      {"100%25", "100%25", "100%25", "100%", "100%"},
      {"a%2Fb", "a%2Fb", "a%2Fb"},
      {"a%2Bb", "a%2Bb", "a%2Bb"},
      {"%3d%25", "%3d%25", "%3d%25", "%3d%", "%3d%"},
      {"%2541", "%2541", "%2541"},
      {"%%41", "%25%41", "%25%41"},
      {"{{a&b#c=%}}", "{{a&b#c=%}}", "{{a&b#c=%}}"},
      {"{{x}}&{{y", "{{x}}%26{{y", "{{x}}%26{{y"},
      {"{{}}&", "{{}}%26", "{{}}%26"},
      {"a+b c/?:@", "a+b c/?:@", "a+b c/?:@"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string valueRow = c.valueRow ? c.valueRow : c.typed;
    const std::string keyRow = c.keyRow ? c.keyRow : c.typed;
    EXPECT_EQ(WriteQueryText(c.typed, false), c.value);
    EXPECT_EQ(WriteQueryText(c.typed, true), c.key);
    EXPECT_EQ(ReadQueryText(c.value, false), valueRow);
    EXPECT_EQ(ReadQueryText(c.key, true), keyRow);
    // The row shown may differ from what was typed, so writing it has to be tried by itself. Typed
    // "a%26b" is shown as "a&b", and that must give "a%26b" once more, or opening and saving a row
    // would alter the URL.
    EXPECT_EQ(WriteQueryText(valueRow, false), c.value) << "the row shown writes the same URL";
    EXPECT_EQ(WriteQueryText(keyRow, true), c.key) << "the row shown writes the same URL";
    // Written into a query, the pair is one piece that reads back as the row.
    if (*c.typed == 0) continue;
    // The text is used once as a key and once as a value, so both forms are tested in one query:
    // typed "k=v" gives "k%3Dv=v&w=k=v". The empty text is skipped above because EncodeQueryParams
    // leaves out rows with an empty key or value.
    const std::string query = EncodeQueryParams({Row(c.typed, "v"), Row("w", c.typed)});
    EXPECT_EQ(query, std::string(c.key) + "=v&w=" + c.value);
    EXPECT_EQ(Keys(ParseQueryParams(query)),
              (std::vector<std::string>{keyRow + "=v", "w=" + valueRow}));
  }
}

// A query the program wrote, or one typed into the URL bar, read into rows and written from
// them afresh, is the same text: the rows stand for exactly what the URL sends.
TEST(UrlParamsTest, AQueryReadIntoRowsWritesBackAsItWas) {
  // The pieces here all have a key and a value, since others would not be written back. Lower-case
  // "%3d" must stay unread in a key: read as "=", it would be written as "%3D". The value "%25%26"
  // goes the other way round, read as "%&" and written as "%25%26".
  const char* queries[] = {
      "sig=abc%3D%3D&q=a%26b&h=a%23b&p=100%25&s=a%2Fb%20c%2Bd",
      "k%3D=1&%26%23=%25&k%3d=%3d",
      "x=%2526&y=%2541&z=%25%26&w=%25%25",
      "q={{a%26b}}&{{k}}={{v}}&e=%C3%A9",
      "t=abc==&u=a=b%3Dc",
  };
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    EXPECT_EQ(EncodeQueryParams(ParseQueryParams(query)), query);
  }
  // A "%" typed into the URL bar that begins no escape stays while its row is untouched; the
  // row written afresh escapes it.
  const std::vector<KeyValue> rows = ParseQueryParams("a=100%&b=%zz");
  EXPECT_EQ(Keys(rows), (std::vector<std::string>{"a=100%", "b=%zz"}));
  // JoinQuery finds the old piece behind each row and reuses its text, so the lone "%" survives.
  // EncodeQueryParams on the next line has no old text to go by and must escape it.
  EXPECT_EQ(JoinQuery(rows, QueryPieces("a=100%&b=%zz"), {}), "a=100%&b=%zz");
  EXPECT_EQ(EncodeQueryParams(rows), "a=100%25&b=%25zz");
}

// Writing rows over a query keeps the text of every piece a row stands for.
TEST(UrlParamsTest, JoinQueryKeepsWhatNoRowChanged) {
  // The rows are the table after an edit, query is the text before it, and extra holds the parts
  // that no row stands for, as QueryPartsWithoutRow returns them.
  struct Case {
    const char* name;
    const char* query;  // written
    std::vector<KeyValue> rows;
    std::string want;
    std::vector<std::string> extra = {};
  };
  // Row order decides the order of the result: "a=1&a=1&a=2" with rows 1, 2, 1 becomes
  // "a=1&a=2&a=1". An untouched "e=" is kept because a row stands for it, whereas a new row with
  // an empty value adds nothing. Extra parts follow the rows, as in "a=1&debug".
  const Case cases[] = {
      {"a piece with an empty key and one with an empty value",
       "=x&a=1&e=",
       {Row("", "x"), Row("a", "2"), Row("e", "")},
       "=x&a=2&e="},
      {"escapes of untouched pieces",
       "q=%41%20b&r=a%26b&a=1",
       {Row("q", "%41%20b"), Row("r", "a&b"), Row("a", "9")},
       "q=%41%20b&r=a%26b&a=9"},
      {"rows held as the URL writes them",
       "r=a%26b&a=1",
       {Row("r", "a%26b"), Row("a", "2")},
       "r=a%26b&a=2"},
      {"a repeated key",
       "a=1&a=1&a=2",
       {Row("a", "1"), Row("a", "2"), Row("a", "1")},
       "a=1&a=2&a=1"},
      {"a new row with what needs escaping",
       "a=1",
       {Row("a", "1"), Row("k=", "a&b#%")},
       "a=1&k%3D=a%26b%23%25"},
      {"a new row with typed escapes",
       "a=1",
       {Row("a", "1"), Row("k%3D", "abc%3D%3D%26")},
       "a=1&k%3D=abc%3D%3D%26"},
      {"a new row without a value, a disabled row",
       "a=1",
       {Row("a", "1"), Row("b", ""), Row("a", "1", false)},
       "a=1"},
      {"a row given up, a part no row stands for",
       "=x&a=1&debug",
       {Row("a", "1")},
       "a=1&debug",
       {"debug"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JoinQuery(c.rows, QueryPieces(c.query), c.extra), c.want);
  }
}

// An empty id is a legal argument and stands for a row stored without one, which must be given a
// fresh id when rows are matched.
KeyValue IDRow(std::string id, std::string key, std::string value, bool enable = true) {
  KeyValue kv = Row(std::move(key), std::move(value), enable);
  kv.ID = std::move(id);
  return kv;
}

// Rows as "id:key=value", a fresh id shown as "new" ("-" for a disabled row's mark).
std::vector<std::string> Described(const std::vector<KeyValue>& rows,
                                   const std::vector<KeyValue>& current) {
  std::vector<std::string> out;
  for (const KeyValue& kv : rows) {
    bool known = false;
    // An empty id does not count as known. A row that came back with one would show as "?", which
    // matches no expected text.
    for (const KeyValue& c : current) known = known || (!c.ID.empty() && c.ID == kv.ID);
    std::string id = known ? kv.ID : (base::IsUUID(kv.ID) ? "new" : "?" + kv.ID);
    out.push_back((kv.Enable ? "" : "-") + id + ":" + kv.Key + "=" + kv.Value);
  }
  return out;
}

// Ids have to survive edits in the URL bar so that a row stays the same row. A row is matched by
// its exact key and by its place among the rows with that key; the value plays no part.
TEST(UrlParamsTest, QueryRowsKeepTheIDOfTheirKeyAndPlace) {
  struct Case {
    const char* name;
    const char* query;
    std::vector<KeyValue> current;
    std::vector<std::string> want;
  };
  // With "a=x&b=2&a=y&a=z" the first "a" takes q1, the second q3, and the third finds no row left
  // and gets a new id. For "a=2" the id is q1 although q3 held the value 2, since place decides.
  // Disabled rows are passed over in this count, so with q1 disabled "a=2" takes q2.
  const Case cases[] = {
      {"same key and place",
       "a=1&b=2",
       {IDRow("q1", "a", "1"), IDRow("q2", "b", "2")},
       {"q1:a=1", "q2:b=2"}},
      {"a changed value",
       "a=9&b=2",
       {IDRow("q1", "a", "1"), IDRow("q2", "b", "2")},
       {"q1:a=9", "q2:b=2"}},
      {"a new key",
       "a=1&c=3",
       {IDRow("q1", "a", "1"), IDRow("q2", "b", "2")},
       {"q1:a=1", "new:c=3"}},
      {"a key put first", "c=3&a=1", {IDRow("q1", "a", "1")}, {"new:c=3", "q1:a=1"}},
      {"reordered",
       "b=2&a=1",
       {IDRow("q1", "a", "1"), IDRow("q2", "b", "2")},
       {"q2:b=2", "q1:a=1"}},
      {"a repeated key pairs up by its place among that key's rows",
       "a=x&b=2&a=y&a=z",
       {IDRow("q1", "a", "1"), IDRow("q2", "b", "2"), IDRow("q3", "a", "3")},
       {"q1:a=x", "q2:b=2", "q3:a=y", "new:a=z"}},
      {"one of two repeated rows gone",
       "a=2",
       {IDRow("q1", "a", "1"), IDRow("q3", "a", "2")},
       {"q1:a=2"}},
      {"a disabled row is not in the URL",
       "a=2",
       {IDRow("q1", "a", "1", false), IDRow("q2", "a", "2")},
       {"q2:a=2"}},
      {"keys compare exactly", "A=1", {IDRow("q1", "a", "1")}, {"new:A=1"}},
      {"an empty id is not kept", "a=1", {IDRow("", "a", "1")}, {"new:a=1"}},
      {"no current rows", "a=1&b", {}, {"new:a=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<KeyValue> rows = ParseQueryParamsKeepingIDs(c.query, c.current);
    EXPECT_EQ(Described(rows, c.current), c.want);
    for (const KeyValue& kv : rows) EXPECT_TRUE(kv.Enable);
    std::set<std::string> ids;
    for (const KeyValue& kv : rows) ids.insert(kv.ID);
    EXPECT_EQ(ids.size(), rows.size()) << "no id is given twice";
  }
}

// QueryParamsAgree says whether the rows stand for what the URL sends, and AlignQueryParams
// rebuilds them when they do not. The URL wins over a row's value, and ids are kept where key and
// place still match.
TEST(UrlParamsTest, RowsAreBroughtInLineWithTheURL) {
  struct Case {
    const char* name;
    const char* url;
    std::vector<KeyValue> rows;
    bool agree;
    std::vector<std::string> want;  // AlignQueryParams
  };
  // Disabled rows are no part of the comparison and hold their places in the result. Order counts
  // among the others, so "b=2&a=1" against rows a, b does not agree. With two "via" rows for one
  // parameter, the first keeps its id and takes the URL's value, and the second is dropped.
  const Case cases[] = {
      {"in line",
       "/p?a=1&b=2",
       {IDRow("q1", "a", "1"), IDRow("q2", "b", "2")},
       true,
       {"q1:a=1", "q2:b=2"}},
      {"rows the URL leaves out",
       "/p?a=1&flag&b=",
       {IDRow("q1", "a", "1"), IDRow("q2", "c", "3", false), IDRow("q3", "", ""),
        IDRow("q4", "b", "")},
       true,
       {"q1:a=1", "-q2:c=3", "q4:b="}},
      // Each branch made its row afresh: the merged table holds both.
      {"two rows for one parameter",
       "/echo?via=branch",
       {IDRow("m", "via", "main"), IDRow("b", "via", "branch")},
       false,
       {"m:via=branch"}},
      {"one row's value picked from the other side",
       "/echo?via=branch",
       {IDRow("q1", "via", "main")},
       false,
       {"q1:via=branch"}},
      {"disabled rows keep their places",
       "/p?a=2&b=3",
       {IDRow("d1", "x", "1", false), IDRow("q1", "a", "1"), IDRow("d2", "y", "2", false)},
       false,
       {"-d1:x=1", "q1:a=2", "-d2:y=2", "new:b=3"}},
      {"order differs",
       "/p?b=2&a=1",
       {IDRow("q1", "a", "1"), IDRow("q2", "b", "2")},
       false,
       {"q2:b=2", "q1:a=1"}},
      {"a URL without a query",
       "/p",
       {IDRow("q1", "a", "1"), IDRow("d1", "b", "2", false)},
       false,
       {"-d1:b=2"}},
      {"no rows", "/p?a=1", {}, false, {"new:a=1"}},
      {"neither", "", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QueryParamsAgree(c.url, c.rows), c.agree);
    // This runs for rows already in line too. Alignment then still drops an enabled row that the
    // URL cannot show, such as q3 with its empty key and value.
    const std::vector<KeyValue> aligned = AlignQueryParams(c.url, c.rows);
    EXPECT_EQ(Described(aligned, c.rows), c.want);
    EXPECT_TRUE(QueryParamsAgree(c.url, aligned)) << "aligned rows agree";
  }
}

// The table's rows beside a stored URL: rows in line kept as stored, typed or as the URL writes
// them; rows that stand for something else than the URL sends brought in line.
TEST(UrlParamsTest, TheTableKeepsRowsInLineAndAlignsTheRest) {
  struct Case {
    const char* name;
    const char* url;
    std::vector<KeyValue> rows;
    bool agree;
    std::vector<std::string> want;  // QueryRowsForURL
  };
  // Unlike AlignQueryParams, QueryRowsForURL returns rows in line untouched, even an enabled row
  // without a value, and leaves the rows alone when the URL has no query. A row agrees if its text
  // is either what the piece reads as or the piece itself. For "v=a%3Db" the row "a=b" is neither:
  // it would be written as "a=b".
  const Case cases[] = {
      {"rows as a row holds them",
       "/p?q=a%26b&n=1",
       {IDRow("q1", "q", "a&b"), IDRow("q2", "n", "1")},
       true,
       {"q1:q=a&b", "q2:n=1"}},
      // Files written before rows read escapes: each row writes back its piece as it is.
      {"rows as the URL writes them",
       "/p?q=a%26b%2F&k%3D=1&n=%20&p=100%25",
       {IDRow("q1", "q", "a%26b%2F"), IDRow("q2", "k%3D", "1"), IDRow("d", "x", "%26", false),
        IDRow("e", "e", ""), IDRow("q3", "n", "%20"), IDRow("q4", "p", "100%25")},
       true,
       {"q1:q=a%26b%2F", "q2:k%3D=1", "-d:x=%26", "e:e=", "q3:n=%20", "q4:p=100%25"}},
      {"typed escapes",
       "/p?sig=abc%3D%3D&k%3D=1",
       {IDRow("q1", "sig", "abc%3D%3D"), IDRow("q2", "k=", "1")},
       true,
       {"q1:sig=abc%3D%3D", "q2:k==1"}},
      // Such a row's text was sent escaped once more; the table shows what was sent.
      {"a typed escape its URL escaped again",
       "/p?sig=abc%253D%253D&n=100%2525",
       {IDRow("q1", "sig", "abc%3D%3D"), IDRow("q2", "n", "100%25")},
       false,
       {"q1:sig=abc%253D%253D", "q2:n=100%2525"}},
      {"a value's \"%3D\" is no \"=\"",
       "/p?v=a%3Db",
       {IDRow("q1", "v", "a=b")},
       false,
       {"q1:v=a%3Db"}},
      {"a value that took in the fragment",
       "/p?x=1&y=2#top",
       {IDRow("q1", "x", "1"), IDRow("q2", "y", "2#top")},
       false,
       {"q1:x=1", "q2:y=2"}},
      // The URL decides: it is what was sent.
      {"a typed \"&\" written raw",
       "/p?q=a&b&x=1",
       {IDRow("q1", "q", "a&b"), IDRow("q2", "x", "1")},
       false,
       {"q1:q=a", "q2:x=1"}},
      {"a URL without a query keeps its rows", "/p#f", {IDRow("q1", "a", "1")}, false, {"q1:a=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QueryParamsAgree(c.url, c.rows), c.agree);
    EXPECT_EQ(Described(QueryRowsForURL(c.url, c.rows), c.rows), c.want);
  }
}

// Uses EXPECT and an early return, because gtest's fatal ASSERT macros work only in functions that
// return void. The tree is edited in place, and changed, if given, receives whether anything was
// altered.
std::string AlignedDocument(const std::string& text, bool* changed = nullptr) {
  auto doc = base::yaml::Parse(text);
  EXPECT_TRUE(doc) << text;
  if (!doc) return "";
  const bool did = AlignRequestQueryParams(*doc);
  if (changed != nullptr) *changed = did;
  return base::yaml::Emit(*doc);
}

TEST(UrlParamsTest, RequestDocumentRowsFollowTheURL) {
  const std::string head =
      "kind: Request\nspec:\n  http:\n    method: GET\n    url: /echo?via=branch&n=007\n"
      "    request:\n      queryParams:\n";
  // The spellings "n", "yes" and 007 are deliberate input: rows that need no change must come out
  // with the same text, not as false, true or 7.
  const std::string kept =
      "        - id: d1\n          key: off\n          value: 1\n          enable: n\n";
  const std::string same =
      "        - id: q2\n          key: n\n          value: 007\n          enable: yes\n";
  const std::string doc = head +
                          "        - id: q1\n          key: via\n          value: main\n"
                          "          enable: true\n" +
                          kept + same +
                          "        - id: q3\n          key: via\n          value: branch\n"
                          "          enable: true\n";
  // Row q1 takes the value "branch" from the URL, and q3, a second row for the same parameter,
  // goes. The disabled row and the one for "n" keep their text and order.
  bool changed = false;
  EXPECT_EQ(AlignedDocument(doc, &changed),
            head +
                "        - id: q1\n          key: via\n          value: branch\n"
                "          enable: true\n" +
                kept + same);
  EXPECT_TRUE(changed);

  // Left alone: rows in line (written back byte for byte), other kinds and shapes, rows that do
  // not read.
  const std::string inLine = head + kept +
                             "        - id: q1\n          key: via\n          value: branch\n"
                             "          enable: on\n" +
                             same;
  // These cover an already aligned document, a different kind, a missing http part, missing rows
  // and request, rows that are no list, an enable flag that does not read, and a URL that is no
  // text.
  const std::string others[] = {
      inLine,
      "kind: Collection\nspec:\n  http:\n    url: /p?a=1\n    request:\n      queryParams: []\n",
      "kind: Request\nspec:\n  url: /p?a=1\n  queryParams: []\n",
      "kind: Request\nspec:\n  http:\n    url: /p?a=1\n",
      "kind: Request\nspec:\n  http:\n    url: /p?a=1\n    request:\n      queryParams: x\n",
      "kind: Request\nspec:\n  http:\n    url: /p?a=1\n    request:\n      queryParams:\n"
      "        - id: q1\n          key: a\n          value: 2\n          enable: maybe\n",
      "kind: Request\nspec:\n  http:\n    url: [/p?a=1]\n    request:\n      queryParams: []\n",
  };
  for (const std::string& text : others) {
    SCOPED_TRACE(text);
    // The expected text is the parsed document emitted again, not the input itself, so a
    // difference in layout made by the emitter is not taken for a change of content.
    EXPECT_EQ(AlignedDocument(text, &changed), base::yaml::Emit(*base::yaml::Parse(text)));
    EXPECT_FALSE(changed);
  }

  // A request record without query rows gets them from its URL.
  const std::string added = AlignedDocument(
      "kind: Request\nspec:\n  http:\n    url: /p?a=1\n    request:\n      headers: []\n",
      &changed);
  EXPECT_TRUE(changed);
  // The result is read back as a Request and compared by key and value, because the added row also
  // has an id that Keys leaves out.
  auto req = Request::UnmarshalYaml(added);
  ASSERT_TRUE(req) << added;
  ASSERT_TRUE(req->Spec.HTTP && req->Spec.HTTP->Request);
  EXPECT_EQ(Keys(req->Spec.HTTP->Request->QueryParams), std::vector<std::string>{"a=1"});
}

// An action is doable only when the part that belongs to its type is present and filled in. A part
// of another type does not help: a "python" action with a trigger but no script has nothing to
// run.
TEST(ActionsTest, DoablePreRequest) {
  auto trigger = [](std::string id) {
    return std::make_shared<const TriggerRequest>(TriggerRequest{"c", std::move(id)});
  };
  SShTunnel ssh{"h", 22, "u", "p", "k", 1, 2, {}};
  SShTunnel ssh_bad = ssh;
  // A single zero port is enough to make the tunnel invalid, while the other fields stay as in the
  // good one.
  ssh_bad.LocalPort = 0;
  KubernetesTunnel k8s{"svc/a", "service", 1, 2};

  struct Case {
    const char* label;
    PreRequest pre;
    bool want;
  };
  // The braces fill type, script, SSH tunnel, Kubernetes tunnel and trigger, in that order. A
  // trigger counts as doable even with an empty request id; the id "none" is the one that turns it
  // off.
  const Case cases[] = {
      {"empty", PreRequest{}, false},
      {"none", PreRequest{"none", "", nullptr, nullptr, nullptr}, false},
      {"trigger with request", PreRequest{"triggerRequest", "", nullptr, nullptr, trigger("r")},
       true},
      {"trigger with empty id", PreRequest{"triggerRequest", "", nullptr, nullptr, trigger("")},
       true},
      {"trigger none", PreRequest{"triggerRequest", "", nullptr, nullptr, trigger("none")}, false},
      {"trigger without part", PreRequest{"triggerRequest", "x", nullptr, nullptr, nullptr}, false},
      {"python", PreRequest{"python", "print(1)", nullptr, nullptr, nullptr}, true},
      {"python empty", PreRequest{"python", "", nullptr, nullptr, nullptr}, false},
      {"ssh", PreRequest{"sshTunnel", "", std::make_shared<const SShTunnel>(ssh), nullptr, nullptr},
       true},
      {"ssh invalid",
       PreRequest{"sshTunnel", "", std::make_shared<const SShTunnel>(ssh_bad), nullptr, nullptr},
       false},
      {"k8s",
       PreRequest{"k8sTunnel", "", nullptr, std::make_shared<const KubernetesTunnel>(k8s), nullptr},
       true},
      {"part of another type", PreRequest{"python", "", nullptr, nullptr, trigger("r")}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoablePreRequest(c.pre), c.want) << c.label;
  }
}

TEST(ActionsTest, ValidityOfPartsAndPostRequests) {
  EXPECT_TRUE((TriggerRequest{"c", "r"}).IsValid());
  EXPECT_FALSE((TriggerRequest{"", "r"}).IsValid());
  EXPECT_FALSE((KubernetesTunnel{"t", "", 1, 1}).IsValid());

  struct Case {
    PostRequestSet set;
    bool want;
  };
  // A set needs a target, a status code above zero and a known source. The key within the source
  // may be empty, as the responseTrailers case shows, and "body" is refused because the accepted
  // name is "responseBody".
  const Case sets[] = {
      {{"tok", 200, "responseBody", "$.t"}, true}, {{"tok", 200, "responseTrailers", ""}, true},
      {{"tok", 0, "responseBody", "$.t"}, false},  {{"tok", -1, "responseHeader", "X"}, false},
      {{"", 200, "responseBody", "$.t"}, false},   {{"tok", 200, "body", "$.t"}, false},
  };
  for (const Case& c : sets) {
    EXPECT_EQ(c.set.IsValid(), c.want) << c.set.Target << c.set.StatusCode << c.set.From;
    // A "setEnv" action is valid exactly when its set is, and its script may be empty. The same
    // set under "python" is invalid, as that type needs a script.
    EXPECT_EQ((PostRequest{"setEnv", "", c.set}).IsValid(), c.want);
    EXPECT_EQ(DoablePostRequest(PostRequest{"setEnv", "", c.set}), c.want);
    EXPECT_FALSE((PostRequest{"python", "", c.set}).IsValid());
  }
  EXPECT_TRUE((PostRequest{"python", "x", {}}).IsValid());
  EXPECT_FALSE(DoablePostRequest(PostRequest{}));
  EXPECT_FALSE((PostRequest{"none", "x", {}}).IsValid());
}

// Equality is checked before the edits, since afterwards the two differ on purpose. The changes to
// the copy then show that its parts have storage of their own.
TEST(ActionsTest, AuthCloneCopiesEveryPresentPart) {
  Auth a;
  a.Type = "basic";
  a.BasicAuth = BasicAuth{"u", "p"};
  a.TokenAuth = TokenAuth{"t"};
  Auth c = a.Clone();
  EXPECT_EQ(c, a);
  EXPECT_FALSE(c.APIKeyAuth);
  c.BasicAuth->Password = "changed";
  c.TokenAuth->Token = "changed";
  EXPECT_EQ(a.BasicAuth->Password, "p");
  EXPECT_EQ(a.TokenAuth->Token, "t");
  EXPECT_TRUE(Auth{}.IsEmpty());
  // A part that is present counts even if its fields are empty, so this is not the same as Auth{}.
  // The filling of defaults for requests depends on that difference.
  EXPECT_FALSE((Auth{"", std::nullopt, TokenAuth{}, std::nullopt}).IsEmpty());
}

}  // namespace
}  // namespace tavlen::domain
