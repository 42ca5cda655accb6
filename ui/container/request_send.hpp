#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "internal/domain/request.hpp"
#include "internal/egress/response.hpp"
#include "ui/container/background.hpp"
#include "ui/container/container.hpp"

// The send cycle the request editors share: one send at a time on a background job with its own
// copies, the result left in the editor's one-slot inbox, and the texts made from a result.
namespace tavlen::ui::container {

// One send's outcome: a response, an error, or both.
struct SendOutcome {
  std::optional<egress::Response> resp;
  std::optional<base::Error> err;
};

// UI thread: copies the request and the active environment (ActiveEnv of deps) and sends them
// through deps.Sender on a background job whose outcome goes to the inbox.
void StartSend(const std::shared_ptr<Inbox<SendOutcome>>& inbox, const Deps& deps,
               const domain::Request& req);

// The headers tab's text: request headers, an empty line, response headers; each section sorted
// by name.
std::string HeadersText(const egress::Response& resp);

}  // namespace tavlen::ui::container
