// The tree-sitter highlighter: parses on a worker thread of its own, incrementally when the
// edits add up, and classifies the wanted range of the newest tree.

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "base/channel.hpp"
#include "base/thread.hpp"
#include "zelk/highlight/internal.hpp"
#include "zelk/highlight/treesitter.hpp"

namespace zelk::highlight::detail {

namespace {

constexpr uint32_t kReadChunk = 65536;
// Some grammars take time that grows with the square of the nesting (the XML and HTML scanners
// copy their tag stack at every token); a parse past this is given up and the text left plain.
constexpr uint64_t kParseBudgetMicros = 10'000'000;

struct pendingParse {
  std::string src;
  std::vector<Edit> edits;
  bool full = false;
  bool valid = false;
};

// Shared by the owner and the worker: the worker holds its own reference, so the owner may go
// away while a parse runs and nothing the worker reads is freed under it.
struct TSState {
  TSState(langFunc l, classifyFunc c, bool k) : lang(l), classify(c), keepSrc(k) {}

  const langFunc lang;
  const classifyFunc classify;
  const bool keepSrc;

  std::mutex mu;
  pendingParse pending;              // guarded by mu
  int64_t maxBytes = kDefaultLimit;  // guarded by mu
  int64_t wantLo = 0;                // guarded by mu
  int64_t wantHi = 0;                // guarded by mu
  bool rangeSet = false;             // guarded by mu
  std::vector<std::string> srcPool;  // guarded by mu; at most two spare buffers
  bool oversize = false;             // guarded by mu

  base::Channel<bool> wake{1};
  base::Channel<Tokens> results{1};

  std::atomic<int> fullParses{0};
  std::atomic<int> incrementalParses{0};
  std::atomic<int> classifications{0};
  std::atomic<uint64_t> parseBudgetMicros{kParseBudgetMicros};

  std::pair<int64_t, int64_t> wantRange() {
    std::lock_guard lock(mu);
    if (rangeSet) return {wantLo, wantHi};
    return {0, std::numeric_limits<int64_t>::max()};
  }
  bool wasOversize() {
    std::lock_guard lock(mu);
    return oversize;
  }
  std::optional<pendingParse> takePending() {
    std::lock_guard lock(mu);
    if (!pending.valid) return std::nullopt;
    pendingParse out = std::move(pending);
    pending = pendingParse{};
    return out;
  }
  void recycleSource(std::string buffer) {
    if (buffer.capacity() == 0) return;
    std::lock_guard lock(mu);
    if (srcPool.size() < 2) srcPool.push_back(std::move(buffer));
  }
  // Delivery of a classification: dropped when the text went over the limit meanwhile, so the
  // empty list delivered for that text stays the last word.
  void deliverUnlessOversize(Tokens tokens) {
    std::lock_guard lock(mu);
    if (!oversize) results.Replace(std::move(tokens));
  }
};

const char* readText(void* payload, uint32_t offset, TSPoint, uint32_t* bytesRead) {
  const auto* text = static_cast<const std::string*>(payload);
  if (offset >= text->size()) {
    *bytesRead = 0;
    return "";
  }
  *bytesRead = std::min<uint32_t>(kReadChunk, static_cast<uint32_t>(text->size() - offset));
  return text->data() + offset;
}

TSPoint toPoint(Pt p) { return {static_cast<uint32_t>(p.Row), static_cast<uint32_t>(p.Col)}; }

TSInputEdit toInputEdit(const Edit& e) {
  return {static_cast<uint32_t>(e.StartByte),
          static_cast<uint32_t>(e.OldEndByte),
          static_cast<uint32_t>(e.NewEndByte),
          toPoint(e.Start),
          toPoint(e.OldEnd),
          toPoint(e.NewEnd)};
}

// sizeHint: the size of the last list, so a large list is allocated once, not grown.
Tokens classifyRange(const TSState& s, TSTree* tree, std::string_view text, int64_t lo, int64_t hi,
                     size_t sizeHint) {
  rangeWalker w;
  w.toks.reserve(sizeHint + sizeHint / 8);
  w.lo = lo;
  w.hi = std::max(hi, lo);
  w.src = text;
  s.classify(w, ts_tree_root_node(tree));
  // Plain text rather than colours of a walk cut short.
  if (w.tooDeep) return {};
  return std::move(w.toks);
}

void loop(const std::shared_ptr<TSState>& s) {
  TSParser* parser = ts_parser_new();
  if (!ts_parser_set_language(parser, s->lang())) {
    // A grammar this runtime rejects: this highlighter never colours anything.
    ts_parser_delete(parser);
    return;
  }
  TSTree* tree = nullptr;
  std::string retained;
  int64_t treeLen = 0;
  bool delivered = false;
  std::pair<int64_t, int64_t> deliveredRange{0, 0};
  size_t lastSize = 0;

  while (s->wake.Receive()) {
    if (s->wake.Closed()) break;
    if (std::optional<pendingParse> p = s->takePending()) {
      const std::string& text = p->src;
      TSInput input{const_cast<std::string*>(&text), readText, TSInputEncodingUTF8};
      TSTree* parsed = nullptr;
      ts_parser_set_timeout_micros(parser, s->parseBudgetMicros.load());
      if (p->full || tree == nullptr) {
        parsed = ts_parser_parse(parser, nullptr, input);
        s->fullParses++;
      } else {
        int64_t expected = treeLen;
        for (const Edit& e : p->edits) {
          const TSInputEdit edit = toInputEdit(e);
          ts_tree_edit(tree, &edit);
          expected += e.NewEndByte - e.OldEndByte;
        }
        if (expected == static_cast<int64_t>(text.size())) {
          parsed = ts_parser_parse(parser, tree, input);
          s->incrementalParses++;
        } else {
          // The edits do not describe this text (one was lost, or the text was replaced).
          parsed = ts_parser_parse(parser, nullptr, input);
          s->fullParses++;
        }
      }
      if (parsed == nullptr) {
        // Over the budget: plain text, and the next text parses from scratch.
        ts_parser_reset(parser);
        if (tree != nullptr) ts_tree_delete(tree);
        tree = nullptr;
        treeLen = 0;
        s->recycleSource(std::move(retained));
        retained = std::string();
        s->recycleSource(std::move(p->src));
        s->deliverUnlessOversize(Tokens{});
        delivered = false;
        continue;
      }
      if (tree != nullptr) ts_tree_delete(tree);
      tree = parsed;
      treeLen = static_cast<int64_t>(text.size());
      std::string_view view;
      if (s->keepSrc) {
        s->recycleSource(std::move(retained));
        retained = std::move(p->src);
        view = retained;
      } else {
        s->recycleSource(std::move(p->src));
      }
      const auto [lo, hi] = s->wantRange();
      Tokens tokens = classifyRange(*s, tree, view, lo, hi, lastSize);
      lastSize = tokens.size();
      s->deliverUnlessOversize(std::move(tokens));
      s->classifications++;  // after the delivery, so a test that sees it can poll
      delivered = true;
      deliveredRange = {lo, hi};
      continue;
    }
    if (s->wasOversize()) {
      if (tree != nullptr) ts_tree_delete(tree);
      tree = nullptr;
      treeLen = 0;
      s->recycleSource(std::move(retained));
      retained = std::string();
      delivered = false;
      continue;
    }
    if (tree != nullptr) {
      const auto range = s->wantRange();
      if (delivered && range == deliveredRange) continue;
      Tokens tokens = classifyRange(*s, tree, retained, range.first, range.second, lastSize);
      lastSize = tokens.size();
      s->deliverUnlessOversize(std::move(tokens));
      s->classifications++;
      delivered = true;
      deliveredRange = range;
    }
  }
  if (tree != nullptr) ts_tree_delete(tree);
  ts_parser_delete(parser);
}

class TSHighlighter final : public RangeHighlighter, public SizeLimited {
 public:
  TSHighlighter(langFunc lang, classifyFunc classify, bool keepSrc)
      : state_(std::make_shared<TSState>(lang, classify, keepSrc)) {
    const int64_t limit = DefaultMaxBytes.load();
    state_->maxBytes = limit > 0 ? limit : kDefaultLimit;
    // Detached: closing never waits for a parse, which can take seconds on a large text.
    workerStarted();
    base::StartThread("highlight-ts", [state = state_](std::stop_token) mutable {
      loop(state);
      state.reset();
      workerEnded();
    }).detach();
  }
  ~TSHighlighter() override { Close(); }

  void Close() override { state_->wake.Close(); }
  std::optional<Tokens> Poll() override { return state_->results.TryReceive(); }

  void Update(std::string_view src) override {
    if (!skipOversize(src)) enqueue(src, nullptr);
  }
  void UpdateEdit(std::string_view src, const Edit& edit) override {
    if (!skipOversize(src)) enqueue(src, &edit);
  }

  void SetRange(int64_t lo, int64_t hi) override {
    if (hi < lo) std::swap(lo, hi);
    bool changed;
    bool over;
    {
      std::lock_guard lock(state_->mu);
      changed = !state_->rangeSet || state_->wantLo != lo || state_->wantHi != hi;
      state_->wantLo = lo;
      state_->wantHi = hi;
      state_->rangeSet = true;
      over = state_->oversize;
    }
    if (changed && !over) state_->wake.TrySend(true);
  }

  bool Oversize() override {
    std::lock_guard lock(state_->mu);
    return state_->oversize;
  }
  void SetMaxBytes(int64_t n) override {
    std::lock_guard lock(state_->mu);
    state_->maxBytes = n;
  }

  void setParseBudget(uint64_t micros) { state_->parseBudgetMicros = micros; }

  TSCounters counters() const {
    return {state_->fullParses.load(), state_->incrementalParses.load(),
            state_->classifications.load()};
  }

 private:
  bool skipOversize(std::string_view src) {
    bool over;
    bool crossed;
    {
      std::lock_guard lock(state_->mu);
      const int64_t limit = state_->maxBytes > 0 ? state_->maxBytes : kDefaultLimit;
      over = static_cast<int64_t>(src.size()) > limit;
      crossed = over && !state_->oversize;
      state_->oversize = over;
      if (crossed) {
        state_->pending = pendingParse{};
        // Under the lock, so a classification finishing now cannot land after it.
        state_->results.Replace(Tokens{});
      }
    }
    if (crossed) state_->wake.TrySend(true);
    return over;
  }

  void enqueue(std::string_view src, const Edit* edit) {
    {
      std::lock_guard lock(state_->mu);
      pendingParse& p = state_->pending;
      if (!p.valid) {
        if (!state_->srcPool.empty()) {
          p.src = std::move(state_->srcPool.back());
          state_->srcPool.pop_back();
        }
        p.edits.clear();
        p.full = false;
      }
      p.src.assign(src);
      p.valid = true;
      if (edit == nullptr) {
        p.full = true;
        p.edits.clear();
      } else if (!p.full) {
        p.edits.push_back(*edit);
      }
    }
    state_->wake.TrySend(true);
  }

  std::shared_ptr<TSState> state_;
};

}  // namespace

std::unique_ptr<Highlighter> startTS(langFunc lang, classifyFunc classify, bool keepSrc) {
  return std::make_unique<TSHighlighter>(lang, classify, keepSrc);
}

std::unique_ptr<Highlighter> newTS(langFunc lang, classifyFunc classify) {
  return startTS(lang, classify, false);
}

void setParseBudget(Highlighter& h, uint64_t micros) {
  if (auto* ts = dynamic_cast<TSHighlighter*>(&h)) ts->setParseBudget(micros);
}

TSCounters tsCounters(Highlighter& h) {
  if (auto* ts = dynamic_cast<TSHighlighter*>(&h)) return ts->counters();
  return {};
}

}  // namespace zelk::highlight::detail
