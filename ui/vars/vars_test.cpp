/*
 * Checks the scanners, the entry list and the editor operations by building small in-memory
 * sources and comparing whole results. Tests get most sources from row() and sourceOf(), whose
 * environment is fixed, while the dynamic names come from the real variables registry and follow
 * the rows in a full entry list. That is why kDynamic recurs in expectations and why some tests
 * index only the first entries. Offsets in the cases are bytes, so "é" counts two. The scanners
 * are also compared with RE2 over fixed and generated texts.
 */
#include "ui/vars/vars.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"

namespace tavlen::ui::vars {
namespace {

domain::KeyValue row(std::string key, std::string value, bool enable = true, bool secret = false) {
  domain::KeyValue kv;
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = enable;
  kv.Secret = secret;
  return kv;
}

// The lambdas capture the shared pointer and the vector by value, so the Source stays valid after
// this function returns.
Source sourceOf(std::vector<domain::KeyValue> rows, std::vector<Entry> extra = {}) {
  auto env = std::make_shared<domain::Environment>();
  env->Spec.Values = std::move(rows);
  Source s;
  s.Env = [env] { return env; };
  if (!extra.empty()) s.Extra = [extra] { return extra; };
  return s;
}

std::vector<std::string> names(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.Name);
  return out;
}

// Must list exactly the names in variables::GetVariables(), in byte order: capitals sort before
// small letters, so "randInt" comes before "randomUUID4". A name added there has to be added here.
const std::vector<std::string> kDynamic = {"fullDate", "randBool",     "randFloat",   "randFloat32",
                                           "randInt",  "randInt100",   "randInt1000", "randomUUID4",
                                           "timeNow",  "unixTimestamp"};

TEST(VarsEntries, EnvironmentShadowsExtraAndDynamicAndDropsEmptyNames) {
  // The second host row and the extra host lose to the first row; the disabled row and both empty
  // names vanish. The randInt row moves that name forward, so it is left out of the dynamic tail.
  const Source s = sourceOf({row("host", "a.example"), row("", "nameless"), row("off", "x", false),
                             row("randInt", "7"), row("host", "second")},
                            {{"host", "extra", "from response", false},
                             {"fresh", "", "from response", false},
                             {"", "", "custom", false}});
  const std::vector<Entry> e = s.Entries();
  std::vector<std::string> want = {"host", "randInt", "fresh"};
  for (const std::string& d : kDynamic) {
    if (d != "randInt") want.push_back(d);
  }
  EXPECT_EQ(names(e), want);
  EXPECT_EQ(e[0], (Entry{"host", "a.example", "env", false}));
  EXPECT_EQ(e[1], (Entry{"randInt", "7", "env", false}));
  EXPECT_EQ(s.kindOf("host"), "env");
  EXPECT_EQ(s.kindOf("timeNow"), "dynamic");
  EXPECT_EQ(s.kindOf("nope"), "");
  EXPECT_EQ(s.Lookup("host"), "a.example");
  // A dynamic name is defined with an empty value, which must stay distinct from the nullopt of an
  // unknown name.
  EXPECT_EQ(s.Lookup("fullDate"), "");
  EXPECT_EQ(s.Lookup("nope"), std::nullopt);
}

TEST(VarsEntries, NoEnvironmentGivesTheDynamicNamesInByteOrder) {
  EXPECT_EQ(names(Source{}.Entries()), kDynamic);
  Source none;
  none.Env = [] { return std::shared_ptr<const domain::Environment>(); };
  EXPECT_EQ(names(none.Entries()), kDynamic);
}

TEST(VarsEntries, LockedAndUnsetRowsKeepTheirNames) {
  domain::KeyValue locked = row("sealed", "", true, true);
  locked.Locked = true;
  domain::KeyValue unset = row("missing", "", true, true);
  unset.Unset = true;
  const std::vector<Entry> e = sourceOf({locked, unset}).Entries();
  EXPECT_EQ(e[0], (Entry{"sealed", "", "env", true}));
  EXPECT_EQ(e[1], (Entry{"missing", "", "env", true}));
}

TEST(VarsFrom, KeysAndVariablesKeepEnabledNamedOnes) {
  EXPECT_EQ(names(FromKeys({row("a", "1"), row("", "2"), row("b", "3", false), row("c", "")})),
            (std::vector<std::string>{"a", "c"}));
  std::vector<domain::Variable> rules(3);
  rules[0].TargetEnvVariable = "tok";
  rules[0].Enable = true;
  // This rule never sets Enable, so the test relies on domain::Variable starting disabled; the
  // next one is enabled but names no target.
  rules[1].TargetEnvVariable = "off";
  rules[2].Enable = true;
  const std::vector<Entry> got = FromVariables(rules);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Entry{"tok", "", "from response", false}));
}

TEST(VarsTemplateAtCaret, FindsTheTemplateBeingTyped) {
  struct Case {
    std::string text;
    int64_t caret;
    bool found;
    int64_t start;
    std::string prefix;
  };
  // "{{{" at 3 picks the later of two overlapping pairs, so Start is 3. In "{{a}} {{b" the last
  // "{{" is at 6, giving 8. Carets of 3 and -1 on "{{" lie outside the text, and "é" is not made
  // of name characters.
  const std::vector<Case> cases = {
      {"{{", 2, true, 2, ""},       {"x{{ab", 5, true, 3, "ab"},    {"x{{ab", 4, true, 3, "a"},
      {"{{ab}}", 4, true, 2, "ab"}, {"{{a b", 5, false, 0, ""},     {"{{a}}x", 6, false, 0, ""},
      {"{{{", 3, true, 3, ""},      {"{{a}} {{b", 9, true, 8, "b"}, {"{{", 1, false, 0, ""},
      {"{{", 0, false, 0, ""},      {"{{", 3, false, 0, ""},        {"{{", -1, false, 0, ""},
      {"ab", 2, false, 0, ""},      {"{{é", 4, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.caret));
    const auto got = templateAtCaret(c.text, c.caret);
    ASSERT_EQ(got.has_value(), c.found);
    if (!got) continue;
    EXPECT_EQ(got->Start, c.start);
    EXPECT_EQ(got->Prefix, c.prefix);
  }
}

// The hand scanners stand for the three patterns; RE2 checks them on awkward and random texts.
TEST(VarsPatterns, ScannersMatchTheRegularExpressions) {
  const RE2 templ(R"(\{\{[A-Za-z0-9_$-]*\}\})");
  const RE2 param(R"(\{[A-Za-z0-9_$-]+\})");
  const RE2 name(R"(^[A-Za-z0-9_$-]*$)");
  // Collects leftmost matches without overlap, as the hand scanners do. m points into text, so
  // subtracting the data pointers gives the byte offset.
  auto all = [](const RE2& re, const std::string& text) {
    std::vector<Match> out;
    re2::StringPiece in(text);
    re2::StringPiece m;
    size_t pos = 0;
    while (pos <= text.size() && re.Match(in, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
      const auto start = static_cast<int64_t>(m.data() - text.data());
      out.push_back({start, start + static_cast<int64_t>(m.size())});
      pos = static_cast<size_t>(start) + std::max<size_t>(m.size(), 1);
    }
    return out;
  };
  std::vector<std::string> texts = {
      "",           "{{}}",    "{{{a}}}", "{{a}}{{b}}",          "{a}{{b}}{c",
      "{{a-b_$9}}", "{{a b}}", "}}{{",    "/users/{id}/{{env}}", "{{{{x}}}}",
      "{}",         "{{}",     "{x}}",    "é{{é}}{{ok}}"};
  // A fixed seed and plain remainders, not a distribution, give the same texts with every standard
  // library, so a failure can be repeated.
  std::mt19937 rng(7);
  // Each brace appears twice, making braces 4 of the 11 characters, so that short texts have a
  // fair chance of real and near matches; the space breaks names.
  const std::string alphabet = "{}{}a_$- Z9";
  for (int i = 0; i < 2000; i++) {
    std::string t;
    const int n = static_cast<int>(rng() % 16);
    for (int k = 0; k < n; k++) t += alphabet[rng() % alphabet.size()];
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    EXPECT_EQ(templateMatches(t), all(templ, t));
    EXPECT_EQ(pathParamMatches(t), all(param, t));
    EXPECT_EQ(possibleName(t), RE2::FullMatch(t, name));
  }
}

// The three compared fields of a suggestion, with == so that whole lists can be checked in one
// EXPECT_EQ.
struct Offered {
  std::string label;
  std::string detail;
  std::string insert;
  bool operator==(const Offered&) const = default;
};

std::vector<Offered> offered(const Source& s, const std::string& text, int64_t caret) {
  std::vector<Offered> out;
  const auto got = s.Suggest(text, caret);
  for (const zelk::ui::Suggestion& g : std::get<0>(got)) {
    out.push_back({g.Label, g.Detail, g.Insert});
  }
  return out;
}

TEST(VarsSuggest, OffersNamesWithTheMissingBraces) {
  const Source s = sourceOf({row("abc", "1"), row("xAbY", "2"), row("other", "3")});
  EXPECT_EQ(offered(s, "{{", 2).size(), 3u + kDynamic.size());

  const auto [list, start, end] = s.Suggest("x{{ab", 5);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 5);
  EXPECT_EQ(offered(s, "x{{ab", 5),
            (std::vector<Offered>{{"abc", "1", "abc}}"}, {"xAbY", "2", "xAbY}}"}}));
  EXPECT_EQ(offered(s, "{{AB}}", 4),
            (std::vector<Offered>{{"abc", "1", "abc"}, {"xAbY", "2", "xAbY"}}));
  EXPECT_EQ(offered(s, "{{ab}", 4),
            (std::vector<Offered>{{"abc", "1", "abc}"}, {"xAbY", "2", "xAbY}"}}));
  EXPECT_EQ(offered(s, "{{randinT1", 10),
            (std::vector<Offered>{{"randInt100", "dynamic", "randInt100}}"},
                                  {"randInt1000", "dynamic", "randInt1000}}"}}));
  // A space in the prefix, carets before and between the braces, text without braces and a caret
  // behind a closed template: each must give no suggestions and the range 0, 0.
  for (const auto& [text, caret] : std::vector<std::pair<std::string, int64_t>>{
           {"{{a b", 5}, {"{{ab", 0}, {"{{ab", 1}, {"ab", 2}, {"{{a}}", 5}}) {
    SCOPED_TRACE(text);
    const auto [none, s0, e0] = s.Suggest(text, caret);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(s0, 0);
    EXPECT_EQ(e0, 0);
  }
}

TEST(VarsSuggest, DetailsCutLongValuesAndHideSecrets) {
  std::string sixty;
  // Alternating one-byte and two-byte characters make 60 code points of 90 bytes; a limit counted
  // in bytes would cut after 32 characters instead of 48.
  for (int i = 0; i < 60; i++) sixty += i % 2 ? "é" : "a";  // code points, not bytes
  std::string first48;
  for (int i = 0; i < 48; i++) first48 += i % 2 ? "é" : "a";
  std::string exact48 = first48;
  const Source s =
      sourceOf({row("long", sixty), row("edge", exact48), row("pw", "hunter2", true, true),
                row("pwEmpty", "", true, true)},
               {{"host", "extra", "custom", false}, {"tgt", "", "from response", false}});
  EXPECT_EQ(offered(s, "{{long", 6), (std::vector<Offered>{{"long", first48 + "…", "long}}"}}));
  EXPECT_EQ(offered(s, "{{edge", 6), (std::vector<Offered>{{"edge", exact48, "edge}}"}}));
  // A set secret and an empty one must look alike here, both showing just their kind.
  EXPECT_EQ(offered(s, "{{pw", 4),
            (std::vector<Offered>{{"pw", "env", "pw}}"}, {"pwEmpty", "env", "pwEmpty}}"}}));
  EXPECT_EQ(offered(s, "{{host", 6), (std::vector<Offered>{{"host", "extra", "host}}"}}));
  EXPECT_EQ(offered(s, "{{tgt", 5), (std::vector<Offered>{{"tgt", "from response", "tgt}}"}}));
}

TEST(VarsHighlight, ColoursTemplatesByWhetherTheNameIsKnown) {
  const zelk::theme::Theme& th = *zelk::theme::Current();
  const Source s = sourceOf({row("known", "v"), row("env", "e")});
  struct Span {
    int64_t start, end;
    zelk::render::Color colour;
  };
  // ASSERT_EQ returns only from this lambda: it keeps the index loop from reading past a shorter
  // list, and the later checks still run.
  auto check = [](const std::vector<zelk::ui::TextSpan>& got, const std::vector<Span>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(got[i].Start, want[i].start) << i;
      EXPECT_EQ(got[i].End, want[i].end) << i;
      EXPECT_EQ(got[i].Color, want[i].colour) << i;
    }
  };
  check(s.Highlight("{{}}"), {{0, 4, th.Warning}});
  check(s.Highlight("{{known}}"), {{0, 9, th.Info}});
  // "{{known}" lacks its second closing brace, so it gets no span; randInt is known through the
  // dynamic names.
  check(s.Highlight("a{{nope}} {{randInt}}{{known}"), {{1, 9, th.Warning}, {10, 21, th.Info}});
  check(s.Highlight("no templates {x}"), {});
  // Templates come before parameters, so the spans are not sorted by offset; the "{env}" inside
  // the template adds none.
  check(s.HighlightURL("/users/{id}/{{env}}"), {{12, 19, th.Info}, {7, 11, th.Success}});
  check(s.HighlightURL("/{{x}}/{a}{b}"),
        {{1, 6, th.Warning}, {7, 10, th.Success}, {10, 13, th.Success}});
}

TEST(VarsHover, ExplainsTemplatesAndPathParameters) {
  // tok is defined twice to show that the card takes the environment's value. "héllo" is five code
  // points in six bytes and must be masked by five bullets.
  const Source s = sourceOf({row("tok", "abc"), row("pw", "héllo", true, true), row("blank", "")},
                            {{"tok", "extra", "custom", false}});
  struct Case {
    std::string text;
    int64_t offset;
    bool found;
    std::string title;
    std::string body;
    int64_t start = 0, end = 0;
  };
  // Offset 6 is the last byte of "{{tok}}" and 7 is past its range. "/{{env}}" must explain the
  // undefined template and not fall through to a path parameter.
  const std::vector<Case> cases = {
      {"x{{zzz}}", 3, true, "zzz · not defined", "No variable of this name is in scope.", 1, 8},
      {"{{randInt}}", 0, true, "randInt · dynamic", "(empty)", 0, 11},
      {"{{tok}}", 6, true, "tok · env", "abc", 0, 7},
      {"{{tok}}", 7, false, "", ""},
      {"{{pw}}", 2, true, "pw · env", "•••••", 0, 6},
      {"{{blank}}", 4, true, "blank · env", "(empty)", 0, 9},
      {"{{}}", 1, false, "", ""},
      {"/a/{id}/{{tok}}", 4, true, "id · path param",
       "Set in the Path tab; substituted into the URL.", 3, 7},
      {"/{{env}}", 3, true, "env · not defined", "No variable of this name is in scope.", 1, 8},
      {"plain", 2, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.offset));
    const auto card = s.HoverAt(c.text, c.offset);
    ASSERT_EQ(card.has_value(), c.found);
    if (!card) continue;
    EXPECT_EQ(card->Title, c.title);
    EXPECT_EQ(card->Body, c.body);
    EXPECT_EQ(card->Start, c.start);
    EXPECT_EQ(card->End, c.end);
  }
}

}  // namespace
}  // namespace tavlen::ui::vars
