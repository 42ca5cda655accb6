#include "internal/mitm/store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tavlen::mitm {
namespace {

Flow WithBodies(std::string req, std::string resp) {
  Flow f;
  f.ReqBody = SharedBytes(std::move(req));
  f.RespBody = SharedBytes(std::move(resp));
  return f;
}

TEST(StoreTest, CountLimitEvictsOldestAndIgnoresItsUpdates) {
  Store s;
  s.SetLimits(3, 0);
  for (int i = 0; i < 4; ++i) s.Add(Flow{});
  EXPECT_EQ(s.Len(), 3u);
  EXPECT_FALSE(s.Get(1).has_value());
  ASSERT_TRUE(s.Get(4).has_value());
  EXPECT_EQ((*s.Get(4))->ID, 4u);
  EXPECT_EQ(s.Version(), 5u);
  bool called = false;
  s.Update(1, [&](Flow&) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_EQ(s.Version(), 5u);
}

TEST(StoreTest, ByteLimitNeverDropsTheNewestFlow) {
  Store s;
  s.SetLimits(0, 100);
  uint64_t big = s.Add(WithBodies("", std::string(150, 'x')));
  EXPECT_EQ(s.Len(), 1u);
  EXPECT_EQ(s.Bytes(), 150);
  uint64_t small = s.Add(WithBodies(std::string(10, 'y'), ""));
  EXPECT_FALSE(s.Get(big).has_value());
  EXPECT_TRUE(s.Get(small).has_value());
  EXPECT_EQ(s.Bytes(), 10);
  // Lookups stay right after the front was dropped.
  uint64_t third = s.Add(WithBodies("", std::string(20, 'z')));
  EXPECT_EQ((*s.Get(third))->RespBody.size(), 20u);
}

TEST(StoreTest, UpdateReplacesTheRecordAndReadersKeepTheOldOne) {
  Store s;
  uint64_t id = s.Add(WithBodies("", std::string(100, 'a')));
  FlowRef held = *s.Get(id);
  s.Update(id, [](Flow& f) {
    f.RespBody = SharedBytes(std::string(300, 'b'));
    f.ID = 99;  // the store keeps the id whatever the change does
  });
  EXPECT_EQ(s.Bytes(), 300);
  EXPECT_EQ(held->RespBody.size(), 100u);
  EXPECT_EQ(held->RespBody.view()[0], 'a');
  FlowRef now = *s.Get(id);
  EXPECT_EQ(now->ID, id);
  EXPECT_EQ(now->RespBody.size(), 300u);
}

TEST(StoreTest, RemoveClearAndNotifications) {
  Store s;
  int calls = 0;
  s.SetOnChange([&] { ++calls; });
  uint64_t a = s.Add(WithBodies("12", ""));
  uint64_t b = s.Add(WithBodies("345", ""));
  uint64_t c = s.Add(Flow{});
  uint64_t v = s.Version();

  s.Remove({});
  EXPECT_EQ(s.Version(), v + 1);
  EXPECT_EQ(s.Len(), 3u);
  s.Remove({999});
  EXPECT_EQ(s.Len(), 3u);

  s.Remove({b});
  EXPECT_EQ(s.Bytes(), 2);
  ASSERT_TRUE(s.Get(c).has_value());
  EXPECT_EQ((*s.Get(c))->ID, c);
  EXPECT_EQ((*s.Get(a))->ID, a);
  auto snap = s.Snapshot();
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(snap[0]->ID, a);
  EXPECT_EQ(snap[1]->ID, c);

  s.Clear();
  EXPECT_EQ(s.Len(), 0u);
  EXPECT_EQ(s.Bytes(), 0);
  EXPECT_EQ(s.Add(Flow{}), c + 1);
  EXPECT_EQ(calls, 8);
  EXPECT_EQ(s.Version(), 8u);
}

TEST(StoreTest, CoalescedWakesOncePerRead) {
  Store s;
  int calls = 0;
  s.SetOnChange([&] { ++calls; }, true);
  Flow rec;
  rec.URL = "http://example.test/a/long/enough/path/to/leave/the/small/string/buffer";
  uint64_t id = s.Add(rec);
  s.Add(Flow{});
  s.Update(id, [](Flow& f) { f.App = "curl"; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(s.Version(), 3u);
  s.Clear();
  s.Add(Flow{});
  EXPECT_EQ(calls, 2);
  (void)s.Snapshot();
  s.Remove({});
  EXPECT_EQ(calls, 3);

  // An update of a record nobody else holds keeps every field it did not change.
  id = s.Add(rec);
  s.Update(id, [](Flow& f) { f.Status = 200; });
  FlowRef held = *s.Get(id);
  s.Update(id, [](Flow& f) { f.App = "curl"; });
  EXPECT_EQ((*s.Get(id))->URL, rec.URL);
  EXPECT_EQ((*s.Get(id))->Status, 200);
  EXPECT_EQ((*s.Get(id))->App, "curl");
  EXPECT_EQ(held->URL, rec.URL);
  EXPECT_EQ(held->App, "");
}

TEST(StoreTest, DefaultsForLimitsOfZeroOrBelow) {
  Store s;
  s.SetLimits(-1, -5);
  for (int i = 0; i < kDefaultMaxFlows + 2; ++i) s.Add(Flow{});
  EXPECT_EQ(s.Len(), static_cast<size_t>(kDefaultMaxFlows));
  EXPECT_FALSE(s.Get(2).has_value());
  EXPECT_TRUE(s.Get(3).has_value());
}

// Writers and a reader at once; run under ThreadSanitizer by scripts/test --tsan.
TEST(StoreTest, ConcurrentAddsUpdatesAndSnapshots) {
  Store s;
  s.SetLimits(500, 1 << 20);
  std::atomic<int> wakes{0};
  s.SetOnChange([&] { wakes.fetch_add(1, std::memory_order_relaxed); });
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      for (const auto& f : s.Snapshot()) {
        volatile size_t n = f->RespBody.size() + f->App.size();
        (void)n;
      }
      (void)s.Len();
      (void)s.Bytes();
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        uint64_t id = s.Add(WithBodies("req", ""));
        s.Update(id, [&](Flow& f) {
          f.RespBody = SharedBytes(std::string(static_cast<size_t>(i % 50), 'r'));
          f.App = "app" + std::to_string(t);
          f.State = StateDone;
        });
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(s.Len(), 500u);
  int64_t sum = 0;
  for (const auto& f : s.Snapshot())
    sum += static_cast<int64_t>(f->ReqBody.size() + f->RespBody.size());
  EXPECT_EQ(s.Bytes(), sum);
  EXPECT_EQ(s.Add(Flow{}), 2401u);
  // Updates of flows evicted in between are dropped without a wake; every change woke once.
  EXPECT_EQ(static_cast<uint64_t>(wakes.load()), s.Version() - 1);
}

TEST(FlowTest, ClassifyByMediaTypeThenExtension) {
  struct Case {
    const char* type;
    const char* path;
    const char* want;
  } cases[] = {
      {"application/problem+json", "/x", "json"},
      {"", "/a/b.JS", "js"},
      {"", "/release.d/items", "other"},
      {"application/octet-stream", "/seg/0001.ts", "media"},
      {"text/plain; charset=utf-8", "/x.json", "text"},
      {"application/x-ndjson", "", "json"},
      {"Application/XHTML+XML", "", "html"},
      {"text/css", "", "css"},
      {"application/ecmascript", "", "js"},
      {"image/svg+xml", "", "xml"},
      {"image/png", "", "image"},
      {"video/mp4", "", "media"},
      {"application/font-woff", "", "font"},
      {"multipart/form-data; boundary=x", "", "form"},
      {"not a type;;", "/a.woff2", "font"},
      {"", "/", "other"},
      {"", "/file.", "other"},
      {"", "noslash.M3U8", "media"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Classify(c.type, c.path), c.want) << c.type << " " << c.path;
  }
}

TEST(FlowTest, HTTPSAndDuration) {
  Flow f;
  f.Scheme = "wss";
  EXPECT_TRUE(f.HTTPS());
  f.Scheme = "ws";
  EXPECT_FALSE(f.HTTPS());
  f.Tunnel = true;
  EXPECT_TRUE(f.HTTPS());

  f.Start = base::Now() - std::chrono::seconds(2);
  EXPECT_GE(f.Duration(), std::chrono::seconds(2));
  f.End = f.Start + std::chrono::milliseconds(125);
  EXPECT_EQ(f.Duration(), std::chrono::milliseconds(125));
}

}  // namespace
}  // namespace tavlen::mitm
