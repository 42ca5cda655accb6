#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/channel.hpp"
#include "base/thread.hpp"
#include "ui/container/container.hpp"

// How an editor's background jobs hand results back. A job never holds the editor: it holds an
// Inbox (the result channel, the closed state and a copy of the editor's Deps) together with its
// own copies of what it works on, so the shell may destroy a closed editor while the job runs.
namespace tavlen::ui::container {

template <class T>
class Inbox {
 public:
  Inbox(Deps deps, size_t capacity) : deps_(std::move(deps)), ch_(capacity) {}

  // Any thread. Leaves the result for the editor and wakes the UI thread; once the editor has
  // closed, the result comes back instead (the job releases it) and nobody is woken.
  std::optional<T> Put(T value) {
    if (auto back = ch_.Offer(std::move(value))) return back;
    deps_.WakeNow();
    return std::nullopt;
  }
  // Any thread. For jobs that share one slot: waits while it is full; once the editor has closed
  // the result is dropped (false) and nobody is woken.
  bool PutWaiting(T value) {
    if (!ch_.Send(std::move(value))) return false;
    deps_.WakeNow();
    return true;
  }
  // UI thread: the next waiting result, never waiting.
  std::optional<T> Take() { return ch_.TryReceive(); }
  // UI thread, never blocks: later puts fail at once and waiting results are dropped.
  void Close() {
    ch_.Close();
    while (ch_.TryReceive()) {
    }
  }
  bool Closed() const { return ch_.Closed(); }
  const Deps& deps() const { return deps_; }

 private:
  const Deps deps_;
  base::Channel<T> ch_;
};

template <class T>
std::shared_ptr<Inbox<T>> NewInbox(Deps deps, size_t capacity = 1) {
  return std::make_shared<Inbox<T>>(std::move(deps), capacity);
}

// Runs job on a thread of the process-wide registry (base::StartBackground). job gets the inbox
// and must hold only copies; what it returns goes into the inbox, and a result the closed editor
// no longer takes goes to dropped (may be empty).
template <class T, class Job>
void RunInBackground(std::string name, std::shared_ptr<Inbox<T>> inbox, Job job,
                     std::function<void(T&)> dropped = nullptr) {
  base::StartBackground(name, [inbox = std::move(inbox), job = std::move(job),
                               dropped = std::move(dropped)]() mutable {
    T value = job(*inbox);
    if (auto back = inbox->Put(std::move(value)); back && dropped) dropped(*back);
  });
}

// As RunInBackground for editors whose jobs share the one slot: the put waits its turn.
template <class T, class Job>
void RunQueued(std::string name, std::shared_ptr<Inbox<T>> inbox, Job job) {
  base::StartBackground(name, [inbox = std::move(inbox), job = std::move(job)]() mutable {
    inbox->PutWaiting(job(*inbox));
  });
}

}  // namespace tavlen::ui::container
