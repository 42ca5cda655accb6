// The plain forms: General, Appearance, Editor and Data, each row bound to one field of the draft.

#include <utility>

#include "ui/settings/panel.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/form.hpp"

namespace tavlen::settings {

namespace zui = zelk::ui;

// Rebuilds the chosen category from the draft on every call. The rows keep raw pointers to fields
// of draft.Spec and their callbacks capture this, so the draft must stay at its address while a
// row can still call back; Prepare and LoadDefaults assign into it in place, which keeps those
// pointers good.
zui::ViewPtr Panel::form(zui::Ctx& ctx) {
  const zelk::theme::Theme& th = *ctx.Theme();
  domain::GlobalConfigSpec& s = draft.Spec;
  // Every row stores, marks, and previews when it changes the look.
  auto sw = [this](std::string id, std::string label, std::string desc, bool* field, bool preview) {
    // The current value is read here for display, while the callback keeps the pointer itself by
    // value: it runs long after this lambda's own parameters are gone.
    return zui::FormSwitch(std::move(id), std::move(label), std::move(desc), *field,
                           [this, field, preview](bool v) {
                             *field = v;
                             // The field is written first because previewAppearance sends the
                             // whole draft; a preview ahead of the write would show the old value.
                             mark();
                             if (preview) previewAppearance();
                           });
  };
  auto sel = [this](std::string id, std::string label, std::string desc,
                    std::vector<zui::SelectOption> opts, std::string* field, bool preview) {
    // Found before the call because opts is moved away inside it, and the order in which arguments
    // are evaluated is not fixed. Text that matches no option shows the first one but stays in the
    // field until the user picks: a stored "http/3" shows as HTTP/1.1 and is saved as "http/3".
    const int64_t idx = selectIndex(opts, *field);
    return zui::FormSelect(std::move(id), std::move(label), std::move(desc), std::move(opts), idx,
                           [this, field, preview](const std::string& v) {
                             *field = v;
                             mark();
                             if (preview) previewAppearance();
                           });
  };
  // shown is passed apart from field so that a row can display the value in effect while the
  // stored one stays as it is until edited.
  auto num = [this](std::string id, std::string label, std::string desc, double shown,
                    int64_t* field, double lo, double hi, double step, bool preview) {
    // Rows without a preview hand over an empty function, which numberRow tests before calling.
    return numberRow(std::move(id), std::move(label), std::move(desc), shown, field, lo, hi, step,
                     preview ? std::function<void()>([this] { previewAppearance(); }) : nullptr);
  };
  auto text = [this](std::string id, std::string label, std::string desc, std::string* field,
                     bool preview) {
    // The text goes into the draft as it comes, with no trimming or check here.
    return zui::FormText(std::move(id), std::move(label), std::move(desc), *field,
                         [this, field, preview](const std::string& v) {
                           *field = v;
                           mark();
                           if (preview) previewAppearance();
                         });
  };
  // Filled by the cases that end in break, for the shared return at the bottom; the four that
  // return early build their whole form in their own method.
  std::string id;
  std::vector<zui::FormItem> rows;
  switch (category) {
    case catScripting:
      return scriptingForm(th);
    case catLanguageServers:
      return languageServersForm(th);
    case catSecurity:
      return securityForm(th);
    case catProxy:
      return proxyForm(th);
    // The braces give the reference its own scope; without them the jump to a later case would
    // cross its initialization and not compile.
    case catAppearance: {
      domain::GeneralConfig& g = s.General;
      id = "settings-appearance";
      rows.push_back(sel("theme", "Theme", "Application color scheme", zelkThemeOptions(), &g.Theme,
                         true));
      rows.push_back(num("uiFontSize", "UI font size", "Application text size",
                         static_cast<double>(g.UIFontSize), &g.UIFontSize, 10, 22, 1, true));
      // Text that matches none of the three, such as "weird", shows as Compact, the first option.
      rows.push_back(sel("density", "Density", "How tightly controls and spacing are packed",
                         {{"Compact", "compact"}, {"Default", ""}, {"Comfortable", "comfortable"}},
                         &g.Density, true));
      rows.push_back(sw("overlayScrollbars", "Overlay scrollbars",
                        "Thin scrollbars that show only while scrolling", &g.OverlayScrollbars,
                        true));
      // No preview: the choice goes into the draft and onAppearance is not called for it.
      rows.push_back(sw("horizontalSplit", "Horizontal request/response split",
                        "Stack request above response", &g.UseHorizontalSplit, false));
      rows.push_back(sw("hideNavbar", "Hide navbar", "Hide the left navigation bar", &g.HideNavbar,
                        true));
      rows.push_back(sw("checkForUpdates", "Check for updates",
                        "Look for a new version when Tavlen starts", &g.CheckForUpdates, false));
      break;
    }
    case catEditor: {
      domain::EditorConfig& e = s.Editor;
      id = "settings-editor";
      rows.push_back(text("fontFamily", "Font family", "Editor font", &e.FontFamily, true));
      rows.push_back(num("fontSize", "Font size", "Editor font size",
                         static_cast<double>(e.FontSize), &e.FontSize, 8, 32, 1, true));
      rows.push_back(sel("indentation", "Indentation", "Spaces or tabs",
                         {{"Spaces", "spaces"}, {"Tabs", "tabs"}}, &e.Indentation, true));
      rows.push_back(num("tabWidth", "Tab width", "Width of a tab stop",
                         static_cast<double>(e.TabWidth), &e.TabWidth, 1, 16, 1, true));
      // The editing switches preview too, so whoever receives onAppearance gets the complete
      // editor settings and not just fonts and colors.
      rows.push_back(sw("autoCloseBrackets", "Auto close brackets", "Insert matching brackets",
                        &e.AutoCloseBrackets, true));
      rows.push_back(sw("autoCloseQuotes", "Auto close quotes", "Insert matching quotes",
                        &e.AutoCloseQuotes, true));
      rows.push_back(sw("showLineNumbers", "Show line numbers", "Display gutter numbers",
                        &e.ShowLineNumbers, true));
      rows.push_back(
          sw("wrapLines", "Wrap lines", "Soft-wrap long lines", &e.WrapLines, true));
      rows.push_back(sw("showMinimap", "Show minimap",
                        "Draw a miniature of the document at the editor's right edge; click or "
                        "drag it to scroll",
                        &e.ShowMinimap, true));
      // Shows the limit the program applies (2048 for a stored 0); stores only when edited.
      rows.push_back(num("highlightLimit", "Syntax highlighting limit (KB)",
                         "Larger bodies and files are shown without colors; a highlighted "
                         "document takes many times its size in memory. Applies to documents "
                         "opened from now on.",
                         static_cast<double>(e.HighlightLimitBytes() / 1024), &e.HighlightLimitKB,
                         16, 262144, 256, false));
      break;
    }
    case catData: {
      id = "settings-data";
      // Held in a local first, because its callback is wrapped before the row joins the list.
      zui::FormItem row = text("workspacePath", "Workspace path",
                               "Absolute path to the workspace folder", &s.Data.WorkspacePath,
                               false);
      // The capture copies the row's existing callback before the assignment replaces it. Without
      // inner, typing would raise the warning but no longer reach the draft.
      row.OnText = [this, inner = row.OnText](const std::string& v) {
        inner(v);
        // Any edit raises it, even one that ends at the path it started from; Prepare lowers it
        // again.
        pathWarn = true;
      };
      rows.push_back(std::move(row));
      break;
    }
    // Takes catGeneral and also any number outside the enum, in step with Layout, which highlights
    // General for those.
    default: {
      domain::GeneralConfig& g = s.General;
      id = "settings-general";
      rows.push_back(sel("httpVersion", "HTTP version", "Version used for HTTP requests",
                         {{"HTTP/1.1", "http/1.1"}, {"HTTP/2", "http/2"}}, &g.HTTPVersion, false));
      // Values are stored while typing as long as they are in range: typing 700 leaves 70 in the
      // draft, and Enter then moves it to the bound, 600.
      rows.push_back(num("timeout", "Request timeout (sec)", "Zero means never",
                         static_cast<double>(g.RequestTimeoutSec), &g.RequestTimeoutSec, 0, 600, 1,
                         false));
      rows.push_back(num("responseSize", "Response size (MB)", "Zero means unlimited",
                         static_cast<double>(g.ResponseSizeMb), &g.ResponseSizeMb, 0, 1024, 1,
                         false));
      rows.push_back(sw("followRedirects", "Follow redirects", "Follow 3xx responses",
                        &g.FollowRedirects, false));
      rows.push_back(sw("validateTLS", "Validate TLS certificates", "Verify server certificates",
                        &g.VaidateTLSCertificates, false));
      rows.push_back(sw("noCache", "Send no-cache header", "Add Cache-Control: no-cache",
                        &g.SendNoCacheHeader, false));
      rows.push_back(sw("agent", "Send Tavlen agent header", "Identify Tavlen in User-Agent",
                        &g.SendTavlenAgentHeader, false));
      break;
    }
  }
  // This padding reaches only the categories that fill rows here; the forms returned early have to
  // bring their own margin to line up with these.
  return zui::Form(id, std::move(rows))->Padding(th.Spacing.M);
}

}  // namespace tavlen::settings
