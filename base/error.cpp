/*
 * Builds and combines error values whose state is shared and never altered once an Error holds it.
 * Adding a kind or detail therefore copies the state first, and wrapping stores the causes beside
 * a message that is already complete.
 */
#include "base/error.hpp"

namespace base {

Error::Error(std::string message) {
  auto impl = std::make_shared<Impl>();
  impl->message = std::move(message);
  impl_ = std::move(impl);
}

Error::Error(const ErrorKind& kind) : Error(std::string(kind.text), kind) {}

Error::Error(std::string message, const ErrorKind& kind) {
  auto impl = std::make_shared<Impl>();
  impl->message = std::move(message);
  impl->kind = &kind;
  impl_ = std::move(impl);
}

// Compares addresses, not texts, then searches the causes depth first, so a kind deep inside
// nested wraps is still found.
bool Error::Is(const ErrorKind& kind) const {
  if (impl_->kind == &kind) return true;
  for (const Error& c : impl_->causes) {
    if (c.Is(kind)) return true;
  }
  return false;
}

// Replaces this error's own kind; kinds held by its causes stay findable.
Error Error::WithKind(const ErrorKind& kind) const {
  auto impl = std::make_shared<Impl>(*impl_);
  impl->kind = &kind;
  return Error(std::shared_ptr<const Impl>(std::move(impl)));
}

Error Error::WithDetail(std::shared_ptr<const ErrorDetail> detail) const {
  auto impl = std::make_shared<Impl>(*impl_);
  impl->detail = std::move(detail);
  return Error(std::shared_ptr<const Impl>(std::move(impl)));
}

Error Error::Wrapping(std::string message, std::vector<Error> causes) {
  auto impl = std::make_shared<Impl>();
  impl->message = std::move(message);
  impl->causes = std::move(causes);
  return Error(std::shared_ptr<const Impl>(std::move(impl)));
}

Error Wrap(const Error& cause, std::string_view context) {
  std::string message(context);
  message += ": ";
  message += cause.Message();
  return Error::Wrapping(std::move(message), {cause});
}

// An empty list still yields an error, with an empty message and no causes.
Error Join(std::vector<Error> errors) {
  if (errors.size() == 1) return errors.front();
  std::string message;
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i) message += '\n';
    message += errors[i].Message();
  }
  return Error::Wrapping(std::move(message), std::move(errors));
}

}  // namespace base
