#include "internal/mitm/ca.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "base/file.hpp"

namespace tavlen::mitm {
namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr ParseDER(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

int ValidityDays(X509* x) {
  int days = 0, secs = 0;
  EXPECT_EQ(ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(x), X509_get0_notAfter(x)), 1);
  EXPECT_EQ(secs, 0);
  return days;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string SubjectKeyId(X509* x) {
  const ASN1_OCTET_STRING* id = X509_get0_subject_key_id(x);
  return id ? std::string(reinterpret_cast<const char*>(id->data), static_cast<size_t>(id->length))
            : "";
}

// One root for the suite: an RSA key takes a while to make.
class CATest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new base::TempDir(std::move(*base::TempDir::Make("mitm-ca")));
    folder_ = base::JoinPath(dir_->path(), "proxy");
    auto ca = CreateCA(folder_);
    ASSERT_TRUE(ca) << ca.error().Message();
    ca_ = ca->release();
  }
  static void TearDownTestSuite() {
    delete ca_;
    delete dir_;
  }
  static base::TempDir* dir_;
  static std::string folder_;
  static CA* ca_;
};
base::TempDir* CATest::dir_ = nullptr;
std::string CATest::folder_;
CA* CATest::ca_ = nullptr;

TEST_F(CATest, RootFilesAndProperties) {
  EXPECT_TRUE(CAExists(folder_));
  EXPECT_EQ(ModeOf(folder_), 0700u);
  EXPECT_EQ(ModeOf(base::JoinPath(folder_, "ca-key.pem")), 0600u);
  EXPECT_EQ(ModeOf(base::JoinPath(folder_, "ca-cert.pem")), 0644u);
  EXPECT_FALSE(base::Exists(base::JoinPath(folder_, "ca-key.pem.tmp")));
  EXPECT_EQ(ca_->CertPath(), base::JoinPath(folder_, "ca-cert.pem"));
  EXPECT_EQ(*base::ReadFile(ca_->CertPath()), ca_->CertPEM());
  auto key = base::ReadFile(base::JoinPath(folder_, "ca-key.pem"));
  EXPECT_EQ(key->rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);

  EXPECT_TRUE(std::regex_match(ca_->Fingerprint(), std::regex("^([0-9A-F]{2}:){31}[0-9A-F]{2}$")));
  EXPECT_EQ(ca_->Name().rfind("Tavlen Proxy CA", 0), 0u);

  X509Ptr root = ParseDER(ca_->CertDER());
  ASSERT_TRUE(root);
  EXPECT_EQ(ValidityDays(root.get()), 3651);
  EXPECT_EQ(ca_->NotAfter(), ca_->GetRootCA().NotAfter);
  EXPECT_NEAR(std::chrono::duration<double>(base::Now() - ca_->GetRootCA().NotBefore).count(),
              24 * 3600, 60);
  EXPECT_EQ(X509_get_extension_flags(root.get()) & EXFLAG_CA, static_cast<uint32_t>(EXFLAG_CA));
  EXPECT_EQ(X509_get_pathlen(root.get()), 0);
  EXPECT_EQ(X509_get_key_usage(root.get()),
            static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_CERT_SIGN | KU_CRL_SIGN));
  int crit = 0;
  void* bc = X509_get_ext_d2i(root.get(), NID_basic_constraints, &crit, nullptr);
  EXPECT_EQ(crit, 1);
  BASIC_CONSTRAINTS_free(static_cast<BASIC_CONSTRAINTS*>(bc));
  void* ku = X509_get_ext_d2i(root.get(), NID_key_usage, &crit, nullptr);
  EXPECT_EQ(crit, 1);
  ASN1_BIT_STRING_free(static_cast<ASN1_BIT_STRING*>(ku));
  EXPECT_FALSE(SubjectKeyId(root.get()).empty());
  EXPECT_EQ(X509_get_signature_nid(root.get()), NID_sha256WithRSAEncryption);

  // Loading gives the same root.
  auto loaded = LoadCA(folder_);
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ((*loaded)->Fingerprint(), ca_->Fingerprint());
  EXPECT_EQ((*loaded)->Name(), ca_->Name());
}

TEST(CACommonNameTest, HostNameRules) {
  EXPECT_EQ(RootCommonName("mybox.local"), "Tavlen Proxy CA (mybox)");
  EXPECT_EQ(RootCommonName("build-7"), "Tavlen Proxy CA (build-7)");
  EXPECT_EQ(RootCommonName(""), "Tavlen Proxy CA");
  EXPECT_EQ(RootCommonName(".local"), "Tavlen Proxy CA");
}

TEST_F(CATest, LeavesForNamesAndAddresses) {
  X509Ptr root = ParseDER(ca_->CertDER());
  struct Case {
    std::string host;
    bool ip;
  } cases[] = {{"127.0.0.1", true},
               {"::1", true},
               {"api.example.com", false},
               {std::string(58, 'a') + ".example.com", false}};  // 70 characters
  for (const auto& c : cases) {
    auto got = ca_->GetCert(c.host);
    ASSERT_TRUE(got) << c.host << ": " << got.error().Message();
    const TLSCertificate& t = **got;
    ASSERT_EQ(t.ChainDER.size(), 2u);
    EXPECT_EQ(t.ChainDER[1], ca_->CertDER());
    EXPECT_FALSE(t.Serial.empty());
    X509Ptr leaf = ParseDER(t.ChainDER[0]);
    ASSERT_TRUE(leaf);
    EXPECT_EQ(ValidityDays(leaf.get()), 398) << c.host;

    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(leaf.get(), NID_subject_alt_name, nullptr, nullptr));
    ASSERT_TRUE(names);
    ASSERT_EQ(sk_GENERAL_NAME_num(names), 1) << c.host;
    EXPECT_EQ(sk_GENERAL_NAME_value(names, 0)->type, c.ip ? GEN_IPADD : GEN_DNS) << c.host;
    GENERAL_NAMES_free(names);

    EXPECT_EQ(X509_get_key_usage(leaf.get()), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE));
    EXPECT_EQ(X509_get_extended_key_usage(leaf.get()), static_cast<uint32_t>(XKU_SSL_SERVER));
    EXPECT_EQ(X509_get_ext_by_NID(leaf.get(), NID_basic_constraints, -1), -1);
    const ASN1_OCTET_STRING* aki = X509_get0_authority_key_id(leaf.get());
    ASSERT_TRUE(aki);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(aki->data), aki->length),
              SubjectKeyId(root.get()));

    // The key is P-256 in PKCS#8 and belongs to the leaf.
    const auto* p = reinterpret_cast<const unsigned char*>(t.KeyDER.data());
    PKCS8_PRIV_KEY_INFO* p8 =
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(t.KeyDER.size()));
    ASSERT_TRUE(p8);
    EVP_PKEY* key = EVP_PKCS82PKEY(p8);
    PKCS8_PRIV_KEY_INFO_free(p8);
    ASSERT_TRUE(key);
    EXPECT_TRUE(EVP_PKEY_is_a(key, "EC"));
    EXPECT_EQ(X509_check_private_key(leaf.get(), key), 1);
    EVP_PKEY_free(key);

    // The root verifies the leaf for its own name.
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, root.get());
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf.get(), nullptr);
    X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
    if (c.ip) {
      X509_VERIFY_PARAM_set1_ip_asc(X509_STORE_CTX_get0_param(ctx), c.host.c_str());
    } else {
      X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(ctx), c.host.c_str(), 0);
    }
    EXPECT_EQ(X509_verify_cert(ctx), 1)
        << c.host << ": " << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
  }
}

TEST_F(CATest, LeafCacheIsFirstInFirstOut) {
  auto ca = LoadCA(folder_);
  ASSERT_TRUE(ca);
  std::string first_serial = (*(*ca)->GetCert("host0.test"))->Serial;
  EXPECT_EQ((*(*ca)->GetCert("host0.test"))->Serial, first_serial);
  for (int i = 1; i <= 512; ++i) {
    ASSERT_TRUE((*ca)->GetCert("host" + std::to_string(i) + ".test"));
  }
  EXPECT_EQ((*ca)->CachedHosts(), 512u);
  std::string again = (*(*ca)->GetCert("host0.test"))->Serial;
  EXPECT_NE(again, first_serial);
  // host1 was inserted second and is now the oldest; host2 is still cached.
  std::string host2 = (*(*ca)->GetCert("host2.test"))->Serial;
  EXPECT_EQ((*(*ca)->GetCert("host2.test"))->Serial, host2);
}

TEST_F(CATest, RacingThreadsShareOneLeaf) {
  auto ca = LoadCA(folder_);
  ASSERT_TRUE(ca);
  std::vector<std::string> serials(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { serials[i] = (*(*ca)->GetCert("race.test"))->Serial; });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : serials) EXPECT_EQ(s, serials[0]);
  EXPECT_EQ((*ca)->CachedHosts(), 1u);
}

TEST_F(CATest, TrustFollowsTheSystemStoreAndLeavesTheCacheAlone) {
  auto ca = LoadCA(folder_);
  ASSERT_TRUE(ca);
  std::string empty = base::JoinPath(dir_->path(), "empty-bundle.pem");
  ASSERT_TRUE(base::WriteFileAtomic(empty, ""));
  ::setenv("SSL_CERT_FILE", empty.c_str(), 1);
  ::setenv("SSL_CERT_DIR", dir_->path().c_str(), 1);
  auto fresh = (*ca)->TrustedByOS();
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(*fresh);
  ::setenv("SSL_CERT_FILE", (*ca)->CertPath().c_str(), 1);
  auto trusted = (*ca)->TrustedByOS();
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
  ASSERT_TRUE(trusted);
  EXPECT_TRUE(*trusted);
  EXPECT_EQ((*ca)->CachedHosts(), 0u);
  // The system's own store has never heard of this root.
  EXPECT_FALSE(*(*ca)->TrustedByOS());
}

std::string ECKeyPEM() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* p = nullptr;
  long n = BIO_get_mem_data(bio, &p);
  std::string out(p, static_cast<size_t>(n));
  BIO_free(bio);
  EVP_PKEY_free(key);
  return out;
}

TEST_F(CATest, LoadRefusesBrokenPairs) {
  std::string cert = *base::ReadFile(ca_->CertPath());
  std::string key = *base::ReadFile(base::JoinPath(folder_, "ca-key.pem"));
  auto other = base::TempDir::Make("mitm-ca-other");
  auto other_ca = CreateCA(other->path());
  ASSERT_TRUE(other_ca);
  std::string other_key = *base::ReadFile(base::JoinPath(other->path(), "ca-key.pem"));

  struct Case {
    std::string key, cert, want;
  } cases[] = {
      {ECKeyPEM(), cert, "CA key is not RSA"},
      {"no pem here", cert, "CA key file has no PEM block"},
      {key, "nothing", "CA certificate file has no PEM block"},
      {other_key, cert, "CA key does not match certificate"},
      {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", cert, "parse CA key: "},
      {key, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
       "parse CA certificate: "},
  };
  auto dir = base::TempDir::Make("mitm-ca-bad");
  for (const auto& c : cases) {
    ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(dir->path(), "ca-key.pem"), c.key));
    ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(dir->path(), "ca-cert.pem"), c.cert));
    auto got = LoadCA(dir->path());
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error().Message().rfind(c.want, 0), 0u) << got.error().Message();
  }
  auto missing = LoadCA(base::JoinPath(dir->path(), "nowhere"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(base::kNotExist));
}

TEST(CAFilesTest, CreateRemoveAndLoadOrCreate) {
  auto relative = CreateCA("proxy");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().Message(), "CA folder \"proxy\" is not an absolute path");
  EXPECT_FALSE(base::Exists("proxy"));

  auto dir = base::TempDir::Make("mitm-ca-files");
  EXPECT_TRUE(RemoveCA(dir->path()));
  EXPECT_FALSE(CAExists(dir->path()));

  auto made = LoadOrCreateCA(dir->path());
  ASSERT_TRUE(made);
  std::string fp = (*made)->Fingerprint();
  auto again = LoadOrCreateCA(dir->path());
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->Fingerprint(), fp);

  // With only the certificate left, a new pair replaces it.
  ASSERT_TRUE(base::Remove(base::JoinPath(dir->path(), "ca-key.pem")));
  EXPECT_FALSE(CAExists(dir->path()));
  auto replaced = LoadOrCreateCA(dir->path());
  ASSERT_TRUE(replaced);
  EXPECT_NE((*replaced)->Fingerprint(), fp);
  EXPECT_TRUE(LoadCA(dir->path()));

  EXPECT_TRUE(RemoveCA(dir->path()));
  EXPECT_FALSE(base::Exists(base::JoinPath(dir->path(), "ca-key.pem")));
  EXPECT_FALSE(base::Exists(base::JoinPath(dir->path(), "ca-cert.pem")));
}

}  // namespace
}  // namespace tavlen::mitm
