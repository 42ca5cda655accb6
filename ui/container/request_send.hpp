#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "internal/domain/request.hpp"
#include "internal/egress/response.hpp"
#include "ui/container/background.hpp"
#include "ui/container/container.hpp"
#include "ui/container/cookies_tab.hpp"
#include "ui/container/timeline.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/widgets/tabs.hpp"

// The send cycle the request editors share: one send at a time on a background job with its own
// copies, the result left in the editor's one-slot inbox, and the texts made from a result.
namespace tavlen::ui::container {

// One send's outcome: a response, an error, or both.
struct SendOutcome {
  std::optional<egress::Response> resp;
  std::optional<base::Error> err;
};

// UI thread: copies the request and the active environment (ActiveEnv of deps) and sends them
// through deps.Sender on a background job whose outcome goes to the inbox.
void StartSend(const std::shared_ptr<Inbox<SendOutcome>>& inbox, const Deps& deps,
               const domain::Request& req);

// UI thread: writes the request through deps.Repo into its collection's folder (or the loose
// requests'), then clears the editor's dirty flag, marks its editors saved and tells the window
// ("Request saved"). A failed write changes nothing.
base::Status SaveRequest(const Deps& deps, domain::Request& req, bool& dirty,
                         std::initializer_list<zelk::ui::Editor*> editors);

// The headers tab's text: request headers, an empty line, response headers; each section sorted
// by name.
std::string HeadersText(const egress::Response& resp);

// What a request editor's response pane shows; the pointers are the editor's own fields.
struct ResponsePaneOpts {
  std::string prefix;  // "http-", "gql-": the ids are prefix + "resp-" + id and so on
  std::string id;
  zelk::ui::ViewPtr status;
  bool failed = false;  // the last result was a failure
  std::string errText;
  std::shared_ptr<const egress::Response> lastResp;
  const std::vector<zelk::ui::TabModel>* tabs = nullptr;
  int64_t* active = nullptr;
  bool* raw = nullptr;
  zelk::ui::EditorPtr* respEd = nullptr;
  zelk::ui::EditorPtr respHdrEd;
  CookiesState* cookies = nullptr;
  TimelineState* timeline = nullptr;
  float gap = 0;
  Deps deps;
};

// The status line, the post-request notice while there is no error, the response tabs with Raw,
// then Cookies (not after a failure), Timeline, the error view after a failure, or the body or
// headers editor with Copy and Save….
zelk::ui::ViewPtr ResponsePane(const zelk::theme::Theme& th, zelk::ui::Ctx& ctx,
                               const ResponsePaneOpts& o);

// The column that frames a request editor's response pane: a dotted rounded border around the
// given views, `gap` apart.
// A column whose rows keep their height in a pane too short for them: only the growing rows
// (editors, tables that scroll) give way; what still does not fit is clipped at the column
// rather than drawn over its neighbours.
zelk::ui::ViewPtr KeepRowHeights(zelk::ui::ViewPtr column);

zelk::ui::ViewPtr ResponsePaneColumn(const zelk::theme::Theme& th,
                                     std::vector<zelk::ui::ViewPtr> children, float gap);

// ResponsePane over an editor's own response fields (req, deps, lastResp, errText, respTabs,
// respActive, respRaw, respEd, respHdrEd, cookies, timeline); what the editors show differently
// is passed.
template <class Editor>
zelk::ui::ViewPtr EditorResponsePane(const zelk::theme::Theme& th, zelk::ui::Ctx& ctx, Editor& e,
                                     std::string prefix, zelk::ui::ViewPtr status, bool failed,
                                     float gap) {
  ResponsePaneOpts o;
  o.prefix = std::move(prefix);
  o.id = e.req.ID();
  o.status = std::move(status);
  o.failed = failed;
  o.errText = e.errText;
  o.lastResp = e.lastResp;
  o.tabs = &e.respTabs;
  o.active = &e.respActive;
  o.raw = &e.respRaw;
  o.respEd = &e.respEd;
  o.respHdrEd = e.respHdrEd;
  o.cookies = &e.cookies;
  o.timeline = &e.timeline;
  o.gap = gap;
  o.deps = e.deps;
  return ResponsePane(th, ctx, o);
}

// A request editor's whole view: its own controls with Save after them (prefix + "save-" + id,
// showing the save chord, enabled while dirty), and under that row the request and response
// panes side by side, or stacked (prefix + "split-" + id).
zelk::ui::ViewPtr RequestEditorFrame(const zelk::theme::Theme& th, const std::string& prefix,
                                     const std::string& id, std::vector<zelk::ui::ViewPtr> controls,
                                     bool dirty, std::function<void()> save, bool stacked,
                                     zelk::ui::ViewPtr reqPane, zelk::ui::ViewPtr respPane);

// The tab strip at the top of a request editor's request pane (prefix + "req-tabs-" + id): the
// editor's own tabs, none closable, selecting one sets *active.
zelk::ui::ViewPtr RequestTabsStrip(const zelk::theme::Theme& th, const std::string& prefix,
                                   const std::string& id, const std::vector<zelk::ui::TabModel>& tabs,
                                   int64_t* active);

// Closes a request editor's request pane: the tab strip (the first view), and under it the
// selected tab's views (`tab`, its index) in a column that scrolls when the pane is too short.
// `info` says the Info tab is selected; its name and description form is the same in every
// editor, and a rename there marks the request dirty and retitles its document tab.
zelk::ui::ViewPtr RequestPaneColumn(const zelk::theme::Theme& th,
                                    std::vector<zelk::ui::ViewPtr> children, int64_t tab, bool info,
                                    domain::Request* req, const zelk::ui::EditorPtr& description,
                                    std::function<void()> markDirty, const Deps& deps);

}  // namespace tavlen::ui::container
