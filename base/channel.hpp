#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace base {

// A small locked queue between threads. Capacity 1 is the one-slot channel a background job
// leaves its result in; a larger capacity queues. Closing wakes every waiter.
template <class T>
class Channel {
 public:
  explicit Channel(size_t capacity = 1) : capacity_(capacity ? capacity : 1) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Blocks while full; false when the channel is closed or the stop is requested.
  bool Send(T value, std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    std::stop_callback wake(stop, [this] { cv_.notify_all(); });
    cv_.wait(lock, [&] { return closed_ || items_.size() < capacity_ || stop.stop_requested(); });
    if (closed_ || stop.stop_requested()) return false;
    items_.push_back(std::move(value));
    cv_.notify_all();
    return true;
  }

  // Never blocks; false when full or closed.
  bool TrySend(T value) {
    std::lock_guard lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(value));
    cv_.notify_all();
    return true;
  }

  // As TrySend, but a value the channel does not take comes back, so that the sender can
  // release what it holds (a live session, say).
  std::optional<T> Offer(T value) {
    std::lock_guard lock(mu_);
    if (closed_ || items_.size() >= capacity_) return std::optional<T>(std::move(value));
    items_.push_back(std::move(value));
    cv_.notify_all();
    return std::nullopt;
  }

  // Puts the value in place of the oldest when full: the newest result wins.
  void Replace(T value) {
    std::lock_guard lock(mu_);
    if (closed_) return;
    if (items_.size() >= capacity_) items_.pop_front();
    items_.push_back(std::move(value));
    cv_.notify_all();
  }

  // Blocks until a value arrives; none once the channel is closed and empty, or on stop.
  std::optional<T> Receive(std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    std::stop_callback wake(stop, [this] { cv_.notify_all(); });
    cv_.wait(lock, [&] { return closed_ || !items_.empty() || stop.stop_requested(); });
    return PopLocked();
  }

  template <class Rep, class Period>
  std::optional<T> ReceiveFor(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
    return PopLocked();
  }

  std::optional<T> TryReceive() {
    std::lock_guard lock(mu_);
    return PopLocked();
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  size_t Size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

 private:
  std::optional<T> PopLocked() {
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    cv_.notify_all();
    return v;
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;  // guarded by mu_
  bool closed_ = false;  // guarded by mu_
};

}  // namespace base
