#pragma once

#include <random>
#include <string>

// An API response of about `bytes` bytes: a page of catalogue items, each with an owner, tags and
// variants. The same text for the same size.
inline std::string CatalogText(size_t bytes) {
  std::mt19937 rng(7);
  const char* categories[] = {"tools", "garden", "books", "toys", "kitchen"};
  std::string s = R"({"meta":{"page":1,"per_page":40000,"id":"page-1"},"items":[)";
  s.reserve(bytes + 1024);
  for (int i = 0; s.size() < bytes; ++i) {
    if (i) s += ',';
    int price = static_cast<int>(rng() % 100000);
    s += R"({"id":)" + std::to_string(i) + R"(,"name":"item number )" + std::to_string(i) +
         R"(","category":")" + categories[rng() % 5] + R"(","price":)" +
         std::to_string(price / 100) + "." + std::to_string(price % 100) + R"(,"stock":)" +
         std::to_string(rng() % 50) + R"(,"active":)" + (rng() % 4 ? "true" : "false") +
         R"(,"tags":["t)" + std::to_string(rng() % 100) + R"(","t)" + std::to_string(rng() % 100) +
         R"("],"owner":{"id":)" + std::to_string(rng() % 1000) + R"(,"name":"Owner )" +
         std::to_string(rng() % 1000) + R"(","email":"owner@example.com"},"variants":[{"sku":"S)" +
         std::to_string(i) + R"(-a","size":"small"},{"sku":"S)" + std::to_string(i) +
         R"(-b","size":"large"}]})";
  }
  s += "]}";
  return s;
}
