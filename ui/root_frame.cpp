#include "internal/logger/logger.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/version/version.hpp"
#include "ui/app.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/button.hpp"
#include "zelk/ui/display_widgets.hpp"
#include "zelk/ui/hosts.hpp"
#include "zelk/ui/menu_button.hpp"
#include "zelk/ui/node.hpp"
#include "zelk/ui/text.hpp"
#include "zelk/ui/titlebar.hpp"
#include "zelk/ui/token.hpp"

namespace tavlen::ui {

namespace zui = zelk::ui;
namespace icons = zelk::icons;

namespace {

struct navEntry {
  const char* id;
  const char* label;
  const icons::Icon* icon;
};

const navEntry kNav[] = {
    {"requests", "Requests", &icons::Send},     {"environments", "Envs", &icons::FolderPlus},
    {"tests", "Tests", &icons::FlaskConical},   {"proxy", "Proxy", &icons::Radar},
    {"git", "Git", &icons::GitBranch},          {"workspaces", "Spaces", &icons::Boxes},
};

// The pages still to come show their name over an empty surface.
const char* const kPageNames[] = {"Requests",  "Environments", "Test Cases",
                                  "Proxy",     "Git",          "Spaces"};

zui::NodePtr withID(zui::NodePtr n, std::string id) {
  n->id = std::move(id);
  return n;
}

}  // namespace

zui::ViewPtr App::Body(zui::Ctx& ctx) {
  bool first = uiCtx == nullptr;
  uiCtx = &ctx;
  wake = ctx.Invalidator();
  if (first) {
    if (lang) lang->SetWake(wake);
    if (scripts) scripts->SetWake(wake);
    if (upd) upd->startUpdateCheck(wake);
  }
  const zelk::theme::Theme* th = ctx.Theme();
  float pad = th != nullptr ? th->Spacing.L : 16;

  reportLanguageServers();
  reportSkippedFiles();
  if (upd) upd->reportUpdate();

  if (initErr) {
    return zui::Column(zui::Headline("Tavlen failed to start"), zui::Text(initErr->Message()))
        ->Padding(pad)
        ->Grow(1)
        ->Background(zui::TokenSurface);
  }

  registerCommands(ctx);
  ctx.SetWindowTitle(windowTitle());

  zui::ViewPtr page = pageView(ctx);
  if (!page) page = zui::Column();
  std::vector<zui::ViewPtr> middle;
  if (zui::ViewPtr rail = nav(ctx)) middle.push_back(rail);
  middle.push_back(zui::Column(page)->Grow(1));
  return zui::Column(topBar(ctx),
                     zui::Row(middle)->Align(zelk::layout::Align::Stretch)->Grow(1),
                     footer(ctx))
      ->Grow(1)
      ->Background(zui::TokenSurface);
}

zui::ViewPtr App::topBar(zui::Ctx& ctx) {
  auto toggle = zui::IconButton("toggle-side", sideOpen ? icons::PanelLeftClose : icons::PanelLeft)
                    ->OnClick([this] { sideOpen = !sideOpen; });

  // Workspaces: a menu of the catalog's workspaces in place of a select.
  std::vector<zui::MenuItem> wsItems;
  std::string wsLabel = "Default Workspace";
  std::vector<WorkspacePtr> workspaces = catalog ? catalog->Workspaces() : std::vector<WorkspacePtr>{};
  bool found = false;
  for (const auto& w : workspaces) {
    zui::MenuItem item;
    item.Label = w->MetaData.Name;
    item.Checked = w->MetaData.ID == catalog->ActiveWorkspaceID;
    if (item.Checked && !found) {
      wsLabel = w->MetaData.Name;
      found = true;
    }
    item.OnSelect = [this, id = w->MetaData.ID] {
      if (catalog && catalog->WorkspaceByID(id)) switchWorkspace(id);
    };
    wsItems.push_back(std::move(item));
  }
  if (!workspaces.empty() && !found) wsLabel = workspaces.front()->MetaData.Name;
  auto ws = withID(zui::MenuButton(wsLabel, std::move(wsItems)), "top-ws")->Width(170);

  auto palette = zui::Button("cmd-palette", "Commands")->IconStart(icons::Search)->Width(300);
  if (auto* commands = ctx.Commands()) palette->Hint(commands->ToggleLabel());
  palette->OnClick([this] {
    if (uiCtx != nullptr && uiCtx->Commands() != nullptr) uiCtx->Commands()->Show();
  });

  auto about = zui::IconButton("top-about", icons::Info)->Tooltip("About");
  auto cookies = zui::IconButton("top-cookies", icons::Cookie)->Tooltip("Cookies");

  // Environments: "No Environment", then the catalog's, in place of a select.
  std::vector<zui::MenuItem> envItems;
  std::string envLabel = "No Environment";
  std::string activeEnv = catalog ? catalog->ActiveEnvID : "";
  auto chooseEnv = [this](std::string id) {
    return [this, id] {
      if (!catalog) return;
      // The choice holds for the run even when the application state cannot be written.
      if (auto st = catalog->SetActiveEnv(id); !st) {
        logger::Warn("couldn't save the active environment: " + st.error().Message());
      }
    };
  };
  envItems.push_back(zui::MenuItem{.Label = "No Environment", .OnSelect = chooseEnv("")});
  if (catalog) {
    for (const auto& e : catalog->AllEnvironments()) {
      zui::MenuItem item;
      item.Label = e->MetaData.Name;
      item.OnSelect = chooseEnv(e->MetaData.ID);
      if (e->MetaData.ID == activeEnv && envLabel == "No Environment") {
        envLabel = e->MetaData.Name;
        item.Checked = true;
      }
      envItems.push_back(std::move(item));
    }
  }
  if (envLabel == "No Environment") envItems.front().Checked = true;
  auto env = withID(zui::MenuButton(envLabel, std::move(envItems)), "top-env")->Width(180);
  // Without the settings panel there is nothing to open.
  auto settings = zui::IconButton("top-settings", icons::Settings)->Disabled(true);

  return zui::TitleBar(toggle, ws, zui::Spacer(), palette, zui::Spacer(), about, cookies, env,
                       settings);
}

zui::ViewPtr App::nav(zui::Ctx& ctx) {
  if (hideNavbar) return nullptr;
  // A column of caption-size buttons in place of the navigation bar, each as wide as the rail.
  std::vector<zui::ViewPtr> items;
  for (int i = 0; i < static_cast<int>(std::size(kNav)); ++i) {
    auto b = zui::Button(std::string("main-nav-") + kNav[i].id, kNav[i].label)
                 ->CaptionText()
                 ->OnClick([this, i] { navIndex = i; });
    if (i == navIndex) {
      b->Subtle();
    } else {
      b->Ghost();
    }
    items.push_back(b);
  }
  const zelk::theme::Theme* th = ctx.Theme();
  float gap = th != nullptr ? th->Spacing.XS : 4;
  return zui::Column(items)
      ->Width(75)
      ->Gap(gap)
      ->Padding(gap)
      ->Align(zelk::layout::Align::Stretch)
      ->Background(zui::TokenChromeMuted);
}

zui::ViewPtr App::pageView(zui::Ctx& ctx) {
  shownNav = navIndex;
  int index = navIndex >= navRequests && navIndex <= navWorkspaces ? navIndex : navRequests;
  // The pages with document tabs show the tabs alone until their side panels come.
  if (index <= navTests && ws) return ws->Layout(ctx);
  return zui::EmptyState(kPageNames[index], "")->Grow(1);
}

zui::ViewPtr App::footer(zui::Ctx& ctx) {
  bool stacked = prefs->GetGlobalConfig().Spec.General.UseHorizontalSplit;
  auto choose = [this](bool value) {
    return [this, value] {
      domain::GlobalConfig c = prefs->GetGlobalConfig();
      c.Spec.General.UseHorizontalSplit = value;
      // The in-memory choice holds even when the file cannot be written.
      if (auto st = prefs->UpdateGlobalConfig(c); !st) {
        logger::Warn("couldn't save the split setting: " + st.error().Message());
      }
    };
  };
  std::vector<zui::MenuItem> items;
  items.push_back(zui::MenuItem{.Label = "Side by side", .OnSelect = choose(false),
                                .Checked = !stacked, .Icon = icons::PanelLeft});
  items.push_back(zui::MenuItem{.Label = "Stacked", .OnSelect = choose(true),
                                .Checked = stacked, .Icon = icons::PanelTop});
  auto split = withID(zui::MenuButton("Split", std::move(items)), "footer-split")
                   ->Ghost()
                   ->IconStart(stacked ? icons::PanelTop : icons::PanelLeft)
                   ->NoChevron();
  if (auto* data = std::any_cast<zui::dropdownData>(&split->extra)) {
    data->placement = zui::PlaceAbove;
  }
  const zelk::theme::Theme* th = ctx.Theme();
  float s = th != nullptr ? th->Spacing.S : 8;
  auto console = zui::Button("footer-console", "Console")
                     ->IconStart(icons::Terminal)
                     ->Ghost()
                     ->HoverFill();
  auto notifications = zui::Button("footer-notifications", "Notifications")
                           ->IconStart(icons::Bell)
                           ->Ghost()
                           ->HoverFill()
                           ->MarginRight(s);
  return zui::Row(zui::Caption("Tavlen " + std::string(version::kVersion))->MarginLeft(s),
                  zui::Spacer(), split, console, notifications)
      ->Align(zelk::layout::Align::Center)
      ->Background(zui::TokenChrome);
}

void App::Close() {
  if (closed_) return;
  closed_ = true;
  if (ws) ws->CloseAll();
  if (scripts) scripts->Shutdown();
  // Waits for a swap under way: the install folder is never left half replaced.
  if (upd) upd->Close();
  // The path repair may still hold the language servers; then the manager stops every server,
  // so no child outlives the window.
  if (pathRepair.joinable()) pathRepair.join();
  lang.reset();
  lspManager.reset();
}

}  // namespace tavlen::ui
