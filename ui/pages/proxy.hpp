#pragma once

#include <string>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/view.hpp"

namespace tavlen::pages {

// A centred empty state: a large muted icon, the title as a subtitle and a muted paragraph.
zelk::ui::ViewPtr emptyMessage(const zelk::theme::Theme& th, const zelk::icons::Icon& icon,
                               const std::string& title, const std::string& text);

// The bordered card that holds one pane's content, its views in order.
zelk::ui::ViewPtr paneCard(const zelk::theme::Theme& th, std::vector<zelk::ui::ViewPtr> views);

}  // namespace tavlen::pages
