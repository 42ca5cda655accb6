#include "internal/mitm/trust.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/file.hpp"
#include "base/process.hpp"
#include "internal/mitm/ca.hpp"
#include "tests/support/scoped_env.hpp"

namespace tavlen::mitm {
namespace {

using testsupport::ScopedEnv;

class TrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<base::TempDir>(std::move(*base::TempDir::Make("mitm-trust")));
    home_ = base::JoinPath(dir_->path(), "home");
    ASSERT_TRUE(base::MkdirAll(home_));
  }
  std::unique_ptr<CA> MakeCA(const std::string& dir) {
    auto ca = CreateCA(dir);
    EXPECT_TRUE(ca) << ca.error().Message();
    return ca ? std::move(*ca) : nullptr;
  }
  std::unique_ptr<base::TempDir> dir_;
  std::string home_;
};

TEST_F(TrustTest, ClientEnvAndManualStepsQuoteThePath) {
  ScopedEnv home("HOME", home_);
  auto ca = MakeCA(base::JoinPath(home_, ".config/tavlen/proxy"));
  ASSERT_TRUE(ca);
  const std::string cert = "\"$HOME/.config/tavlen/proxy/ca-cert.pem\"";
  EXPECT_EQ(ClientEnv("127.0.0.1:9090", *ca),
            "export HTTP_PROXY=http://127.0.0.1:9090 HTTPS_PROXY=http://127.0.0.1:9090\n"
            "export SSL_CERT_FILE=" + cert + " NODE_EXTRA_CA_CERTS=" + cert +
                " REQUESTS_CA_BUNDLE=" + cert);
  auto steps = TrustSteps(*ca);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].Text,
            "Trust it for Chrome, Chromium and other programs that read your certificate "
            "database:");
  EXPECT_EQ(steps[0].Command, "certutil -d sql:$HOME/.pki/nssdb -A -t \"C,,\" -n \"" + ca->Name() +
                                  "\" -i " + cert);
  EXPECT_EQ(steps[1].Text,
            "For curl, Python, Node and most command-line tools, add it to the system store "
            "(needs root):");
  EXPECT_EQ(ClientCertEnv(*ca), "export SSL_CERT_FILE=" + cert + " NODE_EXTRA_CA_CERTS=" + cert +
                                    " REQUESTS_CA_BUNDLE=" + cert);
  EXPECT_EQ(steps[1].Command, "sudo cp " + cert +
                                  " /usr/local/share/ca-certificates/tavlen-ca.crt && sudo "
                                  "update-ca-certificates");

  // Outside the home folder the path stays absolute, and what a shell would expand is escaped.
  std::string odd = base::JoinPath(dir_->path(), "a$b`c\"d\\e");
  auto oddCA = MakeCA(odd);
  ASSERT_TRUE(oddCA);
  std::string quoted = "\"" + dir_->path() + "/a\\$b\\`c\\\"d\\\\e/ca-cert.pem\"";
  EXPECT_EQ(shellPath(oddCA->CertPath()), quoted);
  EXPECT_NE(ClientEnv("127.0.0.1:9090", *oddCA).find("SSL_CERT_FILE=" + quoted + " "),
            std::string::npos);
  EXPECT_NE(TrustSteps(*oddCA)[1].Command.find("sudo cp " + quoted + " "), std::string::npos);
}

TEST_F(TrustTest, ShellPathCases) {
  ScopedEnv home("HOME", home_);
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {home_ + "/x/$y", "\"$HOME/x/\\$y\""},
      {home_, "\"$HOME/.\""},
      {home_ + "/../other/f", "\"" + home_ + "/../other/f\""},
      {home_ + "x/f", "\"" + home_ + "x/f\""},  // a sibling sharing the prefix
      {"/etc/ssl/cert.pem", "\"/etc/ssl/cert.pem\""},
      {"relative/c.pem", "\"relative/c.pem\""},
  };
  for (const auto& c : cases) EXPECT_EQ(shellPath(c.path), c.want) << c.path;
  ScopedEnv none("HOME", std::nullopt);
  EXPECT_EQ(shellPath(home_ + "/c.pem"), "\"" + home_ + "/c.pem\"");
}

TEST_F(TrustTest, RunReportsTheToolsOwnWords) {
  auto ctx = base::Context::Background();
  EXPECT_TRUE(run(ctx, "true", {}));
  auto said = run(ctx, "sh", {"-c", "echo '  it broke '; echo more >&2; exit 3"});
  ASSERT_FALSE(said);
  EXPECT_EQ(said.error().Message(), "sh: it broke \nmore");
  auto quiet = run(ctx, "sh", {"-c", "exit 4"});
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().Message(), "exit status 4");
  auto missing = run(ctx, "no-such-tool-tavlen", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(base::kExecNotFound)) << missing.error().Message();
  auto cancelled = ctx.WithTimeout(std::chrono::milliseconds(100));
  auto slow = run(cancelled, "sleep", {"10"});
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().Message(), "context deadline exceeded");
}

TEST_F(TrustTest, InstallAndRemoveInTheCertificateDatabase) {
  if (!base::LookPath("certutil")) GTEST_SKIP() << "certutil missing: run scripts/setup";
  ScopedEnv home("HOME", home_);
  // The system store never trusts these roots.
  std::string empty = base::JoinPath(dir_->path(), "empty.pem");
  ASSERT_TRUE(base::WriteFileAtomic(empty, ""));
  ScopedEnv file("SSL_CERT_FILE", empty);
  ScopedEnv dir("SSL_CERT_DIR", dir_->path());
  auto ca = MakeCA(base::JoinPath(dir_->path(), "proxy"));
  ASSERT_TRUE(ca);
  auto ctx = base::Context::Background();

  // No database yet: removal has nothing to do.
  EXPECT_TRUE(RemoveTrust(ctx, *ca));
  EXPECT_FALSE(*ca->TrustedByOS());

  auto st = InstallTrust(ctx, *ca);
  ASSERT_TRUE(st) << st.error().Message();
  auto db = loginKeychain();
  ASSERT_TRUE(db);
  EXPECT_EQ(*db, home_ + "/.pki/nssdb");
  EXPECT_EQ(base::Stat(*db)->mode & 0777, 0700u);
  EXPECT_TRUE(*ca->TrustedByOS());

  // Another root of the same name is not this one.
  auto other = MakeCA(base::JoinPath(dir_->path(), "other"));
  ASSERT_TRUE(other);
  ASSERT_EQ(other->Name(), ca->Name());
  EXPECT_FALSE(*other->TrustedByOS());

  st = RemoveTrust(ctx, *ca);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_FALSE(*ca->TrustedByOS());
  // Never trusted (or no longer): success.
  EXPECT_TRUE(RemoveTrust(ctx, *ca));
  EXPECT_TRUE(RemoveTrust(ctx, *other));

  // A database whose trust was changed by hand to a plain CA is not trusting.
  ASSERT_TRUE(InstallTrust(ctx, *ca));
  ASSERT_TRUE(run(ctx, "certutil", {"-M", "-d", "sql:" + *db, "-n", ca->Name(), "-t", "c,,"}));
  EXPECT_FALSE(*ca->TrustedByOS());
}

// The system store as update-ca-certificates leaves it: the root in the bundle and as a hashed
// file of the folder. Either holds it; a root of the same name and another key is not it.
TEST_F(TrustTest, SystemStoreHoldsTheRootInItsBundleOrItsFolder) {
  auto ca = MakeCA(base::JoinPath(dir_->path(), "proxy"));
  auto other = MakeCA(base::JoinPath(dir_->path(), "other"));
  ASSERT_TRUE(ca && other);
  ASSERT_EQ(other->Name(), ca->Name());
  struct Case {
    std::string name, bundle, file;
    bool want;
  } cases[] = {
      {"empty", "", "", false},
      {"bundle", other->CertPEM() + ca->CertPEM(), "", true},
      {"hashed file", "", ca->CertPEM(), true},
      {"same name, other key", other->CertPEM(), other->CertPEM(), false},
  };
  for (const auto& c : cases) {
    std::string store = base::JoinPath(dir_->path(), "store-" + std::to_string(&c - cases));
    ASSERT_TRUE(base::MkdirAll(store));
    if (!c.bundle.empty()) {
      ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(store, "ca-certificates.crt"), c.bundle));
    }
    if (!c.file.empty()) {
      ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(store, "tavlen-ca.pem"), c.file));
      auto r = base::RunCommand(base::Context::Background(),
                                base::Command("openssl", {"rehash", store}));
      ASSERT_TRUE(r && r->code == 0);
    }
    EXPECT_EQ(TrustedInSystemStore(ca->CertDER(), store), c.want) << c.name;
    EXPECT_EQ(TrustedBy(*ca, store).System, c.want) << c.name;
  }
  EXPECT_FALSE(TrustedInSystemStore(ca->CertDER(), base::JoinPath(dir_->path(), "missing")));
  EXPECT_FALSE(TrustedInSystemStore("not DER", dir_->path()));
}

TEST_F(TrustTest, NoHomeFolder) {
  ScopedEnv home("HOME", std::nullopt);
  auto db = loginKeychain();
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().Message(), "$HOME is not defined");
  auto ca = MakeCA(base::JoinPath(dir_->path(), "proxy"));
  ASSERT_TRUE(ca);
  auto ctx = base::Context::Background();
  auto in = InstallTrust(ctx, *ca);
  ASSERT_FALSE(in);
  EXPECT_EQ(in.error().Message(), "$HOME is not defined");
  ASSERT_FALSE(RemoveTrust(ctx, *ca));
}

}  // namespace
}  // namespace tavlen::mitm
