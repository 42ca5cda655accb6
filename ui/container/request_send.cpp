#include "ui/container/request_send.hpp"

#include "internal/sender/service.hpp"

namespace tavlen::ui::container {

void StartSend(const std::shared_ptr<Inbox<SendOutcome>>& inbox, const Deps& deps,
               const domain::Request& req) {
  domain::Request copy = *CopyRequest(&req);
  std::optional<domain::Environment> env;
  if (deps.ActiveEnv) {
    if (EnvironmentPtr active = deps.ActiveEnv()) env = CopyEnv(active.get());
  }
  sender::Service* svc = deps.Sender;
  RunInBackground<SendOutcome>(
      "request-send", inbox,
      [svc, copy = std::move(copy), env = std::move(env)](Inbox<SendOutcome>&) mutable {
        if (svc == nullptr) return SendOutcome{std::nullopt, base::Error("no send service")};
        sender::SendResult r = svc->Send(&copy, env ? &*env : nullptr);
        return SendOutcome{std::move(r.Response), std::move(r.Err)};
      });
}

std::string HeadersText(const egress::Response& resp) {
  // The maps keep their names in byte order.
  std::string out = "# --- Request Headers ---\n";
  for (const auto& [name, value] : resp.RequestHeaders) out += name + ": " + value + "\n";
  out += "\n# --- Response Headers ---\n";
  for (const auto& [name, value] : resp.ResponseHeaders) out += name + ": " + value + "\n";
  return out;
}

}  // namespace tavlen::ui::container
