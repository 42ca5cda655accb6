#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "internal/domain/http_request.hpp"
#include "internal/egress/body_files.hpp"
#include "internal/egress/http_client.hpp"

namespace tavlen::egress::rest {

// Puts the request's body and the headers that describe it on the request being built. A file
// that cannot be read ends the send with its error. Files go out under their base name only: the
// user's folders are nobody else's business. Files are read only as `files` allows; without it
// none is.
base::Status applyBody(const domain::HTTPRequest& request, OutgoingRequest& out,
                       const BodyFiles* files);

// A multipart/form-data body under the given boundary: text fields and the files of file fields,
// enabled fields only, in order.
base::Result<std::string> MultipartBody(const domain::FormData& form, std::string_view boundary,
                                        const BodyFiles* files);

// 60 random hexadecimal digits.
std::string RandomBoundary();

}  // namespace tavlen::egress::rest
