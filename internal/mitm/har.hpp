#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "internal/mitm/flow.hpp"

namespace tavlen::mitm {

// The finished, non-tunnel flows as an HTTP Archive 1.2 document: two-space indentation, no
// final line end, "<", ">" and "&" escaped, entries in order of their start time.
base::Result<std::string> HAR(const std::vector<FlowRef>& flows, std::string_view version);

// The flow's request as a curl command, one argument per line, with no final line end.
std::string Curl(const Flow& flow);

// The text unchanged when every character is safe for a shell, else single-quoted.
std::string shellQuote(std::string_view text);
// ASCII letters, digits and "-_./:=@%+,".
bool shellSafe(char c);

}  // namespace tavlen::mitm
