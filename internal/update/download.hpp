#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "internal/update/release.hpp"

namespace tavlen::update {

// The fixed first line of every signed message; keeps these signatures apart from any other use
// of the key. The release tool and the check share it.
inline constexpr std::string_view kSigningContext = "tavlen-update-v1";

// A 32-byte Ed25519 public key from its base64 text (white space around it ignored).
base::Result<std::string> ParsePublicKey(std::string_view text);

// The bytes a release signature covers: the context line, the asset name and the lower-case hex
// SHA-256 of the asset, each ended by one line feed.
std::string SignedMessage(std::string_view asset_name, std::string_view hex_digest);

// Checks a signature file's text against the asset's name and digest.
base::Status Verify(const std::string& public_key, std::string_view asset_name,
                    std::string_view hex_digest, std::string_view signature_file);

// Where downloaded bytes go. A write reports how much it took, and its error if it stopped short.
class Writer {
 public:
  struct Written {
    size_t Count = 0;
    std::optional<base::Error> Error;
  };
  virtual ~Writer() = default;
  virtual Written Write(std::string_view data) = 0;
};

// Passes everything on to another writer, counts it, and reports after every write, a failed one
// too.
class ProgressWriter final : public Writer {
 public:
  ProgressWriter(Writer& to, int64_t total, Progress report)
      : to_(to), total_(total), report_(std::move(report)) {}
  Written Write(std::string_view data) override;
  int64_t Done() const { return done_; }

 private:
  Writer& to_;
  int64_t done_ = 0;
  int64_t total_;
  Progress report_;
};

// Whether an asset name can safely become a file name: one plain path element.
base::Status CheckAssetName(std::string_view name);

}  // namespace tavlen::update
