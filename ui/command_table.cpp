/*
 * Builds the rows of the command palette from the App's present state and hands them to the
 * context's command registry. Titles, details and enabled flags are fixed when the table is built,
 * while most handlers look up the App's services again when they run. Rows come in groups, a
 * section header followed by its items, so the order of the pushes is the order shown. Building a
 * table also has side effects: it may return the keyboard to an editor, and it updates which
 * editor the fold commands act on.
 */
#include "base/format.hpp"
#include "base/printable.hpp"
#include "internal/domain/request_name.hpp"
#include "internal/prefs/manager.hpp"
#include "ui/app.hpp"
#include "ui/pages/git.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace tavlen::ui {

namespace zui = zelk::ui;
namespace icons = zelk::icons;

// A range test, so it leans on the numbering of the nav constants: a page numbered between
// navRequests and navTests counts as a page with tabs.
bool App::workspaceVisible() const { return navIndex >= navRequests && navIndex <= navTests; }

// Leaves a page with tabs as it is and goes to Requests from anywhere else, so a tab command run
// on the Environments page does not move the user needlessly.
void App::showWorkspace() {
  if (!workspaceVisible()) navIndex = navRequests;
}

// The handlers keep this, and some keep the address of ctx or of the proxy page, so a table must
// not be run after those are gone.
std::vector<zui::CommandPtr> App::commandTable(zui::Ctx& ctx) {
  std::vector<zui::CommandPtr> out;
  // Returns a handler with its own copy of page, since the handler runs long after this function
  // has returned.
  auto go = [this](int page) { return [this, page] { navIndex = page; }; };
  // Commands of pages and services this build does not have yet are listed, disabled.
  out.push_back(zui::Section("Navigation"));
  out.push_back(zui::Item("nav.requests", "Go to Requests")->Icon(icons::Send)->Run(go(navRequests)));
  out.push_back(
      zui::Item("nav.envs", "Go to Environments")->Icon(icons::FolderPlus)->Run(go(navEnvironments)));
  out.push_back(
      zui::Item("nav.tests", "Go to Test cases")->Icon(icons::FlaskConical)->Run(go(navTests)));
  // Enabled is settled now but the handler runs later, so it tests the service again before using
  // it.
  out.push_back(zui::Item("tests.new", "New test case")
                    ->Icon(icons::FlaskConical)
                    ->Enabled(tests != nullptr)
                    ->Run([this] {
                      navIndex = navTests;
                      if (tests) tests->Create();
                    }));
  out.push_back(zui::Item("nav.proxy", "Go to Proxy")->Icon(icons::Radar)->Run(go(navProxy)));
  // Unlike the members read through this, the pointer is copied at build time. The null checks in
  // the proxy handlers therefore tell whether the page existed then, not whether it exists when
  // the row runs.
  pages::Proxy* proxy = proxyPage.get();
  zui::Ctx* c = &ctx;
  // Wraps an action with the null check and leaves navIndex alone, so stopping, clearing or
  // copying does not change the page. Start and the setup guide write their own handlers because
  // they also go to the Proxy page.
  auto onProxy = [proxy](std::function<void(pages::Proxy&)> f) {
    return [proxy, f = std::move(f)] {
      if (proxy) f(*proxy);
    };
  };
  out.push_back(zui::Item("proxy.start", "Proxy: Start")
                    ->Icon(icons::Play)
                    ->Enabled(proxy != nullptr)
                    ->Run([this, proxy] {
                      navIndex = navProxy;
                      // With the service already running, the row just shows the Proxy page.
                      if (proxy && !proxy->deps.Service->Running()) proxy->Start();
                    }));
  out.push_back(zui::Item("proxy.stop", "Proxy: Stop")
                    ->Icon(icons::Square)
                    ->Enabled(proxy != nullptr)
                    ->Run(onProxy([](pages::Proxy& p) { p.Stop(); })));
  out.push_back(zui::Item("proxy.clear", "Proxy: Clear captured requests")
                    ->Icon(icons::Eraser)
                    ->Enabled(proxy != nullptr)
                    ->Run(onProxy([](pages::Proxy& p) { p.Clear(); })));
  out.push_back(zui::Item("proxy.open", "Proxy: Open selected request in Tavlen")
                    ->Icon(icons::Send)
                    ->Enabled(proxy != nullptr)
                    ->Run(onProxy([](pages::Proxy& p) { p.OpenInTavlen(); })));
  out.push_back(zui::Item("proxy.curl", "Proxy: Copy selected request as cURL")
                    ->Icon(icons::SquareTerminal)
                    ->Enabled(proxy != nullptr)
                    ->Run(onProxy([c](pages::Proxy& p) { p.CopyCurl(*c); })));
  out.push_back(zui::Item("proxy.setup", "Proxy: Setup guide")
                    ->Icon(icons::ShieldCheck)
                    ->Enabled(proxy != nullptr)
                    ->Run([this, proxy, c] {
                      navIndex = navProxy;
                      if (proxy) proxy->ShowSetup(*c);
                    }));
  out.push_back(zui::Item("nav.git", "Go to Git")->Icon(icons::GitBranch)->Run([this] {
    // Already shown: read the repository again; otherwise showing it does.
    if (navIndex == navGit && shownNav == navGit && git) git->Refresh();
    navIndex = navGit;
  }));
  out.push_back(zui::Item("git.refresh", "Git: Refresh")->Icon(icons::RefreshCw)->Run([this] {
    if (git) git->Refresh();
    navIndex = navGit;
  }));
  out.push_back(zui::Item("nav.spaces", "Go to Workspaces")->Icon(icons::Boxes)->Run(go(navWorkspaces)));
  out.push_back(zui::Item("app.settings", "Open Settings")
                    ->Icon(icons::Settings)
                    ->Shortcut("\u2318,")
                    ->Enabled(settingsPanel != nullptr)
                    ->Run([this] {
                      // Uses the context stored in the App at run time, not the ctx given to this
                      // build, and does nothing while there is none.
                      if (uiCtx != nullptr) openSettings(*uiCtx);
                    }));
  // Ctrl+S pressed while a question shows is still the save: under the key set-up that a row's
  // lock opened, it waits for the key and then seals and writes.
  out.push_back(zui::Item("file.save", "Save")
                    ->Icon(icons::Save)
                    ->Shortcut("\u2318S")
                    ->OverModals()
                    ->Run([this] {
                      if (ws) ws->SaveActive();
                    }));
  out.push_back(
      zui::Item("file.send", "Send / Invoke")->Icon(icons::Play)->Shortcut("\u2318Enter")->Run([this] {
        if (ws) ws->SendActive();
      }));
  out.push_back(zui::Item("app.quit", "Quit Tavlen")
                    ->Icon(icons::X)
                    ->Shortcut("\u2318Q")
                    ->OverModals()
                    ->Run([this] { quit(); }));

  if (ws) {
    // The callback lets a tab command chosen on another page bring up a page with tabs first. The
    // loop's c hides the context pointer of the same name.
    for (auto& c : ws->commands(ctx, workspaceVisible(), [this] { showWorkspace(); })) {
      out.push_back(std::move(c));
    }
  }

  zui::CommandsHost* palette = ctx.Commands();
  zui::FocusScope* focus = ctx.Focus();
  // While the palette is open the focus is inside it, so commandEditor must keep its last value,
  // or the Editor section would vanish as soon as the palette opened. A missing palette counts as
  // closed.
  if (palette == nullptr || !palette->IsOpen()) {
    // An editor command run from the palette hands the keyboard back here, a frame later: while
    // the palette's key handling runs, its routing still puts the focus in the palette.
    if (zui::EditorPtr back = refocusEditor.lock(); back && focus) focus->Focus(back);
    // The request is good for one build; left set, it would pull the focus back to the editor on
    // later builds too.
    refocusEditor.reset();
    // Read after the hand-back above, so a refocused editor is seen in the same build. A focused
    // widget that is not an editor gives null, which drops the Editor section.
    commandEditor = std::dynamic_pointer_cast<zui::Editor>(focus ? focus->Current() : nullptr);
  }
  if (zui::EditorPtr ed = commandEditor.lock()) {
    out.push_back(zui::Section("Editor"));
    // The chords are the editor's own; shown here, not taken over, so they keep the editor's
    // scopes (not in its find bar).
    auto editorCmd = [&](const char* action, const char* title) {
      return zui::Item(action, title)
          ->Trailing(ed->ShortcutLabel(action))
          ->Run([this, action, weak = std::weak_ptr<zui::Editor>(ed)] {
            zui::EditorPtr e = weak.lock();
            if (!e) return;
            e->Run(action);
            // Picked up by the next build that finds the palette closed.
            refocusEditor = e;
          });
    };
    out.push_back(editorCmd("editor.fold", "Editor: Fold"));
    out.push_back(editorCmd("editor.unfold", "Editor: Unfold"));
    out.push_back(editorCmd("editor.foldAll", "Editor: Fold All"));
    out.push_back(editorCmd("editor.unfoldAll", "Editor: Unfold All"));
  }

  if (lang) {
    out.push_back(zui::Section("Language servers"));
    out.push_back(zui::Item("lsp.restart", "Restart language servers")
                      ->Icon(icons::RefreshCw)
                      ->Run([this] {
                        if (lang) lang->Restart("");
                        toast("Language servers restarted");
                      }));
    for (const auto& entry :
         langsrv::Effective(prefs->GetGlobalConfig().Spec.LanguageServers.Servers)) {
      if (!entry.Enabled) continue;
      // An entry whose language is unknown has no name or ID to show, so it gets no row.
      std::optional<langsrv::Language> language = langsrv::ByID(entry.Language);
      if (!language) continue;
      out.push_back(zui::Item("lsp.restart." + language->ID,
                              "Restart " + language->Name + " language server")
                        ->Icon(icons::RefreshCw)
                        ->Run([this, id = language->ID, name = language->Name] {
                          if (lang) lang->Restart(id);
                          toast(name + " language server restarted");
                        }));
    }
  }

  if (catalog) {
    // Row ids end in the item's own ID, so two items with the same name still have different ids.
    out.push_back(zui::Section("Open"));
    for (const auto& env : catalog->AllEnvironments()) {
      out.push_back(zui::Item("open.env." + env->MetaData.ID, base::Printable(env->MetaData.Name))
                        ->Detail("Environment")
                        ->Icon(icons::FolderPlus)
                        ->Run([this, env] {
                          navIndex = navEnvironments;
                          if (ws) ws->OpenEnv(env);
                        }));
    }
    for (const auto& tc : catalog->AllTestCases()) {
      out.push_back(zui::Item("open.test." + tc->MetaData.ID, base::Printable(tc->MetaData.Name))
                        ->Detail("Test case")
                        ->Icon(icons::FlaskConical)
                        ->Run([this, tc] {
                          navIndex = navTests;
                          if (ws) ws->OpenTestCase(tc);
                        }));
    }
    // Shared by requests inside a collection and standalone ones; detail tells them apart, for
    // example "Shop" against "Request".
    auto openReq = [this](const RequestPtr& req, const std::string& detail) {
      return zui::Item("open.req." + req->MetaData.ID,
                       base::Printable(domain::RequestDisplayName(req.get())))
          ->Detail(detail)
          ->Icon(icons::File)
          ->Run([this, req] {
            navIndex = navRequests;
            if (ws) ws->OpenRequest(req);
          });
    };
    for (const auto& col : catalog->AllCollections()) {
      out.push_back(zui::Item("open.col." + col->MetaData.ID, base::Printable(col->MetaData.Name))
                        ->Detail("Collection")
                        ->Icon(icons::Folder)
                        ->Run([this, col] {
                          navIndex = navRequests;
                          if (ws) ws->OpenCollection(col);
                        }));
      // Each request is an element of the collection's own list, so its address is good only as
      // long as the collection is; RequestPtr is therefore given col along with it.
      for (const auto& req : col->Spec.Requests) {
        out.push_back(openReq(RequestPtr(col, &req), base::Printable(col->MetaData.Name)));
      }
    }
    for (const auto& req : catalog->StandaloneRequests()) out.push_back(openReq(req, "Request"));
  }
  return out;
}

void App::registerCommands(zui::Ctx& ctx) {
  auto* registry = ctx.Commands();
  // Leaves before commandTable is called, so without a registry its focus side effects do not
  // happen either.
  if (registry == nullptr) return;
  registry->Register(commandTable(ctx));
}

}  // namespace tavlen::ui
