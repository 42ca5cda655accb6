#include <algorithm>

#include "base/background.hpp"
#include "base/printable.hpp"
#include "base/thread.hpp"
#include "internal/egress/grpc/service.hpp"
#include "internal/logger/logger.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/version/version.hpp"
#include "ui/app.hpp"
#include "ui/pages/git.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/overlay/popover.hpp"
#include "zelk/ui/panes/titlebar.hpp"
#include "zelk/ui/widgets/activity.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/menu_button.hpp"
#include "zelk/ui/widgets/navbar.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::ui {

namespace zui = zelk::ui;
namespace icons = zelk::icons;

namespace {

// The status bar along the window's bottom edge.
constexpr float kFooterHeight = 24;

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
    trustAsk->SetWake(wake);
    if (upd) upd->startUpdateCheck(wake);
    if (mitm) mitm->SetWake(wake);
    if (proxyPage) proxyPage->deps.Wake = wake;
    if (git) git->SetWake(wake);
    if (loading) loading->SetWake(wake);
    if (configErr) showError(configErr);
  }
  const zelk::theme::Theme* th = ctx.Theme();
  float pad = th != nullptr ? th->Spacing.L : 16;

  if (git) git->Poll(ctx);
  reportLanguageServers();
  takeLoad();
  reportSkippedFiles();
  askTrust();
  if (upd) upd->reportUpdate();

  if (initErr) {
    return zui::Column(zui::Headline("Tavlen failed to start"), zui::Text(initErr->Message()))
        ->Padding(pad)
        ->Grow(1)
        ->Background(zui::TokenSurface);
  }

  registerCommands(ctx);
  ctx.SetWindowTitle(windowTitle());
  if (navIndex == navRequests && requests) requests->TakeDroppedFiles(ctx);

  zui::ViewPtr page = pageView(ctx);
  if (!page) page = zui::Column();
  std::vector<zui::ViewPtr> middle;
  if (zui::ViewPtr rail = nav(ctx)) middle.push_back(rail);
  middle.push_back(console.Wrap(ctx, zui::ViewOf(page)->Grow(1)));
  return zui::Column(topBar(ctx),
                     zui::Row(middle)->Align(zelk::layout::Align::Stretch)->Grow(1),
                     footer(ctx))
      ->Grow(1)
      ->Background(zui::TokenSurface);
}

zui::ViewPtr App::topBar(zui::Ctx& ctx) {
  auto toggle = zui::IconButton("toggle-side", sideOpen ? icons::PanelLeftClose : icons::PanelLeft)
                    ->OnClick([this] { sideOpen = !sideOpen; });

  // Workspaces in the catalog's order; the placeholder when there is none.
  std::vector<zui::SelectOption> wsOptions;
  int64_t wsSelected = 0;
  std::vector<WorkspacePtr> workspaces =
      catalog ? catalog->Workspaces() : std::vector<WorkspacePtr>{};
  bool found = false;
  for (const auto& w : workspaces) {
    if (!found && w->MetaData.ID == catalog->ActiveWorkspaceID) {
      wsSelected = static_cast<int64_t>(wsOptions.size());
      found = true;
    }
    wsOptions.push_back(zui::SelectOption{base::Printable(w->MetaData.Name), w->MetaData.ID});
  }
  if (wsOptions.empty()) wsOptions.push_back(zui::SelectOption{"Default Workspace", "default"});

  // "No Environment", then the catalog's environments.
  std::vector<zui::SelectOption> envOptions = {zui::SelectOption{"No Environment", ""}};
  int64_t envSelected = 0;
  if (catalog) {
    for (const auto& e : catalog->AllEnvironments()) {
      if (envSelected == 0 && e->MetaData.ID == catalog->ActiveEnvID) {
        envSelected = static_cast<int64_t>(envOptions.size());
      }
      envOptions.push_back(zui::SelectOption{base::Printable(e->MetaData.Name), e->MetaData.ID});
    }
  }

  // The pickers show their names whole first. Where the bar is short of room, the command
  // button becomes its icon and About and Cookies fold into one menu; only past that do the
  // pickers shorten their names.
  const zelk::theme::Theme& th = *ctx.Theme();
  const float icon = th.Metrics.TitleBarControlHeight;
  const float gap = th.Spacing.S;
  const float pickers = zui::selectFitWidth(wsOptions, wsSelected, ctx.Text()) +
                        zui::selectFitWidth(envOptions, envSelected, ctx.Text());
  // The command button with its label whole: label, icon and the button's paddings.
  float paletteLeast = th.Metrics.IconSizeSM + 3 * th.Spacing.S;
  if (zelk::shape::TextEngine* text = ctx.Text()) {
    paletteLeast += text->MeasureAtWeight("Commands", 400, th.Typography.Body.Size).Width;
  }
  const float room = zui::TitleBarRoom(ctx);
  // Nine children in the wide bar, eight in the folded one (two spacers in each).
  const bool folded = room < 4 * icon + 8 * gap + pickers + paletteLeast;
  const bool pickersShrink = folded && room < 4 * icon + 7 * gap + pickers;

  auto ws = zui::Select("top-ws", std::move(wsOptions))
                ->FitContent()
                ->Shrink(pickersShrink ? 1 : 0)
                ->Selected(wsSelected)
                ->OnChange([this](const std::string& id) {
                  if (catalog && catalog->WorkspaceByID(id)) switchWorkspace(id);
                });

  auto showPalette = [this] {
    if (uiCtx != nullptr && uiCtx->Commands() != nullptr) uiCtx->Commands()->Show();
  };
  const std::string chord = ctx.Commands() != nullptr ? ctx.Commands()->ToggleLabel() : "";
  zui::NodePtr palette;
  if (folded) {
    palette = zui::IconButton("cmd-palette", icons::Search)
                  ->Tooltip(chord.empty() ? "Commands" : "Commands (" + chord + ")")
                  ->OnClick(showPalette);
  } else {
    palette = zui::Button("cmd-palette", "Commands")
                  ->IconStart(icons::Search)
                  ->Width(300)
                  ->Shrink(1)
                  ->OnClick(showPalette);
    if (!chord.empty()) palette->Hint(chord);
  }

  zui::Ctx* c = &ctx;
  auto env = zui::Select("top-env", std::move(envOptions))
                 ->FitContent()
                 ->Shrink(pickersShrink ? 1 : 0)
                 ->Selected(envSelected)
                 ->OnChange([this](const std::string& id) {
                   if (!catalog) return;
                   // The choice holds for the run even when the application state cannot be
                   // written.
                   if (auto st = catalog->SetActiveEnv(id); !st) {
                     logger::Warn("couldn't save the active environment: " + st.error().Message());
                   }
                 });
  auto settings = zui::IconButton("top-settings", icons::Settings)
                      ->Tooltip("Settings")
                      ->Disabled(!settingsPanel)
                      ->OnClick([this] {
                        if (uiCtx != nullptr) openSettings(*uiCtx);
                      });
  if (folded) {
    auto more = zui::IconButton("top-more", icons::Ellipsis)
                    ->Tooltip("More")
                    ->Menu({zui::MenuItem{.Label = "Cookies",
                                          .OnSelect = [this] { openCookies(); },
                                          .Icon = icons::Cookie},
                            zui::MenuItem{.Label = "About",
                                          .OnSelect = [this, c] { openAbout(*c); },
                                          .Icon = icons::Info}});
    return zui::TitleBar(toggle, ws, zui::Spacer(), palette, zui::Spacer(), more, env, settings);
  }
  auto about = zui::IconButton("top-about", icons::Info)->Tooltip("About")->OnClick([this, c] {
    openAbout(*c);
  });
  auto cookies = zui::IconButton("top-cookies", icons::Cookie)->Tooltip("Cookies")->OnClick([this] {
    openCookies();
  });
  return zui::TitleBar(toggle, ws, zui::Spacer(), palette, zui::Spacer(), about, cookies, env,
                       settings);
}

zui::ViewPtr App::nav(zui::Ctx& ctx) {
  if (hideNavbar) return nullptr;
  std::vector<zui::NavItem> items;
  for (const navEntry& e : kNav) items.push_back(zui::NavItem{e.id, e.label, *e.icon});
  // Room for the longest label at the text size chosen.
  const float width = std::max(75.0f, zui::NavWidth(zui::NavIconAbove, items, ctx.Text()));
  auto rail =
      zui::Nav("main-nav", zui::NavVertical, zui::NavIconAbove, std::move(items))
          ->Width(width)
          ->Selected(navIndex)
          ->OnSelectItem([this](int64_t i, const std::string&) { navIndex = static_cast<int>(i); });
  if (const zelk::theme::Theme* th = ctx.Theme()) rail->NavBackground(th->ChromeMuted);
  return rail;
}

zui::ViewPtr App::pageView(zui::Ctx& ctx) {
  if (requests) requests->SideOpen = sideOpen;
  bool switched = shownNav != navIndex;
  shownNav = navIndex;
  int index = navIndex >= navRequests && navIndex <= navWorkspaces ? navIndex : navRequests;
  if (index == navRequests && requests) return requests->Layout(ctx);
  if (index == navGit && git) {
    // Read the repository once, on the frame the page comes into view.
    if (switched) git->Refresh();
    return git->Layout(ctx);
  }
  if (index == navEnvironments && envs) {
    envs->SideOpen = sideOpen;
    return envs->Layout(ctx);
  }
  if (index == navTests && tests) {
    tests->SideOpen = sideOpen;
    return tests->Layout(ctx);
  }
  if (index == navWorkspaces && spaces) {
    // Folders copied in or removed meanwhile are listed as the page comes into view.
    if (switched && catalog) {
      if (auto st = catalog->LoadWorkspaces(); !st) {
        logger::Warn("couldn't list the spaces again: " + st.error().Message());
      }
    }
    return spaces->Layout(ctx);
  }
  // The pages with document tabs show the tabs alone until their side panels come.
  if (index <= navTests && ws) return ws->Layout(ctx);
  if (index == navProxy && proxyPage) {
    proxyPage->SideOpen = sideOpen;
    return proxyPage->Layout(ctx);
  }
  return zui::EmptyState(kPageNames[index], "")->Grow(1);
}

zui::ViewPtr App::footer(zui::Ctx& ctx) {
  bool stacked = prefs->GetGlobalConfig().Spec.General.UseHorizontalSplit;
  auto choose = [this](bool value) {
    return [this, value] {
      domain::GlobalConfig c = prefs->GetGlobalConfig();
      c.Spec.General.UseHorizontalSplit = value;
      // A failed write keeps the stored mode (the store puts its record back); it is logged.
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
  auto consoleButton = zui::Button("footer-console", "Console")
                     ->IconStart(icons::Terminal)
                     ->Ghost()
                     ->HoverFill()
                     ->OnClick([this] { console.Toggle(); });
  // The button takes the click before the popover's trigger box would: it toggles itself.
  auto trigger = zui::Button("footer-notifications", "Notifications")
                     ->IconStart(icons::Bell)
                     ->Ghost()
                     ->HoverFill()
                     ->MarginRight(s)
                     ->OnClick([this] { notifsOpen = !notifsOpen; });
  auto notifications = withID(zui::Popover(trigger, notifs.Layout(ctx)), "footer-notifications-pop")
                           ->Placement(zui::PlaceAbove)
                           ->Width(360)
                           ->Height(280)
                           ->Open(notifsOpen)
                           ->OnOpenChange([this](bool open) { notifsOpen = open; });
  // While the workspace is read: how far, beside the version.
  zui::ViewPtr progress = zui::Row();
  if (loading) {
    double done = static_cast<double>(loading->steps.load()) / Catalog::kReadSteps;
    progress = zui::Row(zui::Caption("Loading the workspace\u2026")->MarginLeft(s),
                        zui::Progress("footer-load", done)->Width(120)->MarginLeft(s))
                   ->Align(zelk::layout::Align::Center);
  }
  // Taller only where a larger text size makes its buttons taller; toasts keep above it.
  const float footerH = std::max(kFooterHeight, zui::buttonMetrics(*consoleButton, ctx).height);
  ctx.SetBottomBar(footerH);
  return zui::Row(zui::Caption("Tavlen " + std::string(version::kVersion))->MarginLeft(s), progress,
                  zui::Spacer(), split, consoleButton, notifications)
      ->Align(zelk::layout::Align::Center)
      ->Height(footerH)
      ->Background(zui::TokenChrome);
}

void App::Close() {
  if (closed_) return;
  closed_ = true;
  if (ws) {
    // The frame that drew the app may be gone by now, and with it the focus a cell's edit lives
    // in; an edit was written when the close was asked (AllowClose).
    ws->commitEdits = nullptr;
    ws->CloseAll();
  }
  // A push or clone still running would hold the join below until its time-out.
  if (git) git->CancelJobs();
  // So would a gRPC call without a time-out (two hours), or a stream, started by any job.
  egress::grpc::RefuseCalls(true);
  // A workspace read under way is not waited for to its end.
  if (loading) loading->stop.request_stop();
  // The editors' background jobs use the services below: they are told to stop, then joined.
  base::CancelBackground();
  base::JoinBackground();
  egress::grpc::RefuseCalls(false);
  if (scripts) scripts->Shutdown();
  if (mitm) (void)mitm->Stop();
  if (proxyPage) proxyPage->Close();
  // Waits for a swap under way: the install folder is never left half replaced.
  if (upd) upd->Close();
  // After the proxy: jobs still running only reach the page's own queue.
  if (git) git->Close();
  // The path repair may still hold the language servers; then the manager stops every server,
  // so no child outlives the window.
  if (pathRepair.joinable()) pathRepair.join();
  lang.reset();
  // The toolkit's manager outlives the window: stop its servers here.
  if (lspManager) lspManager->Restart("");
  lspManager.reset();
}

}  // namespace tavlen::ui
