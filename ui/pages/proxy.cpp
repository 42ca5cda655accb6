#include "ui/pages/proxy.hpp"

#include <utility>

#include "zelk/render/border.hpp"
#include "zelk/ui/node.hpp"
#include "zelk/ui/paragraph.hpp"
#include "zelk/ui/spec.hpp"
#include "zelk/ui/text.hpp"
#include "zelk/ui/token.hpp"

namespace tavlen::pages {

namespace zui = zelk::ui;
using zelk::layout::Align;
using zelk::layout::Justify;

zui::ViewPtr emptyMessage(const zelk::theme::Theme& th, const zelk::icons::Icon& icon,
                          const std::string& title, const std::string& text) {
  const auto& sp = th.Spacing;
  return zui::Column(
             zui::Row(zui::Icon(icon, 2 * th.Metrics.IconSizeMD, th.ForegroundMuted))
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

}  // namespace tavlen::pages
