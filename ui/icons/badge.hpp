#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/domain/request.hpp"
#include "zelk/icons/icon.hpp"
#include "zelk/render/color.hpp"

namespace zelk::theme {
struct Theme;
}

namespace tavlen::ui::icons {

// An icon name and the label its badge shows.
struct BadgeLabel {
  std::string Name;
  std::string Label;
};

// The 14 badges in their fixed order.
const std::vector<BadgeLabel>& BadgeLabels();

// The badge picture of a label: bold text centred in a 24 × 24 view box, filled with the current
// colour; baseline and size follow the label's length in bytes.
std::string badgeSVG(std::string_view label);

// Sets the WebSocket colour and registers every badge picture under its icon name. Called once,
// before the first frame.
void RegisterBadges();

// The badge of a request (none gives "req-unk"): an icon carrying only its name.
zelk::icons::Icon Badge(const domain::Request* req);
// The categorical colour index of an HTTP method, and whether it has one.
std::pair<int, bool> MethodHue(std::string_view method);
// The badge colour; grey 128 without a request or a theme.
zelk::render::Color Color(const domain::Request* req, const zelk::theme::Theme* theme);
// The environment badge in the colour for the theme's darkness.
std::pair<zelk::icons::Icon, zelk::render::Color> Env(const zelk::theme::Theme& theme);

// The fixed WebSocket colour (set by RegisterBadges).
zelk::render::Color WebSocketColor();

}  // namespace tavlen::ui::icons
