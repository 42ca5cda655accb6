#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/yaml.hpp"

namespace tavlen::domain {

inline constexpr std::string_view kPostRequestNone = "none";
inline constexpr std::string_view kPostRequestPython = "python";
inline constexpr std::string_view kPostRequestSetEnv = "setEnv";

inline constexpr std::string_view kPostRequestSetFromResponseHeader = "responseHeader";
inline constexpr std::string_view kPostRequestSetFromResponseBody = "responseBody";
inline constexpr std::string_view kPostRequestSetFromResponseCookie = "responseCookie";
inline constexpr std::string_view kPostRequestSetFromResponseMetaData = "responseMetaData";
inline constexpr std::string_view kPostRequestSetFromResponseTrailers = "responseTrailers";

// The "setEnv" rule: copy one value of a response with the given status into the environment.
struct PostRequestSet {
  std::string Target;
  int64_t StatusCode = 0;
  std::string From;
  std::string FromKey;

  bool IsValid() const;
  bool IsEmpty() const {
    return Target.empty() && StatusCode == 0 && From.empty() && FromKey.empty();
  }
  bool operator==(const PostRequestSet&) const = default;
};

// The action after a send.
struct PostRequest {
  std::string Type;
  std::string Script;
  domain::PostRequestSet PostRequestSet;

  // Type "setEnv" with a valid rule, or "python" with a script.
  bool IsValid() const;
  bool IsEmpty() const { return Type.empty() && Script.empty() && PostRequestSet.IsEmpty(); }
  bool operator==(const PostRequest&) const = default;
};

bool DoablePostRequest(const PostRequest& post);

base::yaml::Node PostRequestToYaml(const PostRequest& post);
void ReadPostRequest(const base::yaml::Reader& r, PostRequest& post);

}  // namespace tavlen::domain
