#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/rect.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/view.hpp"

namespace zelk::ui {

// Which widget a node describes. Kinds 6–12 and 18–49 are laid out by their widget, through the
// kind registry; an unregistered kind lays out as an empty element.
using nodeKind = int64_t;
inline constexpr nodeKind KindColumn = 0;
inline constexpr nodeKind KindRow = 1;
inline constexpr nodeKind KindStack = 2;
inline constexpr nodeKind KindCenter = 3;
inline constexpr nodeKind KindSpacer = 4;
inline constexpr nodeKind KindGrid = 5;
inline constexpr nodeKind KindText = 6;
inline constexpr nodeKind KindParagraph = 7;
inline constexpr nodeKind KindButton = 8;
inline constexpr nodeKind KindTextField = 9;
inline constexpr nodeKind KindTextArea = 10;
inline constexpr nodeKind KindCheckbox = 11;
inline constexpr nodeKind KindIconButton = 12;
inline constexpr nodeKind KindViewOf = 13;
inline constexpr nodeKind KindRaw = 14;
inline constexpr nodeKind KindHLine = 15;
inline constexpr nodeKind KindVLine = 16;
inline constexpr nodeKind KindIcon = 17;
inline constexpr nodeKind KindAlert = 18;
inline constexpr nodeKind KindCard = 19;
inline constexpr nodeKind KindSpinner = 20;
inline constexpr nodeKind KindRadio = 21;
inline constexpr nodeKind KindSegmented = 22;
inline constexpr nodeKind KindSelect = 23;
inline constexpr nodeKind KindDropdown = 24;
inline constexpr nodeKind KindMenuButton = 25;
inline constexpr nodeKind KindNav = 26;
inline constexpr nodeKind KindTabs = 27;
inline constexpr nodeKind KindBreadcrumb = 28;
inline constexpr nodeKind KindTagEdit = 29;
inline constexpr nodeKind KindScroll = 30;
inline constexpr nodeKind KindSwitch = 31;
inline constexpr nodeKind KindForm = 32;
inline constexpr nodeKind KindPopover = 33;
inline constexpr nodeKind KindContextMenu = 34;
inline constexpr nodeKind KindBadge = 35;
inline constexpr nodeKind KindKbd = 36;
inline constexpr nodeKind KindLink = 37;
inline constexpr nodeKind KindDisclosure = 38;
inline constexpr nodeKind KindAccordion = 39;
inline constexpr nodeKind KindProgress = 40;
inline constexpr nodeKind KindSkeleton = 41;
inline constexpr nodeKind KindEmptyState = 42;
inline constexpr nodeKind KindSlider = 43;
inline constexpr nodeKind KindStepper = 44;
inline constexpr nodeKind KindImage = 45;
inline constexpr nodeKind KindEditableLabel = 46;
inline constexpr nodeKind KindPathList = 47;
inline constexpr nodeKind KindInputGroup = 48;
inline constexpr nodeKind KindRangeBar = 49;

// How a text that does not fit is cut.
enum class EllipsisMode : int64_t { EllipsisNone = 0, EllipsisEnd = 1, EllipsisMiddle = 2 };
inline constexpr EllipsisMode EllipsisNone = EllipsisMode::EllipsisNone;
inline constexpr EllipsisMode EllipsisEnd = EllipsisMode::EllipsisEnd;
inline constexpr EllipsisMode EllipsisMiddle = EllipsisMode::EllipsisMiddle;

// A coloured byte range of a field's text.
struct TextSpan {
  int64_t Start = 0;
  int64_t End = 0;
  render::Color Color;
};

// One completion; the text inserted is Insert when not empty, else Label.
struct Suggestion {
  std::string Label;
  std::string Detail;
  std::string Insert;
};
// (value, caret) → (suggestions, start, end of the range a chosen one replaces).
using SuggestFunc = std::function<std::tuple<std::vector<Suggestion>, int64_t, int64_t>(
    const std::string& value, int64_t caret)>;

// What to show on hover and the byte range it explains.
struct HoverCard {
  std::string Title;
  std::string Body;
  int64_t Start = 0;
  int64_t End = 0;
};
using HoverInfoFunc =
    std::function<std::optional<HoverCard>(const std::string& value, int64_t offset)>;

// What an icon button or drop-down keeps under its id + "-menu".
struct dropdownState {
  std::shared_ptr<ui::Menu> menu;
};

// A node's tooltip, kept under the tooltip id + "#tip". Clearing hovered and visible hides it at
// once and restarts its delay on the next hover.
struct tooltipState {
  bool hovered = false;
  TimePoint hoverAt{};
  bool visible = false;
  render::Rect anchor;
  std::string text;
};

// Absolute placement in the parent: corner 0 top-left, 1 top-right, 2 bottom-left, 3
// bottom-right; dx in from the corner's side edge, dy in from its top or bottom edge.
struct floatSpec {
  int64_t corner = 0;
  float dx = 0;
  float dy = 0;
};

class Node;
using NodePtr = std::shared_ptr<Node>;

// Defined with their widgets (display_widgets.hpp, image.hpp).
enum class BadgeTone : int64_t;
enum class ImageFit : int64_t;
// Defined with the select (select.hpp).
struct SelectOption;

// One widget description of the declarative tree; the kind selects what the other fields mean.
// Nodes live for one build: whatever a widget keeps between frames lives in the widget store
// under the node's id. Builders change the node and return it, so a tree reads as one
// expression: Column(a, b)->Gap(8)->Padding(12).
class Node : public View, public std::enable_shared_from_this<Node> {
 public:
  nodeKind kind = KindColumn;
  std::string id;
  std::vector<ViewPtr> children;
  ViewPtr child;
  ViewPtr inner;
  layout::ElementPtr raw;
  std::string text;
  Spec spec;
  std::function<void()> onClick;
  std::vector<MenuItem> menuItems;
  bool hasMenu = false;
  bool hidden = false;
  std::function<void(const std::string&)> onChange;
  std::function<void(const std::string&)> onSubmit;
  std::function<void(bool)> onToggle;
  bool checked = false;
  bool disabled = false;
  int64_t variant = 0;
  int64_t cols = 0;
  icons::Icon icon;
  std::string hint;
  std::string placeholder;
  icons::Icon iconStart;
  icons::Icon iconEnd;
  bool password = false;
  std::function<std::vector<TextSpan>(const std::string&)> highlight;
  SuggestFunc suggest;
  HoverInfoFunc hoverInfo;
  float lineThick = 0;
  render::Color lineColor;
  float iconSize = 0;
  render::Color iconColor;
  bool labelMuted = false;
  bool labelStrike = false;
  bool defaultFocus = false;
  bool focusNow = false;
  bool ghostHover = false;
  std::any extra;
  int64_t selected = 0;
  std::function<void(int64_t, const std::string&)> onSelectIdx;
  std::function<void(int64_t)> onCloseIdx;
  std::string tooltip;
  EllipsisMode ellipsis = EllipsisNone;
  std::optional<floatSpec> float_;

  explicit Node(nodeKind k = KindColumn) : kind(k) {}

  // Scroll nodes only: never taller than the content; stay at the bottom; a fixed bar mode.
  NodePtr FitContent();
  NodePtr Follow(bool on);
  NodePtr Scrollbars(int64_t mode);

  // The node's element for this frame (placement and tooltip included).
  layout::ElementPtr Layout(Ctx& ctx) override;

  // Sizing and spacing.
  NodePtr Gap(float g);
  NodePtr Padding(float p);
  NodePtr PaddingXY(float x, float y);
  NodePtr PaddingLeft(float p);
  NodePtr PaddingRight(float p);
  NodePtr PaddingTop(float p);
  NodePtr PaddingBottom(float p);
  NodePtr Margin(float m);
  NodePtr MarginXY(float x, float y);
  NodePtr MarginLeft(float m);
  NodePtr MarginRight(float m);
  NodePtr MarginTop(float m);
  NodePtr MarginBottom(float m);
  NodePtr Wrap();
  NodePtr Grow(float g);
  NodePtr Shrink(float s);
  NodePtr Width(float w);
  // The least a row may shrink it to (with Shrink).
  NodePtr MinWidth(float w);
  NodePtr MaxWidth(float w);
  // Also a minimum height of h, unless one is set already.
  NodePtr Height(float h);
  NodePtr Frame(float w, float h);
  // Text and paragraph: the font size; any other kind: width and height.
  NodePtr Size(float v);
  // Text and paragraph: the font weight; any other kind: nothing.
  NodePtr Weight(int64_t w);
  NodePtr Align(layout::Align a);
  NodePtr Justify(layout::Justify j);

  // Decoration, merged over the node's spec.
  NodePtr Style(const ui::Spec& s);
  NodePtr Background(Token t);
  NodePtr BackgroundColor(render::Color c);
  NodePtr Border(Token t, float width);
  NodePtr BorderColor(render::Color c, float width);
  NodePtr BorderTop(Token t, float width);
  NodePtr BorderRight(Token t, float width);
  NodePtr BorderBottom(Token t, float width);
  NodePtr BorderLeft(Token t, float width);
  NodePtr BorderTopColor(render::Color c, float width);
  NodePtr BorderRightColor(render::Color c, float width);
  NodePtr BorderBottomColor(render::Color c, float width);
  NodePtr BorderLeftColor(render::Color c, float width);
  NodePtr BorderStyle(render::BorderStyle s);
  NodePtr Radius(float r);
  NodePtr RadiusTopLeft(float r);
  NodePtr RadiusTopRight(float r);
  NodePtr RadiusBottomRight(float r);
  NodePtr RadiusBottomLeft(float r);

  // Behaviour and content.
  NodePtr DefaultFocus();
  NodePtr FocusNow(bool on);
  NodePtr OnClick(std::function<void()> f);
  NodePtr OnChange(std::function<void(const std::string&)> f);
  NodePtr OnSubmit(std::function<void(const std::string&)> f);
  // The same field as OnSubmit.
  NodePtr OnSave(std::function<void(const std::string&)> f);
  NodePtr OnToggle(std::function<void(bool)> f);
  NodePtr OnSelectItem(std::function<void(int64_t, const std::string&)> f);
  NodePtr OnTabClose(std::function<void(int64_t)> f);
  NodePtr Disabled(bool on);
  NodePtr Primary();
  NodePtr Secondary();
  NodePtr Subtle();
  NodePtr Ghost();
  NodePtr HoverFill();
  NodePtr IconStart(icons::Icon i);
  NodePtr IconEnd(icons::Icon i);
  NodePtr Hint(std::string h);
  NodePtr Placeholder(std::string p);
  NodePtr Highlight(std::function<std::vector<TextSpan>(const std::string&)> f);
  NodePtr Suggest(SuggestFunc f);
  NodePtr HoverInfo(HoverInfoFunc f);
  NodePtr Password(bool on);
  NodePtr Check(bool on);
  NodePtr LabelMuted(bool on);
  NodePtr LabelStrike(bool on);
  NodePtr Selected(int64_t index);
  NodePtr Float(int64_t corner, float dx, float dy);
  NodePtr Reveal(bool show);
  NodePtr Menu(std::vector<MenuItem> items);
  // Text nodes and editable labels only.
  NodePtr Ellipsis(EllipsisMode mode);
  NodePtr Tooltip(std::string text);
  // Menu buttons: no chevron part; caption-size label and rows.
  NodePtr NoChevron();
  NodePtr CaptionText();
  // Menu buttons and popovers: the side the menu or panel opens on (0 below, 1 above, 2 left,
  // 3 right); other kinds are unchanged.
  NodePtr Placement(int64_t placement);
  // Popovers and disclosures: the open flag the application owns; popovers: the request to
  // change it.
  NodePtr Open(bool open);
  NodePtr OnOpenChange(std::function<void(bool)> f);

  // Paragraph only: alignment of each line (start, centre or end); selection under a stable id.
  NodePtr TextAlign(layout::Align a);
  NodePtr Selectable(std::string id);
  // Text area only: the row limits (min at least 1, max at least min).
  NodePtr Rows(int64_t min, int64_t max);
  // Slider and number stepper only.
  NodePtr Min(double v);
  NodePtr Max(double v);
  NodePtr Step(double v);
  NodePtr OnFloatChange(std::function<void(double)> f);
  // Badge and range bar only (Mono: badge only); a hue outside 0 to 7 is ignored.
  NodePtr Tone(BadgeTone t);
  NodePtr Hue(int64_t hue);
  NodePtr Mono();
  // Empty state only.
  NodePtr EmptyIcon(icons::Icon i);
  NodePtr Action(ViewPtr v);
  // A node wrapping a Markdown view only.
  NodePtr OnLink(std::function<void(const std::string&)> f);
  // Image only.
  NodePtr Fit(ImageFit f);
  // Progress only.
  NodePtr Indeterminate();
  // Alert only: a close mark, and the whole alert dismisses on a release.
  NodePtr Dismissable(std::function<void()> f);
  // Card only: shadow variant, title-line actions, footer and the accent border.
  NodePtr Flat();
  NodePtr Elevated();
  NodePtr Actions(std::vector<ViewPtr> actions);
  NodePtr Footer(ViewPtr footer);
  NodePtr CardSelected(bool on);
  // Accordion only: the open sections (replacing any earlier list), the exclusive flag, and the
  // callback that hears each section's request.
  NodePtr OpenIDs(const std::vector<std::string>& ids);
  NodePtr Exclusive();
  NodePtr OnAccordionToggle(std::function<void(const std::string&, bool)> f);
  // Path list only: the new list after a removal, the add button's action and text, the text
  // of an empty list, the rows' icon, and no add button.
  NodePtr OnPaths(std::function<void(const std::vector<std::string>&)> f);
  NodePtr OnAdd(std::function<void()> f);
  NodePtr AddLabel(std::string label);
  NodePtr PathEmptyText(std::string text);
  NodePtr PathIcon(icons::Icon icon);
  NodePtr NoAdd();
  // Tag editor only: the new list after a tag was added or removed.
  NodePtr OnTags(std::function<void(const std::vector<std::string>&)> f);
  // Form only: consecutive rows between headings share one card.
  NodePtr Grouped();
  // Any node: width and height (and a minimum height unless one is set); a skeleton also
  // rounds fully.
  NodePtr Circle(float size);
  // Tab strips only: close boxes, the attached look, the background (alpha 0: the theme's
  // chrome) and the right-click menu of a tab.
  NodePtr Closable(bool on);
  NodePtr Attached();
  NodePtr TabBackground(render::Color c);
  NodePtr OnTabContextMenu(std::function<std::vector<MenuItem>(int64_t)> f);
  // Selects only: a colour for the option with the value; a colour per option.
  NodePtr OptionColor(const std::string& value, render::Color c);
  NodePtr OptionColors(std::function<render::Color(const SelectOption&)> f);
  // Navigation bars only.
  NodePtr NavBackground(render::Color c);

 private:
  NodePtr self() { return shared_from_this(); }
};

// Structural constructors.
NodePtr Column(std::vector<ViewPtr> children);
NodePtr Row(std::vector<ViewPtr> children);
template <class... V>
NodePtr Column(V&&... views) {
  return Column(std::vector<ViewPtr>{ViewPtr(std::forward<V>(views))...});
}
template <class... V>
NodePtr Row(V&&... views) {
  return Row(std::vector<ViewPtr>{ViewPtr(std::forward<V>(views))...});
}
NodePtr Stack(std::vector<ViewPtr> children);
NodePtr Grid(int64_t cols, std::vector<ViewPtr> children);
NodePtr Center(ViewPtr child);
NodePtr Spacer();
NodePtr ViewOf(ViewPtr inner);
NodePtr Raw(layout::ElementPtr e);
NodePtr HLine(float thickness, render::Color colour);
NodePtr VLine(float thickness, render::Color colour);
NodePtr Icon(icons::Icon icon, float size, render::Color colour);
NodePtr Scroll(std::string id, ViewPtr child);
// Kind 30's layout (scroll_view.cpp): the scroll view kept under the node's id.
layout::ElementPtr layoutScroll(Node& n, Ctx& ctx);

// The width the responsive view's element had after the last layout; 0 before the first.
struct responsiveState {
  float width = 0;
};
// A view built from the width it had in the previous frame; a width change asks for a frame.
ViewPtr Responsive(std::string id, std::function<ViewPtr(float width)> child);
// Whether the width a responsive view saw differs from the last one (NaN twice is no change).
bool responsiveWidthChanged(float before, float now);

// The widget kinds' layout functions, filled by the widget packages.
using KindLayoutFunc = std::function<layout::ElementPtr(Node&, Ctx&)>;
void RegisterKindLayout(nodeKind kind, KindLayoutFunc f);

// Shows a node's tooltip; replaceable by the tooltip package. The default only keeps the text in
// the state under id + "#tip".
using TooltipAttacher =
    std::function<void(Ctx&, const std::string& id, const std::string& text, layout::ElementPtr)>;
void SetTooltipAttacher(TooltipAttacher f);
void attachNodeTooltip(Ctx& ctx, const std::string& id, const std::string& text,
                       const layout::ElementPtr& e);

// The structural and registered kinds; null only when a widget's layout returns nothing.
layout::ElementPtr layoutKind(Node& node, Ctx& ctx);
// An absent node gives an empty element.
layout::ElementPtr Layout(Node* node, Ctx& ctx);
// The elements of the views in order, leaving out absent views and views that give nothing.
std::vector<layout::ElementPtr> layoutViews(Ctx& ctx, const std::vector<ViewPtr>& views);

}  // namespace zelk::ui
