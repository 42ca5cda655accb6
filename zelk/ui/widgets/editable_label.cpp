/*
 * Shows a text that can be edited in place, swapping between a painted label and an embedded text
 * input. The state outlives each frame, and every layout picks the painting and mouse closures for
 * the mode it finds there. A key or the mouse enters editing through startEdit; saveEdit and
 * cancelEdit both leave it through stopEdit. A saved value is handed to onSave, and the label goes
 * on showing the node's text until the caller supplies a new one.
 */
#include "zelk/ui/widgets/editable_label.hpp"

#include <chrono>

#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/interact.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace zelk::ui {
namespace {

constexpr auto kBlink = std::chrono::milliseconds(500);

// Used for the label and for the input, so the height stays the same when the mode changes.
float labelHeight(const theme::Theme& th) {
  return 2 * th.Spacing.S + th.Typography.Body.LineHeight;
}

shape::TextSize measure(shape::TextEngine* eng, const std::string& s, float size) {
  // Callers in this file use just the width, so the rough height returned without an engine has no
  // effect on the layout.
  if (eng == nullptr) return {static_cast<float>(s.size()) * 0.5f * size, size};
  return eng->MeasureAtWeight(s, 400, size);
}

}  // namespace

NodePtr EditableLabel(std::string id, std::string text) {
  NodePtr n = std::make_shared<Node>(KindEditableLabel);
  n->id = std::move(id);
  n->text = std::move(text);
  return n;
}

void editableLabelState::Focus() {
  focused = true;
  if (editing && field) field->Focus();
}

// The edit is cancelled, not saved, when the focus goes elsewhere.
void editableLabelState::Blur() {
  if (editing) cancelEdit();
  focused = false;
}

void editableLabelState::HandleText(const std::vector<char32_t>& text) {
  if (editing && field) field->HandleText(text);
}

// HandleKeys passes draft itself, so text and draft can be the same string. Clearing draft before
// the input is loaded would empty the input too.
void editableLabelState::startEdit(const std::string& text) {
  editing = true;
  focused = true;
  draft = text;
  field->OnChange = [this](const std::string& v) { draft = v; };
  field->load(text);
  // Selects the whole text. The end is a length in bytes, not in characters.
  field->SetSelection(0, static_cast<int64_t>(text.size()));
  field->Focus();
}

// The value is read before the input is blurred and its menus are closed. The label's own focused
// flag is left alone, so Enter can start another edit.
std::string editableLabelState::stopEdit() {
  std::string v = field->value();
  editing = false;
  field->Blur();
  field->closeEditMenu();
  field->closeSuggest();
  field->selAnchor = -1;
  return v;
}

// By the time onSave runs, editing is already false, so a callback that causes a blur or a second
// save cannot end the edit twice.
void editableLabelState::saveEdit() {
  if (!editing) return;
  draft = stopEdit();
  if (onSave) onSave(draft);
}

void editableLabelState::cancelEdit() {
  if (!editing) return;
  stopEdit();
  // The next layout fills draft again from the node's text.
  draft.clear();
}

// While editing, the batch is searched for Escape or Enter first, and goes to the input whole if
// neither ends the edit.
void editableLabelState::HandleKeys(const std::vector<input::KeyEvent>& keys) {
  if (editing) {
    for (size_t i = 0; i < keys.size(); i++) {
      const input::KeyEvent& e = keys[i];
      if (e.Key == input::Key::Escape) {
        cancelEdit();
        return;
      }
      // Enter with the primary modifier does not save; it is passed on to the input.
      if (e.Key == input::Key::Enter && !e.Mods.Primary()) {
        // What was pressed before Enter in this frame is part of the value being saved.
        if (i > 0 && field) field->HandleKeys({keys.begin(), keys.begin() + static_cast<long>(i)});
        // For the keys A, Enter, B the input receives A, the value is saved, and B is dropped.
        saveEdit();
        return;
      }
    }
    if (field) field->HandleKeys(keys);
    return;
  }
  if (!focused || disabled) return;
  for (const input::KeyEvent& e : keys) {
    // Enter starts an edit with any modifiers, Space just without them.
    if (e.Key == input::Key::Enter || (e.Key == input::Key::Space && e.Mods.Bits == 0)) {
      startEdit(draft);
      return;
    }
  }
}

layout::ElementPtr layoutEditableLabel(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("editablelabel", n.id);
  const theme::Theme& th = *ctx.Theme();
  const float h = labelHeight(th);
  auto st = ctx.Widget<editableLabelState>(id, [h] {
    auto s = std::make_shared<editableLabelState>();
    TextFieldConfig cfg;
    cfg.Height = h;
    s->field = NewTextInput(cfg);
    return s;
  });
  if (ctx.Focus() != nullptr) ctx.Focus()->Add(st);
  st->onSave = n.onSubmit;
  st->disabled = n.disabled;
  st->placeholder = n.placeholder;
  // Refreshed at each layout, since the input was created once and the theme's sizes may have
  // changed since.
  st->field->setHeight(h);
  st->field->ctx = &ctx;
  // Skipped during an edit, so the caller's text cannot overwrite what is being typed.
  if (!st->editing) st->draft = n.text;

  const std::string& shown = n.text.empty() ? n.placeholder : n.text;
  const float size = th.Typography.Body.Size;
  const float pad = th.Spacing.MNudge;
  const float natural = measure(ctx.Text(), shown, size).Width + 2 * pad;
  layout::Style style = layout::Box().H(h);
  style.MinHeight = h;
  // Without an ellipsis mode the label cannot get narrower than its text. Otherwise it may shrink
  // until just the ellipsis and the padding fit.
  if (n.ellipsis == EllipsisNone) {
    style.MinWidth = natural;
    style.Shrink = 0;
  } else {
    style.Width = natural;
    style.MinWidth = measure(ctx.Text(), "…", size).Width + 2 * pad;
    style.Shrink = 1;
  }
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), n.spec));
  st->el = e;
  TextInput* field = st->field.get();

  if (st->editing) {
    field->layoutEditMenu(ctx);
    field->Update(ctx.Mouse());
    if (field->focused) {
      const auto since = ctx.Now() - field->blinkStart;
      // Time left to the next multiple of 500 ms since blinkStart: after 1200 ms the remainder is
      // 200, so the next repaint is due in 300 ms. On an exact multiple it is the full 500, not
      // zero.
      const auto left = kBlink - std::chrono::duration_cast<std::chrono::nanoseconds>(since) % kBlink;
      ctx.Animate(base::Duration(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count()));
    }
    e->Paint = [el = e.get(), st](render::DrawList& dl, shape::TextEngine*) {
      // The input is not part of the element tree, so it is given the label's frame before it
      // paints or handles the mouse.
      st->field->host->Frame = el->Frame;
      st->field->paint(dl);
    };
    e->OnMouse = [st, c = &ctx](layout::Element& el, input::Mouse& m) {
      if (st->disabled) return;
      st->field->host->Frame = el.Frame;
      st->field->onMouse(*st->field->host, m);
      const bool in = el.Frame.Contains(m.X, m.Y);
      trackHover(c, st->hovered, in);
      if (in) m.SetCursor(input::Cursor::IBeam);
    };
  } else {
    field->closeEditMenu();
    e->Paint = [el = e.get(), st, text = n.text, placeholder = n.placeholder,
                mode = n.ellipsis](render::DrawList& dl, shape::TextEngine* eng) {
      const theme::Theme& t = *theme::Current();
      const render::Rect& f = el->Frame;
      const bool hover = st->hovered && !st->disabled;
      if (hover) dl.AddRoundedRect(f.X, f.Y, f.W, f.H, t.Radius.Medium, t.ListHover);
      if (st->focused && focusVisible()) {
        paintFocusRingInset(dl, t, f.X, f.Y, f.W, f.H, t.Radius.Medium,
                            hover ? t.ListHover : t.Surface);
      }
      const std::string& s = text.empty() ? placeholder : text;
      if (eng == nullptr || s.empty()) return;
      const float size = t.Typography.Body.Size;
      // Takes off the same padding that the layout added on both sides, so a label at its natural
      // width keeps its full text.
      const std::string cut =
          truncateToWidth(eng, s, 400, mode, size, f.W - 2 * t.Spacing.MNudge);
      if (cut.empty()) return;
      const float th = eng->MeasureAtWeight(cut, 400, size).Height;
      // A disabled label keeps its colours: it is text, not a control.
      eng->DrawStringTopAtWeight(dl, cut, f.X + t.Spacing.MNudge, f.Y + (f.H - th) / 2,
                                 text.empty() ? t.ForegroundMuted : t.Foreground, 400, size);
    };
    e->OnMouse = [st, c = &ctx, id, text = n.text](layout::Element& el, input::Mouse& m) {
      if (st->disabled) return;
      const bool in = el.Frame.Contains(m.X, m.Y);
      trackHover(c, st->hovered, in);
      if (!in) return;
      m.SetCursor(input::Cursor::IBeam);
      // Editing starts on the release, not on the press, which is merely consumed below.
      if (m.Released && c->ReleaseMine(id)) {
        st->startEdit(text);
        c->MarkNeedsPaint();
        m.Consumed = true;
      } else if (m.RightPressed) {
        // The edit has to be running and the input's frame set before its context menu is opened.
        st->startEdit(text);
        st->field->host->Frame = el.Frame;
        st->field->openContextMenu(m.X, m.Y);
        c->MarkNeedsPaint();
        m.Consumed = true;
      } else if (m.Pressed) {
        m.Consumed = true;
      }
    };
  }
  if (n.defaultFocus) {
    if (FocusScope* f = ctx.Focus()) f->EnsureFocus(st);
  }
  return e;
}

}  // namespace zelk::ui
