/*
 * Checks the map's operations on one thread, the lifetime of shared values taken out of it, and
 * its locking under four threads that read, write and delete at once.
 */
#include "internal/safemap/safemap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavlen::safemap {
namespace {

TEST(MapTest, SetGetDeleteAndListings) {
  Map<std::string> m;
  EXPECT_EQ(m.Len(), 0u);
  EXPECT_TRUE(m.Keys().empty());
  EXPECT_TRUE(m.Values().empty());
  EXPECT_EQ(m.Get("missing"), std::nullopt);
  EXPECT_FALSE(m.Has("missing"));
  m.Delete("missing");  // no error, no change
  EXPECT_EQ(m.Len(), 0u);

  m.Set("id-1", "request one");
  m.Set("id-2", "request two");
  // Setting a present key replaces its value, so the length stays 2.
  m.Set("id-1", "renamed");
  EXPECT_EQ(m.Len(), 2u);
  EXPECT_EQ(m.Get("id-1"), "renamed");
  EXPECT_TRUE(m.Has("id-2"));
  std::vector<std::string> keys = m.Keys();
  // The map gives no order, so the listings are sorted before they are compared.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"id-1", "id-2"}));
  std::vector<std::string> values = m.Values();
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::string>{"renamed", "request two"}));

  m.Delete("id-1");
  EXPECT_FALSE(m.Has("id-1"));
  m.Clear();
  EXPECT_EQ(m.Len(), 0u);
  m.Set("", "empty key is a key");
  EXPECT_EQ(m.Get(""), "empty key is a key");
}

TEST(MapTest, SharedValuesOutliveTheirEntry) {
  Map<std::shared_ptr<int>> m;
  m.Set("a", std::make_shared<int>(7));
  // Get copies the pointer, so this owner keeps the int alive after the map drops its own.
  std::shared_ptr<int> got = *m.Get("a");
  m.Clear();
  EXPECT_EQ(*got, 7);
}

TEST(MapTest, ReadersAndWritersOnManyThreads) {
  Map<int> m;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&m, t] {
      for (int i = 0; i < 1000; ++i) {
        // Each thread has 50 keys of its own, "0:0" to "0:49" for the first, which bounds the map
        // at 4 * 50 = 200.
        std::string key = std::to_string(t) + ":" + std::to_string(i % 50);
        m.Set(key, i);
        (void)m.Get(key);
        (void)m.Keys();
        if (i % 7 == 0) m.Delete(key);
      }
    });
  }
  // The threads hold a reference to m, and the checks below need a map that no longer changes.
  for (auto& t : threads) t.join();
  EXPECT_LE(m.Len(), 200u);
  for (const std::string& k : m.Keys()) EXPECT_TRUE(m.Has(k));
}

}  // namespace
}  // namespace tavlen::safemap
