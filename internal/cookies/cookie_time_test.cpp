#include "internal/cookies/cookie_time.hpp"

#include <gtest/gtest.h>

namespace tavlen::cookies {
namespace {

using namespace std::chrono_literals;

TEST(CookieTimeTest, ParseStoredTime) {
  struct Case {
    const char* text;
    std::optional<base::Time> want;  // nullopt: an error
  };
  const Case cases[] = {
      {"2024-02-29T10:20:30Z", CivilTime(2024, 2, 29, 10, 20, 30)},
      {"2024-02-29T10:20:30.5Z", CivilTime(2024, 2, 29, 10, 20, 30, 500'000'000)},
      {"2024-02-29T12:20:30+02:00", CivilTime(2024, 2, 29, 10, 20, 30)},
      {"2024-02-29T08:20:30.000000001-02:00", CivilTime(2024, 2, 29, 10, 20, 30, 1)},
      {"9999-12-31T23:59:59Z", base::Time::max()},
      {"1000-01-01T00:00:00Z", base::Time::min()},
      {"2023-02-29T10:20:30Z", std::nullopt},
      {"2024-02-29 10:20:30Z", std::nullopt},
      {"2024-02-29T10:20:30", std::nullopt},
      {"2024-02-29T10:20:30.Z", std::nullopt},
      {"2024-02-29T10:20:30Zjunk", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = ParseStoredTime(c.text);
    if (!c.want) {
      EXPECT_FALSE(got) << c.text;
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, *c.want) << c.text;
  }
}

TEST(CookieTimeTest, StoredTimeRoundTrips) {
  for (base::Time t : {CivilTime(2024, 1, 2, 3, 4, 5), CivilTime(2024, 1, 2, 3, 4, 5, 120'000'000),
                       base::Time::max()}) {
    auto back = ParseStoredTime(FormatStoredTime(t));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t) << FormatStoredTime(t);
  }
  EXPECT_EQ(FormatStoredTime(CivilTime(2024, 1, 2, 3, 4, 5, 120'000'000)),
            "2024-01-02T03:04:05.12Z");
}

TEST(CookieTimeTest, AddSecondsSaturates) {
  base::Time now = CivilTime(2024, 1, 1, 0, 0, 0);
  EXPECT_EQ(AddSeconds(now, 60), now + 60s);
  EXPECT_EQ(AddSeconds(now, INT64_MAX), base::Time::max());
  EXPECT_EQ(AddSeconds(now, 10'000'000'000), base::Time::max());
}

}  // namespace
}  // namespace tavlen::cookies
