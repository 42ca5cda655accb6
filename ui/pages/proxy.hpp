#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "internal/domain/app_state.hpp"
#include "internal/domain/request.hpp"
#include "internal/mitm/flow.hpp"
#include "ui/container/container.hpp"
#include "zelk/icons/icon.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/view.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/tree/tree.hpp"

namespace tavlen::mitm {
class Service;
}
namespace tavlen::prefs {
class Manager;
}

namespace tavlen::pages {

class proxySetup;

// A centred empty state: a large muted icon, the title as a subtitle and a muted paragraph.
zelk::ui::ViewPtr emptyMessage(const zelk::theme::Theme& th, const zelk::icons::Icon& icon,
                               const std::string& title, const std::string& text);

// The bordered card that holds one pane's content, its views in order.
zelk::ui::ViewPtr paneCard(const zelk::theme::Theme& th, std::vector<zelk::ui::ViewPtr> views);

// What the window gives the proxy page. Error runs on the UI thread; Wake on any thread.
struct ProxyDeps {
  mitm::Service* Service = nullptr;  // not owned; the application's one capture service
  std::function<ui::container::Deps()> Container;
  std::function<void(const base::Error&)> Error;
  std::function<void(const std::string&)> Toast;
  std::function<void()> OpenSettings;
  // Saves a new request and opens it; may be absent.
  std::function<base::Status(domain::Request)> OpenRequest;
  std::function<void()> Wake;
};

// What the traffic tree's selection restricts the list to.
enum class scopeKind : int { All = 0, Host = 1, App = 2, Pinned = 3 };
struct proxyScope {
  scopeKind kind = scopeKind::All;
  std::string value;
  bool operator==(const proxyScope&) const = default;
};

// One filter chip: its id (also its key in the chip map), its label and its test.
struct proxyChip {
  std::string id;
  std::string label;
  std::function<bool(const mitm::Flow&)> test;
};
// The three chip groups in the filter bar's order, built once.
const std::vector<proxyChip>& protocolChips();
const std::vector<proxyChip>& typeChips();
const std::vector<proxyChip>& errorChips();

using chipMap = std::map<std::string, bool, std::less<>>;
// Whether the flow passes one group: true when none of its chips is on, else when any on chip's
// test passes.
bool chipsMatch(const chipMap& chips, const std::vector<proxyChip>& group, const mitm::Flow& f);

// The payload of a traffic tree node: a group name ("pinned", "apps", "domains") or, for a
// leaf, an empty group and the scope the leaf selects.
struct proxyNode {
  std::string group;
  proxyScope scope;
};

// The cells of the flow list.
std::string statusCell(const mitm::Flow& f);
std::string sizeCell(const mitm::Flow& f);
std::string timeCell(const mitm::Flow& f);
std::string pathCell(const mitm::Flow& f);
// The status column's colour: one span over the whole text, or none.
std::vector<zelk::ui::TextSpan> cellColor(const std::string& rowID, const std::string& colID,
                                          const std::string& text);
zelk::icons::Icon flowIcon(const mitm::Flow& f);

// What a detail tab shows: its text, the highlighting ("json", "xml" or none) and whether the
// text is the notice of a binary body, whose "Save…" then writes the body's bytes.
struct tabText {
  std::string text;
  std::string hl;
  bool binary = false;
};
// indent: the editor's indentation unit, for JSON bodies.
tabText requestTab(const mitm::Flow& f, int tab, std::string_view indent);
tabText responseTab(const mitm::Flow& f, int tab, std::string_view indent);
// Names in byte order, each value on a line of its own; "No headers." for none.
std::string headerText(const mitm::SharedHeader& h);
tabText bodyText(std::string_view body, std::string_view kind, std::string_view contentType,
                 std::string_view indent);
// Fonts, images and media never are; else valid UTF-8 in the first 4,096 bytes or in all.
bool isText(std::string_view body, std::string_view kind);
// The response editor's default file name: "response." and the kind for the Body tab of a js,
// css, xml, html or json flow, else "response.txt".
std::string responseSaveName(const mitm::Flow& f, int respTab);
// The body when it is UTF-8, else a notice of its size.
std::string printable(std::string_view body);

// The Proxy page: the capture service's controls, a tree of applications and domains, the
// filter bar, the flow list and the selected flow. The window makes one, keeps it for its
// lifetime and asks it for a view every frame it is shown. UI thread only.
class Proxy : public std::enable_shared_from_this<Proxy> {
 public:
  struct pins {
    std::vector<std::string> hosts;
    std::vector<std::string> apps;
  };

  ProxyDeps deps;
  bool SideOpen = true;
  zelk::ui::TreePtr tree;
  std::string treeSig;
  zelk::ui::TablePtr table;
  proxyScope scope;
  chipMap chips;
  std::string query;
  std::string treeQuery;
  uint64_t seenVersion = 0;
  std::optional<zelk::ui::TimePoint> lastRebuild;  // none before the first
  bool dirty = true;
  std::vector<mitm::FlowRef> shown;
  uint64_t selID = 0;
  int reqTab = 0;
  int respTab = 0;
  zelk::ui::EditorPtr reqEd;
  zelk::ui::EditorPtr respEd;
  mitm::FlowRef edFlow;
  std::array<int, 2> edTabs{};
  // Whether each editor holds the notice of a binary body, found when it was built: the body's
  // text is never made again per frame.
  std::array<bool, 2> edBinary{};
  std::shared_ptr<proxySetup> setup;
  bool setupChecked = false;  // the guide's first check has been started

  // --- Operations of the window.
  void Start();
  void Stop();
  void Clear();
  void Close();
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx);
  // Opens the setup guide.
  void ShowSetup(zelk::ui::Ctx& ctx);
  // Saves the listed flows as a HAR file chosen in the file dialog.
  void ExportHAR();
  // The selected flow as a curl command on the clipboard.
  void CopyCurl(zelk::ui::Ctx& ctx);
  // The selected flow as a new request of the workspace, opened through OpenRequest.
  void OpenInTavlen();

  // --- Shared by the page's parts.
  std::string listenAddr() const;
  void refresh(zelk::ui::Ctx& ctx);
  bool matches(const mitm::Flow& f) const;
  mitm::FlowRef selected() const;
  pins proxyState() const;
  base::Status updateProxyState(const std::function<void(domain::ProxyState&)>& change);
  // The row-click callback: an unsigned decimal id selects that flow, anything else is ignored.
  void rowClicked(const std::string& rowID);

  // --- Traffic tree.
  void rebuildTree(const std::vector<mitm::FlowRef>& snapshot);
  zelk::ui::TreeIcon iconFor(const zelk::ui::TreeNode& node, bool expanded) const;
  void activate(const zelk::ui::TreeNodePtr& node);
  std::vector<zelk::ui::MenuItem> treeMenu(const zelk::ui::TreeNodePtr& node);
  void togglePin(scopeKind kind, const std::string& name);
  void setIgnored(const std::string& host, bool on);
  void removeWhere(const std::function<bool(const mitm::Flow&)>& test);

  // --- Views.
  zelk::ui::ViewPtr header(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr side(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr mainPane(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr filterBar(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr listPane(zelk::ui::Ctx& ctx);
  zelk::ui::NodePtr chipButton(const std::string& id, const std::string& label, bool on);

  // --- Detail panes.
  // Rebuilds the two editors when the record or a tab changed.
  void syncEditors(const mitm::FlowRef& f);
  // The editor setting's indentation unit.
  std::string indentUnit() const;
  zelk::ui::ViewPtr reqPane(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr respPane(zelk::ui::Ctx& ctx);

  prefs::Manager* prefs = nullptr;

 private:
  // q: the query trimmed and case-folded.
  bool matchesWith(const mitm::Flow& f, const pins* pinned, const std::string& q) const;
  // Whether a listed flow was still open at the last rebuild.
  bool anyOpen_ = false;
  // The cells of the rows listed at the last rebuild, by record.
  std::unordered_map<const mitm::Flow*, std::pair<mitm::FlowRef, zelk::ui::TableCellsPtr>> cells_;
};
using ProxyPtr = std::shared_ptr<Proxy>;

// The page over the seven callbacks and the configuration store it reads and saves settings
// and pins through.
ProxyPtr NewProxyPage(mitm::Service* service, std::function<ui::container::Deps()> container,
                      std::function<void(const base::Error&)> error,
                      std::function<void(const std::string&)> toast,
                      std::function<void()> open_settings,
                      std::function<base::Status(domain::Request)> open_request,
                      std::function<void()> wake, prefs::Manager* prefs);

}  // namespace tavlen::pages
