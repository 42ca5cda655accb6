// The lexical highlighter: a scanner run over the whole text on a worker thread of its own.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/channel.hpp"
#include "base/thread.hpp"
#include "zelk/highlight/internal.hpp"

namespace zelk::highlight::detail {

namespace {

std::atomic<int> gLiveWorkers{0};

}  // namespace

int liveWorkers() { return gLiveWorkers.load(); }
void workerStarted() { gLiveWorkers++; }
void workerEnded() { gLiveWorkers--; }

namespace {

int64_t effectiveLimit(int64_t n) { return n > 0 ? n : kDefaultLimit; }

// Shared by the owner and the worker, so the worker never outlives what it reads: the owner may
// go away while a scan runs, and the scan's result then lands in a queue nobody polls.
struct LexState {
  explicit LexState(Scanner s) : scan(s) {}

  const Scanner scan;
  std::mutex mu;
  int64_t maxBytes = kDefaultLimit;        // guarded by mu
  std::shared_ptr<const std::string> src;  // guarded by mu; never written once stored
  bool queued = false;                     // guarded by mu
  bool oversize = false;                   // guarded by mu
  base::Channel<bool> wake{1};             // sends never block: wake-ups collapse
  base::Channel<Tokens> results{1};        // a newer list replaces an unread one
};

void work(const std::shared_ptr<LexState>& state) {
  // Receive ends when Close closes the wake queue.
  while (state->wake.Receive()) {
    std::shared_ptr<const std::string> src;
    {
      std::lock_guard lock(state->mu);
      if (!state->queued) continue;
      state->queued = false;
      src = state->src;
    }
    if (state->wake.Closed()) return;
    Tokens tokens = state->scan(*src);
    // A text over the limit may have arrived during the scan: its empty list must stay the last
    // word, or old colours would show on a text that has none.
    std::lock_guard lock(state->mu);
    if (!state->oversize) state->results.Replace(std::move(tokens));
  }
}

class LexHighlighter final : public SizeLimited {
 public:
  explicit LexHighlighter(Scanner scan) : state_(std::make_shared<LexState>(scan)) {
    state_->maxBytes = effectiveLimit(DefaultMaxBytes.load());
    // Detached: closing never waits for a scan in progress; the thread holds its own reference.
    workerStarted();
    base::StartThread("highlight-lex", [state = state_](std::stop_token) mutable {
      work(state);
      state.reset();
      workerEnded();
    }).detach();
  }
  ~LexHighlighter() override { Close(); }

  void Close() override { state_->wake.Close(); }

  std::optional<Tokens> Poll() override { return state_->results.TryReceive(); }

  void Update(std::string_view src) override {
    {
      std::lock_guard lock(state_->mu);
      const bool wasOver = state_->oversize;
      state_->oversize = static_cast<int64_t>(src.size()) > state_->maxBytes;
      if (state_->oversize) {
        state_->queued = false;
        // Dropping colours once is enough; later over-limit texts deliver nothing.
        if (!wasOver) state_->results.Replace(Tokens{});
        return;
      }
      state_->src = std::make_shared<const std::string>(src);
      state_->queued = true;
    }
    state_->wake.TrySend(true);
  }

  void UpdateEdit(std::string_view src, const Edit&) override { Update(src); }

  bool Oversize() override {
    std::lock_guard lock(state_->mu);
    return state_->oversize;
  }

  void SetMaxBytes(int64_t n) override {
    std::lock_guard lock(state_->mu);
    state_->maxBytes = effectiveLimit(n);
  }

 private:
  std::shared_ptr<LexState> state_;
};

}  // namespace

std::unique_ptr<Highlighter> newLex(Scanner scan) { return std::make_unique<LexHighlighter>(scan); }

}  // namespace zelk::highlight::detail

namespace zelk::highlight {

namespace {

Tokens layeredDotenv(std::string_view src) { return detail::layered(detail::scanDotenv, src); }
Tokens layeredDockerfile(std::string_view src) {
  return detail::layered(detail::scanDockerfile, src);
}

}  // namespace

std::unique_ptr<Highlighter> NewSQL() { return detail::newLex(detail::scanSQL); }
std::unique_ptr<Highlighter> NewMarkdown() { return detail::newLex(detail::scanMarkdown); }
std::unique_ptr<Highlighter> NewGitignore() { return detail::newLex(detail::scanGitignore); }
std::unique_ptr<Highlighter> NewINI() { return detail::newLex(detail::scanINI); }
std::unique_ptr<Highlighter> NewGoMod() { return detail::newLex(detail::scanGoMod); }
std::unique_ptr<Highlighter> NewDiff() { return detail::newLex(detail::scanDiff); }
std::unique_ptr<Highlighter> NewProto() { return detail::newLex(detail::scanProto); }
std::unique_ptr<Highlighter> NewDotenv() { return detail::newLex(layeredDotenv); }
std::unique_ptr<Highlighter> NewDockerfile() { return detail::newLex(layeredDockerfile); }

}  // namespace zelk::highlight
