#include "base/thread.hpp"

#include <pthread.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "base/background.hpp"

namespace base {

namespace {

// The kernel keeps the first 15 bytes of a thread's name.
void nameThread(pthread_t thread, std::string_view name) {
  std::string n(name.substr(0, 15));
  pthread_setname_np(thread, n.c_str());
}

}  // namespace

void SetThreadName(std::string_view name) { nameThread(pthread_self(), name); }

namespace {

struct background {
  std::jthread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

struct registry {
  std::mutex mu;
  std::list<background> threads;  // guarded by mu
  Context root = Context::Background().WithCancel();  // guarded by mu

  // Joins outside the lock: a finishing thread may start another one.
  ~registry() { JoinBackground(); }
};

registry& reg() {
  static registry r;
  return r;
}

}  // namespace

void StartBackground(std::string_view name, std::function<void()> fn) {
  registry& r = reg();
  std::list<background> finished;
  auto done = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(r.mu);
    for (auto it = r.threads.begin(); it != r.threads.end();) {
      auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), r.threads, it);
      it = next;
    }
    r.threads.push_back(background{
        StartThread(name,
                    [fn = std::move(fn), done](std::stop_token) mutable {
                      fn();
                      fn = nullptr;  // what it held goes before the thread counts as done
                      done->store(true);
                    }),
        done});
    // Named here too, before it may have run at all: what looks for a job by its name (`top -H`,
    // a test waiting for it to end) never takes one not yet named for one that has ended.
    nameThread(r.threads.back().thread.native_handle(), name);
  }
  // finished joins here, outside the lock; each has returned already.
}

size_t JoinBackground() {
  registry& r = reg();
  size_t n = 0;
  for (;;) {
    std::list<background> all;
    {
      std::lock_guard lock(r.mu);
      all.swap(r.threads);
      if (all.empty()) {
        // Every job of a cancel has ended: later jobs get a live context again.
        if (r.root.Done()) r.root = Context::Background().WithCancel();
        return n;
      }
    }
    for (auto& b : all) {
      if (b.thread.joinable()) b.thread.join();
      ++n;
    }
  }
}

Context BackgroundContext() {
  registry& r = reg();
  std::lock_guard lock(r.mu);
  return r.root;
}

void CancelBackground() {
  // Cancelled outside the lock: a job's OnDone handler may start another job.
  BackgroundContext().Cancel();
}

size_t BackgroundThreads() {
  registry& r = reg();
  std::lock_guard lock(r.mu);
  return r.threads.size();
}

}  // namespace base
