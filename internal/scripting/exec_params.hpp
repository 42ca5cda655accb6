#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/domain/environment.hpp"
#include "internal/scripting/script_data.hpp"

namespace tavlen::scripting {

inline constexpr std::string_view kPhasePre = "pre";
inline constexpr std::string_view kPhasePost = "post";

inline constexpr std::string_view kProtocolHTTP = "http";
inline constexpr std::string_view kProtocolGRPC = "grpc";
inline constexpr std::string_view kProtocolGraphQL = "graphql";

// Everything one script run is given.
struct ExecParams {
  // "pre" or "post"; empty: "post" with a response snapshot, else "pre".
  std::string Phase;
  // "http", "grpc" or "graphql"; empty: "http".
  std::string Protocol;
  std::optional<RequestData> Req;
  // None before the send.
  std::optional<ResponseData> Res;
  // Only read; may be null.
  const domain::Environment* Env = nullptr;
  // The real folder of the workspace whose request the script belongs to: it is run only while
  // that workspace is trusted. Never sent to the executor.
  std::string Workspace;
};

}  // namespace tavlen::scripting
