// The question about a workspace's scripts, asked the first time one of them would run.

#include <utility>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/printable.hpp"
#include "internal/domain/request_name.hpp"
#include "internal/logger/logger.hpp"
#include "ui/app.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::ui {

namespace zui = zelk::ui;

namespace {

// Past this many the dialog says how many more there are.
constexpr size_t kMaxScriptLines = 8;

}  // namespace

void TrustAsk::Ask(const trust::Workspace& ws) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    pending_ = ws;
    wake = wake_;
  }
  if (wake) wake();
}

void TrustAsk::AskAndWait(const base::Context& ctx, const trust::Workspace& ws) {
  std::function<void()> wake;
  uint64_t asked = 0;
  {
    std::lock_guard lock(mu_);
    pending_ = ws;
    wake = wake_;
    // Taken with the ask: a settle from here on, however soon, ends the wait.
    asked = settles_;
  }
  if (wake) wake();
  // Leaving the workspace or quitting ends the run's context, and with it the wait.
  ctx.OnDone([weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mu_);
      self->settled_.notify_all();
    }
  });
  std::unique_lock lock(mu_);
  settled_.wait(lock, [&] { return settles_ != asked || ctx.Done(); });
}

void TrustAsk::Settle() {
  std::lock_guard lock(mu_);
  ++settles_;
  settled_.notify_all();
}

void TrustAsk::SetWake(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

std::optional<trust::Workspace> TrustAsk::Take() {
  std::lock_guard lock(mu_);
  return std::exchange(pending_, std::nullopt);
}

base::Result<trust::Workspace> App::currentWorkspace() const {
  if (!repo) return base::Fail("no workspace is open");
  auto dir = repo->WorkspaceDir();
  if (!dir) return base::Fail(dir.error());
  return trust::Identify(*dir);
}

std::vector<std::string> App::scriptLines() const {
  std::vector<std::string> out;
  if (!catalog) return out;
  for (const RequestPtr& r : catalog->AllRequests()) {
    const domain::PreRequest pre = r->Spec.GetPreRequest();
    const domain::PostRequest post = r->Spec.GetPostRequest();
    const bool before = pre.Type == domain::kPreRequestPython && !pre.Script.empty();
    const bool after = post.Type == domain::kPostRequestPython && !post.Script.empty();
    if (!before && !after) continue;
    // Named as the tree names it; the names come with the workspace, so none of them may
    // break the line or turn it around to pass for another.
    const std::string own = base::Printable(domain::RequestDisplayName(r.get()));
    std::string name =
        r->CollectionName.empty() ? own : base::Printable(r->CollectionName) + " / " + own;
    const char* which = before && after ? "pre- and post-request scripts"
                        : before        ? "pre-request script"
                                        : "post-request script";
    out.push_back(base::Sprintf("%s: %s", name, which));
  }
  return out;
}

void App::askTrust() {
  zui::DialogHost* dialogs = uiCtx != nullptr ? uiCtx->Dialogs() : nullptr;
  if (dialogs == nullptr) return;
  // Another dialog stays; the question waits until it closes.
  if (dialogs->Open()) return;
  std::optional<trust::Workspace> ws = trustAsk->Take();
  if (!ws) return;
  // A run of a workspace that is no longer open: asked again when its scripts run again.
  auto open = currentWorkspace();
  if (!open || !open->Same(*ws)) {
    trustAsk->Settle();
    return;
  }
  // Answered meanwhile (another run's question, or Settings): the runs waiting read it.
  if (trust && trust->Get(*ws) != trust::Answer::None) {
    trustAsk->Settle();
    return;
  }
  showTrustDialog(*ws);
}

void App::showTrustDialog(const trust::Workspace& ws) {
  zui::DialogHost* dialogs = uiCtx != nullptr ? uiCtx->Dialogs() : nullptr;
  if (dialogs == nullptr) return;
  std::vector<std::string> lines = scriptLines();
  if (lines.size() > kMaxScriptLines) {
    const size_t more = lines.size() - (kMaxScriptLines - 1);
    lines.resize(kMaxScriptLines - 1);
    lines.push_back(base::Sprintf("and %d more", more));
  }
  zui::DialogOpts o;
  o.Title = "Run this workspace's scripts?";
  o.Width = 560;
  o.FitContent = true;
  o.Severity = zui::SeverityWarning;
  o.Body = [ws, lines](zui::Ctx& c) -> zui::ViewPtr {
    const zelk::theme::Theme* th = c.Theme();
    const float m = th != nullptr ? th->Spacing.M : 12;
    const float s = th != nullptr ? th->Spacing.XS : 4;
    const float caption = th != nullptr ? th->Typography.Caption.Size : 12;
    auto muted = [caption](std::string text) {
      return zui::Paragraph(std::move(text))
          ->Size(caption)
          ->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted));
    };
    std::vector<zui::ViewPtr> list;
    for (const std::string& line : lines) list.push_back(zui::Paragraph("\u2022 " + line));
    if (list.empty()) list.push_back(muted("No script is stored in it now."));
    return zui::Column(
               zui::Paragraph(base::Sprintf(
                   "The workspace \u201c%s\u201d has Python scripts that run on this computer "
                   "when you send its requests or run its tests. Trust it only if you know where "
                   "it came from.",
                   base::Printable(ws.Name))),
               zui::Column(zui::Strong("Folder"), muted(base::Printable(ws.Folder)))->Gap(s),
               zui::Column(zui::Strong("Scripts"), zui::Column(std::move(list))->Gap(s))->Gap(s),
               muted("Until you trust it, its scripts don't run and each send or test step "
                     "says so. You can change this under Settings > Scripting."))
        ->Gap(m)
        ->Padding(m);
  };
  // Runs held back while the question showed asked the same: the answer covers them, and every
  // run waiting on it goes on (trusted) or ends saying why (not).
  auto answer = [this, ws](bool trusted) {
    (void)trustAsk->Take();
    if (!trust) {
      trustAsk->Settle();
      return;
    }
    auto st = trust->Set(ws, trusted);
    trustAsk->Settle();
    if (!st) showError(st.error());
  };
  o.Actions = {
      zui::DialogAction{.Label = "Don't run", .OnClick = [answer] { answer(false); }},
      zui::DialogAction{
          .Label = "Trust and run scripts", .Primary = true, .OnClick = [answer] { answer(true); }},
  };
  // Escape leaves it unanswered: the runs waiting end unrun, and the next script run asks again.
  o.OnDismiss = [this] {
    (void)trustAsk->Take();
    trustAsk->Settle();
  };
  dialogs->Show(std::move(o));
}

}  // namespace tavlen::ui
