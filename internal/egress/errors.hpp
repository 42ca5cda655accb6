#pragma once

#include "base/error.hpp"

// Kinds of the HTTP clients' errors, for callers and tests that need more than the text.
namespace tavlen::egress {

inline constexpr base::ErrorKind kTimeout{"request timed out"};
inline constexpr base::ErrorKind kTooManyRedirects{"too many redirects"};
inline constexpr base::ErrorKind kConnectFailed{"connection failed"};
inline constexpr base::ErrorKind kTLSFailed{"TLS failed"};
inline constexpr base::ErrorKind kHeaderTooLarge{"response headers too large"};
inline constexpr base::ErrorKind kInvalidRequest{"invalid request"};
inline constexpr base::ErrorKind kResponseTooLarge{"response too large for memory"};

}  // namespace tavlen::egress
