// The code editor's find bar: geometry from the theme, its keyboard focus and Tab order, keys,
// typed text and the mouse, painting of the bar, its tooltips and the matches in the text.

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace zelk::ui {

namespace {

// Everything here reads one geometry, which findGeometry rebuilds on demand from the theme, the
// viewport and the replace row flag, so hit tests, painting and tooltips agree. The keyboard owner
// is held in search.open, search.focused and search.focus, and syncFindFocus carries it over to
// the two text fields. Keys and presses end either in the focused field or in findActivate, which
// runs the search operations. Handlers that change something visible set search.dirty; findLayout
// turns it into a repaint request and clears it.
constexpr float kCounterW = 78;
constexpr float kMinQueryW = 150;
constexpr float kMaxQueryW = 300;
constexpr float kBarScrollbar = 14;
// findLayout and paintFindBar both compare against this, so the frame requested when the rest is
// over is one that draws the tooltip.
constexpr auto kTipRest = std::chrono::milliseconds(500);

// An entry's position is its findHit value, so the table must keep the order of those constants.
// Controls without a tooltip need empty strings, not null, because findTip builds a std::string
// from the title.
struct findControl {
  const char* title;
  const char* action;
};

// Tooltip title and the action whose shortcut it shows, by control.
constexpr std::array<findControl, 15> kControls{{
    {"", ""},
    {"Toggle Replace", "editor.replace"},
    {"", ""},
    {"Match Case", "find.toggleCase"},
    {"Match Whole Word", "find.toggleWholeWord"},
    {"Use Regular Expression", "find.toggleRegex"},
    {"Previous Match", "find.previous"},
    {"Next Match", "find.next"},
    {"Find in Selection", "find.toggleInSelection"},
    {"Close", "find.close"},
    {"", ""},
    {"Preserve Case", "find.togglePreserveCase"},
    {"Replace", "find.replace"},
    {"Replace All", "find.replaceAll"},
    {"", ""},
}};

// All four edges count as inside, so a point on an edge shared by two controls belongs to both,
// and the order of testing decides.
bool inside(const render::Rect& r, float x, float y) {
  return x >= r.X && x <= r.X + r.W && y >= r.Y && y <= r.Y + r.H;
}

}  // namespace

findHit findGeom::hitAt(float x, float y) const {
  if (!inside(bar, x, y)) return kFindNone;
  // The toggles lie inside the text fields' rectangles, so they must be tested first; with the
  // query field ahead of them, a press on Match Case would land in the field.
  for (findHit c : {kFindCase, kFindWord, kFindRegex, kFindPreserve, kFindChevron, kFindPrev,
                    kFindNext, kFindInSel, kFindClose, kFindReplace, kFindReplaceAll, kFindQuery,
                    kFindRepl}) {
    // The local name hides the member of the same name, hence the explicit this.
    const render::Rect& r = this->r[static_cast<size_t>(c)];
    // Controls that are not shown keep a zero rectangle, which would still contain the point (0,
    // 0) without the width test.
    if (r.W > 0 && inside(r, x, y)) return c;
  }
  // Gaps, padding and the counter count as the bar itself, so presses there do not fall through to
  // the text.
  return kFindBar;
}

findGeom Editor::findGeometry() const {
  findGeom g;
  const theme::Theme* th = theme::Current();
  if (th == nullptr || !viewport) return g;
  const theme::Spacing& sp = th->Spacing;
  const float ch = th->Metrics.ControlHeight;
  const float pitch = ch + sp.XXS;
  const float fieldH = ch - sp.SNudge;
  const float inset = sp.XS;
  const float chevW = sp.XL;
  const float togW = ch - sp.SNudge - sp.XS;
  const float togH = ch - 2 * sp.SNudge;
  const float btn = ch - sp.SNudge;
  const float togInset = th->Stroke.Thin + th->Stroke.Thick;
  const render::Rect v = viewport->Frame;
  const float sb = scrollMetrics().needV ? kBarScrollbar : 0;

  // The width of all but the query field: both insets, the chevron with its gap, the counter with
  // its gap, and four buttons with theirs. The chevron's share stays in even when a read-only
  // editor shows none.
  const float fixed = 2 * inset + chevW + sp.XXS + sp.SNudge + kCounterW + 4 * (btn + sp.XXS);
  // The query field takes what is left within its limits: 90 left over gives 150, 220 gives 220,
  // and 500 gives 300.
  const float qw = std::clamp(v.W - sb - sp.M - fixed, kMinQueryW, kMaxQueryW);
  const float barW = fixed + qw;
  const float barH = pitch * (search.replaceMode ? 2.f : 1.f) + inset;
  // Right-aligned beside the scrollbar. When the bar is wider than the room, the left edge wins
  // and the bar runs out past the right.
  g.bar = {std::max(v.X + v.W - sb - sp.SNudge - barW, v.X), v.Y + sp.SNudge, barW, barH};
  g.rowPitch = pitch;
  // Top of an item of height h centred in its row. With inset 4, pitch 30 and h 20, row 0 gives 2
  // + 5 = 7 below the bar's top and row 1 gives 37.
  auto band = [&](int row, float h) { return g.bar.Y + inset / 2 + row * pitch + (pitch - h) / 2; };
  auto& r = g.r;
  if (!readOnly) r[kFindChevron] = {g.bar.X + inset, g.bar.Y + inset, chevW, barH - 2 * inset};
  const float qx = g.bar.X + inset + chevW + sp.XXS;
  r[kFindQuery] = {qx, band(0, fieldH), qw, fieldH};
  g.qEnd = qx + qw;
  // The toggles are placed from the field's right end leftwards: regex, whole word, case. Preserve
  // case reuses this x in the replace row.
  const float togX = g.qEnd - togInset - togW;
  r[kFindRegex] = {togX, band(0, togH), togW, togH};
  r[kFindWord] = {togX - togW, band(0, togH), togW, togH};
  r[kFindCase] = {togX - 2 * togW, band(0, togH), togW, togH};
  // The counter has a fixed slot, so the buttons stay put under the pointer while its text grows
  // or shrinks.
  float bx = g.qEnd + sp.SNudge + kCounterW;
  for (findHit c : {kFindPrev, kFindNext, kFindInSel, kFindClose}) {
    r[static_cast<size_t>(c)] = {bx, band(0, btn), btn, btn};
    bx += btn + sp.XXS;
  }
  if (search.replaceMode) {
    r[kFindRepl] = {qx, band(1, fieldH), qw, fieldH};
    r[kFindPreserve] = {togX, band(1, togH), togW, togH};
    r[kFindReplace] = {g.qEnd + sp.SNudge, band(1, btn), btn, btn};
    r[kFindReplaceAll] = {g.qEnd + sp.SNudge + btn + sp.XS, band(1, btn), btn, btn};
  }
  r[kFindBar] = g.bar;
  return g;
}

// --- Focus.

void Editor::focusFind(findHit control, bool selectAll) {
  // The control must be stored before the sync, which reads it. This does not set search.focused:
  // while that is false, no field gets the keyboard or a selection.
  search.focus = control;
  syncFindFocus();
  TextInput* f = findField();
  if (f && selectAll && !f->disabled) f->SelectAll();
  blinkStart = now();
  search.dirty = true;
}

// Null means that typed input has no field to go to: the bar is closed, the text has the keyboard,
// or a button has the focus.
TextInput* Editor::findField() const {
  if (!search.open || !search.focused) return nullptr;
  if (search.focus == kFindQuery) return search.query.get();
  if (search.focus == kFindRepl) return search.repl.get();
  return nullptr;
}

void Editor::syncFindFocus() {
  for (const auto& [f, c] : {std::pair{search.query, kFindQuery}, std::pair{search.repl, kFindRepl}}) {
    if (!f) continue;
    // At most one field can meet this, as search.focus holds a single control. Focus and Blur are
    // called just on a change, so the sync can run at every layout.
    const bool want = search.open && search.focused && search.focus == c;
    if (want && !f->Focused()) f->Focus();
    if (!want && f->Focused()) f->Blur();
  }
}

void Editor::findLayout(Ctx& ctx) {
  // The query stands for both fields: the loop below uses repl without a test, so the two must
  // exist together.
  if (!search.query) return;
  // The fields hold the keyboard only while the editor does.
  if (focused) {
    syncFindFocus();
  } else {
    // This leaves search.focused and search.focus alone, so the same field gets the keyboard back
    // when the editor does.
    findBlur();
  }
  for (const TextInputPtr& f : {search.query, search.repl}) {
    f->ctx = &ctx;
    f->Update(ctx.Mouse());
    f->layoutEditMenu(ctx);
  }
  // The rest runs out without any input event, so it is worked out at each layout and compared
  // with the last result. A change either way repaints, which also removes a tooltip no longer
  // due.
  const bool tipDue = search.open && search.hover != kFindNone && search.hover != kFindBar &&
                      now() - search.hoverAt >= kTipRest;
  if (search.dirty || tipDue != search.tipDue) ctx.MarkNeedsPaint();
  search.dirty = false;
  search.tipDue = tipDue;
}

void Editor::findBlur() {
  for (const TextInputPtr& f : {search.query, search.repl}) {
    if (f && f->Focused()) f->Blur();
  }
}

void Editor::findTab(int dir) {
  std::vector<findHit> order;
  if (!readOnly) order.push_back(kFindChevron);
  // Both loops rely on the constants being consecutive in Tab order: query to close, then replace
  // field to Replace All.
  for (findHit c = kFindQuery; c <= kFindClose; c++) order.push_back(c);
  if (search.replaceMode) {
    for (findHit c = kFindRepl; c <= kFindReplaceAll; c++) order.push_back(c);
  }
  const auto n = static_cast<int64_t>(order.size());
  int64_t pos = 0;
  for (int64_t i = 0; i < n; i++) {
    if (order[static_cast<size_t>(i)] == search.focus) pos = i;
  }
  // The double modulo wraps negative steps too. With 9 controls, Shift+Tab from position 0 gives
  // (-1 + 9) % 9 = 8, and Tab from 8 gives 0. A focus not in the list counts as position 0.
  focusFind(order[static_cast<size_t>(((pos + dir) % n + n) % n)], true);
}

// --- Input.

void Editor::findActivate(findHit control) {
  switch (control) {
    case kFindChevron:
      toggleReplaceRow();
      break;
    case kFindCase:
      toggleFindOption(search.caseSens);
      break;
    case kFindWord:
      toggleFindOption(search.wholeWord);
      break;
    case kFindRegex:
      toggleFindOption(search.regex);
      break;
    case kFindPrev:
      searchStep(-1);
      break;
    case kFindNext:
      searchStep(1);
      break;
    case kFindInSel:
      toggleInSelection();
      break;
    case kFindClose:
      closeSearchToMatch();
      break;
    case kFindPreserve:
      // Preserve case shapes the replacement and not the pattern, so it is flipped directly,
      // without going through toggleFindOption.
      search.preserveCase = !search.preserveCase;
      break;
    case kFindReplace:
      doReplace();
      break;
    case kFindReplaceAll:
      doReplaceAll();
      break;
    default:
      break;
  }
  search.dirty = true;
}

void Editor::findHandleKey(input::Key key, input::Mod mods) {
  using input::Key;
  // Shift is left out because it gives the Tab direction; Tab with Ctrl, Super or Alt goes on to
  // the shortcut lookup.
  const bool chordMods =
      mods.Has(input::kModCtrl) || mods.Has(input::kModSuper) || mods.Has(input::kModAlt);
  if (key == Key::Tab && !chordMods) {
    findTab(mods.Has(input::kModShift) ? -1 : 1);
    return;
  }
  const EditorScope scope = search.focus == kFindQuery  ? EditorScope::FindField
                            : search.focus == kFindRepl ? EditorScope::ReplaceField
                                                        : EditorScope::FindBar;
  // Shortcuts come before the field's own keys, which lets Enter in the query field step to the
  // next match instead of reaching the field.
  if (runKey(key, mods, scope)) {
    search.dirty = true;
    return;
  }
  TextInput* f = findField();
  if (f) {
    f->HandleKeys({input::KeyEvent{key, mods}});
    blinkStart = now();
    search.dirty = true;
    return;
  }
  // Reached just when a button has the focus. Any modifier, Shift included, keeps the key from
  // activating it.
  if ((key == Key::Enter || key == Key::Space) && mods.Bits == 0) findActivate(search.focus);
}

void Editor::findHandleText(const std::vector<char32_t>& text) {
  TextInput* f = findField();
  if (!f) return;
  f->HandleText(text);
  blinkStart = now();
  search.dirty = true;
}

bool Editor::findMouse(input::Mouse& m) {
  if (!search.open || !search.query) return false;
  const findGeom g = findGeometry();
  // The frames are refreshed before the fields see the event, so a bar that moved or changed size
  // since the last paint still maps the pointer correctly.
  search.query->host->Frame = g.r[kFindQuery];
  search.repl->host->Frame = g.r[kFindRepl];
  for (const TextInputPtr& f : {search.query, search.repl}) {
    // A field being dragged in gets the mouse wherever it is, so a selection can continue beyond
    // the bar.
    if (f->dragging) {
      f->onMouse(*f->host, m);
      m.Consumed = true;
      return true;
    }
  }
  const findHit h = g.hitAt(m.X, m.Y);
  // The rest is timed from entering a control. Moving about within it does not restart the clock:
  // entered at 0 ms and moved at 300 ms, the tooltip is still due at 500 ms.
  if (h != search.hover) {
    search.hover = h;
    search.hoverAt = now();
    search.dirty = true;
  }
  if (!m.Pressed && !m.RightPressed) return false;
  if (h == kFindNone) {
    // A left press outside hands the keyboard back to the text and leaves the bar open. A right
    // press keeps it in the field, so the context menu acts on that field. Both return false, so
    // the text still gets the press.
    if (m.Pressed && search.focused) {
      search.focused = false;
      syncFindFocus();
      search.dirty = true;
    }
    return false;
  }
  if (m.Consumed) return true;
  // Must be set before focusFind and syncFindFocus, which give no field the keyboard while it is
  // false.
  search.focused = true;
  if (h == kFindQuery || h == kFindRepl) {
    focusFind(h, false);
    TextInput& f = h == kFindQuery ? *search.query : *search.repl;
    f.onMouse(*f.host, m);
  } else {
    syncFindFocus();
    // A pressed button does not take search.focus, so a field that had it can go on receiving
    // text. A right press on a button is consumed without an action.
    if (h != kFindBar && m.Pressed) findActivate(h);
  }
  search.dirty = true;
  m.Consumed = true;
  return true;
}

// --- Painting.

std::string Editor::findTip(findHit control) {
  if (control < 0 || control >= static_cast<findHit>(kControls.size())) return "";
  const findControl& c = kControls[static_cast<size_t>(control)];
  std::string title = c.title;
  if (title.empty()) return title;
  const std::string label = ShortcutLabel(c.action);
  if (!label.empty()) title += " (" + label + ")";
  return title;
}

// Paints the part of each match that falls in the bytes [rowLo, rowHi). A match [8, 12) across
// rows [0, 10) and [10, 20) is drawn as 8 to 10 in the first call and 10 to 12 in the second.
void Editor::paintFindMatches(render::DrawList& dl, const shape::Line& shaped, int64_t rowLo,
                              int64_t rowHi, float x0, float y) {
  const theme::Theme* th = theme::Current();
  const std::vector<matchRange>& ms = search.matches;
  // Matches never overlap, so their ends are ordered like their starts.
  auto it = std::partition_point(ms.begin(), ms.end(),
                                 [&](const matchRange& m) { return m.hi <= rowLo; });
  for (; it != ms.end() && it->lo < rowHi; ++it) {
    const int64_t a = std::max(it->lo, rowLo);
    const int64_t b = std::min(it->hi, rowHi);
    // An empty row within a match has nothing to paint: row [5, 5) and match [3, 8) give a = b =
    // 5.
    if (a >= b) continue;
    const bool cur = it - ms.begin() == search.current;
    const render::Color c = cur ? th->SearchMatchActive : th->SearchMatch;
    for (const render::Rect& r : windowRects(shaped, y, lineH, a, b, rowLo, rowHi)) {
      dl.AddRect(r.X + x0, r.Y, r.W, r.H, c);
    }
  }
}

void Editor::paintFindTip(render::DrawList& dl, shape::TextEngine* te, std::string_view text,
                          const render::Rect& control) {
  const theme::Theme* th = theme::Current();
  const theme::Spacing& sp = th->Spacing;
  const float size = th->Typography.Caption.Size;
  const shape::TextSize ts = te->MeasureAtWeight(text, 400, size);
  const float w = ts.Width + 2 * sp.SNudge;
  const float h = ts.Height + 2 * sp.XS;
  const render::Rect v = viewport->Frame;
  float x = control.X + control.W / 2 - w / 2;
  x = std::min(x, v.X + v.W - w - sp.XXS);
  // The left limit is applied last, so a tooltip wider than the viewport keeps its beginning
  // visible.
  x = std::max(x, v.X + sp.XXS);
  const findGeom g = findGeometry();
  // Placed below the whole bar, not below the control, so a tooltip for the first row does not
  // cover the replace row.
  const float y = g.bar.Y + g.bar.H + sp.XS;
  dl.AddRoundedRectBorder(x, y, w, h, th->Radius.Medium, th->Stroke.Thin, th->Overlay, th->Border);
  te->DrawStringTopAtWeight(dl, text, x + sp.SNudge, y + sp.XS, th->Foreground, 400, size);
}

void Editor::paintFindBar(render::DrawList& dl, shape::TextEngine* engine) {
  if (!search.open || !search.query) return;
  const theme::Theme* th = theme::Current();
  shape::TextEngine* te = frameText() != nullptr ? frameText() : engine;
  if (th == nullptr || te == nullptr) return;
  const theme::Spacing& sp = th->Spacing;
  const findGeom g = findGeometry();
  const render::Rect& bar = g.bar;
  // Must match the toggle width in findGeometry, since the fields' right padding is derived from
  // it.
  const float togW = th->Metrics.ControlHeight - sp.SNudge - sp.XS;
  const bool anyMatch = !search.matches.empty();

  drawElevationShadow(dl, bar.X, bar.Y, bar.W, bar.H, th->Radius.Large, th->Elevation.ShadowMd);
  dl.AddRoundedRectBorder(bar.X, bar.Y, bar.W, bar.H, th->Radius.Large, th->Stroke.Thin,
                          th->Overlay, th->Border);

  render::SpriteSheet* sheet = frameIcons();
  // Disabled wins over active, and active over hover. Without a sprite sheet the backgrounds and
  // the focus ring are still drawn, just no icon.
  auto button = [&](findHit c, const icons::Icon& icon, bool active, bool disabled) {
    const render::Rect& r = g.r[static_cast<size_t>(c)];
    render::Color colour = th->ForegroundMuted;
    if (disabled) {
      colour = th->ForegroundDisabled;
    } else if (active) {
      dl.AddRoundedRectBorder(r.X, r.Y, r.W, r.H, th->Radius.Medium, th->Stroke.Thin, th->Selected,
                              th->Link);
      colour = th->Foreground;
    } else if (search.hover == c) {
      dl.AddRoundedRect(r.X, r.Y, r.W, r.H, th->Radius.Medium, th->HoverOn(th->Overlay));
      colour = th->Foreground;
    }
    // The plain focused is the editor's own flag: the ring disappears while the editor lacks the
    // keyboard, though search.focus is kept.
    if (search.focused && search.focus == c && focused) {
      paintFocusRingInset(dl, *th, r.X, r.Y, r.W, r.H, th->Radius.Medium, th->Overlay);
    }
    const float side = std::min(th->Metrics.IconSizeSM, r.H - 2 * sp.XXS);
    if (sheet != nullptr) {
      sheet->Draw(dl, icon, r.X + (r.W - side) / 2, r.Y + (r.H - side) / 2, side, side, colour);
    }
  };
  auto field = [&](TextInput& f, const render::Rect& r, float padR, bool error) {
    f.host->Frame = r;
    f.embed.on = true;
    f.embed.padR = padR;
    f.embed.bg = error ? th->ErrorSurface : th->Background;
    f.embed.line = th->Border;
    f.embed.hasFg = error;
    f.embed.fg = th->ErrorForeground;
    f.paint(dl);
  };

  if (!readOnly) {
    button(kFindChevron, search.replaceMode ? icons::ChevronDown : icons::ChevronRight, false,
           false);
  }
  const auto [count, countError] = findCountText();
  // Painted before its toggles, which lie on top of it. The right padding of three toggle widths
  // keeps the text from running under them.
  field(*search.query, g.r[kFindQuery], 3 * togW + sp.XS,
        countError && !search.query->value().empty());
  button(kFindCase, icons::CaseSensitive, search.caseSens, false);
  button(kFindWord, icons::WholeWord, search.wholeWord, false);
  button(kFindRegex, icons::Regex, search.regex, false);

  if (!count.empty()) {
    const float size = th->Typography.Body.Size;
    const shape::TextSize ts = te->MeasureAtWeight(count, 400, size);
    const render::Rect& q = g.r[kFindQuery];
    const float x = g.qEnd + sp.SNudge;
    // A long count such as "1 of 10000+" is cut at its slot rather than drawn over the buttons.
    dl.PushClip({x, bar.Y, kCounterW - sp.XXS, g.rowPitch});
    te->DrawStringTopAtWeight(dl, count, x, q.Y + (q.H - ts.Height) / 2,
                              countError ? th->ErrorForeground : th->TextDim, 400, size);
    dl.PopClip();
  }

  button(kFindPrev, icons::ArrowUp, false, !anyMatch);
  button(kFindNext, icons::ArrowDown, false, !anyMatch);
  button(kFindInSel, icons::TextAlignStart, search.inSel, false);
  button(kFindClose, icons::X, false, false);

  if (search.replaceMode) {
    field(*search.repl, g.r[kFindRepl], togW + sp.XS, false);
    button(kFindPreserve, icons::CaseUpper, search.preserveCase, false);
    button(kFindReplace, icons::Replace, false, !anyMatch || readOnly);
    button(kFindReplaceAll, icons::ReplaceAll, false, !anyMatch || readOnly);
  }

  const findHit h = search.hover;
  // Drawn last, so that the tooltip lies over the rest of the bar.
  if (h != kFindNone && h != kFindBar && now() - search.hoverAt >= kTipRest) {
    const std::string tip = findTip(h);
    if (!tip.empty()) paintFindTip(dl, te, tip, g.r[static_cast<size_t>(h)]);
  }
}

}  // namespace zelk::ui
