#include "base/context.hpp"

#include <algorithm>

namespace base {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;  // guarded by mu
  const ErrorKind* reason = nullptr;  // guarded by mu
  std::optional<Clock::time_point> deadline;  // set at creation, read-only afterwards
  std::vector<std::function<void()>> on_done;  // guarded by mu
  std::vector<std::weak_ptr<State>> children;  // guarded by mu
  size_t prune_at = 16;  // guarded by mu
  std::optional<std::stop_callback<std::function<void()>>> stop_link;

  void Finish(const ErrorKind& why) {
    std::vector<std::function<void()>> callbacks;
    std::vector<std::weak_ptr<State>> kids;
    {
      std::lock_guard lock(mu);
      if (done) return;
      done = true;
      reason = &why;
      callbacks.swap(on_done);
      kids.swap(children);
    }
    cv.notify_all();
    for (auto& fn : callbacks) fn();
    for (auto& weak : kids) {
      if (auto kid = weak.lock()) kid->Finish(why);
    }
  }

  // Deadlines are checked lazily, so no timer thread is needed.
  bool CheckDeadline() {
    if (deadline && Clock::now() >= *deadline) {
      Finish(kDeadlineExceeded);
      return true;
    }
    return false;
  }
};

Context Context::Background() { return Context(std::make_shared<State>()); }

Context Context::WithCancel() const {
  auto child = std::make_shared<State>();
  child->deadline = state_->deadline;
  const ErrorKind* parent_reason = nullptr;
  {
    std::lock_guard lock(state_->mu);
    if (state_->done) {
      parent_reason = state_->reason;
    } else {
      // Children that ended are dropped here, so a long-lived parent does not grow without bound.
      if (state_->children.size() >= state_->prune_at) {
        std::erase_if(state_->children, [](const std::weak_ptr<State>& w) { return w.expired(); });
        state_->prune_at = std::max<size_t>(16, 2 * state_->children.size());
      }
      state_->children.push_back(child);
    }
  }
  if (parent_reason) child->Finish(*parent_reason);
  return Context(child);
}

Context Context::WithDeadline(Clock::time_point deadline) const {
  Context child = WithCancel();
  if (!child.state_->deadline || deadline < *child.state_->deadline) child.state_->deadline = deadline;
  return child;
}

Context Context::FromStopToken(std::stop_token token) {
  auto state = std::make_shared<State>();
  std::weak_ptr<State> weak = state;
  state->stop_link.emplace(token, std::function<void()>([weak] {
    if (auto s = weak.lock()) s->Finish(kCanceled);
  }));
  return Context(state);
}

void Context::Cancel() const { state_->Finish(kCanceled); }

bool Context::Done() const {
  {
    std::lock_guard lock(state_->mu);
    if (state_->done) return true;
  }
  // A child's deadline is already the earliest of its own and its parents'.
  return state_->CheckDeadline();
}

std::optional<Error> Context::Err() const {
  if (!Done()) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return Error(*state_->reason);
}

std::optional<Context::Clock::time_point> Context::Deadline() const { return state_->deadline; }

bool Context::WaitFor(Clock::duration d) const {
  auto until = Clock::now() + d;
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  {
    std::unique_lock lock(state_->mu);
    state_->cv.wait_until(lock, until, [&] { return state_->done; });
    if (state_->done) return true;
  }
  return Done();
}

void Context::OnDone(std::function<void()> fn) const {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->done) {
      state_->on_done.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

}  // namespace base
