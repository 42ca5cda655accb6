// The command palette: the commands host's modal card with its search field, the virtualised
// list of filtered rows and the key-hint footer.
#include "zelk/ui/overlay/palette.hpp"

#include <algorithm>
#include <cmath>

#include "base/unicode.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/overlay/command_filter.hpp"
#include "zelk/ui/overlay/commands.hpp"
#include "zelk/ui/panes/scroll_view.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace zelk::ui {
namespace {

// These ids find the retained search field and list again on later frames. The tests look the
// widgets up by the same literal strings, so a rename here has to be made there too.
constexpr std::string_view kQueryID = "__commands-query";
constexpr std::string_view kListID = "__commands-list";

// The null case lets the size methods run before Layout has given the host its ctx; they then
// measure with the current theme.
const theme::Theme& themeOf(const Ctx* ctx) {
  return ctx != nullptr ? *ctx->Theme() : *theme::Current();
}

// Clears the wheel deltas as well as setting Consumed, so that code reading the deltas alone finds
// nothing left to scroll.
void swallowIn(const render::Rect& f, input::Mouse& m) {
  if (!f.Contains(m.X, m.Y)) return;
  m.Consumed = true;
  m.ScrollY = 0;
  m.ScrollX = 0;
}

// One row of the list as a view: a command row, or a section header.
class commandRow final : public View {
 public:
  commandRow(commandsHost* host, int64_t idx, CommandPtr cmd)
      : host_(host), idx_(idx), cmd_(std::move(cmd)) {}

  // The two layouts must come out exactly as tall as rowHeight() says for the same kind of row,
  // because the list computes scroll offsets from those heights and not from laid-out frames.
  layout::ElementPtr Layout(Ctx& ctx) override {
    return cmd_->section ? layoutSection(ctx) : layoutCommand(ctx);
  }

 private:
  layout::ElementPtr layoutCommand(Ctx& ctx) {
    const theme::Theme& th = themeOf(&ctx);
    const bool active = idx_ == host_->cursor;
    const render::Color soft = active ? th.Foreground : th.ForegroundMuted;
    std::vector<ViewPtr> kids;
    if (cmd_->leading) {
      kids.push_back(cmd_->leading);
    } else if (!cmd_->icon.Empty()) {
      kids.push_back(ui::Icon(cmd_->icon, th.Metrics.IconSizeSM, soft));
    }
    ViewPtr title = matchTitle(cmd_->DisplayTitle(), host_->query, active);
    // The detail line wins over the group name. With neither, or in compact density, the title
    // stands alone, but the row keeps the full height for the density, so offsets don't depend on
    // a command's text.
    const std::string& second = cmd_->detail.empty() ? cmd_->group : cmd_->detail;
    if (host_->density != DensityCompact && !second.empty()) {
      kids.push_back(
          Column(title, Caption(second)->Style(Spec{}.TextColorLit(soft))->Ellipsis(EllipsisEnd))
              ->Gap(th.Spacing.XXS)
              ->Grow(1));
    } else {
      kids.push_back(Column(title)->Grow(1));
    }
    if (!cmd_->trailing.empty()) {
      kids.push_back(Caption(cmd_->trailing)
                         ->Style(Spec{}.TextColorLit(soft))
                         ->Ellipsis(EllipsisEnd)
                         ->Shrink(1));
    }
    if (cmd_->shortcut.Valid()) kids.push_back(Kbd(cmd_->shortcut.Label()));
    const float h = host_->commandRowHeight();
    NodePtr row = Row(std::move(kids))
                      ->Gap(th.Spacing.M)
                      ->PaddingXY(th.Spacing.M, host_->density == DensityCompact ? 0 : th.Spacing.M)
                      ->Height(h)
                      ->Align(layout::Align::Center)
                      ->Disabled(!cmd_->enabled);
    // The cursor row's background wins over the hover one when both fall on the same row.
    if (active) {
      row->Background(TokenSelected);
    } else if (idx_ == host_->hoverRow) {
      row->BackgroundColor(th.HoverOn(th.Overlay));
    }
    layout::ElementPtr e = row->Layout(ctx);
    // A column short of room would otherwise squeeze the row below h, and the spacers and the
    // cursor scrolling would then disagree with what is on screen.
    e->Style.MinHeight = h;
    e->Style.Shrink = 0;
    // The element's existing handler is taken out and called first by the new one, so whatever the
    // row's own layout installed keeps working.
    layout::MouseFunc inner = std::move(e->OnMouse);
    // The handler captures these copies and not the row view, which is rebuilt on each layout of
    // the open palette and need not outlive it.
    commandsHost* host = host_;
    const int64_t idx = idx_;
    CommandPtr cmd = cmd_;
    e->OnMouse = [host, idx, cmd, inner = std::move(inner)](layout::Element& el, input::Mouse& m) {
      if (inner) inner(el, m);
      if (!host->Open || !el.Frame.Contains(m.X, m.Y)) return;
      if (host->hoverRow != idx) {
        host->hoverRow = idx;
        if (host->ctx != nullptr) host->ctx->MarkNeedsPaint();
      }
      // The cursor follows the pointer when it has moved since the last event seen by a row, or on
      // the first such event. With the pointer at rest on row 1, pressing Down puts the cursor on
      // row 2, and further events at the same coordinates leave it there.
      if (!host->pointerSeen || m.X != host->lastPointerX || m.Y != host->lastPointerY) {
        if (host->cursor != idx && host->ctx != nullptr) host->ctx->MarkNeedsPaint();
        host->cursor = idx;
      }
      host->lastPointerX = m.X;
      host->lastPointerY = m.Y;
      host->pointerSeen = true;
      m.SetCursor(input::Cursor::Hand);
      // A release that ends a drag begun elsewhere (a selection in the search field) runs nothing.
      const bool mine = host->ctx == nullptr || host->ctx->PointerCapture().empty();
      if (m.Released && mine && cmd->enabled) {
        // A click may come without movement after the keyboard took the cursor elsewhere, so the
        // clicked row claims it explicitly.
        host->cursor = idx;
        m.Consumed = true;
        if (cmd->altRun && cmd->alt.Valid() && m.Mods.Primary()) {
          host->activateAlt(cmd);
        } else {
          // Hiding comes before running: a command may open the palette again, for instance with
          // ShowScope, and a later Hide would close it at once.
          host->Hide();
          if (cmd->run) {
            // The local copy keeps the callable alive while it runs, even if it replaces the
            // command table or drops the element that owns this handler.
            const std::function<void()> run = cmd->run;
            run();
          }
        }
      }
    };
    return e;
  }

  layout::ElementPtr layoutSection(Ctx& ctx) {
    const theme::Theme& th = themeOf(&ctx);
    const std::string& t = cmd_->title.empty() ? cmd_->id : cmd_->title;
    const float h = host_->sectionRowHeight();
    layout::ElementPtr e = Row(Caption(base::unicode::ToUpperString(t)), Spacer())
                               ->PaddingXY(th.Spacing.M, th.Spacing.S)
                               ->Height(h)
                               ->Layout(ctx);
    // As with command rows, shrinking would make the header shorter than sectionRowHeight() and
    // shift the offset of the rows after it.
    e->Style.Shrink = 0;
    commandsHost* host = host_;
    const int64_t idx = idx_;
    e->OnMouse = [host, idx](layout::Element& el, input::Mouse& m) {
      if (el.Frame.Contains(m.X, m.Y) && host->hoverRow == idx) host->hoverRow = -1;
    };
    return e;
  }

  commandsHost* host_;
  int64_t idx_;
  CommandPtr cmd_;
};

// A title with its matched runs in bold.
class matchTextView final : public View {
 public:
  matchTextView(std::string text, std::vector<std::pair<int64_t, int64_t>> ranges, bool active)
      : text_(std::move(text)), ranges_(std::move(ranges)), active_(active) {}

  layout::ElementPtr Layout(Ctx& ctx) override {
    const theme::Theme& th = themeOf(&ctx);
    const render::Color base = ctx.env().hasColor ? ctx.env().textColor : th.Foreground;
    // Matched runs get the link colour only on an inactive row with no inherited text colour.
    // Otherwise they share the base colour and stand out by weight alone.
    const render::Color hi = active_ ? base : (ctx.env().hasColor ? ctx.env().textColor : th.Link);
    const float size = th.Typography.Body.Size;
    shape::TextEngine* engine = ctx.Text();
    struct seg {
      std::string s;
      int64_t weight;
      render::Color col;
      float w;
    };
    std::vector<seg> segs;
    // Offsets are byte positions into text_, and empty spans are dropped. Each piece is measured
    // at the weight it will be drawn with, since bold runs are wider. Without an engine the width
    // is estimated at half the font size per byte: 4 bytes at size 14 give 28.
    auto add = [&](int64_t from, int64_t to, bool matched) {
      if (to <= from) return;
      seg g{text_.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)),
            matched ? 600 : 400, matched ? hi : base, 0};
      g.w = engine != nullptr ? engine->MeasureAtWeight(g.s, g.weight, size).Width
                              : static_cast<float>(g.s.size()) * size / 2;
      segs.push_back(std::move(g));
    };
    int64_t at = 0;
    const auto n = static_cast<int64_t>(text_.size());
    // Clamping to what is already emitted keeps overlapping or overlong ranges from repeating text
    // or reading past its end. For 9 bytes and the ranges 0–2 and 1–5, the second starts at 2, so
    // the pieces are 0–2 bold, 2–5 bold and 5–9 plain. It relies on the ranges coming in ascending
    // order.
    for (const auto& [s, e] : ranges_) {
      const int64_t a = std::clamp<int64_t>(s, at, n);
      const int64_t b = std::clamp<int64_t>(e, a, n);
      add(at, a, false);
      add(a, b, true);
      at = b;
    }
    add(at, n, false);
    float w = 0;
    for (const seg& g : segs) w += g.w;
    const float h = engine != nullptr ? engine->MeasureAtWeight(text_, 400, size).Height
                                      : th.Typography.Body.LineHeight;
    layout::Style st = layout::Box().W(w).H(h);
    // The box may become narrower than its text; the paint function then cuts the overflow with a
    // clip, not an ellipsis.
    st.Shrink = 1;
    st.MinWidth = 0;
    st.MinHeight = h;
    layout::ElementPtr e = layout::New(st);
    // The closure is stored in the very element it refers to, so it holds a plain pointer; an
    // owning one would keep the element alive through itself. The frame is read at paint time
    // because it isn't known yet here.
    layout::Element* self = e.get();
    e->Paint = [self, segs = std::move(segs), size](render::DrawList& dl, shape::TextEngine* t) {
      if (t == nullptr) return;
      const render::Rect f = self->Frame;
      dl.PushClip(f);
      float x = f.X;
      for (const seg& g : segs) {
        t->DrawStringTopAtWeight(dl, g.s, x, f.Y, g.col, g.weight, size);
        x += g.w;
      }
      dl.PopClip();
    };
    return e;
  }

 private:
  std::string text_;
  std::vector<std::pair<int64_t, int64_t>> ranges_;
  bool active_;
};

NodePtr hint(const std::string& key, const std::string& label, const theme::Theme& th) {
  return Row(Kbd(key), Caption(label)->Style(Spec{}.TextColor(TokenForegroundMuted)))
      ->Gap(th.Spacing.XS);
}

}  // namespace

ViewPtr matchTitle(const std::string& text, std::string_view query, bool active) {
  auto [ranges, ok] = FuzzyMatch(text, query);
  // A match without ranges, too, takes the plain path, as there is nothing to set in bold.
  if (ok && !ranges.empty())
    return std::make_shared<matchTextView>(text, std::move(ranges), active);
  return Text(text)->Ellipsis(EllipsisEnd)->Shrink(1);
}

// --- Sizes.

float commandsHost::commandRowHeight() const {
  // Outside compact density this is room for two text lines, a caption under a body line, with
  // padding. It applies to single-line rows as well, which keeps command rows uniform.
  const theme::Theme& th = themeOf(ctx);
  if (density == DensityCompact) return th.Metrics.ControlHeight;
  return 2 * th.Spacing.M + th.Typography.Caption.LineHeight + th.Spacing.XXS +
         th.Typography.Body.LineHeight;
}

float commandsHost::sectionRowHeight() const {
  const theme::Theme& th = themeOf(ctx);
  return 2 * th.Spacing.S + th.Typography.Caption.LineHeight;
}

// The index must lie within filtered; it isn't checked here.
float commandsHost::rowHeight(size_t i) const {
  return IsSection(filtered[i]) ? sectionRowHeight() : commandRowHeight();
}

// Mirrors the search row built in Layout: one control with medium padding above and below. A
// change to that padding has to be made in both places.
float commandsHost::searchAreaHeight() const {
  const theme::Theme& th = themeOf(ctx);
  return 2 * th.Spacing.M + th.Metrics.ControlHeight;
}

// Counts the thin rule above the footer as well as the hint row, matching the two parts Layout
// appends when hintFooter is set.
float commandsHost::footerHeight() const {
  if (!hintFooter) return 0;
  const theme::Theme& th = themeOf(ctx);
  return 2 * th.Spacing.S + th.Typography.Caption.LineHeight + th.Stroke.Thin;
}

// The top of row i, as the sum of the heights before it. An index past the end stops at the last
// row and yields the whole height, which contentHeight() relies on. With a header of 30 followed
// by two commands of 50, rowOffset(2) is 80 and rowOffset(3) is 130.
float commandsHost::rowOffset(size_t i) const {
  float y = 0;
  for (size_t k = 0; k < i && k < filtered.size(); ++k) y += rowHeight(k);
  return y;
}

float commandsHost::contentHeight() const { return rowOffset(filtered.size()); }

render::Rect commandsHost::cardRect(float vw, float vh) const {
  const theme::Theme& th = themeOf(ctx);
  // The width is at most 560, then tries narrower margins, and finally holds at 280 even if the
  // window is smaller. In a window 250 wide both margins leave less than 280, so the card is 280
  // wide and its left edge, which would be -15, is held at 0.
  float w = std::min(560.0f, vw - 2 * th.Spacing.XXXL);
  if (w < 280) w = vw - 2 * th.Spacing.L;
  if (w < 280) w = 280;
  // Room for ten rows, capped at 420 and then by the window less its margins, with 0 as the floor
  // for very short windows.
  float h = 10 * commandRowHeight() + searchAreaHeight() + th.Spacing.S + footerHeight();
  h = std::min(h, 420.0f);
  h = std::max(0.0f, std::min(h, vh - 2 * th.Spacing.XXXL));
  // The card starts 12% down, so 60 in a window 500 high, and moves up only if its bottom would
  // cross the lower margin.
  float top = std::max(0.0f, 0.12f * vh);
  if (top + h > vh - th.Spacing.L) top = std::max(0.0f, vh - h - th.Spacing.L);
  const float left = std::max(0.0f, (vw - w) / 2);
  return render::Rect{left, top, w, h};
}

// --- Layout.

void commandsHost::ensureCursorVisible() {
  // listView is set by Layout, so a call before the first open layout has no height to work with
  // and does nothing.
  if (ctx == nullptr || listView <= 0 || filtered.empty()) return;
  auto sv = ctx->peekWidget<ScrollView>(kListID);
  if (!sv) return;
  const size_t i = static_cast<size_t>(
      std::clamp<int64_t>(cursor, 0, static_cast<int64_t>(filtered.size()) - 1));
  const float top = rowOffset(i);
  const float h = rowHeight(i);
  // The scroll view's content height may date from a shorter list, so it is raised before the new
  // offset is synchronised.
  sv->contentH = std::max(sv->contentH, contentHeight());
  // Scrolls by the least amount that shows the whole row, and not at all if it is already in view.
  // With a view of 300 at offset 0, a row of 50 at 400 ends at 450, so the offset becomes 150.
  if (top < sv->scrollY) {
    sv->scrollY = top;
  } else if (top + h > sv->scrollY + listView) {
    sv->scrollY = top + h - listView;
  }
  sv->syncScroll();
}

void commandsHost::resetListScroll() {
  if (ctx == nullptr) return;
  if (auto sv = ctx->peekWidget<ScrollView>(kListID)) sv->scrollY = 0;
}

// Lays itself out as an empty box in the tree and puts the scrim and card among the overlays.
// Being called also refreshes ctx, which the size and scroll methods use.
layout::ElementPtr commandsHost::Layout(Ctx& c) {
  ctx = &c;
  layout::ElementPtr none = layout::New(layout::Box().Size(0, 0));
  if (!Open) return none;
  // Has to run before the rows, the offsets and the footer hint, which all read filtered.
  rebuildFilter();
  const theme::Theme& th = themeOf(ctx);
  const auto [vw, vh] = c.Viewport();
  const render::Rect card = cardRect(vw, vh);
  searchH = searchAreaHeight();
  listView = std::max(0.0f, card.H - searchH - footerHeight());

  scrim->ShowOver(c);
  commandsHost* self = this;
  // A press outside the card closes the palette, while other events there just clear the hover.
  // Both are consumed, so the window below gets neither. The panel is tested at event time, as it
  // is created further down.
  scrim->host->OnMouse = [self](layout::Element& el, input::Mouse& m) {
    if (!self->Open || !el.Frame.Contains(m.X, m.Y)) return;
    // The window's buttons stay the window's.
    if (self->scrim->InHole(m.X, m.Y)) return;
    const bool onPanel = self->panel && self->panel->Frame.Contains(m.X, m.Y);
    if (!onPanel) {
      self->hoverRow = -1;
      if (m.Pressed || m.RightPressed) self->Hide();
    }
    m.Consumed = true;
  };
  c.Overlay(scrim->host);
  // Remembers the slot right above the scrim. Overlays added while the content is laid out go
  // after it, and the panel is later inserted below them.
  const size_t after = c.Overlays().size();
  // Opened before the search field is built and completed by SetModal once the panel is in place,
  // so the field's default focus belongs to the modal.
  if (FocusScope* f = c.Focus()) f->BeginModal();

  // The retained search field keeps the placeholder of the scope shown now.
  const std::string ph = placeholder.empty() ? std::string("Type a command…") : placeholder;
  if (auto field = c.peekWidget<TextInput>(kQueryID)) field->cfg.Placeholder = ph;
  NodePtr search = Row(TextField(std::string(kQueryID), query)
                           ->Placeholder(ph)
                           ->IconStart(icons::Search)
                           ->DefaultFocus()
                           ->Grow(1)
                           ->OnChange([self](const std::string& v) {
                             // The old cursor and scroll offset refer to rows of the previous
                             // result, so both go back to the start with the new query.
                             self->query = v;
                             self->cursor = 0;
                             self->resetListScroll();
                           }))
                       ->Padding(th.Spacing.M)
                       ->Shrink(0);
  ViewPtr list;
  if (!filtered.empty()) {
    auto sv = c.Widget<ScrollView>(kListID, [] { return NewScrollView(nullptr); });
    // The height laid out last time is the best measure; on the first frame there is none yet and
    // the computed one stands in.
    float viewH = sv && sv->host ? sv->host->Frame.H : 0;
    if (viewH <= 0) viewH = listView;
    if (viewH <= 0) viewH = 1200;
    const float off = sv ? sv->scrollY : 0;
    // The rows in view, with 8 more on either side and spacers for the rest.
    size_t first = filtered.size();
    size_t last = filtered.size();
    float y = 0;
    // Finds the first row ending below the offset and the first one starting past the view. With
    // rows of 50, an offset of 120 and a view of 300, first is 2 (it ends at 150) and last is 9
    // (it starts at 450), so rows 0 to 16 are built.
    for (size_t i = 0; i < filtered.size(); ++i) {
      const float h = rowHeight(i);
      if (first == filtered.size() && y + h > off) first = i;
      if (y >= off + viewH) {
        last = i;
        break;
      }
      y += h;
    }
    // The offset can lie beyond the end when the list has just become shorter; the tail of the
    // list is built then.
    if (first == filtered.size()) first = filtered.empty() ? 0 : filtered.size() - 1;
    // The indices are unsigned, so subtracting 8 near the top would wrap around without this test.
    const size_t from = first >= 8 ? first - 8 : 0;
    const size_t to = std::min(filtered.size(), last + 8);
    std::vector<ViewPtr> rows;
    // The spacers stand in for the rows left out, so the content keeps its full height and built
    // rows sit at their true offsets.
    rows.push_back(Spacer()->Height(rowOffset(from))->Shrink(0)->Grow(0));
    for (size_t i = from; i < to; ++i) {
      rows.push_back(std::make_shared<commandRow>(this, static_cast<int64_t>(i), filtered[i]));
    }
    rows.push_back(Spacer()->Height(contentHeight() - rowOffset(to))->Shrink(0)->Grow(0));
    list = Scroll(std::string(kListID), Column(std::move(rows)))->Grow(1);
  } else {
    list = Column(ui::Icon(icons::Search, 2 * th.Metrics.IconSizeMD, th.ForegroundMuted),
                  Subtitle(scope.empty() ? "No commands" : "No matches"),
                  Muted("Try a different search"))
               ->Gap(th.Spacing.S)
               ->Align(layout::Align::Center)
               ->Justify(layout::Justify::Center)
               ->Grow(1);
  }
  std::vector<ViewPtr> parts{search, HLine(th.Stroke.Thin, th.Border), list};
  if (hintFooter) {
    std::vector<ViewPtr> hints{hint("↑↓", "Navigate", th), hint("↵", "Run", th)};
    // The cursor may point at nothing, as in an empty list, so it is checked before use.
    const CommandPtr cur = cursor >= 0 && cursor < static_cast<int64_t>(filtered.size())
                               ? filtered[static_cast<size_t>(cursor)]
                               : nullptr;
    // The same conditions under which a modified click on the row takes the alternate action.
    if (cur && !cur->section && cur->altRun && cur->alt.Valid()) {
      hints.push_back(
          hint(cur->alt.Label(), cur->altLabel.empty() ? "Alternate" : cur->altLabel, th));
    }
    hints.push_back(Spacer());
    hints.push_back(hint("esc", "Close", th));
    parts.push_back(HLine(th.Stroke.Thin, th.Border));
    parts.push_back(Row(std::move(hints))
                        ->Gap(th.Spacing.M)
                        ->PaddingXY(th.Spacing.M, th.Spacing.S)
                        ->Height(2 * th.Spacing.S + th.Typography.Caption.LineHeight)
                        ->Align(layout::Align::Center)
                        ->Shrink(0));
  }
  layout::ElementPtr content = Column(std::move(parts))
                                   ->Background(TokenOverlay)
                                   ->Border(TokenBorder, th.Stroke.Thin)
                                   ->Radius(th.Radius.Large)
                                   ->Grow(1)
                                   ->Layout(c);
  panel = layout::New(layout::Box().Absolute(card.X, card.Y).Size(card.W, card.H), {content});
  panel->Overlay = true;
  layout::Element* p = panel.get();
  const float radius = th.Radius.Large;
  const theme::Shadow shadow = th.Elevation.ShadowLg;
  panel->Paint = [p, radius, shadow](render::DrawList& dl, shape::TextEngine*) {
    const render::Rect& f = p->Frame;
    drawElevationShadow(dl, f.X, f.Y, f.W, f.H, radius, shadow);
  };
  // Row handlers don't run over the search field, so the hover is cleared here. Whatever lands on
  // the card stops at it and doesn't scroll or click the window behind.
  panel->OnMouse = [self](layout::Element& el, input::Mouse& m) {
    if (!el.Frame.Contains(m.X, m.Y)) return;
    if (m.Y < el.Frame.Y + self->searchH) self->hoverRow = -1;
    swallowIn(el.Frame, m);
  };
  c.InsertOverlay(after, panel);
  // shared_from_this() requires the host to be owned by a shared_ptr, and throws otherwise.
  if (FocusScope* f = c.Focus()) f->SetModal(shared_from_this());
  return none;
}

}  // namespace zelk::ui
