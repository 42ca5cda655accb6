#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavlen::repository {

// Seals and opens the secret values of environments; the secret key manager implements it. The
// additional data binds a sealed text to one environment and key.
class SecretCipher {
 public:
  virtual ~SecretCipher() = default;
  virtual base::Result<std::string> Decrypt(std::string_view additional_data,
                                            std::string_view sealed) = 0;
  virtual base::Result<std::string> Encrypt(std::string_view additional_data,
                                            std::string_view plain) = 0;
  // Whether a key is ready for use.
  virtual bool Unlocked() = 0;
};

}  // namespace tavlen::repository
