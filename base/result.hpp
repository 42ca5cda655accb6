#pragma once

#include <tl/expected.hpp>

#include "base/error.hpp"

namespace base {

// A value or the error that kept it from being made.
template <class T>
using Result = tl::expected<T, Error>;

// Success or an error, for operations with nothing to return.
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> Fail(Error error) { return tl::unexpected<Error>(std::move(error)); }
inline tl::unexpected<Error> Fail(std::string message) {
  return tl::unexpected<Error>(Error(std::move(message)));
}
inline Status Ok() { return {}; }

}  // namespace base

// Returns the error of a Status/Result expression from the enclosing function.
#define TAVLEN_TRY(expr)                                                      \
  do {                                                                        \
    auto&& tavlen_try_result_ = (expr);                                       \
    if (!tavlen_try_result_) return ::base::Fail(tavlen_try_result_.error()); \
  } while (0)
