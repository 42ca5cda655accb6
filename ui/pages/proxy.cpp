#include "ui/pages/proxy.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <unordered_set>
#include <utility>

#include "base/strings.hpp"
#include "base/unicode.hpp"
#include "internal/mitm/service.hpp"
#include "internal/prefs/manager.hpp"
#include "ui/container/response_view.hpp"
#include "ui/pages/proxysetup.hpp"
#include "ui/pages/side_pages.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/render/border.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::pages {

namespace zui = zelk::ui;
namespace icons = zelk::icons;
using zelk::layout::Align;
using zelk::layout::Justify;

namespace {

constexpr auto kThrottle = std::chrono::milliseconds(150);
constexpr auto kOpenWake = std::chrono::seconds(1);

const zelk::theme::Theme& th() { return *zelk::theme::Current(); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string trimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r'))
    --e;
  return std::string(s.substr(b, e - b));
}

// Whether the case-folded needle occurs in the text in any letter case.
bool containsFold(std::string_view text, std::string_view needle) {
  // Most texts are ASCII: they are folded on the fly, without a copy per flow.
  if (!std::all_of(text.begin(), text.end(),
                   [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return base::unicode::FoldString(text).find(needle) != std::string::npos;
  }
  if (needle.size() > text.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && fold(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

proxyChip kindChip(std::string id, std::string label, std::vector<std::string> kinds) {
  return {std::move(id), std::move(label), [kinds = std::move(kinds)](const mitm::Flow& f) {
            return std::find(kinds.begin(), kinds.end(), f.Kind) != kinds.end();
          }};
}

const proxyNode* payload(const zui::TreeNode& n) { return std::any_cast<proxyNode>(&n.Data); }

zui::TreeNodePtr leaf(std::string label, proxyScope scope) {
  auto n = std::make_shared<zui::TreeNode>();
  n->Label = std::move(label);
  n->Leaf = true;
  n->Data = proxyNode{"", std::move(scope)};
  return n;
}

zui::MenuItem item(std::string label, std::function<void()> run) {
  zui::MenuItem m;
  m.Label = std::move(label);
  m.OnSelect = std::move(run);
  return m;
}

zui::MenuItem separator() {
  zui::MenuItem m;
  m.Separator = true;
  return m;
}

zui::TreeNodePtr group(std::string label, std::string name) {
  auto n = std::make_shared<zui::TreeNode>();
  n->Label = std::move(label);
  n->loaded = true;  // filled here; the tree never loads it
  n->Data = proxyNode{std::move(name), {}};
  return n;
}

}  // namespace

// --- Building blocks shared with the Git page.

zui::ViewPtr emptyMessage(const zelk::theme::Theme& th, const icons::Icon& icon,
                          const std::string& title, const std::string& text) {
  const auto& sp = th.Spacing;
  return zui::Column(zui::Row(zui::Icon(icon, 2 * th.Metrics.IconSizeMD, th.ForegroundMuted))
                         ->Justify(Justify::Center),
                     zui::Row(zui::Subtitle(title))->Justify(Justify::Center),
                     zui::Paragraph(text)
                         ->TextAlign(Align::Center)
                         ->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted)))
      ->Grow(1)
      ->Justify(Justify::Center)
      ->Gap(sp.M)
      ->PaddingXY(sp.XXL, sp.L);
}

zui::ViewPtr paneCard(const zelk::theme::Theme& th, std::vector<zui::ViewPtr> views) {
  const auto& sp = th.Spacing;
  auto card = zui::Column(std::move(views))
                  ->Radius(th.Radius.Medium)
                  ->Border(zui::TokenBorder, th.Stroke.Thick)
                  ->BorderStyle(zelk::render::BorderStyle::Dotted)
                  ->Margin(sp.XS)
                  ->Padding(sp.S)
                  ->Gap(sp.XS)
                  ->Grow(1);
  return zui::Column(card);
}

// --- Chips.

const std::vector<proxyChip>& protocolChips() {
  static const std::vector<proxyChip> chips = {
      {"http", "HTTP",
       [](const mitm::Flow& f) { return !f.HTTPS() && f.Kind != mitm::KindWebSocket; }},
      {"https", "HTTPS", [](const mitm::Flow& f) { return f.HTTPS(); }},
      {"ws", "WS", [](const mitm::Flow& f) { return f.Kind == mitm::KindWebSocket; }},
  };
  return chips;
}

const std::vector<proxyChip>& typeChips() {
  static const std::vector<proxyChip> chips = {
      kindChip("json", "JSON", {"json"}),
      kindChip("xml", "XML", {"xml"}),
      kindChip("html", "HTML", {"html"}),
      kindChip("css", "CSS", {"css"}),
      kindChip("js", "JS", {"js"}),
      kindChip("img", "Images", {"image"}),
      kindChip("media", "Media", {"media"}),
      kindChip("font", "Fonts", {"font"}),
      kindChip("form", "Forms", {"form"}),
      kindChip("other", "Other", {"text", "other", "tunnel"}),
  };
  return chips;
}

const std::vector<proxyChip>& errorChips() {
  static const std::vector<proxyChip> chips = {
      {"err", "Errors",
       [](const mitm::Flow& f) { return f.State == mitm::StateError || f.Status >= 400; }},
  };
  return chips;
}

bool chipsMatch(const chipMap& chips, const std::vector<proxyChip>& group, const mitm::Flow& f) {
  bool anyOn = false;
  for (const proxyChip& c : group) {
    auto it = chips.find(c.id);
    if (it == chips.end() || !it->second) continue;
    anyOn = true;
    if (c.test(f)) return true;
  }
  return !anyOn;
}

// --- Cells.

std::string statusCell(const mitm::Flow& f) {
  if (f.State == mitm::StateError) return "Failed";
  if (f.State == mitm::StateOpen) return "\u2026";
  if (f.Tunnel) return "Tunnel";
  return std::to_string(f.Status);
}

std::string sizeCell(const mitm::Flow& f) {
  if (f.State == mitm::StateOpen || f.Tunnel) return "";
  if (f.RespStreamed && f.RespSize == 0) return "streamed";
  return ui::container::FormatBytes(f.RespSize);
}

std::string timeCell(const mitm::Flow& f) {
  const auto d = f.Duration();
  if (d < std::chrono::seconds(1)) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", std::chrono::duration<double>(d).count());
  return buf;
}

std::string pathCell(const mitm::Flow& f) { return f.Tunnel ? "(not decrypted)" : f.Path; }

std::vector<zui::TextSpan> cellColor(const std::string&, const std::string& colID,
                                     const std::string& text) {
  if (colID != "status" || text.empty()) return {};
  const auto& t = th();
  zelk::render::Color c;
  if (text == "Failed" || text[0] == '5') {
    c = t.Error;
  } else if (text[0] == '4') {
    c = t.Warning;
  } else if (text[0] == '2') {
    c = t.Success;
  } else if (text[0] == '3') {
    c = t.Accent;
  } else {
    return {};
  }
  return {zui::TextSpan{0, static_cast<int64_t>(text.size()), c}};
}

icons::Icon flowIcon(const mitm::Flow& f) {
  if (f.State == mitm::StateError) return icons::CircleAlert;
  if (f.State == mitm::StateOpen) return icons::Loader;
  if (f.Tunnel) return icons::ArrowRightLeft;
  if (f.Kind == mitm::KindWebSocket) return icons::Waypoints;
  if (f.HTTPS()) return icons::Lock;
  return icons::LockOpen;
}

// --- The page.

ProxyPtr NewProxyPage(mitm::Service* service, std::function<ui::container::Deps()> container,
                      std::function<void(const base::Error&)> error,
                      std::function<void(const std::string&)> toast,
                      std::function<void()> open_settings,
                      std::function<base::Status(domain::Request)> open_request,
                      std::function<void()> wake, prefs::Manager* prefs) {
  auto p = std::make_shared<Proxy>();
  p->deps = ProxyDeps{service,          std::move(container),     std::move(error),
                      std::move(toast), std::move(open_settings), std::move(open_request),
                      std::move(wake)};
  p->prefs = prefs;
  p->SideOpen = true;
  p->dirty = true;
  // The first check (system proxy, trust stores, certificate) waits for the page's first display.
  p->setup = std::make_shared<proxySetup>(p.get());
  std::weak_ptr<Proxy> weak = p;

  p->tree = zui::NewTree(nullptr);
  p->tree->IconFor = [weak](const zui::TreeNode& n, bool expanded) {
    if (auto s = weak.lock()) return s->iconFor(n, expanded);
    return zui::TreeIcon{};
  };
  p->tree->OnActivate = [weak](const zui::TreeNodePtr& n) {
    if (auto s = weak.lock()) s->activate(n);
  };
  p->tree->ContextMenu = [weak](const zui::TreeNodePtr& n) {
    if (auto s = weak.lock()) return s->treeMenu(n);
    return std::vector<zui::MenuItem>{};
  };

  auto col = [](std::string id, std::string label, float width, bool sortable) {
    zui::TableColumn c;
    c.ID = std::move(id);
    c.Label = std::move(label);
    c.Width = width;
    c.Sortable = sortable;
    c.Locked = !sortable;
    return c;
  };
  std::vector<zui::TableColumn> cols = {
      col("n", "#", 56, false),          col("method", "Method", 80, true),
      col("status", "Status", 64, true), col("host", "Host", 200, true),
      col("path", "Path", 0, true),      col("type", "Type", 70, true),
      col("size", "Size", 80, false),    col("time", "Time", 76, false),
      col("app", "App", 120, true),
  };
  p->table = zui::NewTable(std::move(cols), {});
  p->table->Editable = false;
  p->table->Selectable = true;
  p->table->MinHeight = 120;
  p->table->CellHighlight = cellColor;
  p->table->OnRowClick = [weak](const std::string& id) {
    if (auto s = weak.lock()) s->rowClicked(id);
  };
  return p;
}

std::string Proxy::listenAddr() const {
  int64_t port = prefs ? prefs->GetGlobalConfig().Spec.Proxy.ListenPort() : 9090;
  return "127.0.0.1:" + std::to_string(port);
}

void Proxy::Start() {
  const domain::ProxyConfig pc = prefs->GetGlobalConfig().Spec.Proxy;
  mitm::Config cfg;
  cfg.ListenAddr =
      std::string(pc.AllowLAN ? "0.0.0.0" : "127.0.0.1") + ":" + std::to_string(pc.ListenPort());
  cfg.MaxFlows = static_cast<int>(pc.FlowLimit());
  cfg.MaxBodyBytes = pc.BodyLimitBytes();
  cfg.MaxMemoryBytes = pc.MemoryLimitBytes();
  cfg.IgnoreHosts = pc.IgnoreHosts;
  auto st = deps.Service->Start(std::move(cfg));
  if (!st) {
    if (deps.Error) deps.Error(st.error());
    return;
  }
  setup->recheck();
}

void Proxy::ShowSetup(zui::Ctx& ctx) { setup->show(ctx); }

void Proxy::Stop() {
  auto st = deps.Service->Stop();
  if (!st && deps.Error) deps.Error(st.error());
}

void Proxy::Clear() {
  deps.Service->Store().Clear();
  selID = 0;
  dirty = true;
}

void Proxy::Close() {
  if (reqEd) reqEd->Close();
  if (respEd) respEd->Close();
  setup->Close();
}

void Proxy::rowClicked(const std::string& rowID) {
  uint64_t id = 0;
  const char* b = rowID.data();
  const char* e = b + rowID.size();
  auto [ptr, ec] = std::from_chars(b, e, id);
  if (rowID.empty() || ec != std::errc() || ptr != e) return;
  selID = id;
  dirty = true;
}

mitm::FlowRef Proxy::selected() const {
  if (selID == 0) return nullptr;
  auto f = deps.Service->Store().Get(selID);
  return f ? *f : nullptr;
}

Proxy::pins Proxy::proxyState() const {
  pins out;
  if (!prefs) return out;
  const auto st = prefs->GetAppState();
  if (st.Spec.Proxy) {
    out.hosts = st.Spec.Proxy->PinnedHosts;
    out.apps = st.Spec.Proxy->PinnedApps;
  }
  return out;
}

base::Status Proxy::updateProxyState(const std::function<void(domain::ProxyState&)>& change) {
  domain::AppState st = prefs->GetAppState();
  domain::ProxyState part = st.Spec.Proxy.value_or(domain::ProxyState{});
  change(part);
  st.Spec.Proxy = std::move(part);
  return prefs->UpdateAppState(st);
}

bool Proxy::matches(const mitm::Flow& f) const {
  return matchesWith(f, nullptr, base::unicode::FoldString(trimBlanks(query)));
}

bool Proxy::matchesWith(const mitm::Flow& f, const pins* pinned, const std::string& q) const {
  switch (scope.kind) {
    case scopeKind::Host:
      if (f.Host != scope.value) return false;
      break;
    case scopeKind::App:
      if (f.App != scope.value) return false;
      break;
    case scopeKind::Pinned: {
      pins own;
      if (!pinned) {
        own = proxyState();
        pinned = &own;
      }
      if (!contains(pinned->hosts, f.Host) && !contains(pinned->apps, f.App)) return false;
      break;
    }
    case scopeKind::All:
      break;
  }
  if (!chipsMatch(chips, protocolChips(), f)) return false;
  if (!chipsMatch(chips, typeChips(), f)) return false;
  if (auto it = chips.find("err"); it != chips.end() && it->second) {
    if (!errorChips().front().test(f)) return false;
  }
  if (q.empty()) return true;
  return containsFold(f.URL, q) || containsFold(f.Method, q) || containsFold(f.App, q) ||
         std::to_string(f.Status).find(q) != std::string::npos;
}

void Proxy::refresh(zui::Ctx& ctx) {
  auto& store = deps.Service->Store();
  const uint64_t version = store.Version();
  if (version != seenVersion) dirty = true;
  if (!dirty) {
    if (anyOpen_) ctx.Animate(kOpenWake);
    return;
  }
  const auto now = ctx.Now();
  const auto left = lastRebuild ? kThrottle - (now - *lastRebuild) : base::Duration::zero();
  if (left > base::Duration::zero()) {
    ctx.Animate(std::chrono::duration_cast<base::Duration>(left));
    if (anyOpen_) ctx.Animate(kOpenWake);
    return;
  }
  seenVersion = version;
  dirty = false;
  lastRebuild = now;
  const std::vector<mitm::FlowRef> snap = store.Snapshot();

  rebuildTree(snap);

  const pins pinned = scope.kind == scopeKind::Pinned ? proxyState() : pins{};
  const std::string q = base::unicode::FoldString(trimBlanks(query));
  shown.clear();
  for (auto it = snap.rbegin(); it != snap.rend(); ++it) {
    if (matchesWith(**it, &pinned, q)) shown.push_back(*it);
  }

  std::vector<zui::TableRow> rows;
  rows.reserve(shown.size());
  anyOpen_ = false;
  // Records are never changed, so a finished record listed before keeps its cells; the cache
  // holds the records too, so an address is never taken for another record.
  std::unordered_map<const mitm::Flow*, std::pair<mitm::FlowRef, zui::TableCellsPtr>> cache;
  cache.reserve(shown.size());
  for (const mitm::FlowRef& f : shown) {
    if (f->State == mitm::StateOpen) anyOpen_ = true;
    zui::TableRow r;
    r.ID = std::to_string(f->ID);
    auto hit = cells_.find(f.get());
    if (hit != cells_.end() && f->State != mitm::StateOpen) {
      r.Cells = hit->second.second;
    } else {
      r.Cells = std::make_shared<zui::TableCells>(zui::TableCells{
          {"n", r.ID},
          {"method", f->Method},
          {"status", statusCell(*f)},
          {"host", f->Host},
          {"path", pathCell(*f)},
          {"type", f->Kind},
          {"size", sizeCell(*f)},
          {"time", timeCell(*f)},
          {"app", f->App},
      });
    }
    cache.emplace(f.get(), std::make_pair(f, r.Cells));
    r.Selected = f->ID == selID;
    r.Icon = flowIcon(*f);
    rows.push_back(std::move(r));
  }
  cells_ = std::move(cache);
  table->SetRows(std::move(rows));
  if (anyOpen_) ctx.Animate(kOpenWake);
}

// --- Traffic tree.

void Proxy::rebuildTree(const std::vector<mitm::FlowRef>& snapshot) {
  std::set<std::string> hostSet, appSet;
  for (const auto& f : snapshot) {
    if (!f->Host.empty()) hostSet.insert(f->Host);
    if (!f->App.empty()) appSet.insert(f->App);
  }
  const pins pinned = proxyState();
  const std::vector<std::string> hosts(hostSet.begin(), hostSet.end());
  const std::vector<std::string> apps(appSet.begin(), appSet.end());
  std::string sig = join(pinned.apps, ",") + "|" + join(pinned.hosts, ",") + "|" + join(apps, ",") +
                    "|" + join(hosts, ",");
  if (sig == treeSig) return;
  const bool first = treeSig.empty();
  treeSig = std::move(sig);

  std::set<std::string> expand;
  if (first) {
    expand = {"pinned", "apps", "domains"};
  } else if (auto old = tree->Root()) {
    for (const auto& c : old->Children) {
      const proxyNode* pn = payload(*c);
      if (pn && !pn->group.empty() && c->Expanded()) expand.insert(pn->group);
    }
  }

  auto root = std::make_shared<zui::TreeNode>();
  root->Label = "root";
  root->AddChild(leaf("All traffic", {scopeKind::All, ""}));
  if (!pinned.apps.empty() || !pinned.hosts.empty()) {
    auto g = group("Pinned", "pinned");
    for (const auto& a : pinned.apps) g->AddChild(leaf(a, {scopeKind::App, a}));
    for (const auto& h : pinned.hosts) g->AddChild(leaf(h, {scopeKind::Host, h}));
    root->AddChild(g);
  }
  auto ga = group("Apps", "apps");
  for (const auto& a : apps) ga->AddChild(leaf(a, {scopeKind::App, a}));
  root->AddChild(ga);
  auto gd = group("Domains", "domains");
  for (const auto& h : hosts) gd->AddChild(leaf(h, {scopeKind::Host, h}));
  root->AddChild(gd);

  tree->SetRoot(root);
  for (const auto& c : root->Children) {
    const proxyNode* pn = payload(*c);
    if (!pn || pn->group.empty() || c->Leaf || c->Expanded()) continue;
    if (expand.count(pn->group)) tree->SetExpanded(c, true);
  }
  tree->SetFilter(treeQuery);
}

zui::TreeIcon Proxy::iconFor(const zui::TreeNode& node, bool) const {
  const auto& t = th();
  const proxyNode* pn = payload(node);
  if (pn) {
    if (pn->group == "pinned") return {icons::Pin, t.ForegroundMuted};
    if (pn->group == "apps") return {icons::AppWindow, t.ForegroundMuted};
    if (pn->group == "domains") return {icons::Globe, t.ForegroundMuted};
    if (pn->group.empty() && pn->scope.kind == scopeKind::App) {
      if (pn->scope.value.rfind("Device ", 0) == 0) return {icons::Smartphone, t.ForegroundMuted};
      return {icons::AppWindow, t.ForegroundMuted};
    }
    if (pn->group.empty() && pn->scope.kind == scopeKind::Host) {
      return {icons::Globe, t.ForegroundMuted};
    }
  }
  return {icons::Activity, t.Accent};
}

void Proxy::activate(const zui::TreeNodePtr& node) {
  if (!node) return;
  const proxyNode* pn = payload(*node);
  if (!pn || !pn->group.empty()) return;
  scope = pn->scope;
  dirty = true;
}

std::vector<zui::MenuItem> Proxy::treeMenu(const zui::TreeNodePtr& node) {
  std::vector<zui::MenuItem> items;
  const proxyNode* pn = node ? payload(*node) : nullptr;
  if (!pn) return items;
  std::weak_ptr<Proxy> weak = weak_from_this();
  if (pn->group == "pinned") {
    items.push_back(item("Show all pinned", [weak] {
      if (auto s = weak.lock()) {
        s->scope = {scopeKind::Pinned, ""};
        s->dirty = true;
      }
    }));
    return items;
  }
  if (!pn->group.empty() || pn->scope.kind == scopeKind::All) return items;
  const std::string name = pn->scope.value;
  const scopeKind kind = pn->scope.kind;
  const pins pinned = proxyState();
  const bool isPinned = contains(kind == scopeKind::Host ? pinned.hosts : pinned.apps, name);
  items.push_back(item(isPinned ? "Unpin" : "Pin", [weak, kind, name] {
    if (auto s = weak.lock()) s->togglePin(kind, name);
  }));
  if (kind == scopeKind::Host) {
    const bool ignored = mitm::MatchHost(prefs->GetGlobalConfig().Spec.Proxy.IgnoreHosts, name);
    items.push_back(item(ignored ? "Decrypt this domain again" : "Don't decrypt this domain",
                         [weak, name, ignored] {
                           if (auto s = weak.lock()) s->setIgnored(name, !ignored);
                         }));
  }
  items.push_back(separator());
  items.push_back(item("Remove its requests", [weak, kind, name] {
    if (auto s = weak.lock()) {
      s->removeWhere([kind, name](const mitm::Flow& f) {
        return (kind == scopeKind::Host ? f.Host : f.App) == name;
      });
    }
  }));
  return items;
}

void Proxy::togglePin(scopeKind kind, const std::string& name) {
  auto st = updateProxyState([&](domain::ProxyState& ps) {
    auto& list = kind == scopeKind::App ? ps.PinnedApps : ps.PinnedHosts;
    auto it = std::find(list.begin(), list.end(), name);
    if (it != list.end()) {
      list.erase(it);
    } else {
      list.push_back(name);
    }
  });
  if (!st && deps.Error) deps.Error(st.error());
  dirty = true;
}

void Proxy::setIgnored(const std::string& host, bool on) {
  domain::GlobalConfig cfg = prefs->GetGlobalConfig();
  std::vector<std::string> list = cfg.Spec.Proxy.IgnoreHosts;
  const std::string lh = lower(host);
  const size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::string& e) { return lower(e) == lh; }),
             list.end());
  const bool removed = list.size() != before;
  std::string coveredBy;
  if (on) {
    list.push_back(host);
  } else {
    // An entry that is not the host itself (a wildcard, glob or parent domain) may still cover it.
    for (const auto& e : list) {
      if (mitm::MatchHost({e}, host)) {
        coveredBy = e;
        break;
      }
    }
  }
  const std::string still =
      host + " is still not decrypted: the entry \"" + coveredBy + "\" covers it";
  if (!on && !coveredBy.empty() && !removed) {
    if (deps.Toast) deps.Toast(still);
    return;
  }
  cfg.Spec.Proxy.IgnoreHosts = list;
  auto st = prefs->UpdateGlobalConfig(cfg);
  if (!st) {
    if (deps.Error) deps.Error(st.error());
    return;
  }
  deps.Service->SetIgnoreHosts(list);
  if (!deps.Toast) return;
  if (on) {
    deps.Toast(host + " now passes through without decrypting");
  } else if (!coveredBy.empty()) {
    deps.Toast(still);
  } else {
    deps.Toast(host + " will be decrypted again");
  }
}

void Proxy::removeWhere(const std::function<bool(const mitm::Flow&)>& test) {
  auto& store = deps.Service->Store();
  std::unordered_set<uint64_t> ids;
  for (const auto& f : store.Snapshot()) {
    if (test(*f)) ids.insert(f->ID);
  }
  store.Remove(ids);
  if (ids.count(selID)) selID = 0;
  dirty = true;
}

// --- Views.

zui::ViewPtr Proxy::Layout(zui::Ctx& ctx) {
  if (!setupChecked) {
    setupChecked = true;
    setup->recheck();
  }
  refresh(ctx);
  const auto& t = th();
  zui::ViewPtr main = mainPane(ctx);
  zui::ViewPtr body =
      sideSplit("proxy-side-split", SideOpen, SideOpen ? side(ctx) : nullptr, main, 240);
  return zui::Column(header(ctx), zui::HLine(t.Stroke.Thin, t.Border), zui::Column(body)->Grow(1))
      ->Grow(1)
      ->Background(zui::TokenSurface);
}

zui::ViewPtr Proxy::header(zui::Ctx& ctx) {
  const auto& t = th();
  const auto& sp = t.Spacing;
  mitm::Service* svc = deps.Service;
  const bool running = svc->Running();
  std::weak_ptr<Proxy> weak = weak_from_this();
  auto run = [weak](void (Proxy::*op)()) {
    return [weak, op] {
      if (auto s = weak.lock()) ((*s).*op)();
    };
  };

  std::vector<zui::ViewPtr> items;
  items.push_back(zui::Title("Proxy"));
  if (running) {
    const auto addrs = svc->ClientAddrs();
    auto caption = zui::Caption(addrs.empty() ? "" : addrs.front());
    caption->id = "proxy-addr";
    if (addrs.size() > 1) {
      caption->Tooltip("Also reachable at " +
                       join(std::vector<std::string>(addrs.begin() + 1, addrs.end()), ", "));
    }
    items.push_back(zui::Row(zui::Badge("Listening")->Tone(zui::ToneSuccess), caption)
                        ->Gap(sp.S)
                        ->Align(Align::Center));
  } else {
    items.push_back(zui::Badge("Stopped")->Tone(zui::ToneNeutral));
  }
  items.push_back(zui::Spacer());
  items.push_back(setup->button(ctx));
  const bool paused = svc->Paused();
  items.push_back(zui::Button("proxy-pause", paused ? "Resume" : "Pause")
                      ->Ghost()
                      ->HoverFill()
                      ->IconStart(paused ? icons::Play : icons::Pause)
                      ->Tooltip("Stop recording new requests; traffic keeps flowing")
                      ->OnClick([svc] { svc->SetPaused(!svc->Paused()); }));
  items.push_back(zui::Button("proxy-export", "Export HAR")
                      ->Ghost()
                      ->HoverFill()
                      ->IconStart(icons::Download)
                      ->Disabled(shown.empty())
                      ->Tooltip("Save the requests shown as a HAR file")
                      ->OnClick(run(&Proxy::ExportHAR)));
  items.push_back(zui::Button("proxy-clear", "Clear")
                      ->Ghost()
                      ->HoverFill()
                      ->IconStart(icons::Eraser)
                      ->OnClick(run(&Proxy::Clear)));
  if (!running) {
    items.push_back(zui::Button("proxy-start", "Start")
                        ->Primary()
                        ->IconStart(icons::Play)
                        ->OnClick(run(&Proxy::Start)));
  } else {
    items.push_back(zui::Button("proxy-stop", "Stop")
                        ->Secondary()
                        ->IconStart(icons::Square)
                        ->OnClick(run(&Proxy::Stop)));
  }
  return zui::Row(std::move(items))->Gap(sp.S)->Align(Align::Center)->PaddingXY(sp.M, sp.S);
}

zui::ViewPtr Proxy::side(zui::Ctx&) {
  const auto& sp = th().Spacing;
  std::weak_ptr<Proxy> weak = weak_from_this();
  auto field = zui::TextField("proxy-tree-search", treeQuery)
                   ->Placeholder("Filter apps and domains")
                   ->IconStart(icons::Search)
                   ->Margin(sp.S)
                   ->OnChange([weak](const std::string& text) {
                     if (auto s = weak.lock()) {
                       s->treeQuery = text;
                       s->tree->SetFilter(text);
                     }
                   });
  return zui::Column(field, zui::ViewOf(tree)->Grow(1))
      ->Gap(sp.XS)
      ->Grow(1)
      ->Background(zui::TokenChrome);
}

// The least window height at which the detail panes stack, as the user's setting asks.
constexpr float kStackedDetailsHeight = 760;

zui::ViewPtr Proxy::mainPane(zui::Ctx& ctx) {
  const auto& t = th();
  const auto& sp = t.Spacing;
  // A detail pane shows its title, its tabs and a few lines of the flow at the least; in a short
  // window the two panes go side by side, where stacked they would each show only their tabs.
  const float lineH = t.Typography.Body.LineHeight;
  const float paneMin = 2 * (sp.S + sp.XS) + 2 * sp.XS + lineH + ctx.controlHeight() + 4 * lineH;
  const bool stacked = prefs && prefs->GetGlobalConfig().Spec.General.UseHorizontalSplit &&
                       ctx.Viewport().second >= kStackedDetailsHeight;
  // The request pane first: it brings both editors up to date.
  zui::ViewPtr req = reqPane(ctx);
  zui::ViewPtr resp = respPane(ctx);
  auto details = zui::Splitter("proxy-detail-split",
                               stacked ? zui::AxisVertical : zui::AxisHorizontal, req, resp)
                     ->Percents(50, 50)
                     ->HandleOnHover()
                     ->Grow(1);
  if (stacked) details->MinSizes(paneMin, paneMin);
  auto split = zui::Splitter("proxy-main-split", zui::AxisVertical, listPane(ctx), details)
                   ->Percents(55, 45)
                   ->MinSizes(table->MinHeight, stacked ? 2 * paneMin : paneMin)
                   ->HandleOnHover()
                   ->Grow(1);
  return zui::Column(filterBar(ctx), split)->Gap(sp.XS)->Grow(1);
}

zui::NodePtr Proxy::chipButton(const std::string& id, const std::string& label, bool on) {
  auto b = zui::Button(id, label)->Ghost()->HoverFill();
  if (on) b->Style(zui::Background(zui::TokenSelected).TextColor(zui::TokenForeground));
  return b;
}

zui::ViewPtr Proxy::filterBar(zui::Ctx&) {
  const auto& t = th();
  const auto& sp = t.Spacing;
  std::weak_ptr<Proxy> weak = weak_from_this();
  std::vector<zui::ViewPtr> items;
  bool anyOn = false;
  for (const auto& [id, on] : chips) anyOn = anyOn || on;
  items.push_back(chipButton("proxy-chip-all", "All", !anyOn)->OnClick([weak] {
    if (auto s = weak.lock()) {
      s->chips = chipMap{};
      s->dirty = true;
    }
  }));
  auto addGroup = [&](const std::vector<proxyChip>& group) {
    for (const proxyChip& c : group) {
      auto it = chips.find(c.id);
      const bool on = it != chips.end() && it->second;
      const std::string cid = c.id;
      items.push_back(chipButton("proxy-chip-" + c.id, c.label, on)->OnClick([weak, cid] {
        if (auto s = weak.lock()) {
          s->chips[cid] = !s->chips[cid];
          s->dirty = true;
        }
      }));
    }
  };
  auto rule = [&] { return zui::VLine(t.Stroke.Thin, t.Border)->Height(18); };
  addGroup(protocolChips());
  items.push_back(rule());
  addGroup(typeChips());
  items.push_back(rule());
  addGroup(errorChips());
  items.push_back(zui::TextField("proxy-search", query)
                      ->Placeholder("Filter URL, method, status, app")
                      ->IconStart(icons::Search)
                      ->Grow(1)
                      ->OnChange([weak](const std::string& text) {
                        if (auto s = weak.lock()) {
                          s->query = text;
                          s->dirty = true;
                        }
                      }));
  return zui::Row(std::move(items))
      ->Wrap()
      ->Align(Align::Center)
      ->Gap(sp.XXS)
      ->PaddingXY(sp.S, sp.XS);
}

zui::ViewPtr Proxy::listPane(zui::Ctx& ctx) {
  const auto& t = th();
  const auto& sp = t.Spacing;
  if (!shown.empty()) return zui::ViewOf(table)->Grow(1);
  mitm::Service* svc = deps.Service;
  const bool running = svc->Running();
  zui::ViewPtr msg;
  if (running && svc->Store().Len() == 0) {
    const auto addrs = svc->ClientAddrs();
    msg = emptyMessage(t, icons::Radar, "Waiting for traffic",
                       "Point an app at " + (addrs.empty() ? std::string() : addrs.front()) +
                           ". To trust Tavlen's certificate on a phone or another "
                           "computer, open http://" +
                           std::string(mitm::CertSiteHost) + " through the proxy.");
  } else if (running) {
    msg = emptyMessage(t, icons::Search, "No matches",
                       "No request matches the selection and filters.");
  } else {
    msg = emptyMessage(t, icons::Radar, "The proxy is off",
                       "Start it, then point an app, browser or phone at " + listenAddr() +
                           " to see its traffic here.");
  }
  std::weak_ptr<Proxy> weak = weak_from_this();
  std::vector<zui::ViewPtr> buttons;
  if (!running) {
    buttons.push_back(zui::Button("proxy-empty-start", "Start proxy")
                          ->Primary()
                          ->IconStart(icons::Play)
                          ->OnClick([weak] {
                            if (auto s = weak.lock()) s->Start();
                          }));
  }
  buttons.push_back(zui::Button("proxy-empty-setup", "Setup guide")
                        ->Secondary()
                        ->IconStart(icons::ShieldCheck)
                        ->OnClick([weak, c = &ctx] {
                          if (auto s = weak.lock()) s->ShowSetup(*c);
                        }));
  auto content =
      zui::Column(
          msg,
          zui::Row(std::move(buttons))->Gap(sp.S)->Justify(Justify::Center)->PaddingBottom(sp.M))
          ->Gap(sp.M);
  // Centred while it fits; a pane too short for it (a small window, desktop scale 2) scrolls it
  // rather than squeezing the icon over the title.
  return zui::Column(zui::Scroll("proxy-empty-scroll", content)->FitContent())
      ->Justify(Justify::Center)
      ->Grow(1);
}

}  // namespace tavlen::pages
