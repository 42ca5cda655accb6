#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/domain/auth.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/graphql_request.hpp"
#include "internal/domain/grpc_request.hpp"
#include "internal/domain/http_request.hpp"
#include "internal/domain/websocket_request.hpp"

// The ten built-in dynamic variables. Each operation that resolves a request draws one map with
// GetVariables and applies it to the request copy and to the environment copy before the
// environment substitution, so a built-in name wins over an environment key and every field of
// one send sees the same values.
namespace tavlen::variables {

inline constexpr std::string_view kRandomUUID4 = "randomUUID4";
inline constexpr std::string_view kTimeNow = "timeNow";
inline constexpr std::string_view kUnixTimestamp = "unixTimestamp";
inline constexpr std::string_view kRandInt1000 = "randInt1000";
inline constexpr std::string_view kRandInt100 = "randInt100";
inline constexpr std::string_view kRandInt = "randInt";
inline constexpr std::string_view kRandFloat = "randFloat";
inline constexpr std::string_view kRandFloat32 = "randFloat32";
inline constexpr std::string_view kFullDate = "fullDate";
inline constexpr std::string_view kRandBool = "randBool";

// Variable name to value text; exactly the ten names.
using VariableMap = std::map<std::string, std::string, std::less<>>;

// Ten fresh values.
VariableMap GetVariables();

// Every function below replaces "{{name}}" of each variable in the covered fields of its target,
// in place. A null map means fresh values from GetVariables; a null target does nothing. Rows are
// visited whatever their enabled flag; keys and names are never touched.

// Header, path and query values, the URL, the body text, text form fields, url-encoded values and
// the auth record. Without a request record only the URL is covered.
void ApplyToHTTPRequest(const VariableMap* vars, domain::HTTPRequestSpec* spec);
// Server address, body, metadata values and the auth record.
void ApplyToGRPCRequest(const VariableMap* vars, domain::GRPCRequestSpec* spec);
// URL, query, variables text, header values and the auth record.
void ApplyToGraphQLRequest(const VariableMap* vars, domain::GraphQLRequestSpec* spec);
// URL, message, header values, subprotocols and the auth record; saved messages are not touched.
void ApplyToWebSocketRequest(const VariableMap* vars, domain::WebSocketRequestSpec* spec);
// Token, basic user name and password, API key name and value of the present parts; an auth
// record without type and parts is skipped.
void ApplyToAuth(const VariableMap* vars, domain::Auth* auth);
// The value of every row, whatever its flags.
void ApplyToEnv(const VariableMap* vars, domain::EnvSpec* env);
// Text without "{{" comes back at once and draws no values.
std::string ApplyToString(const VariableMap* vars, std::string_view text);

}  // namespace tavlen::variables
