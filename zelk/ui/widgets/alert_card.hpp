#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zelk/ui/core/node.hpp"

namespace zelk::ui {

// An alert's look: 0 information, 1 warning, 2 error, 3 success; any other value looks like 0.
using AlertVariant = int64_t;
inline constexpr AlertVariant AlertInfo = 0;
inline constexpr AlertVariant AlertWarning = 1;
inline constexpr AlertVariant AlertError = 2;
inline constexpr AlertVariant AlertSuccess = 3;

struct alertData {
  AlertVariant variant = AlertInfo;
  std::function<void()> onDismiss;
  bool dismiss = false;
};
// Kept only for a dismissable alert.
struct alertState {
  bool hovered = false;
};

// A card's shadow: 0 none, 1 the small shadow (default), 2 the medium one; others none.
using CardVariant = int64_t;
inline constexpr CardVariant CardFlat = 0;
inline constexpr CardVariant CardStandard = 1;
inline constexpr CardVariant CardElevated = 2;

struct cardData {
  std::string title;
  std::string subtitle;
  ViewPtr body;
  CardVariant variant = CardStandard;
  std::vector<ViewPtr> actions;
  ViewPtr footer;
  bool selected = false;
};
// Kept only for a card with an id: only such a card reacts to the pointer.
struct cardState {
  bool hovered = false;
  bool pressed = false;
};

// A one-line message (the node's text) in a tinted box with the variant's icon; Dismissable adds
// a close mark and makes the whole box the dismiss target.
NodePtr Alert(std::string message, AlertVariant variant);
// A rounded panel: title line (with Actions at its end), subtitle, body and Footer.
NodePtr Card(std::string title, std::string subtitle, ViewPtr body);

layout::ElementPtr layoutAlert(Node& n, Ctx& ctx);
layout::ElementPtr layoutCard(Node& n, Ctx& ctx);

}  // namespace zelk::ui
