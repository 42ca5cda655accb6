#pragma once

#include <string>
#include <string_view>

namespace tavlen::update {

// The release archive this build installs from: "tavlen-linux-v0.15.0-amd64.tar.gz" for the tag
// v0.15.0 (a version without its "v" gives the same name). Its signature is the name + ".sig".
std::string AssetName(std::string_view version);

// Whether the text is a version: "v" then three numbers, an optional "-" pre-release.
bool IsRelease(std::string_view version);

// True when both are versions and current orders before candidate.
bool Newer(std::string_view current, std::string_view candidate);

}  // namespace tavlen::update
