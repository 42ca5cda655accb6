/*
 * Holds the work the request editors have in common: sending a request in the background, saving
 * it, and building the panes around it. A send runs on copies and its outcome comes back through
 * the inbox, so later edits cannot reach it. The pane builders keep no state of their own: they
 * read the editor's fields through pointers, and their callbacks write back through the same
 * pointers, so the next layout shows the new tab or mode. Those fields must therefore outlive the
 * views built here.
 */
#include "ui/container/request_send.hpp"

#include "base/strconv.hpp"
#include "internal/domain/request_name.hpp"
#include "internal/sender/service.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/ui/widgets/button.hpp"

namespace tavlen::ui::container {

// A null Sender is not refused here: the job still runs and returns an error, so the caller learns
// of it the same way as of a failed send.
void StartSend(const std::shared_ptr<Inbox<SendOutcome>>& inbox, const Deps& deps,
               const domain::Request& req) {
  domain::Request copy = *CopyRequest(&req);
  std::optional<domain::Environment> env = ActiveEnvCopy(deps);
  sender::Service* svc = deps.Sender;
  // Taken here: the send belongs to the workspace open now, whenever its job runs.
  sender::Owner owner = svc != nullptr ? svc->CurrentOwner() : sender::Owner{};
  // The job owns its copies but only borrows svc, which must live until the job is done. It is
  // mutable because captured values would otherwise be const, and Send is given pointers to them.
  auto job = [svc, owner = std::move(owner), copy = std::move(copy),
              env = std::move(env)](Inbox<SendOutcome>&) mutable {
    if (svc == nullptr) return SendOutcome{std::nullopt, base::Error("no send service")};
    sender::SendResult r = svc->Send(&copy, env ? &*env : nullptr, owner);
    return SendOutcome{std::move(r.Response), std::move(r.Err)};
  };
  RunInBackground<SendOutcome>("request-send", inbox, std::move(job));
}

// The dirty flag, the editors' saved marks and the notices change only once UpdateRequest has
// succeeded, so an early return leaves the request dirty and open to another try. A standalone
// request has an empty CollectionID, so col stays null and is passed on as null.
base::Status SaveRequest(const Deps& deps, domain::Request& req, bool& dirty,
                         std::initializer_list<zelk::ui::Editor*> editors) {
  CollectionPtr col;
  if (!req.CollectionID.empty() && deps.Catalog != nullptr) {
    col = deps.Catalog->CollectionByID(req.CollectionID);
  }
  if (deps.Repo == nullptr) return base::Fail(base::Error("no repository to save to"));
  TAVLEN_TRY(deps.CheckUnchanged());
  // Written without its collection it would land among the standalone requests.
  if (!req.CollectionID.empty() && deps.Catalog != nullptr && !col) {
    return base::Fail(base::Error(
        base::Quote(req.GetName()) +
        " was not saved: its collection is no longer in the workspace (its folder was renamed "
        "or removed outside the program)"));
  }
  if (auto st = deps.Repo->UpdateRequest(req, col.get()); !st) return st;
  dirty = false;
  for (zelk::ui::Editor* ed : editors) {
    if (ed != nullptr) ed->MarkSaved();
  }
  deps.ReportDirty(false);
  if (deps.Report.Saved) deps.Report.Saved();
  deps.Toast("Request saved");
  return base::Ok();
}

std::string HeadersText(const egress::Response& resp) {
  // The maps keep their names in byte order.
  std::string out = "# --- Request Headers ---\n";
  // Byte order puts capitals before small letters: X-Trace comes ahead of accept.
  for (const auto& [name, value] : resp.RequestHeaders) out += name + ": " + value + "\n";
  // Both titles are written even when a map is empty; with no headers at all the text is the two
  // titles with an empty line between them.
  out += "\n# --- Response Headers ---\n";
  for (const auto& [name, value] : resp.ResponseHeaders) out += name + ": " + value + "\n";
  return out;
}

zelk::ui::ViewPtr ResponsePane(const zelk::theme::Theme& th, zelk::ui::Ctx& ctx,
                               const ResponsePaneOpts& o) {
  namespace zui = zelk::ui;
  std::vector<zui::ViewPtr> children;
  children.push_back(o.status);
  if (o.errText.empty()) {
    if (auto notice = PostRequestNotice(o.prefix + o.id, ctx, o.lastResp, o.deps)) {
      children.push_back(notice);
    }
  }
  // Copied out of o so that the callbacks below capture the pointers by value. They run after this
  // call, when the caller's options may be gone; EditorResponsePane, for one, passes a local.
  int64_t* active = o.active;
  bool* raw = o.raw;
  zui::EditorPtr* respEd = o.respEd;
  auto last = o.lastResp;
  children.push_back(ResponseTabsRow(
      o.prefix + "resp-" + o.id, th, *o.tabs, *active,
      [active](int64_t i, const std::string&) { *active = i; }, *raw,
      [raw, respEd, last](bool on) {
        *raw = on;
        // Without a response only the flag flips. Otherwise the new editor is stored in the
        // owner's own field, where the next layout finds it.
        if (last) *respEd = ReplaceResponseEditor(*respEd, last, on);
      }));
  // Tab 2 is the cookies, 3 the timeline, 1 the headers, any other index the body. After a failure
  // the timeline still opens, while the other tabs show the error view; the order of these
  // branches decides that.
  if (*active == 2 && !o.failed) {
    children.push_back(CookiesView(o.prefix + "ck-" + o.id, th, ctx, *o.cookies, *raw, o.deps));
  } else if (*active == 3) {
    // Static, so a reference to the empty list stays valid after this call.
    static const std::vector<egress::TimelineStep> none;
    children.push_back(TimelineView(o.prefix + "tl-" + o.id, th, ctx, *o.timeline,
                                    last ? last->Timeline : none, o.deps));
  } else if (o.failed) {
    children.push_back(ErrorView(o.prefix + "err-" + o.id, th, ctx, o.errText, o.deps));
  } else {
    const zui::EditorPtr& shown = *active == 1 ? o.respHdrEd : *respEd;
    children.push_back(ResponseEditorMenu(
        shown, ctx, DefaultResponseFilename(last ? last->BodyKind : ""), o.deps));
  }
  return ResponsePaneColumn(th, std::move(children), o.gap);
}

namespace {

// Adjusts the elements a column has just produced, on each layout and for its direct children
// only. With rows of 40 and 40 and a growing editor in a pane of 100, no gap, the two rows keep 40
// each and the editor gets 20. A null column or element yields null.
struct keepRowHeights final : zelk::ui::View {
  zelk::ui::ViewPtr column;
  zelk::layout::ElementPtr Layout(zelk::ui::Ctx& ctx) override {
    zelk::layout::ElementPtr e = column ? column->Layout(ctx) : nullptr;
    if (!e) return e;
    for (const auto& row : e->Children) {
      if (row && !(row->Style.Grow > 0)) row->Style.Shrink = 0;
    }
    e->Clip = true;
    return e;
  }
};

}  // namespace

zelk::ui::ViewPtr KeepRowHeights(zelk::ui::ViewPtr column) {
  auto v = std::make_shared<keepRowHeights>();
  v->column = std::move(column);
  return v;
}

zelk::ui::ViewPtr ResponsePaneColumn(const zelk::theme::Theme& th,
                                     std::vector<zelk::ui::ViewPtr> children, float gap) {
  namespace zui = zelk::ui;
  return KeepRowHeights(zui::Column(std::move(children))
                            ->Grow(1)
                            ->Radius(th.Radius.Medium)
                            ->Border(zui::TokenBorder, th.Stroke.Thick)
                            ->BorderStyle(zelk::render::BorderStyle::Dotted)
                            ->Margin(th.Spacing.XS)
                            ->Padding(th.Spacing.S)
                            ->Gap(gap));
}

zelk::ui::ViewPtr RequestEditorFrame(const zelk::theme::Theme& th, const std::string& prefix,
                                     const std::string& id, std::vector<zelk::ui::ViewPtr> controls,
                                     bool dirty, std::function<void()> save, bool stacked,
                                     zelk::ui::ViewPtr reqPane, zelk::ui::ViewPtr respPane) {
  namespace zui = zelk::ui;
  // Save goes after the caller's controls. The hint only displays the chord; the key press is not
  // handled here.
  controls.push_back(zui::Button(prefix + "save-" + id, "Save")
                         ->Hint(ChordLabel("Mod+S"))
                         ->IconStart(zelk::icons::Save)
                         ->Disabled(!dirty)
                         ->OnClick(std::move(save)));
  auto top = zui::Row(std::move(controls))
                 ->Gap(th.Spacing.S)
                 ->Margin(th.Spacing.XS)
                 ->MarginTop(th.Spacing.S);
  auto split =
      zui::Splitter(prefix + "split-" + id, stacked ? zui::AxisVertical : zui::AxisHorizontal,
                    std::move(reqPane), std::move(respPane))
          ->Percents(50, 50)
          ->HandleOnHover()
          ->Grow(1);
  return zui::Column(top, split)->Grow(1);
}

// The callback keeps the pointer, so *active must live as long as the strip; the selection is read
// from it whenever the strip is built.
zelk::ui::ViewPtr RequestTabsStrip(const zelk::theme::Theme& th, const std::string& prefix,
                                   const std::string& id,
                                   const std::vector<zelk::ui::TabModel>& tabs, int64_t* active) {
  return zelk::ui::Tabs(prefix + "req-tabs-" + id, tabs)
      ->Selected(*active)
      ->Closable(false)
      ->TabBackground(th.Background)
      ->OnSelectItem([active](int64_t i, const std::string&) { *active = i; });
}

// The first of children must be the tab strip, also when info is set: the form is appended after
// it, and with no strip the form would itself be taken for one and not scroll.
zelk::ui::ViewPtr RequestPaneColumn(const zelk::theme::Theme& th,
                                    std::vector<zelk::ui::ViewPtr> children, int64_t tab, bool info,
                                    domain::Request* req, const zelk::ui::EditorPtr& description,
                                    std::function<void()> markDirty, const Deps& deps) {
  namespace zui = zelk::ui;
  if (info) {
    RequestPtr stored = deps.Catalog != nullptr ? deps.Catalog->RequestByID(req->ID()) : nullptr;
    children.push_back(InfoPane(
        th, req->ID(), req, description,
        [req, markDirty = std::move(markDirty), deps] {
          // The name is read from req when the callback runs, so a rename from Orders to Cart
          // reports Cart. req is a plain pointer here and must outlive the view, while deps is a
          // copy.
          markDirty();
          deps.ReportTitle(domain::RequestDisplayName(req));
        },
        stored.get()));
  }
  if (children.empty()) return zui::Column()->Grow(1);
  // The strip stays put; the tab's rows scroll when the pane is shorter than they are, so none
  // is drawn past the pane or left out of the pointer's reach. One offset per tab.
  zui::ViewPtr strip = std::move(children.front());
  children.erase(children.begin());
  auto rows = zui::Column(std::move(children))->Gap(th.Spacing.S)->Grow(1);
  // The tab index is part of the id: request r1 on tab 2 scrolls as "req-scroll-r1-2".
  auto scroll = zui::Scroll("req-scroll-" + req->ID() + "-" + std::to_string(tab), rows)->Grow(1);
  // The strip does not grow and so keeps its height; the scroll area grows and takes what is left.
  return KeepRowHeights(
      zui::Column(strip, scroll)->Padding(th.Spacing.S)->Gap(th.Spacing.S)->Grow(1));
}

}  // namespace tavlen::ui::container
