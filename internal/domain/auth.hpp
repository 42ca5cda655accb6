#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/yaml.hpp"

namespace tavlen::domain {

inline constexpr std::string_view kAuthNone = "none";
inline constexpr std::string_view kAuthInherit = "inherit";
inline constexpr std::string_view kAuthBasic = "basic";
inline constexpr std::string_view kAuthToken = "token";
inline constexpr std::string_view kAuthAPIKey = "apiKey";

struct BasicAuth {
  std::string Username;
  std::string Password;

  BasicAuth Clone() const { return *this; }
  bool operator==(const BasicAuth&) const = default;
};

struct TokenAuth {
  std::string Token;

  TokenAuth Clone() const { return *this; }
  bool operator==(const TokenAuth&) const = default;
};

struct APIKeyAuth {
  std::string Key;
  std::string Value;

  APIKeyAuth Clone() const { return *this; }
  bool operator==(const APIKeyAuth&) const = default;
};

// The auth of a request or collection. Parts that do not match the type are kept and written.
struct Auth {
  std::string Type;
  std::optional<domain::BasicAuth> BasicAuth;
  std::optional<domain::TokenAuth> TokenAuth;
  std::optional<domain::APIKeyAuth> APIKeyAuth;

  // No type and no part.
  bool IsEmpty() const { return Type.empty() && !BasicAuth && !TokenAuth && !APIKeyAuth; }
  // The same type with a new copy of each present part.
  domain::Auth Clone() const { return *this; }

  bool operator==(const domain::Auth&) const = default;
};

base::yaml::Node AuthToYaml(const Auth& auth);
void ReadAuth(const base::yaml::Reader& r, Auth& auth);

}  // namespace tavlen::domain
