#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

// The grammar's own record layout, to make a language whose version the runtime rejects.
#include "third_party/fetched/tree-sitter/json/src/tree_sitter/parser.h"
#include "zelk/highlight/treesitter.hpp"

namespace zelk::highlight {
namespace {

using namespace std::chrono_literals;
using namespace detail;

// A JSON classifier that the test can hold, so it can act while the worker is busy.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = true;
  int entered = 0;
};
Gate gate;

void gatedJSON(rangeWalker& w, TSNode root) {
  {
    std::unique_lock lock(gate.mu);
    ++gate.entered;
    gate.cv.notify_all();
    gate.cv.wait(lock, [] { return gate.open; });
  }
  classifyJSON(w, root);
}

void setGate(bool open) {
  std::lock_guard lock(gate.mu);
  gate.open = open;
  gate.cv.notify_all();
}

void waitEntered(int n) {
  std::unique_lock lock(gate.mu);
  ASSERT_TRUE(gate.cv.wait_for(lock, 60s, [&] { return gate.entered >= n; }));
}

std::optional<Tokens> awaitResult(Highlighter& h) {
  for (auto until = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(1ms)) {
    if (auto r = h.Poll()) return r;
  }
  return std::nullopt;
}

// Waits until the worker has done n classifications; it counts one after delivering it, so a
// poll then finds its result.
void awaitClassifications(Highlighter& h, int n) {
  for (auto until = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < until && tsCounters(h).classifications < n;
       std::this_thread::sleep_for(1ms)) {
  }
}

// An insertion of text at byte pos of a one-line text.
Edit insertion(int64_t pos, int64_t len) {
  return Edit{pos, pos, pos + len, {0, pos}, {0, pos}, {0, pos + len}};
}

class TSWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(gate.mu);
    gate.open = true;
    gate.entered = 0;
  }
  void TearDown() override { setGate(true); }
};

TEST_F(TSWorker, HighlightsJSONThroughTheFactory) {
  auto h = NewJSON();
  ASSERT_NE(dynamic_cast<RangeHighlighter*>(h.get()), nullptr);
  ASSERT_NE(dynamic_cast<SizeLimited*>(h.get()), nullptr);
  h->Update(R"({"k": "v", "n": 1, "b": true})");
  auto r = awaitResult(*h);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Tokens{{1, 4, 5}, {6, 9, 2}, {11, 14, 5}, {16, 17, 4}, {19, 22, 5}, {24, 28, 1}}));
}

TEST_F(TSWorker, SizeLimit) {
  auto h = startTS(tree_sitter_json, classifyJSON, false);
  auto& limited = dynamic_cast<SizeLimited&>(*h);
  limited.SetMaxBytes(6);
  h->Update("[1, 2]");  // exactly the limit
  auto r = awaitResult(*h);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->size(), 2u);
  EXPECT_FALSE(limited.Oversize());

  h->Update("[1, 23]");
  EXPECT_TRUE(limited.Oversize());
  r = awaitResult(*h);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
  h->Update("[1, 234]");
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(h->Poll().has_value());
  // A range change while over the limit wakes nothing.
  dynamic_cast<RangeHighlighter&>(*h).SetRange(0, 3);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(h->Poll().has_value());

  h->Update("[7]");
  EXPECT_FALSE(limited.Oversize());
  r = awaitResult(*h);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Tokens{{1, 2, ClassNumber}}));
  EXPECT_EQ(tsCounters(*h).incrementalParses, 0);

  limited.SetMaxBytes(0);
  h->Update(std::string(kDefaultLimit, ' '));
  EXPECT_FALSE(limited.Oversize());
  h->Update(std::string(kDefaultLimit + 1, ' '));
  EXPECT_TRUE(limited.Oversize());
}

TEST_F(TSWorker, EditsBeforeTheWorkerRunsMakeOneIncrementalParse) {
  auto h = startTS(tree_sitter_json, gatedJSON, false);
  setGate(false);
  h->Update("[1]");
  waitEntered(1);
  h->UpdateEdit("[1,2]", insertion(2, 2));
  h->UpdateEdit("[1,2,3]", insertion(4, 2));
  setGate(true);
  awaitClassifications(*h, 2);
  const TSCounters c = tsCounters(*h);
  EXPECT_EQ(c.fullParses, 1);
  EXPECT_EQ(c.incrementalParses, 1);
  auto r = h->Poll();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->size(), 3u);
  EXPECT_FALSE(h->Poll().has_value());  // only the newest result waits
}

TEST_F(TSWorker, UpdateThenEditParsesFromScratch) {
  auto h = startTS(tree_sitter_json, gatedJSON, false);
  setGate(false);
  h->Update("[1]");
  waitEntered(1);
  h->Update("[5]");
  h->UpdateEdit("[5,6]", insertion(2, 2));
  setGate(true);
  awaitClassifications(*h, 2);
  const TSCounters c = tsCounters(*h);
  EXPECT_EQ(c.fullParses, 2);
  EXPECT_EQ(c.incrementalParses, 0);
  auto r = h->Poll();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Tokens{{1, 2, ClassNumber}, {3, 4, ClassNumber}}));
}

TEST_F(TSWorker, EditThatDoesNotAddUpParsesFromScratch) {
  auto h = startTS(tree_sitter_json, classifyJSON, false);
  h->Update("[1]");
  awaitClassifications(*h, 1);
  ASSERT_TRUE(h->Poll().has_value());
  // The edit says one byte was inserted; the text grew by six.
  h->UpdateEdit("[1, 22, 3]", insertion(2, 1));
  awaitClassifications(*h, 2);
  EXPECT_EQ(tsCounters(*h).fullParses, 2);
  auto r = h->Poll();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Tokens{{1, 2, 4}, {4, 6, 4}, {8, 9, 4}}));
}

TEST_F(TSWorker, RangeChangesReclassifyWithoutParsing) {
  auto h = startTS(tree_sitter_json, classifyJSON, false);
  auto& ranged = dynamic_cast<RangeHighlighter&>(*h);
  h->Update("[1, 2, 3, 4]");
  awaitClassifications(*h, 1);
  ASSERT_EQ(h->Poll()->size(), 4u);  // without a range, the whole text

  ranged.SetRange(4, 6);
  awaitClassifications(*h, 2);
  auto r = h->Poll();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Tokens{{4, 5, ClassNumber}}));
  ranged.SetRange(4, 6);  // the same range: nothing new
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(h->Poll().has_value());
  ranged.SetRange(11, 7);  // swapped bounds
  awaitClassifications(*h, 3);
  r = h->Poll();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Tokens{{7, 8, ClassNumber}, {10, 11, ClassNumber}}));
  EXPECT_EQ(tsCounters(*h).fullParses, 1);
  EXPECT_EQ(tsCounters(*h).incrementalParses, 0);
}

// A classification running when the text goes over the limit must not deliver its old colours
// after the empty list.
TEST_F(TSWorker, StaleResultIsDroppedAfterCrossingTheLimit) {
  auto h = startTS(tree_sitter_json, gatedJSON, false);
  dynamic_cast<SizeLimited&>(*h).SetMaxBytes(8);
  setGate(false);
  h->Update("[1, 2]");
  waitEntered(1);
  h->Update("[1, 2, 3, 4]");
  setGate(true);
  awaitClassifications(*h, 1);
  std::this_thread::sleep_for(20ms);
  auto r = h->Poll();
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
  EXPECT_FALSE(h->Poll().has_value());
}

const TSLanguage* rejectedLanguage() {
  static const TSLanguage copy = [] {
    TSLanguage l;
    std::memcpy(&l, tree_sitter_json(), sizeof l);
    l.version = 99;
    return l;
  }();
  return &copy;
}

TEST_F(TSWorker, RejectedGrammarNeverColours) {
  auto h = startTS(rejectedLanguage, classifyJSON, false);
  h->Update("[1]");
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(h->Poll().has_value());
  // Crossing the limit still delivers its empty list.
  dynamic_cast<SizeLimited&>(*h).SetMaxBytes(1);
  h->Update("[1]");
  auto r = h->Poll();
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
}

// A grammar whose ABI the runtime does not accept would never colour (above): each one built in
// must load.
TEST(Grammars, EveryOneLoadsOnTheRuntime) {
  const std::pair<const char*, langFunc> grammars[] = {
      {"json", tree_sitter_json},
      {"python", tree_sitter_python},
      {"javascript", tree_sitter_javascript},
      {"typescript", tree_sitter_typescript},
      {"tsx", tree_sitter_tsx},
      {"go", tree_sitter_go},
      {"rust", tree_sitter_rust},
      {"c", tree_sitter_c},
      {"cpp", tree_sitter_cpp},
      {"bash", tree_sitter_bash},
      {"yaml", tree_sitter_yaml},
      {"xml", tree_sitter_xml},
      {"toml", tree_sitter_toml},
      {"lua", tree_sitter_lua},
      {"make", tree_sitter_make},
      {"php", tree_sitter_php},
      {"ruby", tree_sitter_ruby},
      {"java", tree_sitter_java},
      {"c-sharp", tree_sitter_c_sharp},
      {"css", tree_sitter_css},
      {"html", tree_sitter_html},
      {"zig", tree_sitter_zig},
  };
  TSParser* parser = ts_parser_new();
  for (const auto& [name, lang] : grammars) {
    EXPECT_TRUE(ts_parser_set_language(parser, lang()))
        << name << " ABI " << ts_language_abi_version(lang());
  }
  ts_parser_delete(parser);
}

TEST_F(TSWorker, DestroyDuringClassificationDoesNotWait) {
  auto h = startTS(tree_sitter_json, gatedJSON, false);
  setGate(false);
  h->Update("[1]");
  waitEntered(1);
  // The gate opens only once the highlighter is gone: a destructor that waited for the
  // classification would never return.
  h.reset();
  setGate(true);
  std::this_thread::sleep_for(20ms);
}

TEST_F(TSWorker, FactoriesOfTheFallbackLanguages) {
  struct Case {
    Factory make;
    const char* text;
  };
  const Case cases[] = {
      {&NewGo, "package p\n"},
      {&NewPython, "x = 1\n"},
      {&NewJavaScript, "let x = 1;"},
      {&NewTypeScript, "let x = 1;"},
      {&NewTSX, "let x = <a/>;"},
      {&NewRust, "fn f() {}"},
      {&NewBash, "echo 1"},
      {&NewCSS, "a { b: 1px; }"},
      {&NewHTML, "<p>x</p>"},
      {&NewYAML, "a: 1"},
      {&NewXML, "<a/>"},
  };
  for (const Case& c : cases) {
    auto h = c.make();
    h->Update(c.text);
    auto r = awaitResult(*h);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_FALSE(r->empty()) << c.text;
  }
}

}  // namespace
}  // namespace zelk::highlight
