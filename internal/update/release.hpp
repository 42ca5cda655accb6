#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "internal/update/getter.hpp"

namespace tavlen::update {

struct Asset {
  std::string Name;
  std::string URL;
  int64_t Size = 0;
  std::string Digest;  // "sha256:<hex>" where the feed publishes one
};

struct Release {
  std::string Version;  // the tag as published, with its "v"
  std::string URL;
  std::string Notes;
  std::vector<Asset> Assets;

  // The first asset named exactly so (case counts), if any.
  std::optional<Asset> FindAsset(std::string_view name) const;
};

// Reports (bytes done, bytes expected); expected is 0 when the server announced no length.
using Progress = std::function<void(int64_t done, int64_t total)>;

// Far above any release archive; keeps a broken or hostile server from filling the disk.
inline constexpr int64_t kMaxDownloadBytes = int64_t{512} << 20;

// Reads the release feed and downloads signed assets. A small value, copied freely; with no
// Getter a fresh default one serves each request.
struct Client {
  std::shared_ptr<Getter> HTTP;
  std::string FeedURL;    // empty: the built-in feed
  std::string UserAgent;  // empty: no User-Agent header
  // The largest archive Download takes; a bigger one is refused before or while it arrives.
  int64_t MaxDownloadBytes = kMaxDownloadBytes;

  // The newest release of the feed, within 10 seconds of the call.
  base::Result<Release> Latest(const base::Context& context) const;

  // Fetches the asset and its ".sig" into a new file in the temporary folder and returns its path
  // once the published digest and the signature agree with the bytes. On failure no file is left.
  base::Result<std::string> Download(const base::Context& context, const Release& release,
                                     const std::string& asset_name, std::string_view public_key,
                                     const Progress& progress) const;
};

// The feed address built into the program.
std::string_view BuiltInFeedURL();
// The release signing public key built into the program.
std::string_view BuiltInPublicKey();

}  // namespace tavlen::update
