#pragma once

#include <functional>
#include <string_view>

#include "base/result.hpp"
#include "base/yaml.hpp"

namespace tavlen::domain {

inline constexpr std::string_view kDocumentApiVersion = "v1";
inline constexpr std::string_view kKindRequest = "Request";
inline constexpr std::string_view kKindCollection = "Collection";
inline constexpr std::string_view kKindEnvironment = "Environment";
inline constexpr std::string_view kKindWorkspace = "Workspace";
inline constexpr std::string_view kKindTestCase = "TestCase";
inline constexpr std::string_view kKindProtoFile = "ProtoFile";

// Parses one workspace document and hands its root to read. A document whose kind names another
// kind is refused (a missing kind is accepted); the first decode error names the field and line.
base::Status DecodeDocument(std::string_view text, std::string_view kind,
                            const std::function<void(const base::yaml::Reader&)>& read);

}  // namespace tavlen::domain
