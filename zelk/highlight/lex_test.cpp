#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "zelk/highlight/internal.hpp"

namespace zelk::highlight {
namespace {

using namespace std::chrono_literals;
using namespace detail;

// Workers end on their own after Close; the leak check at exit must not run before they do.
class WaitForWorkers : public ::testing::Environment {
 public:
  void TearDown() override {
    for (auto until = std::chrono::steady_clock::now() + 10s;
         liveWorkers() > 0 && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(liveWorkers(), 0);
  }
};
const auto* const kWaitForWorkers = ::testing::AddGlobalTestEnvironment(new WaitForWorkers);

// A scanner that the test holds at a gate, so it can act while a scan runs.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = true;
  int scans = 0;
  int finished = 0;
};
Gate gate;

Tokens gatedScan(std::string_view src) {
  std::unique_lock lock(gate.mu);
  ++gate.scans;
  gate.cv.notify_all();
  gate.cv.wait(lock, [] { return gate.open; });
  ++gate.finished;
  gate.cv.notify_all();
  return Tokens{{0, static_cast<int64_t>(src.size()), ClassKeyword}};
}

void setGate(bool open) {
  std::lock_guard lock(gate.mu);
  gate.open = open;
  gate.cv.notify_all();
}

void waitForScans(int n) {
  std::unique_lock lock(gate.mu);
  ASSERT_TRUE(gate.cv.wait_for(lock, 60s, [&] { return gate.scans >= n; }));
}

// Waits until n scans returned (their results may still be on the way).
void waitForFinished(int n) {
  std::unique_lock lock(gate.mu);
  ASSERT_TRUE(gate.cv.wait_for(lock, 60s, [&] { return gate.finished >= n; }));
}

int scans() {
  std::lock_guard lock(gate.mu);
  return gate.scans;
}

// Polls until a result arrives (or a minute passes).
std::optional<Tokens> awaitResult(Highlighter& h) {
  for (auto until = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(1ms)) {
    if (auto r = h.Poll()) return r;
  }
  return std::nullopt;
}

class Lex : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(gate.mu);
    gate.open = true;
    gate.scans = 0;
    gate.finished = 0;
  }
  void TearDown() override { setGate(true); }
};

TEST_F(Lex, QuickUpdatesCollapseToTheNewestText) {
  auto h = newLex(gatedScan);
  setGate(false);
  h->Update("a");
  waitForScans(1);
  h->Update("bb");
  h->Update("ccc");
  setGate(true);
  std::optional<Tokens> last;
  for (int i = 0; i < 2; ++i) {
    auto r = awaitResult(*h);
    ASSERT_TRUE(r.has_value());
    last = r;
    if (r->at(0).End == 3) break;
  }
  EXPECT_EQ(*last, (Tokens{{0, 3, ClassKeyword}}));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(h->Poll().has_value());
  EXPECT_EQ(scans(), 2);  // "bb" was never scanned
}

TEST_F(Lex, ResultSlotKeepsOnlyTheNewest) {
  auto h = newLex(gatedScan);
  h->Update("a");
  waitForFinished(1);
  h->Update("bbbb");
  waitForFinished(2);
  // The worker delivers a result before it takes the next text: once a third scan began, both
  // results were delivered.
  setGate(false);
  h->Update("cc");
  waitForScans(3);
  auto r = h->Poll();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->at(0).End, 4);
  EXPECT_FALSE(h->Poll().has_value());
}

TEST_F(Lex, SizeLimit) {
  auto h = newLex(gatedScan);
  auto* limited = dynamic_cast<SizeLimited*>(h.get());
  ASSERT_NE(limited, nullptr);
  EXPECT_EQ(dynamic_cast<RangeHighlighter*>(h.get()), nullptr);
  limited->SetMaxBytes(4);

  h->Update("12345");
  EXPECT_TRUE(limited->Oversize());
  auto r = h->Poll();
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());

  h->Update("12345");
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(h->Poll().has_value());
  EXPECT_EQ(scans(), 0);

  h->Update("1234");
  EXPECT_FALSE(limited->Oversize());
  r = awaitResult(*h);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Tokens{{0, 4, ClassKeyword}}));

  // Zero or less restores the default limit.
  limited->SetMaxBytes(0);
  h->Update(std::string(kDefaultLimit, 'x'));
  EXPECT_FALSE(limited->Oversize());
  h->Update(std::string(kDefaultLimit + 1, 'x'));
  EXPECT_TRUE(limited->Oversize());
}

TEST_F(Lex, NewHighlightersTakeTheDefaultLimit) {
  const int64_t saved = DefaultMaxBytes.load();
  DefaultMaxBytes = 3;
  auto small = newLex(gatedScan);
  DefaultMaxBytes = -1;
  auto fallback = newLex(gatedScan);
  DefaultMaxBytes = saved;
  small->Update("abcd");
  EXPECT_TRUE(dynamic_cast<SizeLimited&>(*small).Oversize());
  fallback->Update("abcd");
  EXPECT_FALSE(dynamic_cast<SizeLimited&>(*fallback).Oversize());
}

// A scan that finishes after the text went over the limit must not bring old colours back.
TEST_F(Lex, ScanInFlightDoesNotOverwriteTheOversizeResult) {
  auto h = newLex(gatedScan);
  dynamic_cast<SizeLimited&>(*h).SetMaxBytes(4);
  setGate(false);
  h->Update("abc");
  waitForScans(1);
  h->Update("too long");
  setGate(true);
  waitForFinished(1);
  auto r = h->Poll();
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
  EXPECT_FALSE(h->Poll().has_value());
}

// Closing and destroying never wait for a running scan, and the scan ends without touching the
// highlighter it belonged to (the sanitizer build checks the latter).
TEST_F(Lex, DestroyDuringScanDoesNotWait) {
  auto h = newLex(gatedScan);
  setGate(false);
  h->Update("abc");
  waitForScans(1);
  // The gate opens only once the highlighter is gone: closing or destroying that waited for the
  // scan would never return.
  h->Close();
  h.reset();
  setGate(true);
  std::this_thread::sleep_for(20ms);
}

TEST_F(Lex, NothingIsScannedAfterClose) {
  auto h = newLex(gatedScan);
  h->Close();
  h->Update("abc");
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(h->Poll().has_value());
  EXPECT_EQ(scans(), 0);
}

TEST(Noop, NeverHasAResult) {
  Noop h;
  for (int i = 0; i < 3; ++i) {
    h.Update("text");
    h.UpdateEdit("text2", Edit{});
    EXPECT_FALSE(h.Poll().has_value());
  }
  EXPECT_EQ(dynamic_cast<SizeLimited*>(static_cast<Highlighter*>(&h)), nullptr);
}

TEST(LexFactories, ScanRealText) {
  auto h = NewSQL();
  h->Update("select 1");
  auto r = awaitResult(*h);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Tokens{{0, 6, ClassKeyword}, {7, 8, ClassNumber}}));

  auto env = NewDotenv();
  env->Update("A=\"$B\"");
  r = awaitResult(*env);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Tokens{{0, 1, ClassProperty},
                        {1, 2, ClassOperator},
                        {2, 3, ClassString},
                        {3, 5, ClassVariable},
                        {5, 6, ClassString}}));
}

}  // namespace
}  // namespace zelk::highlight
