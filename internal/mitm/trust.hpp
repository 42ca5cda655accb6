#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"

namespace tavlen::mitm {

class CA;

// One manual instruction of the setup guide: a sentence and a terminal command to copy (may be
// empty).
struct TrustStep {
  std::string Text;
  std::string Command;
};

// The user's NSS certificate database folder ($HOME/.pki/nssdb), which browsers and other
// programs read; the error when the home folder is unknown.
base::Result<std::string> loginKeychain();
// Trusts the root for TLS servers in that database, creating the database first when missing.
base::Status InstallTrust(const base::Context& ctx, const CA& ca);
// Deletes every certificate under the root's nickname; a nickname the database lacks (or no
// database at all) is no error.
base::Status RemoveTrust(const base::Context& ctx, const CA& ca);
// Whether the database holds this certificate (DER) under the nickname with the TLS trust flag
// "C". Any failure to read it counts as not trusted.
bool TrustedInDatabase(std::string_view der, std::string_view nickname);
// Where the system's TLS clients (curl, Python, Node and most command-line tools) find the
// roots they trust.
inline constexpr std::string_view kSystemCertDir = "/etc/ssl/certs";
// Whether the system store in the folder, its bundle ca-certificates.crt or its hashed
// certificates, holds this root (DER).
bool TrustedInSystemStore(std::string_view der, std::string_view dir = kSystemCertDir);
// Which stores of this computer trust the root.
struct TrustedStores {
  bool Database = false;  // the certificate database (browsers)
  bool System = false;    // the system store (command-line tools)
};
TrustedStores TrustedBy(const CA& ca, std::string_view system_dir = kSystemCertDir);
// The two commands that trust the root by hand: in the database, and system-wide.
std::vector<TrustStep> TrustSteps(const CA& ca);
// The shell line that makes the clients started from that shell trust the root (curl and
// OpenSSL, Node, Python requests).
std::string ClientCertEnv(const CA& ca);
// Shell lines that point a terminal's tools at the proxy and its root.
std::string ClientEnv(std::string_view addr, const CA& ca);
// The path double-quoted for a shell, as "$HOME/..." when it lies under the home folder, with
// backslash, double quote, "$" and backquote escaped.
std::string shellPath(std::string_view path);
// Runs the tool (300 s at most) with its output and errors merged; a failure reads
// "<name>: <output>", or the bare failure when the tool printed nothing.
base::Status run(const base::Context& ctx, std::string_view name, std::vector<std::string> args);

}  // namespace tavlen::mitm
