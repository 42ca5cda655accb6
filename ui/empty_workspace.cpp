/*
 * Builds the view for a workspace with no document to show: the logo, the name and a column of tip
 * rows, centred on the surface colour. Two rows act when clicked, showing the commands or opening
 * the settings; the others just show a shortcut or gesture. Spacing and the palette's chord come
 * from the context, with fallbacks when it has no theme or commands host.
 */
#include "ui/doc_tabs.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/overlay/commands.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/image.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::ui {

namespace zui = zelk::ui;

// Defined in ui/embedded_logo.cpp and declared here by hand, so the two must be kept alike.
std::string_view logoPNG();

namespace {

zui::NodePtr tipRow(std::string id, std::string label, std::string hint,
                    std::function<void()> action) {
  auto row = zui::Button(std::move(id), std::move(label))->Ghost()->HoverFill();
  row->Hint(std::move(hint));
  // The rows passed nullptr arrive with an empty function and get no click handler.
  if (action) row->OnClick(std::move(action));
  return row;
}

}  // namespace

zui::ViewPtr Workspace::emptyWorkspace(zui::Ctx& ctx) {
  const zelk::theme::Theme* th = ctx.Theme();
  zelk::theme::Spacing sp = th != nullptr ? th->Spacing : zelk::theme::DefaultSpacing();
  zui::CommandsHost* commands = ctx.Commands();
  std::string paletteChord = commands != nullptr ? commands->ToggleLabel() : std::string();
  // The click handler keeps this pointer and runs after this method has returned, so the context
  // must outlive the view.
  zui::Ctx* c = &ctx;
  // On Linux the chords of Save, Send and Settings read with Ctrl, as the toolkit labels them.
  auto rows =
      zui::Column(tipRow("tip-commands", "Show All Commands", paletteChord,
                         [c] {
                           if (c->Commands() != nullptr) c->Commands()->Show();
                         }),
                  tipRow("tip-save", "Save", "Ctrl+S", nullptr),
                  tipRow("tip-send", "Send / Invoke", "Ctrl+Enter", nullptr),
                  tipRow("tip-settings", "Open Settings", "Ctrl+,",
                         [this] {
                           if (onSettings) onSettings();
                         }),
                  tipRow("tip-open", "Open a request or environment", "Double-click", nullptr))
          ->Gap(sp.XS)
          // As wide as the widest row with its key hint, at any text size.
          ->Align(zelk::layout::Align::Stretch)
          ->MarginTop(sp.XL);
  // The view carries its length, so the copy keeps the zero bytes inside the PNG.
  auto logo = zui::Image("workspace-tavlen", std::string(logoPNG()))->Width(128)->Height(128);
  auto column = zui::Column(logo,
                            zui::Subtitle("Tavlen")->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted)),
                            rows)
                    ->Gap(sp.M)
                    ->Align(zelk::layout::Align::Center);
  return zui::Center(column)->Grow(1)->Background(zui::TokenSurface);
}

}  // namespace tavlen::ui
