/*
 * Turns the node descriptions of a declarative tree into layout elements. Constructors pick a
 * node's kind, builders fill in its fields, and on each build Node::Layout calls layoutKind, then
 * applies floating placement and the tooltip. Structural kinds are built in place and recurse into
 * their children; the rest go through a registry that must be filled before such a node is laid
 * out. Nodes keep nothing between frames: tooltip, menu and responsive-width state is looked up in
 * the Ctx by id, so a changed id means different state.
 */
#include "zelk/ui/core/node.hpp"

#include <array>
#include <cmath>

#include "zelk/render/spritesheet.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::ui {
namespace {

// One slot per kind, 0 to 49, indexed by the kind itself; an empty function marks a kind nobody
// registered. As a function-local static it is built on first use, so registrations made during
// static initialisation work in any order.
std::array<KindLayoutFunc, 50>& kindRegistry() {
  static std::array<KindLayoutFunc, 50> registry;
  return registry;
}

// Records the text without showing anything, and leaves the element untouched. The "#tip" key has
// to match the one Node::Layout peeks at when it suppresses a tooltip.
void defaultAttachTooltip(Ctx& ctx, const std::string& id, const std::string& text,
                          const layout::ElementPtr&) {
  auto state =
      ctx.Widget<tooltipState>(id + "#tip", [] { return std::make_shared<tooltipState>(); });
  if (state) state->text = text;
}

// Returns a reference so that SetTooltipAttacher can assign through it. The slot starts with the
// default and is never left empty, so attachNodeTooltip can call it unchecked.
TooltipAttacher& tooltipAttacher() {
  static TooltipAttacher attach = defaultAttachTooltip;
  return attach;
}

// Builders return shared_from_this(), which throws std::bad_weak_ptr unless a shared_ptr already
// owns the node. Creating every node here meets that before the first builder call.
NodePtr make(nodeKind kind) { return std::make_shared<Node>(kind); }

// Layout style, then visuals: the style record's sizes onto the layout style before the element is
// made, its decoration (resolved with no state) onto the element.
layout::ElementPtr structural(Ctx& ctx, const Node& n, layout::Style style,
                              std::vector<layout::ElementPtr> children) {
  layout::ElementPtr e =
      layout::New(applyLayoutSpec(std::move(style), n.spec), std::move(children));
  applyVisualSpec(*e, ctx.Theme(), false, false, false, false, false, n.spec);
  return e;
}

layout::ElementPtr layoutIcon(Node& n, Ctx& ctx) {
  // A size of zero or less means the theme's small icon size.
  const float size = n.iconSize > 0 ? n.iconSize : ctx.Theme()->Metrics.IconSizeSM;
  const layout::Edges pad = n.spec.hasPad ? n.spec.pad : layout::Edges{};
  // Padding is added outside the icon, so it enlarges the box instead of shrinking the picture:
  // size 16 with padding 4 all round gives 24 by 24. The zero shrink factor keeps a crowded row
  // from squeezing it.
  layout::Style style =
      layout::Box().Size(pad.Left + pad.Right + size, pad.Top + pad.Bottom + size).FlexShrink(0);
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), n.spec));
  // The closure is stored in the element itself, so it holds a raw pointer; a shared_ptr would
  // form a cycle and the element would never be freed. Icon and tint are copied because the node
  // may be gone by paint time. Frame and padding are read when painting, as layout sets the frame
  // only after this point.
  e->Paint = [el = e.get(), icon = n.icon, tint = n.iconColor](render::DrawList& dl,
                                                               shape::TextEngine*) {
    render::SpriteSheet* sheet = frameIcons();
    if (sheet == nullptr || icon.Empty()) return;
    const layout::Edges& p = el->Style.Padding;
    const render::Rect& f = el->Frame;
    sheet->Draw(dl, icon, f.X + p.Left, f.Y + p.Top, f.W - p.Left - p.Right, f.H - p.Top - p.Bottom,
                tint);
  };
  return e;
}

// Builds its child from the width measured in the previous frame, because the width of this frame
// is known only after layout. The measured width lives in responsiveState; the view object itself
// holds only the id and the child function.
class responsive final : public View {
 public:
  responsive(std::string id, std::function<ViewPtr(float)> child)
      : id_(std::move(id)), child_(std::move(child)) {}

  layout::ElementPtr Layout(Ctx& ctx) override {
    auto state =
        ctx.Widget<responsiveState>(id_, [] { return std::make_shared<responsiveState>(); });
    const float width = state ? state->width : 0;
    layout::ElementPtr e;
    if (child_) {
      if (ViewPtr v = child_(width)) e = v->Layout(ctx);
    }
    // An absent child still gives a box, so there is an element whose width can be measured for
    // the next frame.
    if (!e) e = layout::New(layout::Box());
    if (!state) return e;
    // The child's element may already carry a hook, for instance when the child is itself
    // responsive on the same element. It is moved out here and called from the new hook, since
    // plain assignment would drop it.
    layout::AfterLayoutFunc before = std::move(e->AfterLayout);
    Ctx* c = &ctx;
    // The hook shares ownership of the state but only points at the Ctx, which must therefore
    // outlive the element's layout.
    e->AfterLayout = [before = std::move(before), state, c](layout::Element& el) {
      const bool again = before ? before(el) : false;
      const float now = el.LayoutSize().first;
      // The width is stored before the frame is requested, so the next build sees it. With a first
      // layout 640 wide, the child is built with 0, 640 is stored and a frame requested; the
      // second build gets 640, measures 640 and the requests stop. A child whose width keeps
      // changing in response keeps requesting frames.
      if (responsiveWidthChanged(state->width, now)) {
        state->width = now;
        c->Invalidate();
      }
      // Only the earlier hook's answer is passed on; a width change is handled by a later frame,
      // not through this result.
      return again;
    };
    return e;
  }

 private:
  std::string id_;
  std::function<ViewPtr(float)> child_;
};

}  // namespace

bool responsiveWidthChanged(float before, float now) {
  // Two NaN widths in a row count as unchanged: an element whose width stays unset must not
  // ask for a frame on every frame.
  if (std::isnan(before) && std::isnan(now)) return false;
  // The comparison is exact, with no tolerance, so 640 against 640.5 is a change. NaN against a
  // number compares unequal and is a change too.
  return !(before == now);
}

// A kind outside the table is ignored, a second registration replaces the first, and an empty
// function clears the slot. Kinds with their own case in layoutKind never reach the table, so
// registering one of those has no effect.
void RegisterKindLayout(nodeKind kind, KindLayoutFunc f) {
  if (kind < 0 || kind >= static_cast<nodeKind>(kindRegistry().size())) return;
  kindRegistry()[static_cast<size_t>(kind)] = std::move(f);
}

// An empty function restores the default instead of being stored, because calling an empty
// std::function throws.
void SetTooltipAttacher(TooltipAttacher f) {
  tooltipAttacher() = f ? std::move(f) : TooltipAttacher(defaultAttachTooltip);
}

void attachNodeTooltip(Ctx& ctx, const std::string& id, const std::string& text,
                       const layout::ElementPtr& e) {
  if (!e || text.empty()) return;
  // Without an id the context supplies one, so the attacher still gets a key for the tooltip's
  // state.
  tooltipAttacher()(ctx, id.empty() ? ctx.autoID("tooltip", "") : id, text, e);
}

// The result can be shorter than the input, so positions in the two lists need not match. A grid
// given a, null, b gets two children, and the null reserves no cell.
std::vector<layout::ElementPtr> layoutViews(Ctx& ctx, const std::vector<ViewPtr>& views) {
  std::vector<layout::ElementPtr> out;
  out.reserve(views.size());
  for (const ViewPtr& v : views) {
    if (!v) continue;
    if (layout::ElementPtr e = v->Layout(ctx)) out.push_back(std::move(e));
  }
  return out;
}

layout::ElementPtr layoutKind(Node& n, Ctx& ctx) {
  using layout::Box;
  // Kinds handled here need no registration; everything else falls to the registry after the
  // switch.
  switch (n.kind) {
    case KindColumn:
      return structural(ctx, n, Box().Direction(layout::FlexDirection::Column),
                        layoutViews(ctx, n.children));
    case KindRow:
      return structural(
          ctx, n, Box().Direction(layout::FlexDirection::Row).AlignItems(layout::Align::Center),
          layoutViews(ctx, n.children));
    case KindStack:
      return structural(ctx, n, Box().Display(layout::Display::Stack),
                        layoutViews(ctx, n.children));
    case KindCenter: {
      std::vector<layout::ElementPtr> kids;
      // Without a child, or with one that gives nothing, the centring box is still made and still
      // grows.
      if (n.child) {
        if (layout::ElementPtr c = n.child->Layout(ctx)) kids.push_back(std::move(c));
      }
      return structural(ctx, n,
                        Box()
                            .Direction(layout::FlexDirection::Column)
                            .JustifyContent(layout::Justify::Center)
                            .AlignItems(layout::Align::Center)
                            .FlexGrow(1),
                        std::move(kids));
    }
    case KindSpacer:
      // Only the layout half of the spec is applied, so a background or border set on a spacer has
      // no effect.
      return layout::New(applyLayoutSpec(Box().FlexGrow(1), n.spec));
    case KindGrid: {
      // A negative count is raised to zero before the cast, as -1 turned into size_t would ask for
      // an enormous vector. Grid(3) gives three equal fraction tracks.
      std::vector<layout::Track> cols(static_cast<size_t>(std::max<int64_t>(n.cols, 0)),
                                      layout::Track{layout::TrackKind::Fraction, 1});
      return structural(ctx, n,
                        Box()
                            .Display(layout::Display::Grid)
                            .GridCols(std::move(cols))
                            .GridAutoRows({layout::TrackKind::Content, 0}),
                        layoutViews(ctx, n.children));
    }
    case KindViewOf: {
      // No wrapper element is added: the spec is applied to the inner view's own element, on top
      // of the style it already has.
      layout::ElementPtr e = n.inner ? n.inner->Layout(ctx) : nullptr;
      if (!e) return layout::New(Box());
      e->Style = applyLayoutSpec(std::move(e->Style), n.spec);
      applyVisualSpec(*e, ctx.Theme(), false, false, false, false, false, n.spec);
      return e;
    }
    case KindRaw:
      if (!n.raw) return layout::New(Box());
      // This changes the caller's element itself, not a copy, so an element reused in later frames
      // has the spec applied to it again. Decoration from the spec is not applied.
      n.raw->Style = applyLayoutSpec(std::move(n.raw->Style), n.spec);
      return n.raw;
    case KindHLine:
    case KindVLine: {
      // Only the thickness is fixed; the length is left to the spec and the parent.
      layout::Style style = n.kind == KindHLine ? Box().H(n.lineThick) : Box().W(n.lineThick);
      layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), n.spec));
      e->Style.BgColor = n.lineColor;
      return e;
    }
    case KindIcon:
      return layoutIcon(n, ctx);
    default:
      break;
  }
  // The kind is a plain integer, so it is checked before the cast to an index; a negative one
  // would otherwise become a huge index.
  if (n.kind >= 0 && n.kind < static_cast<nodeKind>(kindRegistry().size())) {
    if (const KindLayoutFunc& f = kindRegistry()[static_cast<size_t>(n.kind)]) return f(n, ctx);
  }
  return layout::New(Box());
}

layout::ElementPtr Layout(Node* node, Ctx& ctx) {
  if (node == nullptr) return layout::New(layout::Box());
  return node->Layout(ctx);
}

layout::ElementPtr Node::Layout(Ctx& ctx) {
  // The kind's own layout runs first, so the placement below overrides any position it chose.
  layout::ElementPtr el = layoutKind(*this, ctx);
  if (el && float_) {
    layout::Style& s = el->Style;
    s.Pos = layout::Position::Absolute;
    // Only the two edges that meet at the corner are set. Float(3, 8, 12) gives Right 8 and Bottom
    // 12 and leaves Left and Top as they were. A corner outside 0 to 3 matches neither test and
    // acts as top-left.
    const int64_t c = float_->corner;
    if (c == 1 || c == 3) {
      s.Right = float_->dx;
    } else {
      s.Left = float_->dx;
    }
    if (c == 2 || c == 3) {
      s.Bottom = float_->dy;
    } else {
      s.Top = float_->dy;
    }
  }
  if (!el || tooltip.empty()) return el;
  const std::string tipID = ctx.autoID("node", id);
  bool suppressed = false;
  // An icon button shows no tooltip while its own menu is open or while it is hidden. A menu state
  // that does not exist yet counts as closed.
  if (kind == KindIconButton) {
    if (hasMenu && !id.empty()) {
      auto dd = ctx.peekWidget<dropdownState>(id + "-menu");
      suppressed = dd && dd->menu && dd->menu->Open;
    }
    if (!suppressed) suppressed = hidden;
  }
  if (suppressed) {
    // Tooltip state outlives the frame, so merely skipping the attach would leave flags from an
    // earlier hover set. They are cleared under the same key the default attacher uses.
    if (auto tip = ctx.peekWidget<tooltipState>(tipID + "#tip")) {
      tip->hovered = false;
      tip->visible = false;
    }
    return el;
  }
  attachNodeTooltip(ctx, tipID, tooltip, el);
  return el;
}

// --- Builders.

NodePtr Node::Gap(float g) {
  spec.gap = g;
  spec.hasGap = true;
  return self();
}
NodePtr Node::Padding(float p) {
  spec.pad = {p, p, p, p};
  spec.hasPad = true;
  return self();
}
NodePtr Node::PaddingXY(float x, float y) {
  // Edges alternates vertical and horizontal sides, so PaddingXY(8, 2) stores {2, 8, 2, 8}: 8 at
  // left and right, 2 at top and bottom.
  spec.pad = {y, x, y, x};
  spec.hasPad = true;
  return self();
}
// The one-side builders keep the other sides, so order matters: Padding(12)->PaddingLeft(4) leaves
// 12 on three sides, while the reverse order ends with 12 on all four.
NodePtr Node::PaddingLeft(float p) {
  spec.hasPad = true;
  spec.pad.Left = p;
  return self();
}
NodePtr Node::PaddingRight(float p) {
  spec.hasPad = true;
  spec.pad.Right = p;
  return self();
}
NodePtr Node::PaddingTop(float p) {
  spec.hasPad = true;
  spec.pad.Top = p;
  return self();
}
NodePtr Node::PaddingBottom(float p) {
  spec.hasPad = true;
  spec.pad.Bottom = p;
  return self();
}
// Margins follow the same order rule as padding: this overwrites every side, the one-side calls
// below change just theirs.
NodePtr Node::Margin(float m) {
  spec.margin = {m, m, m, m};
  spec.hasMargin = true;
  return self();
}
NodePtr Node::MarginXY(float x, float y) {
  spec.margin = {y, x, y, x};
  spec.hasMargin = true;
  return self();
}
NodePtr Node::MarginLeft(float m) {
  spec.hasMargin = true;
  spec.margin.Left = m;
  return self();
}
NodePtr Node::MarginRight(float m) {
  spec.hasMargin = true;
  spec.margin.Right = m;
  return self();
}
NodePtr Node::MarginTop(float m) {
  spec.hasMargin = true;
  spec.margin.Top = m;
  return self();
}
NodePtr Node::MarginBottom(float m) {
  spec.hasMargin = true;
  spec.margin.Bottom = m;
  return self();
}
NodePtr Node::Wrap() {
  spec.wrap = true;
  spec.hasWrap = true;
  return self();
}
NodePtr Node::Grow(float g) {
  spec.grow = g;
  spec.hasGrow = true;
  return self();
}
NodePtr Node::Shrink(float s) {
  spec.shrink = s;
  spec.hasShrink = true;
  return self();
}
NodePtr Node::Width(float w) {
  spec.width = w;
  spec.hasW = true;
  return self();
}
NodePtr Node::MinWidth(float w) {
  spec.minW = w;
  spec.hasMinW = true;
  return self();
}
NodePtr Node::MaxWidth(float w) {
  spec.maxW = w;
  spec.hasMaxW = true;
  return self();
}
NodePtr Node::Height(float h) {
  spec.height = h;
  spec.hasH = true;
  if (!spec.hasMinH) {
    spec.minH = h;
    spec.hasMinH = true;
  }
  return self();
}
// Unlike Height, this sets no minimum height.
NodePtr Node::Frame(float w, float h) {
  spec.width = w;
  spec.height = h;
  spec.hasW = spec.hasH = true;
  return self();
}
NodePtr Node::Size(float v) {
  if (kind == KindText || kind == KindParagraph) {
    spec.fontSize = v;
    spec.hasFontSize = true;
  } else {
    spec.width = spec.height = v;
    spec.hasW = spec.hasH = true;
  }
  return self();
}
NodePtr Node::Weight(int64_t w) {
  if (kind == KindText || kind == KindParagraph) {
    spec.fontWeight = w;
    spec.hasFontWeight = true;
  }
  return self();
}
NodePtr Node::Align(layout::Align a) {
  spec.align = a;
  spec.hasAlign = true;
  return self();
}
NodePtr Node::Justify(layout::Justify j) {
  spec.justify = j;
  spec.hasJustify = true;
  return self();
}

NodePtr Node::Style(const ui::Spec& s) {
  spec = merge(spec, s);
  return self();
}
// This and the decoration builders below each make a small spec and pass it through Style, so
// merge alone decides how repeated calls combine.
NodePtr Node::Background(Token t) { return Style(ui::Background(t)); }
NodePtr Node::BackgroundColor(render::Color c) { return Style(ui::BackgroundColor(c)); }
NodePtr Node::Border(Token t, float w) { return Style(ui::Spec{}.Border(t, w)); }
NodePtr Node::BorderColor(render::Color c, float w) { return Style(ui::Spec{}.BorderColor(c, w)); }
NodePtr Node::BorderTop(Token t, float w) { return Style(ui::Spec{}.BorderTop(t, w)); }
NodePtr Node::BorderRight(Token t, float w) { return Style(ui::Spec{}.BorderRight(t, w)); }
NodePtr Node::BorderBottom(Token t, float w) { return Style(ui::Spec{}.BorderBottom(t, w)); }
NodePtr Node::BorderLeft(Token t, float w) { return Style(ui::Spec{}.BorderLeft(t, w)); }
NodePtr Node::BorderTopColor(render::Color c, float w) {
  return Style(ui::Spec{}.BorderTopColor(c, w));
}
NodePtr Node::BorderRightColor(render::Color c, float w) {
  return Style(ui::Spec{}.BorderRightColor(c, w));
}
NodePtr Node::BorderBottomColor(render::Color c, float w) {
  return Style(ui::Spec{}.BorderBottomColor(c, w));
}
NodePtr Node::BorderLeftColor(render::Color c, float w) {
  return Style(ui::Spec{}.BorderLeftColor(c, w));
}
NodePtr Node::BorderStyle(render::BorderStyle s) { return Style(ui::Spec{}.BorderStyle(s)); }
NodePtr Node::Radius(float r) { return Style(ui::Spec{}.Radius(r)); }
NodePtr Node::RadiusTopLeft(float r) { return Style(ui::Spec{}.RadiusTopLeft(r)); }
NodePtr Node::RadiusTopRight(float r) { return Style(ui::Spec{}.RadiusTopRight(r)); }
NodePtr Node::RadiusBottomRight(float r) { return Style(ui::Spec{}.RadiusBottomRight(r)); }
NodePtr Node::RadiusBottomLeft(float r) { return Style(ui::Spec{}.RadiusBottomLeft(r)); }

NodePtr Node::DefaultFocus() {
  defaultFocus = true;
  return self();
}
NodePtr Node::FocusNow(bool on) {
  focusNow = on;
  return self();
}
NodePtr Node::OnClick(std::function<void()> f) {
  onClick = std::move(f);
  return self();
}
NodePtr Node::OnChange(std::function<void(const std::string&)> f) {
  onChange = std::move(f);
  return self();
}
NodePtr Node::OnSubmit(std::function<void(const std::string&)> f) {
  onSubmit = std::move(f);
  return self();
}
NodePtr Node::OnSave(std::function<void(const std::string&)> f) { return OnSubmit(std::move(f)); }
NodePtr Node::OnToggle(std::function<void(bool)> f) {
  onToggle = std::move(f);
  return self();
}
NodePtr Node::OnSelectItem(std::function<void(int64_t, const std::string&)> f) {
  onSelectIdx = std::move(f);
  return self();
}
NodePtr Node::OnTabClose(std::function<void(int64_t)> f) {
  onCloseIdx = std::move(f);
  return self();
}
NodePtr Node::Disabled(bool on) {
  disabled = on;
  return self();
}
// The four variant builders write one number, so the last call wins: 0 secondary, 1 primary, 2
// subtle, 3 ghost. Zero is also the field's default, so Secondary matters only for undoing
// another.
NodePtr Node::Primary() {
  variant = 1;
  return self();
}
NodePtr Node::Secondary() {
  variant = 0;
  return self();
}
NodePtr Node::Subtle() {
  variant = 2;
  return self();
}
NodePtr Node::Ghost() {
  variant = 3;
  return self();
}
NodePtr Node::HoverFill() {
  ghostHover = true;
  return self();
}
NodePtr Node::IconStart(icons::Icon i) {
  iconStart = std::move(i);
  return self();
}
NodePtr Node::IconEnd(icons::Icon i) {
  iconEnd = std::move(i);
  return self();
}
NodePtr Node::Hint(std::string h) {
  hint = std::move(h);
  return self();
}
NodePtr Node::Placeholder(std::string p) {
  placeholder = std::move(p);
  return self();
}
NodePtr Node::Highlight(std::function<std::vector<TextSpan>(const std::string&)> f) {
  highlight = std::move(f);
  return self();
}
NodePtr Node::Suggest(SuggestFunc f) {
  suggest = std::move(f);
  return self();
}
NodePtr Node::HoverInfo(HoverInfoFunc f) {
  hoverInfo = std::move(f);
  return self();
}
NodePtr Node::Password(bool on) {
  password = on;
  return self();
}
NodePtr Node::Check(bool on) {
  checked = on;
  return self();
}
NodePtr Node::LabelMuted(bool on) {
  labelMuted = on;
  return self();
}
NodePtr Node::LabelStrike(bool on) {
  labelStrike = on;
  return self();
}
NodePtr Node::Selected(int64_t index) {
  selected = index;
  return self();
}
// The corner is stored unchecked and interpreted in Node::Layout.
NodePtr Node::Float(int64_t corner, float dx, float dy) {
  float_ = floatSpec{corner, dx, dy};
  return self();
}
// Stores the inverse. Node::Layout still lays out a hidden node; it is the kind's own layout that
// has to act on the flag.
NodePtr Node::Reveal(bool show) {
  hidden = !show;
  return self();
}
// The flag is kept apart from the list, so an empty list still marks the node as having a menu.
NodePtr Node::Menu(std::vector<MenuItem> items) {
  menuItems = std::move(items);
  hasMenu = true;
  return self();
}
NodePtr Node::Ellipsis(EllipsisMode mode) {
  if (kind == KindText || kind == KindEditableLabel) ellipsis = mode;
  return self();
}
NodePtr Node::Tooltip(std::string t) {
  tooltip = std::move(t);
  return self();
}

// --- Constructors.

NodePtr Column(std::vector<ViewPtr> children) {
  NodePtr n = make(KindColumn);
  n->children = std::move(children);
  return n;
}
NodePtr Row(std::vector<ViewPtr> children) {
  NodePtr n = make(KindRow);
  n->children = std::move(children);
  return n;
}
NodePtr Stack(std::vector<ViewPtr> children) {
  NodePtr n = make(KindStack);
  n->children = std::move(children);
  return n;
}
// Any count is accepted here; negative ones are clamped at layout.
NodePtr Grid(int64_t cols, std::vector<ViewPtr> children) {
  NodePtr n = make(KindGrid);
  n->cols = cols;
  n->children = std::move(children);
  return n;
}
NodePtr Center(ViewPtr child) {
  NodePtr n = make(KindCenter);
  n->child = std::move(child);
  return n;
}
NodePtr Spacer() { return make(KindSpacer); }
NodePtr ViewOf(ViewPtr inner) {
  NodePtr n = make(KindViewOf);
  n->inner = std::move(inner);
  return n;
}
// The node shares the element with the caller, and a null one lays out as an empty box.
NodePtr Raw(layout::ElementPtr e) {
  NodePtr n = make(KindRaw);
  n->raw = std::move(e);
  return n;
}
NodePtr HLine(float thickness, render::Color colour) {
  NodePtr n = make(KindHLine);
  n->lineThick = thickness;
  n->lineColor = colour;
  return n;
}
NodePtr VLine(float thickness, render::Color colour) {
  NodePtr n = make(KindVLine);
  n->lineThick = thickness;
  n->lineColor = colour;
  return n;
}
NodePtr Icon(icons::Icon icon, float size, render::Color colour) {
  NodePtr n = make(KindIcon);
  n->icon = std::move(icon);
  n->iconSize = size;
  n->iconColor = colour;
  return n;
}
// This kind has no case in layoutKind, so it depends on a registered layout function.
NodePtr Scroll(std::string id, ViewPtr child) {
  NodePtr n = make(KindScroll);
  n->id = std::move(id);
  n->child = std::move(child);
  return n;
}

// The child function has to cope with a width of 0, which it gets on the first build. It may be
// empty or return null.
ViewPtr Responsive(std::string id, std::function<ViewPtr(float width)> child) {
  return std::make_shared<responsive>(std::move(id), std::move(child));
}

}  // namespace zelk::ui
