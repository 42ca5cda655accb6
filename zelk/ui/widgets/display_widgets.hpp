#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/render/color.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::theme {
struct Theme;
}

namespace zelk::ui {

enum class BadgeTone : int64_t {
  ToneNeutral = 0,
  ToneInfo = 1,
  ToneSuccess = 2,
  ToneWarning = 3,
  ToneError = 4,
};
inline constexpr BadgeTone ToneNeutral = BadgeTone::ToneNeutral;
inline constexpr BadgeTone ToneInfo = BadgeTone::ToneInfo;
inline constexpr BadgeTone ToneSuccess = BadgeTone::ToneSuccess;
inline constexpr BadgeTone ToneWarning = BadgeTone::ToneWarning;
inline constexpr BadgeTone ToneError = BadgeTone::ToneError;

// A badge's look, also the style of a range bar. With hasHue the categorical colour hue
// (always 0 to 7) replaces the tone's.
struct badgeData {
  BadgeTone tone = ToneNeutral;
  int64_t hue = 0;
  bool hasHue = false;
  bool mono = false;
  bool tag = false;
};
// The style record of a badge or range bar node, else null.
badgeData* badgeStyle(Node& n);
// Fill and text colour.
std::pair<render::Color, render::Color> badgeColors(const theme::Theme& th, const badgeData& b);

// An underlined focusable text running onClick on a click, a typed space or a line feed.
NodePtr Link(std::string id, std::string text, std::function<void()> onClick);
// A key chord's label in a small bordered box.
NodePtr Kbd(std::string text);
// A short label on a coloured pill.
NodePtr Badge(std::string text);

struct BreadcrumbSegment {
  std::string Label;
  std::function<void()> OnSelect;
};
struct breadcrumbData {
  std::vector<BreadcrumbSegment> segments;
};
// Segments separated by chevrons; every segment but the last can be picked.
NodePtr Breadcrumb(std::string id, std::vector<BreadcrumbSegment> segments);

struct emptyStateData {
  std::string title;
  std::string detail;
  icons::Icon icon;
  ViewPtr action;
};
// A centred placeholder for an empty list or pane; EmptyIcon and Action complete it.
NodePtr EmptyState(std::string title, std::string detail);

// A Markdown document as a view. Nothing lays one out yet; OnLink is its only operation.
struct markdownView : View {
  std::string id;
  std::string src;
  std::function<void(const std::string&)> onLink;
  layout::ElementPtr Layout(Ctx&) override { return nullptr; }
};

struct linkState : focusFlag {
  bool hovered = false;
  std::function<void()> activate;
  bool disabled = false;
  Ctx* ctx = nullptr;

  void HandleText(const std::vector<char32_t>& text) override;
};

struct breadcrumbState {
  int64_t hover = -1;
};

// Where each segment lies: [x, x + w] from the frame's left edge plus Spacing.S, the width
// including the chevron of every segment but the last.
struct crumbSpan {
  float x = 0;
  float w = 0;
  float labelW = 0;
};
std::vector<crumbSpan> breadcrumbLayout(const std::vector<BreadcrumbSegment>& segments,
                                        float frameX);

layout::ElementPtr layoutLink(Node& n, Ctx& ctx);
layout::ElementPtr layoutKbd(Node& n, Ctx& ctx);
layout::ElementPtr layoutBadge(Node& n, Ctx& ctx);
layout::ElementPtr layoutBreadcrumb(Node& n, Ctx& ctx);
layout::ElementPtr layoutEmptyState(Node& n, Ctx& ctx);

}  // namespace zelk::ui
