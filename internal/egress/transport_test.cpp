#include "internal/egress/transport.hpp"

#include <gtest/gtest.h>

namespace tavlen::egress {
namespace {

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
