#include "internal/mitm/trust.hpp"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <memory>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "internal/mitm/ca.hpp"

namespace tavlen::mitm {

namespace {

base::Result<std::string> homeDir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return base::Fail("$HOME is not defined");
  return std::string(home);
}

std::string escapeShell(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

std::string dbArg(const std::string& db) { return "sql:" + db; }

// The "-L" listing: "<nickname>   <ssl>,<smime>,<code>" per line.
bool nicknameHasSSLTrust(std::string_view listing, std::string_view nickname) {
  for (const auto& line : base::Split(listing, "\n")) {
    std::string_view l = base::TrimRight(line, " \t\r");
    size_t sp = l.find_last_of(" \t");
    if (sp == std::string_view::npos) continue;
    std::string_view flags = l.substr(sp + 1);
    if (base::TrimSpace(l.substr(0, sp)) != nickname) continue;
    if (flags.substr(0, flags.find(',')).find('C') != std::string_view::npos) return true;
  }
  return false;
}

// DER of every PEM certificate in the text.
std::vector<std::string> pemBlocks(std::string_view text) {
  std::vector<std::string> out;
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  size_t pos = 0;
  while ((pos = text.find(kBegin, pos)) != std::string_view::npos) {
    size_t start = pos + kBegin.size();
    size_t end = text.find(kEnd, start);
    if (end == std::string_view::npos) break;
    std::string b64;
    for (char c : text.substr(start, end - start)) {
      if (c != '\n' && c != '\r' && c != ' ' && c != '\t') b64 += c;
    }
    if (auto der = base::Base64Decode(b64)) out.push_back(std::move(*der));
    pos = end + kEnd.size();
  }
  return out;
}

}  // namespace

base::Result<std::string> loginKeychain() {
  auto home = homeDir();
  if (!home) return base::Fail(home.error());
  return base::JoinPath(*home, ".pki/nssdb");
}

base::Status run(const base::Context& ctx, std::string_view name, std::vector<std::string> args) {
  base::Context c = ctx.WithTimeout(std::chrono::seconds(300));
  base::Command cmd{std::string(name), std::move(args)};
  cmd.stderr_mode = base::StderrMode::kMerge;
  auto r = base::RunCommand(c, cmd);
  if (!r) return base::Fail(r.error());
  if (r->code == 0 && !r->canceled) return base::Ok();
  std::string_view out = base::TrimSpace(r->out);
  if (!out.empty()) return base::Fail(std::string(name) + ": " + std::string(out));
  if (r->canceled) {
    if (auto err = c.Err()) return base::Fail(*err);
    return base::Fail("signal: killed");
  }
  return base::Fail("exit status " + std::to_string(r->code));
}

base::Status InstallTrust(const base::Context& ctx, const CA& ca) {
  auto db = loginKeychain();
  if (!db) return base::Fail(db.error());
  if (!base::Exists(base::JoinPath(*db, "cert9.db"))) {
    TAVLEN_TRY(base::MkdirAll(*db, 0700));
    TAVLEN_TRY(run(ctx, "certutil", {"-N", "-d", dbArg(*db), "--empty-password"}));
  }
  return run(ctx, "certutil",
             {"-A", "-d", dbArg(*db), "-n", ca.Name(), "-t", "C,,", "-i", ca.CertPath()});
}

base::Status RemoveTrust(const base::Context& ctx, const CA& ca) {
  auto db = loginKeychain();
  if (!db) return base::Fail(db.error());
  if (!base::Exists(base::JoinPath(*db, "cert9.db"))) return base::Ok();
  // One deletion per certificate under the nickname; bounded in case certutil keeps one.
  for (int i = 0; i < 64; ++i) {
    if (!run(ctx, "certutil", {"-L", "-d", dbArg(*db), "-n", ca.Name()})) return base::Ok();
    TAVLEN_TRY(run(ctx, "certutil", {"-D", "-d", dbArg(*db), "-n", ca.Name()}));
  }
  return base::Fail("certutil: " + ca.Name() + " is still in the certificate database");
}

bool TrustedInDatabase(std::string_view der, std::string_view nickname) {
  auto db = loginKeychain();
  if (!db || !base::Exists(base::JoinPath(*db, "cert9.db"))) return false;
  auto certutil = [&](std::vector<std::string> args) -> std::optional<std::string> {
    base::Command cmd("certutil", std::move(args));
    cmd.stderr_mode = base::StderrMode::kDiscard;
    auto r = base::RunWithTimeout(cmd, std::chrono::seconds(10));
    if (!r || r->code != 0 || r->canceled) return std::nullopt;
    return r->out;
  };
  auto listing = certutil({"-L", "-d", dbArg(*db)});
  if (!listing || !nicknameHasSSLTrust(*listing, nickname)) return false;
  auto pem = certutil({"-L", "-d", dbArg(*db), "-n", std::string(nickname), "-a"});
  if (!pem) return false;
  for (const auto& block : pemBlocks(*pem)) {
    if (block == der) return true;
  }
  return false;
}

bool TrustedInSystemStore(std::string_view der, std::string_view dir) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<X509, decltype(&X509_free)> root(
      d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                X509_STORE_free);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                      X509_STORE_CTX_free);
  if (!root || !store || !ctx) {
    ERR_clear_error();
    return false;
  }
  const std::string folder(dir);
  const std::string bundle = base::JoinPath(folder, "ca-certificates.crt");
  if (base::Exists(bundle)) (void)X509_STORE_load_file(store.get(), bundle.c_str());
  if (base::Exists(folder)) (void)X509_STORE_load_path(store.get(), folder.c_str());
  // Every certificate of the store with the root's name (the folder is read by its hash), then
  // the one that is this root: another key under the same name does not count.
  bool found = false;
  if (X509_STORE_CTX_init(ctx.get(), store.get(), root.get(), nullptr) == 1) {
    STACK_OF(X509)* same = X509_STORE_CTX_get1_certs(ctx.get(), X509_get_subject_name(root.get()));
    for (int i = 0; same && i < sk_X509_num(same); ++i) {
      found = found || X509_cmp(sk_X509_value(same, i), root.get()) == 0;
    }
    sk_X509_pop_free(same, X509_free);
  }
  ERR_clear_error();
  return found;
}

TrustedStores TrustedBy(const CA& ca, std::string_view system_dir) {
  return {TrustedInDatabase(ca.CertDER(), ca.Name()),
          TrustedInSystemStore(ca.CertDER(), system_dir)};
}

std::vector<TrustStep> TrustSteps(const CA& ca) {
  std::string cert = shellPath(ca.CertPath());
  return {
      {"Trust it for Chrome, Chromium and other programs that read your certificate database:",
       "certutil -d sql:$HOME/.pki/nssdb -A -t \"C,,\" -n \"" + escapeShell(ca.Name()) + "\" -i " +
           cert},
      {"For curl, Python, Node and most command-line tools, add it to the system store (needs "
       "root):",
       "sudo cp " + cert +
           " /usr/local/share/ca-certificates/tavlen-ca.crt && sudo update-ca-certificates"},
  };
}

std::string ClientCertEnv(const CA& ca) {
  std::string cert = shellPath(ca.CertPath());
  return "export SSL_CERT_FILE=" + cert + " NODE_EXTRA_CA_CERTS=" + cert +
         " REQUESTS_CA_BUNDLE=" + cert;
}

std::string ClientEnv(std::string_view addr, const CA& ca) {
  std::string url = "http://" + std::string(addr);
  return "export HTTP_PROXY=" + url + " HTTPS_PROXY=" + url + "\n" + ClientCertEnv(ca);
}

std::string shellPath(std::string_view path) {
  auto home = homeDir();
  if (home && !path.empty() && path.front() == '/') {
    std::string h = base::CleanPath(*home);
    std::string p = base::CleanPath(path);
    std::string rel;
    if (p == h) {
      rel = ".";
    } else if (h == "/") {
      rel = p.substr(1);
    } else if (p.size() > h.size() && p.compare(0, h.size(), h) == 0 && p[h.size()] == '/') {
      rel = p.substr(h.size() + 1);
    }
    if (!rel.empty() && rel.rfind("..", 0) != 0) return "\"$HOME/" + escapeShell(rel) + "\"";
  }
  return "\"" + escapeShell(path) + "\"";
}

}  // namespace tavlen::mitm
