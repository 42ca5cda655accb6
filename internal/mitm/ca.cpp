#include "internal/mitm/ca.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "internal/mitm/trust.hpp"

namespace tavlen::mitm {

namespace {

constexpr std::string_view kKeyFile = "ca-key.pem";
constexpr std::string_view kCertFile = "ca-cert.pem";
constexpr long kDay = 24 * 60 * 60;

template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BIOPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BNPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using P8Ptr =
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;

// The text of OpenSSL's most recent error, clearing its queue.
std::string OpenSSLError(std::string_view fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

base::Error SSLFail(std::string_view what) {
  return base::Error(std::string(what) + ": " + OpenSSLError("unknown error"));
}

// The first PEM block of the text, whatever its type; none when there is none.
std::optional<std::string> FirstPEMBlock(std::string_view text) {
  BIOPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  int ok = PEM_read_bio(bio.get(), &name, &header, &data, &len);
  ERR_clear_error();
  if (!ok) return std::nullopt;
  std::string out(reinterpret_cast<char*>(data), static_cast<size_t>(len));
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return out;
}

std::string PEMEncode(std::string_view type, std::string_view der) {
  BIOPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio(bio.get(), std::string(type).c_str(), "",
                reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
  char* p = nullptr;
  long n = BIO_get_mem_data(bio.get(), &p);
  return std::string(p, static_cast<size_t>(n));
}

base::Result<std::string> CertToDER(X509* cert) {
  int n = i2d_X509(cert, nullptr);
  if (n <= 0) return base::Fail(SSLFail("encode certificate"));
  std::string out(static_cast<size_t>(n), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  i2d_X509(cert, &p);
  return out;
}

base::Result<std::string> KeyToPKCS8DER(EVP_PKEY* key) {
  P8Ptr p8(EVP_PKEY2PKCS8(key));
  if (!p8) return base::Fail(SSLFail("encode key"));
  int n = i2d_PKCS8_PRIV_KEY_INFO(p8.get(), nullptr);
  if (n <= 0) return base::Fail(SSLFail("encode key"));
  std::string out(static_cast<size_t>(n), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  i2d_PKCS8_PRIV_KEY_INFO(p8.get(), &p);
  return out;
}

base::Time ToTime(const ASN1_TIME* t) {
  struct tm tm {};
  if (!ASN1_TIME_to_tm(t, &tm)) return {};
  return base::CivilTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         tm.tm_sec);
}

std::string CommonNameOf(X509* cert) {
  X509_NAME* name = X509_get_subject_name(cert);
  int i = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (i < 0) return "";
  ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, s);
  if (n < 0) return "";
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  return out;
}

// A uniform serial below 2^128.
base::Status SetRandomSerial(X509* cert) {
  BNPtr limit(BN_new());
  BNPtr serial(BN_new());
  if (!limit || !serial || !BN_lshift(limit.get(), BN_value_one(), 128) ||
      !BN_rand_range(serial.get(), limit.get()) ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert))) {
    return base::Fail(SSLFail("make serial number"));
  }
  return base::Ok();
}

// Both names spelled as UTF8String: the MBSTRING path refuses a CN over 64 characters, and a
// long host name must still get a leaf.
base::Status SetName(X509_NAME* name, std::string_view common_name) {
  auto add = [&](const char* field, std::string_view value) {
    return X509_NAME_add_entry_by_txt(name, field, V_ASN1_UTF8STRING,
                                      reinterpret_cast<const unsigned char*>(value.data()),
                                      static_cast<int>(value.size()), -1, 0) == 1;
  };
  if (!add("CN", common_name) || !add("O", "Tavlen")) return base::Fail(SSLFail("set name"));
  return base::Ok();
}

base::Status AddExt(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  if (!ext) return base::Fail(SSLFail("add extension"));
  int ok = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  if (!ok) return base::Fail(SSLFail("add extension"));
  return base::Ok();
}

base::Status SetValidity(X509* cert, long days) {
  time_t now = std::time(nullptr);
  if (!X509_time_adj_ex(X509_getm_notBefore(cert), -1, 0, &now) ||
      !X509_time_adj_ex(X509_getm_notAfter(cert), static_cast<int>(days), 0, &now)) {
    return base::Fail(SSLFail("set validity"));
  }
  return base::Ok();
}

// One IP address name when the host parses as an address, else one DNS name. Built by hand so
// that no character of the host is read as configuration syntax.
base::Status AddSubjectAltName(X509* cert, std::string_view host) {
  GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
  GENERAL_NAME* gn = GENERAL_NAME_new();
  std::string h(host);
  unsigned char addr[16];
  bool ok = false;
  int len = 0;
  if (inet_pton(AF_INET, h.c_str(), addr) == 1) {
    len = 4;
  } else if (inet_pton(AF_INET6, h.c_str(), addr) == 1) {
    len = 16;
  }
  if (len) {
    ASN1_OCTET_STRING* ip = ASN1_OCTET_STRING_new();
    ok = ip && ASN1_OCTET_STRING_set(ip, addr, len);
    GENERAL_NAME_set0_value(gn, GEN_IPADD, ip);
  } else {
    ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
    ok = dns && ASN1_STRING_set(dns, h.data(), static_cast<int>(h.size()));
    GENERAL_NAME_set0_value(gn, GEN_DNS, dns);
  }
  sk_GENERAL_NAME_push(names, gn);
  ok = ok && X509_add1_ext_i2d(cert, NID_subject_alt_name, names, 0, 0) == 1;
  GENERAL_NAMES_free(names);
  if (!ok) return base::Fail(SSLFail("set subject alternative name"));
  return base::Ok();
}

std::string HostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

// Writes the file at path + ".tmp" with the mode from its creation, so a key never lies on disk
// with wider permissions even for a moment.
base::Status WriteTemp(const std::string& path, std::string_view data, mode_t mode) {
  std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  return base::WriteFileExclusive(tmp, data, mode);
}

}  // namespace

struct CA::Keys {
  PKeyPtr key;
  X509Ptr cert;
  PKeyPtr leafKey;
  std::string leafKeyDER;
};

CA::CA(std::string dir, std::unique_ptr<Keys> keys, RootCertificate root)
    : dir_(std::move(dir)), keys_(std::move(keys)), root_(std::move(root)) {}

CA::~CA() = default;

namespace {

// The object around a root: a fresh P-256 leaf key and an empty cache.
base::Result<std::unique_ptr<CA::Keys>> MakeKeys(PKeyPtr key, X509Ptr cert) {
  auto keys = std::make_unique<CA::Keys>();
  keys->leafKey.reset(EVP_EC_gen("P-256"));
  if (!keys->leafKey) return base::Fail(SSLFail("generate leaf key"));
  auto der = KeyToPKCS8DER(keys->leafKey.get());
  if (!der) return base::Fail(der.error());
  keys->leafKeyDER = std::move(*der);
  keys->key = std::move(key);
  keys->cert = std::move(cert);
  return keys;
}

base::Result<RootCertificate> RootOf(X509* cert) {
  RootCertificate root;
  auto der = CertToDER(cert);
  if (!der) return base::Fail(der.error());
  root.DER = std::move(*der);
  root.CommonName = CommonNameOf(cert);
  root.NotBefore = ToTime(X509_get0_notBefore(cert));
  root.NotAfter = ToTime(X509_get0_notAfter(cert));
  return root;
}

}  // namespace

std::string RootCommonName(std::string_view host) {
  if (host.size() >= 6 && host.substr(host.size() - 6) == ".local") {
    host.remove_suffix(6);
  }
  if (host.empty()) return "Tavlen Proxy CA";
  return "Tavlen Proxy CA (" + std::string(host) + ")";
}

bool CAExists(const std::string& dir) {
  return base::Stat(base::JoinPath(dir, kKeyFile)).has_value() &&
         base::Stat(base::JoinPath(dir, kCertFile)).has_value();
}

base::Result<std::unique_ptr<CA>> LoadCA(const std::string& dir) {
  auto key_text = base::ReadFile(base::JoinPath(dir, kKeyFile));
  if (!key_text) return base::Fail(key_text.error());
  auto cert_text = base::ReadFile(base::JoinPath(dir, kCertFile));
  if (!cert_text) return base::Fail(cert_text.error());

  auto key_der = FirstPEMBlock(*key_text);
  if (!key_der) return base::Fail("CA key file has no PEM block");
  const auto* p = reinterpret_cast<const unsigned char*>(key_der->data());
  P8Ptr p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(key_der->size())));
  PKeyPtr key(p8 ? EVP_PKCS82PKEY(p8.get()) : nullptr);
  if (!key) {
    return base::Fail("parse CA key: " + OpenSSLError("not a PKCS#8 key"));
  }
  if (!EVP_PKEY_is_a(key.get(), "RSA")) return base::Fail("CA key is not RSA");

  auto cert_der = FirstPEMBlock(*cert_text);
  if (!cert_der) return base::Fail("CA certificate file has no PEM block");
  p = reinterpret_cast<const unsigned char*>(cert_der->data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(cert_der->size())));
  if (!cert) {
    return base::Fail("parse CA certificate: " + OpenSSLError("not an X.509 certificate"));
  }
  // A key beside another root's certificate would sign leaves that no client can verify.
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    return base::Fail("CA key does not match certificate");
  }

  auto root = RootOf(cert.get());
  if (!root) return base::Fail(root.error());
  auto keys = MakeKeys(std::move(key), std::move(cert));
  if (!keys) return base::Fail(keys.error());
  return std::unique_ptr<CA>(new CA(dir, std::move(*keys), std::move(*root)));
}

base::Result<std::unique_ptr<CA>> CreateCA(const std::string& dir) {
  // A relative folder would put the root's key wherever the program happens to run.
  if (dir.empty() || dir.front() != '/') {
    return base::Fail("CA folder " + base::Quote(dir) + " is not an absolute path");
  }
  TAVLEN_TRY(base::MkdirAll(dir, base::kPrivateDirMode));

  PKeyPtr key(EVP_RSA_gen(2048));
  if (!key) return base::Fail(SSLFail("generate CA key"));
  X509Ptr cert(X509_new());
  if (!cert || !X509_set_version(cert.get(), 2)) return base::Fail(SSLFail("make certificate"));
  TAVLEN_TRY(SetRandomSerial(cert.get()));
  TAVLEN_TRY(SetName(X509_get_subject_name(cert.get()), RootCommonName(HostName())));
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  TAVLEN_TRY(SetValidity(cert.get(), 3650));
  if (!X509_set_pubkey(cert.get(), key.get())) return base::Fail(SSLFail("set public key"));
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  TAVLEN_TRY(AddExt(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE,pathlen:0"));
  TAVLEN_TRY(
      AddExt(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature,keyCertSign,cRLSign"));
  TAVLEN_TRY(AddExt(cert.get(), &ctx, NID_subject_key_identifier, "hash"));
  if (!X509_sign(cert.get(), key.get(), EVP_sha256())) return base::Fail(SSLFail("sign CA"));

  auto key_der = KeyToPKCS8DER(key.get());
  if (!key_der) return base::Fail(key_der.error());
  auto cert_der = CertToDER(cert.get());
  if (!cert_der) return base::Fail(cert_der.error());

  std::string key_path = base::JoinPath(dir, kKeyFile);
  std::string cert_path = base::JoinPath(dir, kCertFile);
  TAVLEN_TRY(WriteTemp(key_path, PEMEncode("PRIVATE KEY", *key_der), base::kSecretFileMode));
  if (auto st = WriteTemp(cert_path, PEMEncode("CERTIFICATE", *cert_der), base::kFileMode); !st) {
    ::unlink((key_path + ".tmp").c_str());
    return base::Fail(st.error());
  }
  // The certificate goes last: until then the old pair is whole apart from its key, which
  // LoadCA refuses to pair with another root.
  TAVLEN_TRY(base::Rename(key_path + ".tmp", key_path));
  TAVLEN_TRY(base::Rename(cert_path + ".tmp", cert_path));

  auto root = RootOf(cert.get());
  if (!root) return base::Fail(root.error());
  auto keys = MakeKeys(std::move(key), std::move(cert));
  if (!keys) return base::Fail(keys.error());
  return std::unique_ptr<CA>(new CA(dir, std::move(*keys), std::move(*root)));
}

base::Result<std::unique_ptr<CA>> LoadOrCreateCA(const std::string& dir) {
  if (CAExists(dir)) return LoadCA(dir);
  return CreateCA(dir);
}

base::Status RemoveCA(const std::string& dir) {
  for (std::string_view name : {kKeyFile, kCertFile}) {
    auto st = base::Remove(base::JoinPath(dir, name));
    if (!st && !st.error().Is(base::kNotExist)) return st;
  }
  return base::Ok();
}

std::string CA::CertPath() const { return base::JoinPath(dir_, kCertFile); }

std::string CA::CertPEM() const { return PEMEncode("CERTIFICATE", root_.DER); }

std::string CA::Fingerprint() const {
  unsigned char sum[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(root_.DER.data()), root_.DER.size(), sum);
  std::string hex = base::ToUpperASCII(
      base::HexEncode(std::string_view(reinterpret_cast<char*>(sum), sizeof sum)));
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (i) out += ':';
    out.append(hex, i, 2);
  }
  return out;
}

size_t CA::CachedHosts() const {
  std::lock_guard lock(mu_);
  return cache_.size();
}

base::Result<std::shared_ptr<const TLSCertificate>> CA::GetCert(const std::string& host) {
  {
    std::lock_guard lock(mu_);
    if (auto it = cache_.find(host); it != cache_.end()) return it->second;
  }
  auto leaf = issue(host);
  if (!leaf) return leaf;
  std::lock_guard lock(mu_);
  if (auto it = cache_.find(host); it != cache_.end()) return it->second;
  if (cache_.size() >= kLeafCacheSize && !order_.empty()) {
    cache_.erase(order_.front());
    order_.pop_front();
  }
  cache_.emplace(host, *leaf);
  order_.push_back(host);
  return leaf;
}

base::Result<std::shared_ptr<const TLSCertificate>> CA::issue(std::string_view host) const {
  X509Ptr cert(X509_new());
  if (!cert || !X509_set_version(cert.get(), 2)) return base::Fail(SSLFail("make leaf"));
  TAVLEN_TRY(SetRandomSerial(cert.get()));
  TAVLEN_TRY(SetName(X509_get_subject_name(cert.get()), host));
  X509_set_issuer_name(cert.get(), X509_get_subject_name(keys_->cert.get()));
  TAVLEN_TRY(SetValidity(cert.get(), 397));
  if (!X509_set_pubkey(cert.get(), keys_->leafKey.get())) {
    return base::Fail(SSLFail("set leaf key"));
  }
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, keys_->cert.get(), cert.get(), nullptr, nullptr, 0);
  TAVLEN_TRY(AddExt(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always"));
  TAVLEN_TRY(AddSubjectAltName(cert.get(), host));
  TAVLEN_TRY(AddExt(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature"));
  TAVLEN_TRY(AddExt(cert.get(), &ctx, NID_ext_key_usage, "serverAuth"));
  if (!X509_sign(cert.get(), keys_->key.get(), EVP_sha256())) {
    return base::Fail(SSLFail("sign leaf"));
  }
  auto der = CertToDER(cert.get());
  if (!der) return base::Fail(der.error());

  auto out = std::make_shared<TLSCertificate>();
  out->ChainDER = {std::move(*der), root_.DER};
  out->KeyDER = keys_->leafKeyDER;
  BNPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr));
  char* hex = serial ? BN_bn2hex(serial.get()) : nullptr;
  out->Serial = hex ? hex : "";
  OPENSSL_free(hex);
  return std::shared_ptr<const TLSCertificate>(std::move(out));
}

base::Result<bool> CA::TrustedByOS() const {
  auto leaf = issue(TrustCheckHost);
  if (!leaf) return base::Fail(leaf.error());
  const auto* p = reinterpret_cast<const unsigned char*>((*leaf)->ChainDER[0].data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>((*leaf)->ChainDER[0].size())));
  if (!cert) return base::Fail(SSLFail("parse test leaf"));

  // The default paths honour SSL_CERT_FILE and SSL_CERT_DIR.
  StorePtr store(X509_STORE_new());
  if (!store || !X509_STORE_set_default_paths(store.get())) {
    ERR_clear_error();
    return TrustedInDatabase(root_.DER, root_.CommonName);
  }
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || !X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), nullptr)) {
    ERR_clear_error();
    return TrustedInDatabase(root_.DER, root_.CommonName);
  }
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set1_host(param, TrustCheckHost.data(), TrustCheckHost.size());
  bool ok = X509_verify_cert(ctx.get()) == 1;
  ERR_clear_error();
  // Browsers read the user's certificate database, where the setup guide's Trust puts the root.
  return ok || TrustedInDatabase(root_.DER, root_.CommonName);
}

}  // namespace tavlen::mitm
