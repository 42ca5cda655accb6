#include "base/format.hpp"
#include "internal/logger/logger.hpp"
#include "internal/version/version.hpp"
#include "ui/app.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/paragraph.hpp"

namespace tavlen::ui {

namespace zui = zelk::ui;

namespace {
constexpr std::string_view kWebsite = TAVLEN_WEBSITE_URL;
}

void App::openAbout(zui::Ctx& ctx) {
  zui::DialogHost* dialogs = ctx.Dialogs();
  if (dialogs == nullptr) return;
  zui::DialogOpts o;
  o.Title = "About Tavlen";
  o.Width = 420;
  o.Height = 220;
  o.Body = [this](zui::Ctx& c) -> zui::ViewPtr {
    const zelk::theme::Theme* th = c.Theme();
    float m = th != nullptr ? th->Spacing.M : 12;
    float caption = th != nullptr ? th->Typography.Caption.Size : 12;
    std::string url(kWebsite);
    auto link = zui::Link("about-website", url, [this, url] {
      // The dialog stays either way; a failure goes to the console only.
      if (!openURL) return;
      if (auto st = openURL(url); !st) {
        logger::Error(base::Sprintf("opening %s: %v", url, st.error().Message()));
      }
    });
    return zui::Column(
               zui::Paragraph("Tavlen is a desktop client for testing HTTP, gRPC and GraphQL APIs."),
               zui::Paragraph("Version " + std::string(version::kVersion))
                   ->Size(caption)
                   ->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted)),
               link)
        ->Gap(m)
        ->Padding(m);
  };
  o.Actions = {zui::DialogAction{.Label = "Close", .Primary = true, .OnClick = nullptr}};
  dialogs->Show(std::move(o));
}

}  // namespace tavlen::ui
