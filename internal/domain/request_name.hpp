#pragma once

#include <string>
#include <string_view>

#include "internal/domain/request.hpp"

// Short names and targets of requests for trees, tabs, tooltips and pickers.
namespace tavlen::domain {

// The name is blank or "New Request": displays make a name from the URL or method instead.
bool RequestUsesAutoName(std::string_view name);
// Stores the name as typed, or "New Request" when it is blank. Nothing for an absent request.
void SetRequestInfoName(Request* req, std::string_view name);
// The stored name, or empty text for an absent request or one that uses the auto name.
std::string RequestInfoNameValue(const Request* req);
// What a label shows after the name of a request listed as the copy of another (ListedAsCopy).
inline constexpr std::string_view kCopyMark = " (copy)";
std::string RequestDisplayName(const Request* req);
// A name made from the URL (gRPC: the selected method); "New Request" when that gives nothing.
std::string RequestAutoName(const Request* req);
// One line naming what the request talks to; empty when there is nothing.
std::string RequestTarget(const Request* req);

// "host[:port]/path" of a URL without scheme, query, fragment and trailing "/"; text that is no
// URL with a host is cut down the same way by hand.
std::string urlDisplayFromString(std::string_view raw);

}  // namespace tavlen::domain
