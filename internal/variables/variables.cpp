#include "internal/variables/variables.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

#include "base/encoding.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "base/time.hpp"

namespace tavlen::variables {

namespace {

// One generator for the process, seeded from the kernel so every run differs.
class Random {
 public:
  Random() {
    uint64_t seed[4];
    base::RandomBytes(seed, sizeof seed);
    std::seed_seq seq{seed[0], seed[1], seed[2], seed[3]};
    gen_.seed(seq);
  }

  uint64_t Next() {
    std::lock_guard lock(mu_);
    return gen_();
  }
  // Uniform in [0, n).
  int64_t Below(int64_t n) {
    std::lock_guard lock(mu_);
    return std::uniform_int_distribution<int64_t>(0, n - 1)(gen_);
  }
  // Uniform in [0, 1) from 53 random bits; never 1.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  std::mutex mu_;
  std::mt19937_64 gen_;
};

Random& Shared() {
  static Random r;
  return r;
}

std::string FullDate() {
  // The HTTP form ends in "GMT"; this one writes the zone as a number.
  std::string s = base::FormatHTTPTime(base::Now());
  s.resize(s.size() - 3);
  return s + "+0000";
}

std::string UnixTimestamp() {
  auto secs = std::chrono::floor<std::chrono::seconds>(base::Now()).time_since_epoch().count();
  return base::FormatInt(secs);
}

void Replace(const VariableMap& vars, std::string& field) {
  if (field.find("{{") == std::string::npos) return;
  for (const auto& [name, value] : vars) {
    std::string placeholder = "{{" + name + "}}";
    if (field.find(placeholder) != std::string::npos) {
      field = base::ReplaceAll(field, placeholder, value);
    }
  }
}

void ReplaceValues(const VariableMap& vars, std::vector<domain::KeyValue>& rows) {
  for (domain::KeyValue& kv : rows) Replace(vars, kv.Value);
}

// The caller's map, or a fresh one kept in own.
const VariableMap& Resolve(const VariableMap* vars, VariableMap& own) {
  if (vars) return *vars;
  own = GetVariables();
  return own;
}

void ApplyAuth(const VariableMap& vars, domain::Auth& auth) {
  if (auth.IsEmpty()) return;
  if (auth.TokenAuth) Replace(vars, auth.TokenAuth->Token);
  if (auth.BasicAuth) {
    Replace(vars, auth.BasicAuth->Username);
    Replace(vars, auth.BasicAuth->Password);
  }
  if (auth.APIKeyAuth) {
    Replace(vars, auth.APIKeyAuth->Key);
    Replace(vars, auth.APIKeyAuth->Value);
  }
}

}  // namespace

VariableMap GetVariables() {
  Random& rnd = Shared();
  VariableMap m;
  m.emplace(kRandomUUID4, base::NewUUID());
  m.emplace(kTimeNow, base::FormatRFC3339(base::Now()));
  m.emplace(kUnixTimestamp, UnixTimestamp());
  m.emplace(kRandInt1000, base::FormatInt(rnd.Below(1000)));
  m.emplace(kRandInt100, base::FormatInt(rnd.Below(100)));
  m.emplace(kRandInt, base::FormatInt(static_cast<int64_t>(rnd.Next() >> 1)));
  m.emplace(kRandFloat, base::FormatFloat(rnd.Unit(), 'f', 6));
  // Rounding to single precision may reach 1.
  m.emplace(kRandFloat32, base::FormatFloat(static_cast<float>(rnd.Unit()), 'f', 6, 32));
  m.emplace(kFullDate, FullDate());
  m.emplace(kRandBool, (rnd.Next() & 1) ? "true" : "false");
  return m;
}

void ApplyToHTTPRequest(const VariableMap* vars, domain::HTTPRequestSpec* spec) {
  if (!spec) return;
  VariableMap own;
  const VariableMap& v = Resolve(vars, own);
  domain::HTTPRequest* req = spec->Request ? &*spec->Request : nullptr;
  if (req) {
    ReplaceValues(v, req->Headers);
    ReplaceValues(v, req->PathParams);
    ReplaceValues(v, req->QueryParams);
  }
  Replace(v, spec->URL);
  if (!req) return;
  Replace(v, req->Body.Data);
  for (domain::FormField& f : req->Body.FormData.Fields) {
    if (f.Type != domain::kFormFieldFile) Replace(v, f.Value);
  }
  ReplaceValues(v, req->Body.URLEncoded);
  ApplyAuth(v, req->Auth);
}

void ApplyToGRPCRequest(const VariableMap* vars, domain::GRPCRequestSpec* spec) {
  if (!spec) return;
  VariableMap own;
  const VariableMap& v = Resolve(vars, own);
  Replace(v, spec->ServerInfo.Address);
  Replace(v, spec->Body);
  ReplaceValues(v, spec->Metadata);
  ApplyAuth(v, spec->Auth);
}

void ApplyToGraphQLRequest(const VariableMap* vars, domain::GraphQLRequestSpec* spec) {
  if (!spec) return;
  VariableMap own;
  const VariableMap& v = Resolve(vars, own);
  Replace(v, spec->URL);
  Replace(v, spec->Query);
  Replace(v, spec->Variables);
  ReplaceValues(v, spec->Headers);
  ApplyAuth(v, spec->Auth);
}

void ApplyToWebSocketRequest(const VariableMap* vars, domain::WebSocketRequestSpec* spec) {
  if (!spec) return;
  VariableMap own;
  const VariableMap& v = Resolve(vars, own);
  Replace(v, spec->URL);
  Replace(v, spec->Message);
  ReplaceValues(v, spec->Headers);
  for (std::string& p : spec->Subprotocols) Replace(v, p);
  ApplyAuth(v, spec->Auth);
}

void ApplyToAuth(const VariableMap* vars, domain::Auth* auth) {
  if (!auth) return;
  VariableMap own;
  ApplyAuth(Resolve(vars, own), *auth);
}

void ApplyToEnv(const VariableMap* vars, domain::EnvSpec* env) {
  if (!env) return;
  VariableMap own;
  ReplaceValues(Resolve(vars, own), env->Values);
}

std::string ApplyToString(const VariableMap* vars, std::string_view text) {
  std::string out(text);
  if (out.find("{{") == std::string::npos) return out;
  VariableMap own;
  Replace(Resolve(vars, own), out);
  return out;
}

}  // namespace tavlen::variables
