#include "internal/sender/owner.hpp"

namespace tavlen::sender {

Owner Owners::Current() const {
  std::lock_guard lock(mu_);
  return current_;
}

void Owners::Enter(std::string workspace) {
  Owner next{std::move(workspace), base::BackgroundContext().WithCancel()};
  std::lock_guard lock(mu_);
  // Before the first workspace the context is the process-wide one, which only quit ends.
  if (entered_) current_.Context.Cancel();
  current_ = std::move(next);
  entered_ = true;
}

}  // namespace tavlen::sender
