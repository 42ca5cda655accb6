/*
 * Judges and orders version tags and builds the archive name for one. IsRelease and Newer both go
 * through parseVersion, so text it refuses is no release and never counts as newer; compare sees
 * only parsed pairs. AssetName parses nothing and carries its text over as given, apart from one
 * leading v.
 */
#include "internal/update/version.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "base/strconv.hpp"
#include "base/strings.hpp"

namespace tavlen::update {
namespace {

struct ParsedVersion {
  int64_t major = 0, minor = 0, patch = 0;
  std::string pre;
};

std::optional<ParsedVersion> parseVersion(std::string_view text) {
  if (text.empty() || text[0] != 'v') return std::nullopt;
  text.remove_prefix(1);
  std::string_view core = text, pre;
  // The first hyphen ends the numbers: v0.15.0-rc-1 splits into 0.15.0 and rc-1, while v1.2.3-
  // leaves pre empty and so compares equal to v1.2.3.
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
  }
  std::vector<std::string> parts = base::Split(core, ".");
  if (parts.size() != 3) return std::nullopt;
  int64_t numbers[3];
  for (int i = 0; i < 3; ++i) {
    auto n = base::ParseInt(parts[i], 10, 64);
    if (!n || *n < 0) return std::nullopt;
    numbers[i] = *n;
  }
  return ParsedVersion{numbers[0], numbers[1], numbers[2], std::string(pre)};
}

int compare(const ParsedVersion& a, const ParsedVersion& b) {
  // Most significant first, and the first difference decides: 1.9.9 against 1.10.0 stops at 9 <
  // 10.
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pre == b.pre) return 0;
  // A release orders after every pre-release of the same numbers.
  if (a.pre.empty()) return 1;
  if (b.pre.empty()) return -1;
  // Whole byte strings, as published: rc.10 orders before rc.9.
  int c = a.pre.compare(b.pre);
  // Newer tests for exactly -1, while string compare may give any negative number.
  return c < 0 ? -1 : 1;
}

}  // namespace

std::string AssetName(std::string_view version) {
  if (!version.empty() && version[0] == 'v') version.remove_prefix(1);
  std::string name = "tavlen-" TAVLEN_UPDATE_OS "-v";
  name += version;
  name += "-" TAVLEN_UPDATE_ARCH TAVLEN_UPDATE_EXTENSION;
  return name;
}

bool IsRelease(std::string_view version) { return parseVersion(version).has_value(); }

bool Newer(std::string_view current, std::string_view candidate) {
  auto a = parseVersion(current);
  auto b = parseVersion(candidate);
  return a && b && compare(*a, *b) == -1;
}

}  // namespace tavlen::update
