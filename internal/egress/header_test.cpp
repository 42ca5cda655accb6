#include "internal/egress/header.hpp"

#include <gtest/gtest.h>

#include "internal/egress/transport.hpp"

namespace tavlen::egress {
namespace {

TEST(HeaderTest, NamesAreCanonicalAndValuesKeepTheirOrder) {
  Header h;
  h.Add("x-api-key", "1");
  h.Add("X-API-KEY", "2");
  h.Add("content-type", "text/plain");
  EXPECT_EQ(h.Values("X-Api-Key"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(h.Get("x-api-key"), "1");
  EXPECT_EQ(h.Joined().at("X-Api-Key"), "1, 2");
  EXPECT_TRUE(h.Has("Content-Type"));

  h.Set("x-api-key", "3");
  EXPECT_EQ(h.Values("X-Api-Key"), (std::vector<std::string>{"3"}));
  h.Del("CONTENT-TYPE");
  EXPECT_FALSE(h.Has("Content-Type"));
  // A name that is no token stays as it was written.
  h.Add("bad name", "v");
  EXPECT_EQ(h.Fields().count("bad name"), 1u);
}

TEST(TransportTest, HTTP2FrameSizeIsCappedAndZeroKeepsDefault) {
  const std::pair<int64_t, int64_t> cases[] = {{0, 0},
                                               {1 << 20, 1 << 20},
                                               {int64_t{10} << 20, int64_t{10} << 20},
                                               {int64_t{32} << 20, kMaxHTTP2FrameSize},
                                               {-1, 0}};
  for (const auto& [given, want] : cases) {
    Transport t = NewHTTP2Transport(std::nullopt, given);
    EXPECT_TRUE(t.HTTP2Only);
    EXPECT_EQ(t.MaxReadFrameSize, want) << given;
    EXPECT_EQ(t.MaxIdleConns, 0);
    EXPECT_EQ(t.MaxResponseHeaderBytes, 0);
    EXPECT_FALSE(t.TLS.has_value());
  }
  EXPECT_TRUE(NewHTTP2Transport(TLSConfig{.InsecureSkipVerify = true}, 0).TLS->InsecureSkipVerify);
}

}  // namespace
}  // namespace tavlen::egress
