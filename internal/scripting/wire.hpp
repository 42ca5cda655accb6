#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/result.hpp"
#include "internal/scripting/exec_result.hpp"
#include "internal/scripting/script_data.hpp"

// The JSON form of the script records, the wire format the program and the executor share.
// Writers keep each record's key order and leave out what the format omits when empty; readers
// ignore keys they do not know and leave missing members empty or absent.
namespace tavlen::scripting {

using OrderedJSON = nlohmann::ordered_json;

OrderedJSON ToJSON(const Pair& pair);
OrderedJSON ToJSON(const GraphQLData& data);
// "headers" is null only when the snapshot has no header list (the snapshot of no request).
OrderedJSON ToJSON(const RequestData& data);
OrderedJSON ToJSON(const Cookie& cookie);
OrderedJSON ToJSON(const ResponseData& data);
OrderedJSON ToJSON(const GraphQLChanges& changes);
// Only the present members.
OrderedJSON ToJSON(const RequestChanges& changes);
OrderedJSON ToJSON(const TestResult& test);
OrderedJSON ToJSON(const ScriptError& error);
OrderedJSON ToJSON(const ExecResult& result);

// A short array leaves the missing texts empty; elements after the second are ignored.
base::Result<Pair> PairFromJSON(const nlohmann::json& value);
base::Result<GraphQLData> GraphQLDataFromJSON(const nlohmann::json& value);
base::Result<RequestData> RequestDataFromJSON(const nlohmann::json& value);
base::Result<Cookie> CookieFromJSON(const nlohmann::json& value);
base::Result<ResponseData> ResponseDataFromJSON(const nlohmann::json& value);
base::Result<GraphQLChanges> GraphQLChangesFromJSON(const nlohmann::json& value);
// A key that is present sets its member, even when empty; a missing or null key leaves it absent.
base::Result<RequestChanges> RequestChangesFromJSON(const nlohmann::json& value);
base::Result<TestResult> TestResultFromJSON(const nlohmann::json& value);
base::Result<ScriptError> ScriptErrorFromJSON(const nlohmann::json& value);
base::Result<ExecResult> ExecResultFromJSON(const nlohmann::json& value);
// Parses the text first; a text that is not JSON fails with the parser's message.
base::Result<ExecResult> ParseExecResult(std::string_view text);

// Compact JSON text; bytes that are not valid UTF-8 are written as U+FFFD.
std::string DumpJSON(const OrderedJSON& value);

}  // namespace tavlen::scripting
