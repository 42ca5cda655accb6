#include "internal/cookies/recorder.hpp"

#include <gtest/gtest.h>

#include "internal/cookies/store.hpp"
#include "internal/logger/logger.hpp"

namespace tavlen::cookies {
namespace {

base::Url U(std::string_view raw) {
  auto u = base::ParseUrl(raw);
  EXPECT_TRUE(u) << raw;
  return u ? *u : base::Url{};
}

std::vector<std::string> Pairs(const std::vector<HttpCookie>& cookies) {
  std::vector<std::string> out;
  for (const HttpCookie& c : cookies) out.push_back(c.Name + "=" + c.Value);
  return out;
}

// One send that follows a redirect: the client asks for cookies before each hop and hands over
// the Set-Cookie headers of each response.
TEST(RecorderTest, RecordsEveryHopOfASend) {
  auto jar = NewJar();
  jar->SetCookies(U("http://example.com/"), ReadSetCookies({"old=1", "keep=1"}));
  auto recorder = jar->Record({"keep"});

  auto first = recorder->Cookies(U("http://example.com/login"));
  EXPECT_EQ(Pairs(first), (std::vector<std::string>{"old=1"}));
  recorder->SetCookies(
      U("http://example.com/login"),
      ReadSetCookies({"sid=abc", "old=x; Max-Age=0", "keep=2", "bad=1; Domain=elsewhere.com"}));
  auto second = recorder->Cookies(U("http://example.com/home"));
  EXPECT_EQ(Pairs(second), (std::vector<std::string>{"sid=abc"}));

  EXPECT_EQ(Pairs(recorder->Sent()), (std::vector<std::string>{"old=1", "sid=abc"}));
  auto events = recorder->Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].Outcome, kOutcomeNew);
  EXPECT_EQ(events[0].Cookie.Name, "sid");
  EXPECT_EQ(events[1].Outcome, kOutcomeDeleted);
  // A name the request sets itself is never sent from the jar, but its Set-Cookie still counts.
  EXPECT_EQ(events[2].Outcome, kOutcomeUpdated);
  EXPECT_EQ(events[3].Outcome, kOutcomeRejected);
  EXPECT_EQ(events[3].Reason, "domain elsewhere.com does not match host example.com");
  EXPECT_EQ(events[0].URL, "http://example.com/login");

  std::vector<std::string> stored;
  for (const auto& c : jar->All()) stored.push_back(c.Name + "=" + c.Value);
  EXPECT_EQ(stored, (std::vector<std::string>{"keep=2", "sid=abc"}));
}

TEST(RecorderTest, SkipIsExactAndCaseSensitive) {
  auto jar = NewJar();
  jar->SetCookies(U("http://example.com/"), ReadSetCookies({"Token=1", "token=2"}));
  auto recorder = jar->Record({"token"});
  EXPECT_EQ(Pairs(recorder->Cookies(U("http://example.com/"))),
            (std::vector<std::string>{"Token=1"}));
}

TEST(AttachTest, WithoutAStoreNothingIsAttached) {
  auto own = NewJar();
  std::shared_ptr<CookieJar> client_jar = own;
  EXPECT_EQ(Attach(nullptr, "env", {}, &client_jar), nullptr);
  EXPECT_EQ(client_jar, own);
}

TEST(AttachTest, InstallsARecorderThatSkipsTheRequestsOwnCookies) {
  auto store = NewMemoryStore();
  auto jar = store->For("env");
  ASSERT_TRUE(jar);
  (*jar)->SetCookies(U("http://example.com/"), ReadSetCookies({"a=1", "b=2", "c=3"}));

  std::shared_ptr<CookieJar> client_jar;
  auto recorder = Attach(store.get(), "env", {"a=mine; x=1", "c=also-mine"}, &client_jar);
  ASSERT_NE(recorder, nullptr);
  EXPECT_EQ(client_jar, recorder);
  EXPECT_EQ(Pairs(client_jar->Cookies(U("http://example.com/"))),
            (std::vector<std::string>{"b=2"}));
  EXPECT_EQ(Pairs(recorder->Sent()), (std::vector<std::string>{"b=2"}));
}

TEST(AttachTest, AJarThatCannotLoadAttachesNothingAndIsLogged) {
  logger::Clear();
  auto store = NewStore([] { return base::Result<std::string>(base::Fail("no workspace open")); });
  auto own = NewJar();
  std::shared_ptr<CookieJar> client_jar = own;
  EXPECT_EQ(Attach(store.get(), "env", {}, &client_jar), nullptr);
  EXPECT_EQ(client_jar, own);
  const std::vector<logger::Log> logs = logger::GetLogs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Level, logger::kLevelError);
  EXPECT_EQ(logs[0].Message, "cookie jar unusable, sending without cookies: no workspace open");
}

}  // namespace
}  // namespace tavlen::cookies
