#include "internal/mitm/sysproxy.hpp"

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/process.hpp"
#include "tests/support/scoped_env.hpp"

namespace tavlen::mitm {
namespace {

using testsupport::ScopedEnv;

TEST(LANAddrsTest, UpNonLoopbackIPv4Only) {
  std::vector<NetInterface> ifs = {
      {"lo", true, true, {"127.0.0.1", "::1"}},
      {"eth0", true, false, {"fe80::1", "192.168.1.20", "169.254.7.7", "::ffff:10.0.0.5"}},
      {"down0", false, false, {"10.9.9.9"}},
      {"wlan0", true, false, {"172.16.0.4", "2001:db8::4", "::ffff:169.254.1.1", "bogus"}},
  };
  EXPECT_EQ(LANAddrsOf(ifs),
            (std::vector<std::string>{"192.168.1.20", "10.0.0.5", "172.16.0.4"}));
  // Only a link-local address besides loopback.
  EXPECT_TRUE(LANAddrsOf({{"lo", true, true, {"127.0.0.1"}},
                          {"eth0", true, false, {"169.254.3.4", "fe80::2"}}})
                  .empty());
  for (const auto& a : LANAddrs()) {
    EXPECT_NE(a.rfind("127.", 0), 0u) << a;
    EXPECT_NE(a.rfind("169.254.", 0), 0u) << a;
    EXPECT_EQ(a.find(':'), std::string::npos) << a;
  }
}

TEST(SystemProxyTest, PointsTo) {
  struct Case {
    SystemProxy sp;
    int port;
    bool want;
  } cases[] = {
      {{true, "127.0.0.1", 9090}, 9090, true},
      {{true, "127.0.0.1", 9090}, 9091, false},
      {{false, "127.0.0.1", 9090}, 9090, false},
      {{true, "localhost", 9090}, 9090, true},
      {{true, "::1", 9090}, 9090, true},
      {{true, "[::1]", 9090}, 9090, false},
      {{true, "192.0.2.1", 9090}, 9090, false},  // another computer
  };
  for (const auto& c : cases) EXPECT_EQ(c.sp.PointsTo(c.port), c.want) << c.sp.Host;
  auto lan = LANAddrs();
  if (lan.empty()) GTEST_SKIP() << "no LAN address on this machine";
  EXPECT_TRUE((SystemProxy{true, lan[0], 9090}.PointsTo(9090)));
  EXPECT_FALSE((SystemProxy{true, lan[0], 9090}.PointsTo(9091)));
}

class ReadSystemProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<base::TempDir>(std::move(*base::TempDir::Make("mitm-sysproxy")));
    backend_ = std::make_unique<ScopedEnv>("GSETTINGS_BACKEND", "keyfile");
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", dir_->path());
    lower_ = std::make_unique<ScopedEnv>("https_proxy", std::nullopt);
    upper_ = std::make_unique<ScopedEnv>("HTTPS_PROXY", std::nullopt);
    haveGsettings_ = static_cast<bool>(base::LookPath("gsettings"));
  }
  void Set(const std::string& schema, const std::string& key, const std::string& value) {
    auto r = base::RunCommand(base::Context::Background(),
                              base::Command("gsettings", {"set", schema, key, value}));
    ASSERT_TRUE(r) << r.error().Message();
    ASSERT_EQ(r->code, 0) << r->err;
  }
  std::unique_ptr<base::TempDir> dir_;
  std::unique_ptr<ScopedEnv> backend_, config_, lower_, upper_;
  bool haveGsettings_ = false;
};

TEST_F(ReadSystemProxyTest, GnomeSettings) {
  if (!haveGsettings_) GTEST_SKIP() << "gsettings missing: run scripts/setup";
  // Nothing set anywhere.
  auto none = ReadSystemProxy();
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_FALSE(none->Enabled);

  Set("org.gnome.system.proxy.https", "host", "127.0.0.1");
  Set("org.gnome.system.proxy.https", "port", "9090");
  Set("org.gnome.system.proxy", "mode", "manual");
  auto manual = ReadSystemProxy();
  ASSERT_TRUE(manual) << manual.error().Message();
  EXPECT_TRUE(manual->Enabled);
  EXPECT_EQ(manual->Host, "127.0.0.1");
  EXPECT_EQ(manual->Port, 9090);
  EXPECT_TRUE(manual->PointsTo(9090));
  EXPECT_FALSE(manual->PointsTo(9091));

  // Manual settings win over the environment.
  {
    ScopedEnv env("https_proxy", "http://127.0.0.1:7000");
    EXPECT_EQ(ReadSystemProxy()->Port, 9090);
  }
  Set("org.gnome.system.proxy", "mode", "none");
  auto off = ReadSystemProxy();
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->Enabled);
  EXPECT_FALSE(off->PointsTo(9090));
  // Not manual: the environment decides.
  ScopedEnv env("https_proxy", "http://127.0.0.1:7000");
  EXPECT_TRUE(ReadSystemProxy()->PointsTo(7000));
}

TEST_F(ReadSystemProxyTest, EnvironmentFallback) {
  // A PATH without gsettings stands for a desktop without it.
  std::string path = base::GetPath();
  base::SetPath(dir_->path());
  struct Case {
    std::optional<std::string> lower, upper;
    bool enabled;
    std::string host;
    int port;
  } cases[] = {
      {"http://127.0.0.1:9090/", std::nullopt, true, "127.0.0.1", 9090},
      {std::nullopt, "LocalHost:8080", true, "localhost", 8080},
      {"http://10.0.0.1:1", "http://127.0.0.1:2", true, "10.0.0.1", 1},
      {"", "https://user:pw@[::1]:3128", true, "::1", 3128},
      {"http://proxy.test", std::nullopt, true, "proxy.test", 80},
      {"https://proxy.test", std::nullopt, true, "proxy.test", 443},
      {"  ", std::nullopt, false, "", 0},
  };
  for (const auto& c : cases) {
    ScopedEnv lower("https_proxy", c.lower);
    ScopedEnv upper("HTTPS_PROXY", c.upper);
    auto sp = ReadSystemProxy();
    ASSERT_TRUE(sp) << sp.error().Message();
    EXPECT_EQ(sp->Enabled, c.enabled) << c.lower.value_or("-");
    EXPECT_EQ(sp->Host, c.host) << c.lower.value_or("-");
    EXPECT_EQ(sp->Port, c.port) << c.lower.value_or("-");
  }
  for (const char* bad : {"http://:8080", "http://127.0.0.1:99999", "127.0.0.1:x"}) {
    ScopedEnv lower("https_proxy", bad);
    auto sp = ReadSystemProxy();
    EXPECT_FALSE(sp) << bad;
  }
  base::SetPath(path);
}

}  // namespace
}  // namespace tavlen::mitm
