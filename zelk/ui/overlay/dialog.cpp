/*
 * Runs a window's single modal dialog, from the call that shows it to the callback that ends it.
 * The Show functions reduce messages, confirmations and text input to one DialogOpts, and Show
 * replaces whatever was there before. Layout then builds the panel from those options in each
 * frame while the dialog is open. A dialog ends through a button, Enter in the input field or
 * Dismiss, and each of these closes it before running the caller's callback, so a callback may
 * show the next dialog. Close alone runs no callback.
 */
#include "zelk/ui/overlay/dialog.hpp"

#include <algorithm>
#include <cstdio>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/startup.hpp"
#include "zelk/ui/core/util.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace zelk::ui {
namespace {

constexpr const char* kInputID = "__dialog-input";
constexpr const char* kBodyID = "__dialog-body";

}  // namespace

severityLook severityOf(DialogSeverity s, const theme::Theme& th) {
  switch (s) {
    case SeverityInfo:
      return {true, icons::CircleCheck, th.Accent};
    case SeverityWarning:
      return {true, icons::TriangleAlert, th.Warning};
    case SeverityError:
      return {true, icons::CircleAlert, th.Error};
    default:
      return {false, icons::Icon{}, th.Foreground};
  }
}

dialogHost::dialogHost() : scrim(NewScrim()) {}

// The host must live in a shared_ptr, because Layout hands shared_from_this() to the focus scope.
std::shared_ptr<dialogHost> NewDialogHost() { return std::make_shared<dialogHost>(); }

void dialogHost::repaint() const {
  // The context is null until the first Layout, so a dialog shown before that asks for no repaint.
  if (ctx_ != nullptr) ctx_->MarkNeedsPaint();
}

void dialogHost::Show(DialogOpts o) {
  opts = std::move(o);
  open_ = true;
  // Dropping the measured height and the scroll view keeps the previous dialog's size from leaking
  // into this one; a fitted dialog starts again from opts.Height, or 200.
  fitH = 0;
  bodySV.reset();
  repaint();
}

// The message is wrapped once, here, and the height follows from the number of lines. With L = 16
// the text is wrapped to 360 - 32 = 328, and three lines give one control height, three body
// lines, the title height and 5 × 16 = 80 of spacing. The title height is counted even when the
// title is empty.
void dialogHost::showMessage(std::string_view title, std::string_view message,
                             DialogSeverity severity, std::vector<DialogAction> actions,
                             std::function<void()> onDismiss) {
  const theme::Theme& th = *theme::Current();
  const float l = th.Spacing.L;
  std::vector<std::string> lines = wrapTextWeight(
      frameText(), message, 400, th.Typography.Body.Size, kMessageDialogWidth - 2 * l);
  float titleH = th.Typography.Subtitle.LineHeight;
  if (severity != SeverityNone) titleH = std::max(titleH, th.Metrics.IconSizeMD);
  DialogOpts o;
  o.Title = std::string(title);
  o.Width = kMessageDialogWidth;
  o.Height = (th.Metrics.ControlHeight + l) +
             ((static_cast<float>(lines.size()) * th.Typography.Body.LineHeight + l) +
              (titleH + 2 * l) + l);
  o.Severity = severity;
  o.Actions = std::move(actions);
  o.OnDismiss = std::move(onDismiss);
  // The lines move into the body closure only now, because the height above still needed their
  // count.
  o.Body = [lines = std::move(lines), l](Ctx&) -> ViewPtr {
    std::vector<ViewPtr> rows;
    rows.reserve(lines.size());
    for (const std::string& line : lines) rows.push_back(Muted(line));
    return Column(std::move(rows))->Padding(l);
  };
  Show(std::move(o));
}

void dialogHost::ShowInfo(std::string_view title, std::string_view message,
                          std::function<void()> onOK) {
  // The same callback serves the button and the dismissal, so Escape on a one-button message
  // counts as OK.
  showMessage(title, message, SeverityInfo, {DialogAction{"OK", true, false, false, onOK}}, onOK);
}

void dialogHost::ShowWarning(std::string_view title, std::string_view message,
                             std::function<void()> onOK) {
  showMessage(title, message, SeverityWarning, {DialogAction{"OK", true, false, false, onOK}},
              onOK);
}

void dialogHost::ShowError(std::string_view title, std::string_view message,
                           std::function<void()> onOK) {
  showMessage(title, message, SeverityError, {DialogAction{"OK", true, false, false, onOK}}, onOK);
}

void dialogHost::ShowAction(std::string_view title, std::string_view message,
                            std::function<void()> onYes, std::function<void()> onNo) {
  showMessage(title, message, SeverityNone,
              {DialogAction{"No", false, false, false, onNo},
               DialogAction{"Yes", true, false, false, std::move(onYes)}},
              onNo);
}

void dialogHost::ShowDanger(std::string_view title, std::string_view message,
                            std::string_view actionLabel, std::function<void()> onConfirm) {
  showMessage(title, message, SeverityNone,
              {DialogAction{"Cancel", false, false, false, nullptr},
               DialogAction{std::string(actionLabel), false, true, false, std::move(onConfirm)}},
              nullptr);
}

void dialogHost::ShowChoice(std::string_view title, std::string_view message,
                            std::vector<DialogAction> actions, std::function<void()> onDismiss) {
  showMessage(title, message, SeverityNone, std::move(actions), std::move(onDismiss));
}

void dialogHost::ShowInputOpts(InputOpts in) {
  const theme::Theme& th = *theme::Current();
  const float l = th.Spacing.L;
  float fieldH = th.Metrics.ControlHeight + l;
  // Room for the error line is reserved whenever there is a validator, even while the value is
  // valid, since this height is computed only once.
  if (in.Validate) fieldH += th.Typography.Caption.LineHeight + th.Spacing.S;
  DialogOpts o;
  o.Width = kMessageDialogWidth;
  o.Title = in.Title;
  o.Height =
      fieldH + (th.Typography.Subtitle.LineHeight + 2 * l) + l + (th.Metrics.ControlHeight + l);
  o.Actions = {DialogAction{"Cancel", false, false, false, in.OnCancel},
               DialogAction{"OK", true, false, false, [this, ok = in.OnOK] {
                              if (ok) ok(inputValue);
                            }}};
  o.OnDismiss = in.OnCancel;
  o.Body = [this](Ctx& ctx) { return inputBody(ctx); };
  inputOpts_ = std::move(in);
  Show(std::move(o));
  inputFresh = true;
  inputErr.clear();
  // This has to follow Show: it sets the disabled flag of the OK action, which Show has only just
  // put into opts.
  setInputValue(inputOpts_.Value);
}

// Runs for the initial value and for every edit. An empty string from the validator means valid;
// any other text is shown under the field and disables OK, which is the second of the two actions.
void dialogHost::setInputValue(const std::string& v) {
  inputValue = v;
  inputErr = inputOpts_.Validate ? inputOpts_.Validate(v) : std::string();
  if (opts.Actions.size() == 2) opts.Actions[1].Disabled = !inputErr.empty();
}

void dialogHost::submitInput() {
  // Enter in the field does not pass through the OK button, so its disabled state has to be
  // enforced here as well.
  if (!inputErr.empty()) return;
  Close();
  if (inputOpts_.OnOK) inputOpts_.OnOK(inputValue);
}

ViewPtr dialogHost::inputBody(Ctx& ctx) {
  const theme::Theme& th = *ctx.Theme();
  // Done only in the first frame after ShowInputOpts. The text input is kept under a fixed id, so
  // the value and undo history of an earlier dialog must be replaced; repeating this in later
  // frames would reset the selection while the user types.
  if (inputFresh) {
    inputFresh = false;
    auto in = ctx.Widget<TextInput>(kInputID, [&] {
      TextFieldConfig cfg;
      cfg.Placeholder = inputOpts_.Placeholder;
      return NewTextInput(std::move(cfg));
    });
    in->Value = inputValue;
    in->resetHistory();
    if (!in->disabled) {
      const auto len = static_cast<int64_t>(inputValue.size());
      // Two zeros mean no range was asked for, and the whole value is selected. Otherwise both
      // ends are clamped to the value's size in bytes: 1 to 10 on "abc" becomes 1 to 3.
      if (inputOpts_.SelectStart != 0 || inputOpts_.SelectEnd != 0) {
        in->SetSelection(std::clamp<int64_t>(inputOpts_.SelectStart, 0, len),
                         std::clamp<int64_t>(inputOpts_.SelectEnd, 0, len));
      } else {
        in->SetSelection(0, len);
      }
    }
  }
  std::vector<ViewPtr> rows;
  rows.push_back(TextField(kInputID, inputValue)
                     ->Placeholder(inputOpts_.Placeholder)
                     ->DefaultFocus()
                     ->OnChange([this](const std::string& v) { setInputValue(v); })
                     ->OnSubmit([this](const std::string&) { submitInput(); }));
  if (!inputErr.empty()) rows.push_back(Caption(inputErr)->Style(Spec{}.TextColor(TokenError)));
  return Column(std::move(rows))->Padding(th.Spacing.L)->Gap(th.Spacing.S);
}

void dialogHost::Close() {
  open_ = false;
  scrim->Hide();
  repaint();
}

void dialogHost::Dismiss() {
  if (!open_) return;
  // The callback is copied first, because it may show another dialog and so overwrite opts while
  // it is still running.
  std::function<void()> dismiss = opts.OnDismiss;
  Close();
  if (dismiss) dismiss();
}

void dialogHost::HandleKeys(const std::vector<input::KeyEvent>& keys) {
  if (!open_) return;
  for (const input::KeyEvent& k : keys) {
    if (k.Key != input::Key::Escape) continue;
    Dismiss();
    // One Escape is enough: a second one in the same batch would otherwise dismiss a dialog that
    // the callback has just opened.
    return;
  }
}

// Takes what surrounded the body in the last frame and adds the height the content wants. A panel
// of 200 with a body area of 90 and content of 60 gives 200 - 90 + 60 = 170. The next frame then
// has 170 - 60 + 60, which is 170 again, so the height settles and no further frame is requested.
float dialogHost::fitHeight(Ctx& ctx) {
  if (panel && bodySV && bodySV->host && bodySV->host->Frame.H > 0 && bodySV->Content) {
    const auto [cw, ch] = bodySV->Content->LayoutSize();
    float content = ch > 0 ? ch : bodySV->Content->Frame.H;
    if (content > 0) {
      bodySV->contentH = content;
      const float want = panel->Frame.H - bodySV->host->Frame.H + content;
      if (want != fitH) {
        fitH = want;
        ctx.Invalidate();
      }
    }
  }
  float h = fitH;
  if (h <= 0) h = opts.Height;
  if (h <= 0) h = 200;
  if (opts.MaxHeight > 0 && h >= opts.MaxHeight) h = opts.MaxHeight;
  return h;
}

ViewPtr dialogHost::chrome(Ctx& ctx) {
  const theme::Theme& th = *ctx.Theme();
  const severityLook look = severityOf(opts.Severity, th);
  const bool hasTitle = !opts.Title.empty();
  std::vector<ViewPtr> parts;
  if (hasTitle) {
    std::vector<ViewPtr> header;
    if (look.hasIcon) header.push_back(Icon(look.icon, th.Metrics.IconSizeMD, look.colour));
    header.push_back(Subtitle(opts.Title)->Style(Spec{}.TextColorLit(look.colour)));
    parts.push_back(Row(std::move(header))->Gap(th.Spacing.S)->Padding(th.Spacing.M));
    parts.push_back(HLine(th.Stroke.Thin, th.Border));
  }
  if (opts.Body) {
    ViewPtr body = opts.Body(ctx);
    if (opts.FitContent) {
      // Fetched under the same id that Scroll uses below, so that fitHeight can read the laid-out
      // scroll view in the next frame.
      bodySV = ctx.Widget<ScrollView>(kBodyID, [] { return NewScrollView(nullptr); });
      parts.push_back(Scroll(kBodyID, body)->Grow(1));
    } else if (body) {
      parts.push_back(ViewOf(body)->Grow(1));
    }
  }
  std::vector<ViewPtr> buttons{Spacer()};
  for (size_t i = 0; i < opts.Actions.size(); i++) {
    const DialogAction& a = opts.Actions[i];
    char id[32];
    // The longest result is 8 characters, 20 digits of a 64-bit index and the terminator, which
    // fits in 32.
    std::snprintf(id, sizeof id, "dlg-act-%zu", i);
    NodePtr b = Button(id, a.Label)->Disabled(a.Disabled)->OnClick([this, f = a.OnClick] {
      // Closing comes first; after the callback it would shut a dialog that the callback had
      // opened.
      Close();
      if (f) f();
    });
    if (a.Primary || a.Danger) b->Primary();
    if (a.Danger) b->Style(dangerButtonSpec());
    buttons.push_back(b);
  }
  parts.push_back(Row(std::move(buttons))->Gap(th.Spacing.S)->Padding(th.Spacing.M));
  // The severity colours the frame only together with a header, so a dialog without a title keeps
  // the plain border.
  const render::Color frame = look.hasIcon && hasTitle ? look.colour : th.Border;
  return Column(std::move(parts))
      ->Grow(1)
      ->Background(TokenOverlay)
      ->Radius(th.Radius.Large)
      ->BorderColor(frame, th.Stroke.Thin);
}

// The returned element is always an empty box: the panel goes through layoutModalPanel and takes
// no room in the caller's tree. The fitted height must be read before panel is replaced, since it
// measures the previous frame's elements.
layout::ElementPtr dialogHost::Layout(Ctx& ctx) {
  ctx_ = &ctx;
  if (!open_) {
    scrim->Hide();
    panel.reset();
    return layout::New(layout::Box().Size(0, 0));
  }
  const theme::Theme& th = *ctx.Theme();
  const float h = opts.FitContent ? fitHeight(ctx) : opts.Height;
  const auto [vw, vh] = ctx.Viewport();
  const auto [w, hh] = clampModalSize(th, vw, vh, opts.Width, h, 0, 0);
  panel = layoutModalPanel(ctx, *scrim, chrome(ctx), w, hh);
  if (FocusScope* focus = ctx.Focus()) focus->SetModal(shared_from_this());
  return layout::New(layout::Box().Size(0, 0));
}

}  // namespace zelk::ui
