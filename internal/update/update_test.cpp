#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "internal/update/crypto.hpp"
#include "internal/update/download.hpp"
#include "internal/update/release.hpp"
#include "internal/update/signing.hpp"
#include "internal/update/version.hpp"
#include "internal/version/agent_name.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/test_servers.hpp"

namespace tavlen::update {
namespace {

namespace ts = tavlen::testsupport;

// Each test serves its feed, assets and signatures from a folder of its own under the test
// server's /files/, and downloads into a temporary folder of its own.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto port = ts::ServerPort("http_server", "http");
    auto served = ts::ServeFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    if (!port || !served)
      GTEST_SKIP() << "the http_server fixture is not running (run through ctest)";
    port_ = *port;
    served_ = *served;
    folder_ = served_.path;
    tmp_.emplace(base::TempDir::Make("update-test").value());
    // The next test must find the old TMPDIR again, not this removed folder.
    tmpdir_.emplace("TMPDIR", tmp_->path());
    auto keys = GenerateKeyPair();
    ASSERT_TRUE(keys) << keys.error().Message();
    keys_ = *keys;
    client_.UserAgent = tavlen::version::GetAgentName();
  }

  std::string URL(std::string_view file) const { return served_.URL(file); }
  void Put(std::string_view file, std::string_view data) {
    ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(folder_, file), data));
  }
  std::string RequestLog() {
    auto log = base::ReadFile(base::JoinPath(folder_, "requests.log"));
    return log ? *log : "";
  }
  std::vector<std::string> LeftInTmp() {
    std::vector<std::string> names;
    auto entries = base::ReadDir(tmp_->path());
    for (const auto& e : entries.value()) names.push_back(e.name);
    return names;
  }

  // A release of v0.15.0 whose archive (and, unless told otherwise, its signature) is served.
  Release SignedRelease(std::string_view body, std::string digest = "", bool signed_ = true) {
    const std::string asset = AssetName("v0.15.0");
    Put(asset, body);
    Release r{"v0.15.0", "https://example.com/r", "notes", {}};
    r.Assets.push_back({asset, URL(asset), static_cast<int64_t>(body.size()), std::move(digest)});
    if (signed_) {
      auto sig = SignFile(keys_.PrivateKeyPEM, base::JoinPath(folder_, asset), asset);
      EXPECT_TRUE(sig);
      Put(asset + ".sig", *sig);
      r.Assets.push_back({asset + ".sig", URL(asset + ".sig"), 0, ""});
    }
    return r;
  }

  base::Result<std::string> Download(const Release& r, Progress progress = nullptr,
                                     base::Context ctx = base::Context::Background()) {
    return client_.Download(ctx, r, AssetName("v0.15.0"), keys_.PublicKey + "\n", progress);
  }

  int port_ = 0;
  ts::ServedFolder served_;
  std::string folder_;
  std::optional<base::TempDir> tmp_;
  std::optional<ts::ScopedEnv> tmpdir_;
  KeyPair keys_;
  Client client_;
};

std::string Sha256Hex(std::string_view data) {
  Sha256 h;
  h.Update(data);
  return h.FinalHex();
}

TEST_F(UpdateTest, LatestReadsEveryFieldAndSendsItsHeaders) {
  Put("feed.json", R"({"tag_name":"v0.15.0","html_url":"https://example.com/rel","body":"Fixes",
    "draft":false,"assets":[
      {"name":"b.tar.gz","browser_download_url":"https://example.com/b","size":12,
       "digest":"sha256:00ff"},
      {"name":"a.tar.gz","browser_download_url":"https://example.com/a","size":3}]})");
  client_.FeedURL = URL("feed.json");
  auto r = client_.Latest(base::Context::Background());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Version, "v0.15.0");
  EXPECT_EQ(r->URL, "https://example.com/rel");
  EXPECT_EQ(r->Notes, "Fixes");
  ASSERT_EQ(r->Assets.size(), 2u);
  EXPECT_EQ(r->Assets[0].Name, "b.tar.gz");
  EXPECT_EQ(r->Assets[0].Size, 12);
  EXPECT_EQ(r->Assets[0].Digest, "sha256:00ff");
  EXPECT_EQ(r->Assets[1].URL, "https://example.com/a");
  EXPECT_EQ(r->Assets[1].Digest, "");
  ASSERT_TRUE(r->FindAsset("a.tar.gz"));
  EXPECT_FALSE(r->FindAsset("A.tar.gz"));

  const std::string log = RequestLog();
  EXPECT_NE(log.find(R"(["Accept", "application/vnd.github+json"])"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(["User-Agent", "Tavlen/v0.14.1"])"), std::string::npos) << log;
}

TEST_F(UpdateTest, LatestFailures) {
  Put("no-assets.json", R"({"tag_name":"v1.0.0"})");
  Put("broken.json", "{");
  Put("tag.json", R"({"tag_name":"1.2.3"})");
  Put("two-parts.json", R"({"tag_name":"v1.2"})");
  Put("wrong-type.json", R"({"tag_name":"v1.0.0","assets":[{"name":5}]})");
  Put("array.json", R"([1,2])");

  client_.FeedURL = URL("no-assets.json");
  auto r = client_.Latest(base::Context::Background());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->Assets.empty());

  struct Case {
    std::string url;
    std::string error;  // exact, or a prefix when it ends in "…"
  } cases[] = {
      {ts::ServerURL("http", port_, "/status/403"), "checking for updates: 403 Forbidden"},
      {URL("missing.json"), "checking for updates: 404 Not Found"},
      {URL("broken.json"), "checking for updates: …"},
      {URL("tag.json"), R"(checking for updates: unexpected tag "1.2.3")"},
      {URL("two-parts.json"), R"(checking for updates: unexpected tag "v1.2")"},
      {URL("wrong-type.json"), "checking for updates: …"},
      {URL("array.json"), "checking for updates: …"},
      {"ftp://127.0.0.1/feed", "Get \"ftp://127.0.0.1/feed\": …"},
  };
  for (const Case& c : cases) {
    client_.FeedURL = c.url;
    auto got = client_.Latest(base::Context::Background());
    ASSERT_FALSE(got) << c.url;
    std::string want = c.error;
    if (want.size() > 3 && want.substr(want.size() - 3) == "…") {
      want.resize(want.size() - 3);
      EXPECT_EQ(got.error().Message().rfind(want, 0), 0u) << got.error().Message();
      EXPECT_GT(got.error().Message().size(), want.size());
    } else {
      EXPECT_EQ(got.error().Message(), want);
    }
  }
}

TEST_F(UpdateTest, LatestGivesUpAfterTenSeconds) {
  client_.FeedURL = ts::ServerURL("http", port_, "/slow?ms=30000");
  auto start = std::chrono::steady_clock::now();
  auto r = client_.Latest(base::Context::Background());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::kDeadlineExceeded)) << r.error().Message();
  EXPECT_GE(seconds, 9.5);
  EXPECT_LE(seconds, 12.0);
}

TEST_F(UpdateTest, LatestFromAClosedPortIsAnError) {
  auto tmp = base::TempDir::Make().value();
  client_.FeedURL = "http://127.0.0.1:1/feed";
  auto r = client_.Latest(base::Context::Background());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("Get \"http://127.0.0.1:1/feed\": ", 0), 0u)
      << r.error().Message();
}

TEST_F(UpdateTest, DownloadVerifiesDigestAndSignature) {
  const std::string body(300000, 'x');
  const std::string hex = Sha256Hex(body);
  for (std::string digest : {"sha256:" + base::ToUpperASCII(hex), "sha256:" + hex,
                             std::string("sha512:abcd"), std::string()}) {
    int64_t last_done = 0, last_total = -1;
    auto path = Download(SignedRelease(body, digest), [&](int64_t done, int64_t total) {
      last_done = done;
      last_total = total;
    });
    ASSERT_TRUE(path) << digest << ": " << path.error().Message();
    EXPECT_EQ(base::ReadFile(*path).value(), body);
    EXPECT_EQ(base::DirName(*path), tmp_->path());
    EXPECT_EQ(base::BaseName(*path).rfind("tavlen-update-", 0), 0u);
    EXPECT_TRUE(base::BaseName(*path).ends_with("-" + AssetName("v0.15.0")));
    EXPECT_EQ(base::Stat(*path).value().mode & 0777, 0600u);
    EXPECT_EQ(last_done, static_cast<int64_t>(body.size()));
    EXPECT_EQ(last_total, static_cast<int64_t>(body.size()));
    ASSERT_TRUE(base::Remove(*path));
  }
}

TEST_F(UpdateTest, DownloadWithoutProgressCallbackStillFetchesEverything) {
  const std::string body(200000, 'y');
  auto path = Download(SignedRelease(body));
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(base::ReadFile(*path).value().size(), body.size());
}

TEST_F(UpdateTest, DownloadRefusalsLeaveNoFile) {
  const std::string asset = AssetName("v0.15.0");
  const std::string body = "archive bytes";
  struct Case {
    const char* what;
    std::function<Release()> release;
    std::string error;
  };
  std::vector<Case> cases = {
      {"wrong digest", [&] { return SignedRelease(body, "sha256:" + std::string(64, '0')); },
       asset + ": download is corrupt"},
      {"malformed signature",
       [&] {
         Release r = SignedRelease(body);
         Put(asset + ".sig", "!!!");
         return r;
       },
       asset + ": malformed signature"},
      {"signed over another name",
       [&] {
         Release r = SignedRelease(body);
         Put(asset + ".sig",
             SignFile(keys_.PrivateKeyPEM, base::JoinPath(folder_, asset), "other.tar.gz").value());
         return r;
       },
       asset + ": signature does not match"},
      {"signature too long to read",
       [&] {
         Release r = SignedRelease(body);
         std::string sig = base::ReadFile(base::JoinPath(folder_, asset + ".sig")).value();
         // Only the first 64 KiB are read: blanks, so the signature itself never arrives.
         Put(asset + ".sig", std::string(70000 - sig.size(), ' ') + sig);
         return r;
       },
       asset + ": signature does not match"},
      {"archive missing on the server",
       [&] {
         Release r = SignedRelease(body);
         r.Assets[0].URL = URL("gone.tar.gz");
         return r;
       },
       "downloading " + URL("gone.tar.gz") + ": 404 Not Found"},
  };
  for (const Case& c : cases) {
    auto path = Download(c.release());
    ASSERT_FALSE(path) << c.what;
    EXPECT_EQ(path.error().Message(), c.error) << c.what;
    EXPECT_TRUE(LeftInTmp().empty()) << c.what;
  }
}

TEST_F(UpdateTest, DownloadChecksBeforeFetchingAnything) {
  const std::string asset = AssetName("v0.15.0");
  Release unsigned_release = SignedRelease("bytes", "", false);
  auto r = Download(unsigned_release);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), asset + " is not signed");

  Release empty{"v0.15.0", "", "", {}};
  r = Download(empty);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "v0.15.0 has no " + asset);

  Release signed_release = SignedRelease("bytes");
  std::string short_key =
      base::Base64Encode(std::string(31, 'k'));  // one byte short of an Ed25519 key
  r = client_.Download(base::Context::Background(), signed_release, asset, short_key, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "invalid update public key");

  Release hostile = signed_release;
  hostile.Assets[0].Name = "../x.tar.gz";
  hostile.Assets[1].Name = "../x.tar.gz.sig";
  r = client_.Download(base::Context::Background(), hostile, "../x.tar.gz", keys_.PublicKey,
                       nullptr);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("not a plain file name"), std::string::npos);

  EXPECT_EQ(RequestLog(), "");
  EXPECT_TRUE(LeftInTmp().empty());
}

TEST_F(UpdateTest, DownloadSignatureWithSurroundingSpaceVerifies) {
  const std::string asset = AssetName("v0.15.0");
  Release r = SignedRelease("payload");
  std::string sig = base::ReadFile(base::JoinPath(folder_, asset + ".sig")).value();
  Put(asset + ".sig", "  \t" + sig + "\n\n");
  auto path = Download(r);
  ASSERT_TRUE(path) << path.error().Message();
}

TEST_F(UpdateTest, DownloadWithoutLengthReportsTotalZero) {
  Release r = SignedRelease(std::string(100000, 'z'));
  r.Assets[0].URL += "?nolength=1";
  std::vector<int64_t> totals;
  auto path = Download(r, [&](int64_t, int64_t total) { totals.push_back(total); });
  ASSERT_TRUE(path) << path.error().Message();
  ASSERT_FALSE(totals.empty());
  for (int64_t t : totals) EXPECT_EQ(t, 0);
}

TEST_F(UpdateTest, DownloadOverTheSizeLimitIsRefused) {
  const std::string asset = AssetName("v0.15.0");
  const std::string refused =
      asset + " is larger than 100000 bytes, the most an update may be; it was not downloaded";
  struct Case {
    const char* what;
    size_t body;
    std::string query;  // on the archive's address
    int64_t stated;     // the feed's size; 0: the body's
    std::string error;  // "" when the download succeeds
  } cases[] = {
      {"exactly the limit", 100000, "", 0, ""},
      {"exactly the limit, no length", 100000, "?nolength=1", 0, ""},
      {"announced length over the limit", 100001, "", 0, refused},
      {"no length, body over the limit", 300000, "?nolength=1", 0, refused},
      {"feed states a larger size", 10, "", 100001, refused},
  };
  client_.MaxDownloadBytes = 100000;
  for (const Case& c : cases) {
    Release r = SignedRelease(std::string(c.body, 'q'));
    r.Assets[0].URL += c.query;
    if (c.stated) r.Assets[0].Size = c.stated;
    const size_t requests_before = RequestLog().size();
    int64_t last_done = 0;
    auto path = Download(r, [&](int64_t done, int64_t) { last_done = done; });
    if (c.error.empty()) {
      ASSERT_TRUE(path) << c.what << ": " << path.error().Message();
      ASSERT_TRUE(base::Remove(*path));
      continue;
    }
    ASSERT_FALSE(path) << c.what;
    EXPECT_EQ(path.error().Message(), c.error) << c.what;
    EXPECT_LE(last_done, 100000) << c.what;
    EXPECT_TRUE(LeftInTmp().empty()) << c.what;
    // A size stated above the limit is refused before anything is fetched.
    if (c.stated) EXPECT_EQ(RequestLog().size(), requests_before) << c.what;
  }

  // The built-in limit.
  client_.MaxDownloadBytes = kMaxDownloadBytes;
  Release huge = SignedRelease("small");
  huge.Assets[0].Size = int64_t{513} << 20;
  auto path = Download(huge);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Message(),
            asset + " is larger than 512 MiB, the most an update may be; it was not downloaded");
}

TEST_F(UpdateTest, CancelDuringTransferRemovesThePartFile) {
  Release r = SignedRelease(std::string(200000, 'c'));
  r.Assets[0].URL += "?rate=20000";
  base::Context ctx = base::Context::Background().WithCancel();
  int reports = 0;
  auto path = Download(
      r,
      [&](int64_t, int64_t) {
        if (++reports == 1) ctx.Cancel();
      },
      ctx);
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().Is(base::kCanceled)) << path.error().Message();
  EXPECT_TRUE(LeftInTmp().empty());
}

base::ProcessResult RunSign(std::vector<std::string> args) {
  auto r = base::RunCommand(base::Context::Background(),
                            base::Command(TAVLEN_SIGN_PROGRAM, std::move(args)));
  EXPECT_TRUE(r) << r.error().Message();
  return r ? *r : base::ProcessResult{};
}

TEST_F(UpdateTest, KeysAndSignaturesOfTheSigningToolAreAccepted) {
  const std::string key_file = base::JoinPath(tmp_->path(), "release.pem");
  auto keygen = RunSign({"keygen", key_file});
  ASSERT_EQ(keygen.code, 0) << keygen.err;
  const std::string public_key = std::string(base::TrimSpace(keygen.out));
  EXPECT_EQ(public_key.size(), 44u);
  EXPECT_EQ(base::Stat(key_file).value().mode & 0777, 0600u);
  const std::string key_before = base::ReadFile(key_file).value();
  // Never over an existing file.
  auto again = RunSign({"keygen", key_file});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find(key_file), std::string::npos) << again.err;
  EXPECT_EQ(base::ReadFile(key_file).value(), key_before);

  const std::string asset = AssetName("v0.15.0");
  Put("build.tar.gz", "release archive");
  auto sign = RunSign({"sign", key_file, base::JoinPath(folder_, "build.tar.gz"), asset});
  ASSERT_EQ(sign.code, 0) << sign.err;
  Put(asset, "release archive");
  Put(asset + ".sig", base::ReadFile(base::JoinPath(folder_, "build.tar.gz.sig")).value());
  Release r{"v0.15.0",
            "",
            "",
            {{asset, URL(asset), 15, ""}, {asset + ".sig", URL(asset + ".sig"), 0, ""}}};
  auto path = client_.Download(base::Context::Background(), r, asset, public_key, nullptr);
  ASSERT_TRUE(path) << path.error().Message();
  ASSERT_TRUE(base::Remove(*path));

  // Bad arguments print the usage; a missing file is named.
  EXPECT_EQ(RunSign({"sign", key_file}).code, 2);
  EXPECT_EQ(RunSign({}).code, 2);
  auto missing = RunSign({"sign", key_file, base::JoinPath(folder_, "nope.tar.gz")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("nope.tar.gz"), std::string::npos) << missing.err;
}

// The signed message is fixed: a signature made with OpenSSL directly over its exact text, by
// anyone holding the key, verifies.
TEST(SigningTest, SignedMessageIsContextNameAndLowerHexDigest) {
  const std::string hex = "AB" + std::string(62, 'c');
  EXPECT_EQ(SignedMessage("a.tar.gz", hex),
            "tavlen-update-v1\na.tar.gz\nab" + std::string(62, 'c') + "\n");
  EXPECT_EQ(kSigningContext.size(), 16u);

  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  ASSERT_NE(key, nullptr);
  unsigned char pub[32];
  size_t pub_len = sizeof pub;
  ASSERT_EQ(EVP_PKEY_get_raw_public_key(key, pub, &pub_len), 1);
  const std::string message = "tavlen-update-v1\na.tar.gz\n" + std::string(64, 'e') + "\n";
  unsigned char sig[64];
  size_t sig_len = sizeof sig;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key), 1);
  ASSERT_EQ(EVP_DigestSign(ctx, sig, &sig_len,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()),
            1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  const std::string raw_pub(reinterpret_cast<char*>(pub), pub_len);
  const std::string sig_text =
      base::Base64Encode(std::string_view(reinterpret_cast<char*>(sig), sig_len));
  EXPECT_TRUE(Verify(raw_pub, "a.tar.gz", std::string(64, 'E'), sig_text + "\n"));
  auto other = Verify(raw_pub, "b.tar.gz", std::string(64, 'e'), sig_text);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "b.tar.gz: signature does not match");
  // A decodable signature of the wrong length is a mismatch, not a malformed file.
  auto short_sig = Verify(raw_pub, "a.tar.gz", std::string(64, 'e'), base::Base64Encode("abc"));
  ASSERT_FALSE(short_sig);
  EXPECT_EQ(short_sig.error().Message(), "a.tar.gz: signature does not match");
}

TEST(SigningTest, PublicKeyParsing) {
  auto pair = GenerateKeyPair().value();
  EXPECT_EQ(pair.PublicKey.size(), 44u);
  EXPECT_EQ(PublicKeyOf(pair.PrivateKeyPEM).value(), pair.PublicKey);
  EXPECT_NE(pair.PrivateKeyPEM.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  EXPECT_EQ(ParsePublicKey(" \n" + pair.PublicKey + "\n").value().size(), 32u);
  for (std::string bad :
       {std::string(""), std::string("!!!"), base::Base64Encode(std::string(31, 'a')),
        base::Base64Encode(std::string(33, 'a'))}) {
    auto r = ParsePublicKey(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(), "invalid update public key");
  }
}

TEST(SigningTest, BuiltInKeyIsUsable) { EXPECT_TRUE(ParsePublicKey(BuiltInPublicKey())); }

}  // namespace
}  // namespace tavlen::update
