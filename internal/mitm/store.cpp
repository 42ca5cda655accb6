#include "internal/mitm/store.hpp"

#include <mutex>

namespace tavlen::mitm {

namespace {

int64_t BodyBytes(const Flow& f) {
  return static_cast<int64_t>(f.ReqBody.size() + f.RespBody.size());
}

}  // namespace

void Store::SetOnChange(std::function<void()> callback, bool coalesce) {
  std::unique_lock lock(mu_);
  onChange_ = callback ? std::make_shared<const Callback>(Callback{std::move(callback), coalesce})
                       : nullptr;
  woken_.store(false);
}

void Store::SetLimits(int max_flows, int64_t max_bytes) {
  std::shared_ptr<const Callback> callback;
  {
    std::unique_lock lock(mu_);
    callback = onChange_;
    max_ = max_flows > 0 ? max_flows : kDefaultMaxFlows;
    maxBytes_ = max_bytes > 0 ? max_bytes : kDefaultMaxBytes;
    trim();
  }
  notify(callback);
}

size_t Store::Len() const {
  std::shared_lock lock(mu_);
  return flows_.size();
}

int64_t Store::Bytes() const {
  std::shared_lock lock(mu_);
  return bytes_;
}

uint64_t Store::Add(Flow flow) {
  // The id is drawn before the lock so that the record is complete when it is published.
  uint64_t id = nextID_.fetch_add(1) + 1;
  flow.ID = id;
  auto ref = std::make_shared<Flow>(std::move(flow));
  std::shared_ptr<const Callback> callback;
  {
    std::unique_lock lock(mu_);
    callback = onChange_;
    index_[id] = base_ + static_cast<int64_t>(flows_.size());
    bytes_ += BodyBytes(*ref);
    flows_.push_back(std::move(ref));
    trim();
  }
  notify(callback);
  return id;
}

void Store::Update(uint64_t id, const std::function<void(Flow&)>& change) {
  std::shared_ptr<const Callback> callback;
  {
    std::unique_lock lock(mu_);
    callback = onChange_;
    auto it = index_.find(id);
    if (it == index_.end()) return;
    std::shared_ptr<Flow>& slot = flows_[static_cast<size_t>(it->second - base_)];
    int64_t old_bytes = BodyBytes(*slot);
    // No reader can take a new reference under the write lock: a record only the store holds is
    // moved from. The fence pairs with the release of the last reader's reference.
    bool sole = slot.use_count() == 1;
    if (sole) std::atomic_thread_fence(std::memory_order_acquire);
    Flow copy = sole ? std::move(*slot) : *slot;
    change(copy);
    copy.ID = id;
    bytes_ += BodyBytes(copy) - old_bytes;
    slot = std::make_shared<Flow>(std::move(copy));
    trim();
  }
  notify(callback);
}

std::optional<FlowRef> Store::Get(uint64_t id) const {
  std::shared_lock lock(mu_);
  auto it = index_.find(id);
  if (it == index_.end()) return std::nullopt;
  return flows_[static_cast<size_t>(it->second - base_)];
}

std::vector<FlowRef> Store::Snapshot() const {
  woken_.store(false);
  std::shared_lock lock(mu_);
  return std::vector<FlowRef>(flows_.begin(), flows_.end());
}

void Store::Clear() {
  std::shared_ptr<const Callback> callback;
  {
    std::unique_lock lock(mu_);
    callback = onChange_;
    base_ += static_cast<int64_t>(flows_.size());
    flows_ = {};
    bytes_ = 0;
    index_ = {};
  }
  notify(callback);
}

void Store::Remove(const std::unordered_set<uint64_t>& ids) {
  std::shared_ptr<const Callback> callback;
  {
    std::unique_lock lock(mu_);
    callback = onChange_;
    std::deque<std::shared_ptr<Flow>> kept;
    for (auto& f : flows_) {
      if (ids.count(f->ID)) {
        bytes_ -= BodyBytes(*f);
      } else {
        kept.push_back(std::move(f));
      }
    }
    base_ += static_cast<int64_t>(flows_.size());
    flows_ = std::move(kept);
    index_.clear();
    for (size_t i = 0; i < flows_.size(); ++i) {
      index_[flows_[i]->ID] = base_ + static_cast<int64_t>(i);
    }
  }
  notify(callback);
}

void Store::trim() {
  size_t n = flows_.size();
  size_t drop = n > static_cast<size_t>(max_) ? n - static_cast<size_t>(max_) : 0;
  int64_t total = bytes_;
  for (size_t i = 0; i < drop; ++i) total -= BodyBytes(*flows_[i]);
  // The newest flow is never dropped for bytes, so one flow above the limit stays alone.
  while (maxBytes_ > 0 && total > maxBytes_ && drop + 1 < n) {
    total -= BodyBytes(*flows_[drop]);
    ++drop;
  }
  if (drop == 0) return;
  for (size_t i = 0; i < drop; ++i) {
    index_.erase(flows_.front()->ID);
    flows_.pop_front();
  }
  bytes_ = total;
  base_ += static_cast<int64_t>(drop);
}

void Store::notify(const std::shared_ptr<const Callback>& callback) {
  // Sequentially consistent, as are the reader's clear and read in Version: either the reader
  // sees this change or this change sees the reader's clear and wakes it.
  version_.fetch_add(1);
  if (!callback) return;
  if (callback->coalesce && woken_.exchange(true)) return;
  callback->fn();
}

}  // namespace tavlen::mitm
