/*
 * Builds and lays out two controls that open a menu below themselves: a box showing the chosen
 * option, and a push button with a list of items. The node builders store their data in the node's
 * extra field; layout reads it back and pairs it with state kept under the control's id, which is
 * where the menu lives on between frames. For the box, layout also leaves a row builder in that
 * state, and the mouse handler calls it on release to fill the menu just before opening it. Menu
 * widths come from measured labels, cached in the same state.
 */
#include "zelk/ui/widgets/select.hpp"

#include <algorithm>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/input_group.hpp"
#include "zelk/ui/core/interact.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/menu_button.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace zelk::ui {
namespace {

float labelWidth(const std::string& s, shape::TextEngine* engine) {
  const float size = theme::Current()->Typography.Body.Size;
  // Without an engine the width is a guess of half the body size per byte, so five bytes at size
  // 14 give 35; a multi-byte character counts once for each of its bytes.
  if (engine == nullptr) return static_cast<float>(s.size()) * 0.5f * size;
  return engine->MeasureAtWeight(s, 400, size).Width;
}

float widestLabel(const std::vector<SelectOption>& options, shape::TextEngine* engine) {
  float widest = 0;
  for (const SelectOption& o : options) widest = std::max(widest, labelWidth(o.Label, engine));
  return widest;
}

float menuChrome() {
  const theme::Theme& t = *theme::Current();
  // Counts both side paddings, both borders and one extra gap, so a menu this much wider than its
  // widest label has room for it.
  return 2 * t.Spacing.MNudge + 2 * t.Stroke.Thin + t.Spacing.S;
}

bool sameLabels(const SelectOptions& a, const SelectOptions& b) {
  // Handles to one shared list are equal without looking at a label, which keeps the per-frame
  // check cheap for long lists. Values are not compared, as only labels affect the width.
  if (a.sameList(b)) return true;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].Label != b[i].Label) return false;
  }
  return true;
}

// selectMenuWidth through the state's cache: a list with the labels last measured, by the same
// engine at the same size, is not measured again.
float cachedMenuWidth(selectState& st, const SelectOptions& options, shape::TextEngine* engine) {
  const float size = theme::Current()->Typography.Body.Size;
  if (st.measuredBy != engine || st.measuredSize != size || !sameLabels(st.measured, options)) {
    st.widestLabel = widestLabel(options.list(), engine);
    st.measuredBy = engine;
    st.measuredSize = size;
  }
  // Stored even when nothing was measured: if the application builds an equal list anew, the cache
  // now holds the newer handle, and the next call with that handle ends at the pointer comparison.
  st.measured = options;
  return st.widestLabel + menuChrome();
}

const SelectOptions::List& noOptions() {
  // Static because list() returns a reference, which has to outlive the call when there is no list
  // behind the handle.
  static const SelectOptions::List none;
  return none;
}

}  // namespace

SelectOptions::SelectOptions(List options)
    : p_(std::make_shared<const List>(std::move(options))) {}

SelectOptions::SelectOptions(std::initializer_list<SelectOption> options)
    : p_(std::make_shared<const List>(options)) {}

SelectOptions::SelectOptions(std::shared_ptr<const List> options) : p_(std::move(options)) {}

const SelectOptions::List& SelectOptions::list() const { return p_ ? *p_ : noOptions(); }

std::optional<render::Color> selectData::optionColor(const SelectOption& o) const {
  // A colour set for the value wins, and the function is asked only when there is none. A function
  // result with alpha 0 or below counts as no colour.
  if (auto it = colors.find(o.Value); it != colors.end()) return it->second;
  if (colorFn) {
    const render::Color c = colorFn(o);
    if (c.A > 0) return c;
  }
  return std::nullopt;
}

NodePtr Select(std::string id, SelectOptions options) {
  auto n = std::make_shared<Node>(KindSelect);
  n->id = std::move(id);
  selectData d;
  d.options = std::move(options);
  n->extra = std::move(d);
  return n;
}

NodePtr Node::OptionColor(const std::string& value, render::Color c) {
  if (kind == KindSelect) {
    // The pointer form of any_cast yields null for another type instead of throwing, so on a node
    // without this data the call changes nothing.
    if (auto* d = std::any_cast<selectData>(&extra)) d->colors[value] = c;
  }
  return self();
}

NodePtr Node::OptionColors(std::function<render::Color(const SelectOption&)> f) {
  if (kind == KindSelect) {
    if (auto* d = std::any_cast<selectData>(&extra)) d->colorFn = std::move(f);
  }
  return self();
}

void selectFitContent(Node& n) {
  if (auto* d = std::any_cast<selectData>(&n.extra)) d->fit = true;
}

int64_t selectShownIndex(int64_t selected, size_t count) {
  // With three options, both -1 and 3 become 0. An empty list gives 0 as well, so callers must
  // check for emptiness before indexing with the result.
  if (selected < 0 || selected >= static_cast<int64_t>(count)) return 0;
  return selected;
}

float selectMenuWidth(const std::vector<SelectOption>& options, shape::TextEngine* engine) {
  return widestLabel(options, engine) + menuChrome();
}

float selectFitWidth(const std::vector<SelectOption>& options, int64_t selected,
                     shape::TextEngine* engine) {
  const theme::Theme& t = *theme::Current();
  std::string label;
  // With no options the label stays empty, and the width is just the padding, the gap and the
  // chevron.
  if (!options.empty()) label = options[static_cast<size_t>(selectShownIndex(selected, options.size()))].Label;
  return labelWidth(label, engine) + 2 * t.Spacing.MNudge + t.Spacing.S + t.Metrics.IconSizeSM;
}

layout::ElementPtr layoutSelect(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("select", n.id);
  static const selectData none;
  const auto* found = std::any_cast<selectData>(&n.extra);
  // Falls back to an empty shared default when the node carries no select data, so the rest of the
  // layout needs no null checks.
  const selectData& d = found != nullptr ? *found : none;
  auto st = ctx.Widget<selectState>(id, [] { return std::make_shared<selectState>(); });
  if (FocusScope* focus = ctx.Focus()) focus->Add(st);
  const float h = ctx.controlHeight();
  float w = 160;
  // Fitting to the label takes precedence over a width set on the node; 160 applies when neither
  // is given.
  if (d.fit) {
    w = selectFitWidth(d.options.list(), n.selected, ctx.Text());
  } else if (n.spec.hasW) {
    w = n.spec.width;
  }
  layout::ElementPtr e =
      layout::New(applyLayoutSpec(layout::Box().W(w).H(h).FlexShrink(0), n.spec));
  st->el = e;
  const bool disabled = n.disabled;
  // Made once and kept in the state: nodes are laid out anew each frame, and a menu made here
  // every time would lose its open state.
  if (!st->menu) st->menu = NewMenu({}, w);
  MenuPtr menu = st->menu;
  // A select can become disabled while hovered, focused or open. No mouse handler is attached
  // below in that case, so what is left over from earlier frames has to be cleared here.
  if (disabled) {
    suppressHoverPressIfDisabled(true, &st->hovered, &st->pressed);
    if (st->focused) st->Blur();
    if (menu->Open) menu->Close();
  }
  const Spec spec = merge(ctx.styles()->Select, n.spec);

  const int64_t shown = selectShownIndex(n.selected, d.options.size());
  std::string label;
  std::optional<render::Color> colour;
  if (!d.options.empty()) {
    const SelectOption& o = d.options[static_cast<size_t>(shown)];
    label = o.Label;
    colour = d.optionColor(o);
  }

  // The closure owns copies of the callbacks and colours and a shared handle to the options, since
  // it may run from a mouse event after this node is gone.
  st->rows = [look = d, onSel = n.onSelectIdx, onChange = n.onChange] {
    const SelectOptions& options = look.options;
    std::vector<MenuItem> rows;
    rows.reserve(options.size());
    for (size_t i = 0; i < options.size(); i++) {
      MenuItem it;
      it.Label = options[i].Label;
      if (auto c = look.optionColor(options[i])) it.Color = *c;
      // Captures the index and value rather than a reference into the list, so a row stays usable
      // if the options are replaced. The index callback runs before the value callback.
      it.OnSelect = [idx = static_cast<int64_t>(i), value = options[i].Value, onSel, onChange] {
        if (onSel) onSel(idx, value);
        if (onChange) onChange(value);
      };
      rows.push_back(std::move(it));
    }
    return rows;
  };
  if (menu->Open) {
    // Refilled every frame while open, so option changes show.
    menu->SetItems(st->rows());
    // The menu is at least as wide as the box: a box of 160 with a measured menu width of 120
    // gives 160, and one of 200 gives 200.
    menu->width = std::max(w, cachedMenuWidth(*st, d.options, ctx.Text()));
  } else {
    // A closed menu keeps no rows (nor the callbacks they hold); opening builds them.
    if (!menu->items.empty()) menu->SetItems({});
    menu->width = w;
  }

  const joined j = ctx.env().joined;
  // The edge bar is for colours set by value: a colour function only tints the text, and a box
  // joined to its neighbours in a group has no bar.
  const bool bar = colour.has_value() && !j.in && !d.colorFn;
  // Holds the element by raw pointer because the closure is stored in that element; an owning
  // pointer would make the element keep itself alive.
  e->Paint = [el = e.get(), st, spec, disabled, label, colour, bar, j](render::DrawList& dl,
                                                                       shape::TextEngine* eng) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    const interactState is = interactStateFor(st->hovered, st->pressed, st->focused, disabled);
    const resolvedSpec r = resolveState(spec, &t, is);
    render::Color fill = t.ChromeMuted;
    if (r.hasBg) {
      fill = r.bg;
    } else if (is.hovered || is.pressed) {
      fill = t.ListHover;
    }
    render::Color border = t.Border;
    if (r.hasBorder) {
      border = r.border;
    } else if (is.focusVisible) {
      border = t.FocusRing;
    }
    const float radius = uniformRadius(r, t.Radius.Medium);
    if (j.in) {
      paintJoinedFill(dl, j, f.X, f.Y, f.W, f.H, fill, radius);
    } else {
      paintChromeBox(dl, f.X, f.Y, f.W, f.H, fill, border, uniformBorderWidth(r, t.Stroke.Thin),
                     radius, r);
    }
    // Disabled text ignores both the style's foreground and the option's colour.
    render::Color text = disabled ? t.ForegroundDisabled : (r.hasFg ? r.fg : t.Foreground);
    if (colour && !disabled) {
      text = *colour;
      if (bar) {
        dl.PushClip(f);
        dl.AddRect(f.X, f.Y, 2, f.H, *colour);
        dl.PopClip();
      }
    }
    if (eng != nullptr) {
      const float size = t.Typography.Body.Size;
      // The full label gives the text height for vertical centring, even if a shortened one is
      // drawn.
      const shape::TextSize ts = eng->MeasureAtWeight(label, 400, size);
      // A select narrower than its label elides it before the chevron.
      const float avail = f.W - 2 * t.Spacing.MNudge - t.Spacing.S - t.Metrics.IconSizeSM;
      const std::string shown =
          ts.Width > avail ? truncateToWidth(eng, label, 400, EllipsisEnd, size, avail) : label;
      eng->DrawStringTopAtWeight(dl, shown, f.X + t.Spacing.MNudge, f.Y + (f.H - ts.Height) / 2,
                                 text, 400, size);
    }
    const float is_ = t.Metrics.IconSizeSM;
    if (render::SpriteSheet* sheet = frameIcons()) {
      sheet->Draw(dl, icons::ChevronDown, f.X + f.W - t.Spacing.MNudge - is_,
                  f.Y + (f.H - is_) / 2, is_, is_,
                  disabled ? t.ForegroundDisabled : t.ForegroundMuted);
    }
  };
  if (!disabled) {
    e->OnMouse = [st, c = &ctx, id, w, options = d.options](layout::Element& el,
                                                            input::Mouse& m) {
      const bool in = el.Frame.Contains(m.X, m.Y);
      trackHover(c, st->hovered, in);
      if (in) m.SetCursor(input::Cursor::Hand);
      if (m.Pressed && in) {
        trackBool(c, st->pressed, true);
        m.Consumed = true;
        c->CapturePointer(id);
      }
      // Opening needs a press that began on the box and a release still over it. This has to come
      // before the reset of pressed at the end of the handler, or no release would count.
      if (m.Released && st->pressed && in) {
        Menu& menu = *st->menu;
        if (menu.Open) {
          menu.Close();
        } else {
          // Rows and width are set before OpenAnchored, because a closed menu holds no rows and
          // only the plain box width.
          menu.SetItems(st->rows ? st->rows() : std::vector<MenuItem>{});
          menu.width = std::max(w, cachedMenuWidth(*st, options, c->Text()));
          menu.width = triggerMenuWidth(menu, el);
          menu.OpenAnchored(el.Frame, PlaceBelow);
        }
        c->MarkNeedsPaint();
      }
      if (!m.Down) trackBool(c, st->pressed, false);
    };
  }
  if (menu->Open) menu->overlay(ctx);
  return e;
}

NodePtr Dropdown(std::string id, std::string label, std::vector<MenuItem> items) {
  auto n = std::make_shared<Node>(KindDropdown);
  n->id = std::move(id);
  n->text = std::move(label);
  dropdownData d;
  d.items = std::move(items);
  n->extra = std::move(d);
  return n;
}

layout::ElementPtr layoutDropdown(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("dropdown", n.id);
  std::vector<MenuItem> items;
  if (const auto* d = std::any_cast<dropdownData>(&n.extra)) items = d->items;
  // The suffix keeps the menu's state apart from the button, which is built with the plain id.
  auto dd =
      ctx.Widget<dropdownState>(id + "-menu", [] { return std::make_shared<dropdownState>(); });
  const float w = n.spec.hasW ? n.spec.width : 160;
  if (dd->menu) {
    // Items are replaced on each layout, open or closed, so the callbacks are those of the latest
    // node.
    dd->menu->SetItems(std::move(items));
    dd->menu->width = w;
  } else {
    dd->menu = NewMenu(std::move(items), w);
  }
  MenuPtr menu = dd->menu;
  // The trigger's element, known once the button is laid out.
  auto trigger = std::make_shared<std::weak_ptr<layout::Element>>();
  NodePtr b = Button(id, n.text);
  b->spec = n.spec;
  b->disabled = n.disabled;
  b->onClick = [weakMenu = std::weak_ptr<Menu>(menu), trigger, w] {
    auto m = weakMenu.lock();
    if (!m) return;
    if (m->Open) {
      m->Close();
      return;
    }
    auto el = trigger->lock();
    if (!el) return;
    // Takes the larger of the requested width and the button as laid out: 160 with a button of 210
    // gives 210, with one of 90 gives 160.
    m->width = std::max(w, el->Frame.W);
    m->OpenAnchored(el->Frame, PlaceBelow);
  };
  layout::ElementPtr e = layoutButton(*b, ctx);
  *trigger = e;
  if (menu->Open) menu->overlay(ctx);
  return e;
}

}  // namespace zelk::ui
