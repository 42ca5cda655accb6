#include "internal/mitm/store.hpp"

#include <mutex>

namespace tavlen::mitm {

namespace {

int64_t BodyBytes(const Flow& f) {
  return static_cast<int64_t>(f.ReqBody.size() + f.RespBody.size());
}

}  // namespace

void Store::SetOnChange(std::function<void()> callback) {
  std::unique_lock lock(mu_);
  onChange_ = std::move(callback);
}

void Store::SetLimits(int max_flows, int64_t max_bytes) {
  {
    std::unique_lock lock(mu_);
    max_ = max_flows > 0 ? max_flows : kDefaultMaxFlows;
    maxBytes_ = max_bytes > 0 ? max_bytes : kDefaultMaxBytes;
    trim();
  }
  notify();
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
  auto ref = std::make_shared<const Flow>(std::move(flow));
  {
    std::unique_lock lock(mu_);
    index_[id] = base_ + static_cast<int64_t>(flows_.size());
    bytes_ += BodyBytes(*ref);
    flows_.push_back(std::move(ref));
    trim();
  }
  notify();
  return id;
}

void Store::Update(uint64_t id, const std::function<void(Flow&)>& change) {
  {
    std::unique_lock lock(mu_);
    auto it = index_.find(id);
    if (it == index_.end()) return;
    FlowRef& slot = flows_[static_cast<size_t>(it->second - base_)];
    Flow copy = *slot;
    change(copy);
    copy.ID = id;
    bytes_ += BodyBytes(copy) - BodyBytes(*slot);
    slot = std::make_shared<const Flow>(std::move(copy));
    trim();
  }
  notify();
}

std::optional<FlowRef> Store::Get(uint64_t id) const {
  std::shared_lock lock(mu_);
  auto it = index_.find(id);
  if (it == index_.end()) return std::nullopt;
  return flows_[static_cast<size_t>(it->second - base_)];
}

std::vector<FlowRef> Store::Snapshot() const {
  std::shared_lock lock(mu_);
  return std::vector<FlowRef>(flows_.begin(), flows_.end());
}

void Store::Clear() {
  {
    std::unique_lock lock(mu_);
    base_ += static_cast<int64_t>(flows_.size());
    flows_ = {};
    bytes_ = 0;
    index_ = {};
  }
  notify();
}

void Store::Remove(const std::unordered_set<uint64_t>& ids) {
  {
    std::unique_lock lock(mu_);
    std::deque<FlowRef> kept;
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
  notify();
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

void Store::notify() {
  version_.fetch_add(1, std::memory_order_acq_rel);
  std::function<void()> callback;
  {
    std::shared_lock lock(mu_);
    callback = onChange_;
  }
  if (callback) callback();
}

}  // namespace tavlen::mitm
