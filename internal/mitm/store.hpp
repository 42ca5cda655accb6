#pragma once

#include <atomic>
#include <deque>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/mitm/flow.hpp"

namespace tavlen::mitm {

inline constexpr int kDefaultMaxFlows = 5000;
inline constexpr int64_t kDefaultMaxBytes = 268435456;

// The bounded in-memory list of captured flows, oldest first. Shared by the engine's connection
// threads (Add, Update), the application look-ups (Update) and the UI thread (readers, Clear,
// Remove, SetLimits). Records are replaced, never edited; onChange runs after every change
// outside every lock, on the thread that made the change.
class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // With coalesce set, a change calls back only when Version or Snapshot has been read since
  // the last call: a reader that polls once a frame is woken at most once a frame.
  void SetOnChange(std::function<void()> callback, bool coalesce = false);
  // Limits of 0 or less mean the defaults; trims at once.
  void SetLimits(int max_flows, int64_t max_bytes);
  // Counts changes; cheap enough to poll every frame.
  uint64_t Version() const {
    // Cleared before the read, so that a change after it wakes again.
    woken_.store(false);
    return version_.load();
  }
  size_t Len() const;
  // Kept body bytes of the stored flows.
  int64_t Bytes() const;

  // Stores the record under the next id and returns that id.
  uint64_t Add(Flow flow);
  // Replaces the flow by a copy that change edited; an id no longer stored is ignored. change
  // runs under the store's lock and must not call the store.
  void Update(uint64_t id, const std::function<void(Flow&)>& change);
  std::optional<FlowRef> Get(uint64_t id) const;
  std::vector<FlowRef> Snapshot() const;
  void Clear();
  void Remove(const std::unordered_set<uint64_t>& ids);

 private:
  // Under the write lock.
  void trim();
  struct Callback {
    std::function<void()> fn;
    bool coalesce = false;
  };
  // After a change, outside the lock, with the callback read under it.
  void notify(const std::shared_ptr<const Callback>& callback);

  mutable std::shared_mutex mu_;  // guards everything below but the two counters
  int max_ = kDefaultMaxFlows;
  int64_t maxBytes_ = kDefaultMaxBytes;
  int64_t bytes_ = 0;
  // A deque, so that dropping the oldest once full costs nothing per Add. The records are made
  // mutable so that Update may move from one nobody else holds.
  std::deque<std::shared_ptr<Flow>> flows_;
  // Absolute position of each stored flow; flows_[p - base_] holds position p.
  std::unordered_map<uint64_t, int64_t> index_;
  int64_t base_ = 0;
  std::shared_ptr<const Callback> onChange_;

  std::atomic<uint64_t> nextID_{0};
  std::atomic<uint64_t> version_{0};
  // A coalesced callback ran and no reader has looked since.
  mutable std::atomic<bool> woken_{false};
};

}  // namespace tavlen::mitm
