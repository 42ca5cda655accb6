#include "internal/keychain/keychain.hpp"

namespace tavlen::keychain {

std::unique_ptr<Keychain> NewSecretService(std::chrono::milliseconds) { return nullptr; }

}  // namespace tavlen::keychain
