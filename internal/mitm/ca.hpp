#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "base/time.hpp"
#include "internal/mitm/engine/engine.hpp"

namespace tavlen::mitm {

// What the engine needs to present a host's certificate.
using TLSCertificate = engine::TLSCertificate;

// The parsed root certificate.
struct RootCertificate {
  std::string DER;
  std::string CommonName;
  base::Time NotBefore{};
  base::Time NotAfter{};
};

// A reserved name under ".invalid" that the trust check issues its test leaf for.
inline constexpr std::string_view TrustCheckHost = "trust-check.tavlen.invalid";

// The proxy's root certificate authority: the root's key and certificate from the CA folder,
// and a factory of leaves for each host, signed by the root and cached (first in, first out).
// Thread-safe: the engine asks for leaves from its connection threads.
class CA {
 public:
  ~CA();
  CA(const CA&) = delete;
  CA& operator=(const CA&) = delete;

  const RootCertificate& GetRootCA() const { return root_; }
  // The path of ca-cert.pem in the CA folder.
  std::string CertPath() const;
  // The root as one PEM block, encoded from memory rather than read from disk.
  std::string CertPEM() const;
  const std::string& CertDER() const { return root_.DER; }
  const std::string& Name() const { return root_.CommonName; }
  base::Time NotAfter() const { return root_.NotAfter; }
  // SHA-256 of the root's DER as 32 upper-case hex pairs joined by ":".
  std::string Fingerprint() const;
  // The cached or newly issued leaf for the host text. Signing runs outside the lock; when two
  // threads race for one host, the first to insert wins and both get its leaf.
  base::Result<std::shared_ptr<const TLSCertificate>> GetCert(const std::string& host);
  // Whether the system's trust store accepts the root for server authentication, or the user's
  // certificate database trusts it. Uses a fresh leaf that is not cached; an error only when
  // that leaf cannot be issued.
  base::Result<bool> TrustedByOS() const;

  // Number of cached leaves (for tests and diagnostics).
  size_t CachedHosts() const;

  struct Keys;  // OpenSSL objects, private to ca.cpp

 private:
  friend base::Result<std::unique_ptr<CA>> LoadCA(const std::string& dir);
  friend base::Result<std::unique_ptr<CA>> CreateCA(const std::string& dir);
  CA(std::string dir, std::unique_ptr<Keys> keys, RootCertificate root);
  base::Result<std::shared_ptr<const TLSCertificate>> issue(std::string_view host) const;

  std::string dir_;
  std::unique_ptr<Keys> keys_;  // root key, root certificate, leaf key: fixed after creation
  RootCertificate root_;
  mutable std::mutex mu_;  // guards cache_ and order_
  std::unordered_map<std::string, std::shared_ptr<const TLSCertificate>> cache_;
  std::deque<std::string> order_;
};

inline constexpr size_t kLeafCacheSize = 512;

// True when both ca-key.pem and ca-cert.pem can be looked up in the folder.
bool CAExists(const std::string& dir);
base::Result<std::unique_ptr<CA>> LoadCA(const std::string& dir);
// A new root in the folder (an absolute path), replacing any pair there. Both files are written
// in full before either is renamed into place, so a failure leaves the old pair whole.
base::Result<std::unique_ptr<CA>> CreateCA(const std::string& dir);
// LoadCA when both files exist, else CreateCA.
base::Result<std::unique_ptr<CA>> LoadOrCreateCA(const std::string& dir);
// Deletes the key, then the certificate; missing files are no error.
base::Status RemoveCA(const std::string& dir);

// "Tavlen Proxy CA (host)" with a trailing ".local" dropped; the bare name when host is empty.
std::string RootCommonName(std::string_view host);

}  // namespace tavlen::mitm
