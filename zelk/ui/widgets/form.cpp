/*
 * Turns a list of form items into a column of labelled rows, each with the control its kind asks
 * for. The builder functions fill plain items, Form stores them in a node, Grouped sets a flag
 * there, and layoutForm reads both back and builds the rows once it is told the width. Values stay
 * with the application: a control shows what its item holds and reports changes through the item's
 * callback. Number fields and draft text rows also keep the typed text in widget state, which
 * links the handlers of one frame to the build of the next.
 */
#include "zelk/ui/widgets/form.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <string_view>

#include "base/file.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/range_controls.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/ui/widgets/toggles.hpp"

namespace zelk::ui {
namespace {

// Fills what all kinds share. The rest keeps the defaults of FormItem, so a builder only sets what
// its own control needs.
FormItem item(FormKind kind, std::string id, std::string label, std::string description) {
  FormItem it;
  it.Kind = kind;
  it.ID = std::move(id);
  it.Label = std::move(label);
  it.Description = std::move(description);
  return it;
}

FormItem numeric(FormKind kind, std::string id, std::string label, std::string description,
                 double number, double min, double max, double step,
                 std::function<void(double)> onNumber) {
  FormItem it = item(kind, std::move(id), std::move(label), std::move(description));
  it.Number = number;
  it.Min = min;
  it.Max = max;
  it.Step = step;
  it.OnNumber = std::move(onNumber);
  return it;
}

NodePtr caption(const theme::Theme& th, std::string text) {
  return Paragraph(std::move(text))
      ->Size(th.Typography.Caption.Size)
      ->TextAlign(layout::Align::Start)
      ->Style(Spec{}.TextColor(TokenForegroundMuted));
}

NodePtr cardLook(NodePtr n, const theme::Theme& th) {
  return n->Background(TokenSurface)->Radius(th.Radius.Medium)->Border(TokenBorder, th.Stroke.Thin);
}

// The description is added only when there is one, unlike in a row, where formRowContent adds the
// paragraph even when it is empty.
NodePtr formHeading(const FormItem& it, const theme::Theme& th) {
  std::vector<ViewPtr> parts{Strong(it.Label)};
  if (!it.Description.empty()) parts.push_back(caption(th, it.Description));
  return Column(std::move(parts))
      ->Gap(th.Spacing.XXS)
      ->PaddingTop(th.Spacing.M)
      ->PaddingLeft(th.Spacing.XS);
}

// What a number field says of text it did not take as typed: x the reading of text (none when
// it is no number), lo..hi the bounds, moved whether the value was set to the bound (else the
// value kept, shown as kept). Empty when the text is taken as it is.
std::string numberNote(std::string_view text, std::optional<double> x, bool bounded, double lo,
                       double hi, bool moved, const std::string& kept) {
  const std::string typed(base::TrimSpace(text));
  // With 3 stored, "12a" gives “12a” is not a number: kept 3, and blank text gives No number
  // typed: kept 3.
  if (!x) {
    if (typed.empty()) return "No number typed: kept " + kept;
    return "\u201c" + typed + "\u201d is not a number: kept " + kept;
  }
  // Without bounds any number is taken as typed, so there is nothing to tell.
  if (!bounded) return "";
  const bool under = *x < lo;
  // The upper bound counts only when it lies above the lower one. With 5 and 0, 3 is too small but
  // 99999 is accepted.
  const bool over = lo<hi&& * x> hi;
  if (!under && !over) return "";
  // For 70000 in 1..65535 the text ends in "set to 65535" after Enter and in "kept 3" while
  // typing, if 3 is the stored value.
  const std::string bound = formatStepper(under ? lo : hi);
  return typed + (under ? " is under the least, " : " is over the most, ") + bound +
         (moved ? ": set to " + bound : ": kept " + kept);
}

// Shows the draft while one is active and the formatted value otherwise. The draft is shared with
// both handlers, which run after this function has returned.
ViewPtr formNumberField(Ctx& ctx, const FormItem& it) {
  auto draft = ctx.Widget<formNumberDraft>(it.ID + "#draft",
                                           [] { return std::make_shared<formNumberDraft>(); });
  if (draft->active) {
    // This looks at the input before the field below is built again. When it is gone or has lost
    // the focus, the draft ends here and the stored value shows in this same frame.
    auto in = ctx.peekWidget<TextInput>(it.ID);
    if (!in || !in->Focused()) draft->active = false;
  }
  const std::string shown = draft->active ? draft->text : formatStepper(it.Number);
  // Both at 0 stands for no bounds, so a range that allows only 0 cannot be expressed. A pair such
  // as 0 and 10 is bounded as usual.
  const bool bounded = it.Min != 0 || it.Max != 0;
  // Copied so that the handlers hold their own values and do not depend on the item, which is only
  // borrowed for this call.
  const double lo = it.Min;
  const double hi = it.Max;
  NodePtr f = TextField(it.ID, shown)->Width(100);
  // Every change and Enter says what became of the text, so that a value refused or moved to a
  // bound is never passed over in silence.
  auto note = [kept = formatStepper(it.Number), bounded, lo, hi, report = it.OnNote](
                  std::string_view text, std::optional<double> x, bool moved) {
    // Also called with an empty text when the number is fine, which is how an earlier note gets
    // cleared.
    if (report) report(numberNote(text, x, bounded, lo, hi, moved, kept));
  };
  f->OnChange([draft, bounded, lo, hi, note, report = it.OnNumber](const std::string& text) {
    // Stored before the text is parsed, so that unfinished input such as "-" stays on screen
    // although no value comes of it.
    draft->text = text;
    draft->active = true;
    const std::optional<double> v = parseFormNumber(text, bounded);
    // The note goes out before the early returns below, since refused text is just what it has to
    // explain.
    note(text, v, false);
    if (!v || !report) return;
    // Out of range while typing is held back: it may be the start of a valid number.
    if (bounded && (*v < lo || (lo < hi && *v > hi))) return;
    report(*v);
  });
  f->OnSubmit([draft, bounded, lo, hi, note, report = it.OnNumber](const std::string& text) {
    // Ended whatever the text was: after unreadable input, or when the application ignores the
    // report, the field goes back to the item's value.
    draft->active = false;
    std::optional<double> v = parseFormNumber(text, bounded);
    note(text, v, true);
    if (!v || !report) return;
    double x = *v;
    // Here a value past a bound is moved and reported instead of held back: in 1..65535, 0 becomes
    // 1 and 70000 becomes 65535. With 5 and 0 only the lower bound applies, so 3 becomes 5.
    if (bounded) {
      if (x < lo) x = lo;
      if (lo < hi && x > hi) x = hi;
    }
    report(x);
  });
  return f;
}

// Without Draft the item's text goes straight into the field, so whatever the application stores
// replaces what was typed. With it the typed text stays until the field is found unfocused.
ViewPtr formTextField(Ctx& ctx, const FormItem& it) {
  if (!it.Draft) {
    return TextField(it.ID, it.Text)->Placeholder(it.Placeholder)->OnChange(it.OnText)->Width(180);
  }
  // The suffix keeps this state apart from the TextInput, which is stored under the bare ID.
  auto draft = ctx.Widget<formNumberDraft>(it.ID + "#draft",
                                           [] { return std::make_shared<formNumberDraft>(); });
  if (draft->active) {
    auto in = ctx.peekWidget<TextInput>(it.ID);
    if (!in || !in->Focused()) draft->active = false;
  }
  const std::string shown = draft->active ? draft->text : it.Text;
  return TextField(it.ID, shown)
      ->Placeholder(it.Placeholder)
      ->Width(180)
      ->OnChange([draft, report = it.OnText](const std::string& text) {
        draft->text = text;
        draft->active = true;
        // Each change is reported at once, because unlike a number a text cannot be unusable. The
        // draft affects only what is shown.
        if (report) report(text);
      });
}

// Text holds the chosen path. The button shows its last part, or the placeholder, or a default
// text when neither is set.
ViewPtr formFileControl(Ctx& ctx, const FormItem& it) {
  const theme::Theme& th = *ctx.Theme();
  std::string label = "Choose file…";
  if (!it.Text.empty()) {
    label = base::BaseName(it.Text);
  } else if (!it.Placeholder.empty()) {
    label = it.Placeholder;
  }
  // The click handler keeps this plain pointer, so the dialog must live as long as the button can
  // be clicked.
  FileDialog* files = ctx.Files();
  NodePtr btn = Button(it.ID, "")->IconStart(icons::FileText)->Width(180);
  // The child is set by hand to get the middle ellipsis, which keeps the start and the extension
  // of a long file name in view.
  btn->child = Text(label)->Ellipsis(EllipsisMiddle);
  FileDialogOpts opts;
  opts.Title = "Choose " + it.Label;
  opts.Mode = FileDialogOpen;
  // The dialog opens where the current file lies: "/certs/ca.pem" gives "/certs". Without a path
  // no folder is asked for.
  opts.Dir = it.Text.empty() ? "" : base::DirName(it.Text);
  opts.Filters = it.Filters;
  opts.OnConfirm = [f = it.OnText](const std::vector<std::string>& paths) {
    // Only the first path is used, and confirming with none leaves the stored path alone.
    if (!paths.empty() && f) f(paths[0]);
  };
  btn->OnClick([files, opts] { files->Show(opts); });
  // With no path there is nothing to clear and no full path to show, so the button stands alone.
  if (it.Text.empty()) return btn;
  btn->Tooltip(it.Text);
  NodePtr clear = IconButton(it.ID + "#clear", icons::X)->Tooltip("Clear");
  clear->OnClick([f = it.OnText] {
    // Clearing goes through the same callback as choosing, so the application has to take an empty
    // path as no file.
    if (f) f("");
  });
  return Row(btn, clear)->Gap(th.Spacing.XS);
}

ViewPtr formControl(Ctx& ctx, const FormItem& it) {
  switch (it.Kind) {
    case FormKindSwitch:
      return Switch(it.ID)->Check(it.Checked)->OnToggle(it.OnToggle);
    case FormKindSelect:
      return Select(it.ID, it.Options)->Selected(it.Selected)->OnChange(it.OnChange)->Width(180);
    case FormKindNumber:
      return formNumberField(ctx, it);
    case FormKindText:
      return formTextField(ctx, it);
    case FormKindSlider:
      return Slider(it.ID, it.Number)
          ->Min(it.Min)
          ->Max(it.Max)
          ->Step(it.Step)
          ->OnFloatChange(it.OnNumber)
          ->Width(180);
    case FormKindStepper:
      return NumberStepper(it.ID, it.Number)
          ->Min(it.Min)
          ->Max(it.Max)
          ->Step(it.Step)
          ->OnFloatChange(it.OnNumber);
    case FormKindFile:
      return formFileControl(ctx, it);
    default:
      // formRows deals with headings before it gets here. An unknown kind still gets its row and
      // label, with nothing to operate.
      return Spacer();
  }
}

// The label side is the same in both layouts. Wide puts the control at the end of that row, narrow
// puts it in a second row below.
NodePtr formRowContent(Ctx& ctx, const FormItem& it, bool narrow) {
  const theme::Theme& th = *ctx.Theme();
  ViewPtr icon;
  if (!it.Icon.Empty()) icon = Icon(it.Icon, th.Metrics.IconSizeMD, th.ForegroundMuted);
  ViewPtr labelLine = Strong(it.Label);
  if (it.Optional) {
    labelLine = Row(Strong(it.Label),
                    Text("Optional")
                        ->Size(th.Typography.Caption.Size)
                        ->Style(Spec{}.TextColor(TokenForegroundMuted)))
                    ->Gap(th.Spacing.S)
                    ->Align(layout::Align::Center);
  }
  // The description paragraph is added even when empty, so the label column has at least two
  // lines, and the note comes after them.
  std::vector<ViewPtr> lines{labelLine, caption(th, it.Description)};
  if (!it.Note.empty()) {
    lines.push_back(Paragraph(it.Note)
                        ->Size(th.Typography.Caption.Size)
                        ->TextAlign(layout::Align::Start)
                        ->Style(Spec{}.TextColor(TokenError)));
  }
  // Grows into the spare width, which leaves the control at the far edge in the wide layout.
  NodePtr labels = Column(std::move(lines))->Gap(th.Spacing.XXS)->Grow(1);
  std::vector<ViewPtr> head;
  if (icon) head.push_back(icon);
  head.push_back(labels);
  ViewPtr control = formControl(ctx, it);
  if (!narrow) {
    head.push_back(control);
    return Row(std::move(head))->Gap(th.Spacing.M)->Padding(th.Spacing.M)->Align(layout::Align::Stretch);
  }
  return Column(Row(std::move(head))->Gap(th.Spacing.M)->Align(layout::Align::Stretch), Row(control))
      ->Gap(th.Spacing.S)
      ->Padding(th.Spacing.M);
}

// Ungrouped, each row is a card of its own. Grouped, rows are collected until a heading or the end
// of the list closes their card.
NodePtr formRows(Ctx& ctx, const formData& d, const Spec& spec, bool narrow) {
  const theme::Theme& th = *ctx.Theme();
  std::vector<ViewPtr> outer;
  if (!d.grouped) {
    for (const FormItem& it : d.items) {
      if (it.Kind == FormKindHeading) {
        outer.push_back(formHeading(it, th));
      } else {
        outer.push_back(cardLook(formRowContent(ctx, it, narrow), th));
      }
    }
  } else {
    std::vector<ViewPtr> group;
    auto close = [&] {
      // Two headings in a row, or one at the very start, would otherwise leave an empty card.
      if (group.empty()) return;
      outer.push_back(cardLook(Column(std::move(group)), th));
      // The vector was moved from, so it is cleared to a known state before it collects the next
      // group.
      group.clear();
    };
    for (const FormItem& it : d.items) {
      if (it.Kind == FormKindHeading) {
        close();
        outer.push_back(formHeading(it, th));
        continue;
      }
      // Rules go between rows only: two rows make three children, row, rule, row.
      if (!group.empty()) group.push_back(HLine(th.Stroke.Thin, th.Border));
      group.push_back(formRowContent(ctx, it, narrow));
    }
    // The last group has no heading after it that would close it, and would be lost without this
    // call.
    close();
  }
  NodePtr col = Column(std::move(outer))->Gap(th.Spacing.S);
  // layoutForm lays out this column and not the form node, so styles set on the node have to be
  // carried over.
  col->spec = merge(col->spec, spec);
  return col;
}

}  // namespace

NodePtr Form(std::string id, std::vector<FormItem> items) {
  NodePtr n = std::make_shared<Node>(KindForm);
  n->id = std::move(id);
  // Grouped and layoutForm read this back as exactly formData. A different type stored here would
  // lay out as an empty form.
  n->extra = formData{std::move(items), false};
  return n;
}

// Leaves nodes of other kinds as they are and returns the node, so it can stand in a chain of
// calls.
NodePtr Node::Grouped() {
  if (kind == KindForm) {
    if (auto* d = std::any_cast<formData>(&extra)) d->grouped = true;
  }
  return self();
}

FormItem FormSwitch(std::string id, std::string label, std::string description, bool checked,
                    std::function<void(bool)> onToggle) {
  FormItem it = item(FormKindSwitch, std::move(id), std::move(label), std::move(description));
  it.Checked = checked;
  it.OnToggle = std::move(onToggle);
  return it;
}

FormItem FormSelect(std::string id, std::string label, std::string description,
                    std::vector<SelectOption> options, int64_t selected,
                    std::function<void(const std::string&)> onChange) {
  FormItem it = item(FormKindSelect, std::move(id), std::move(label), std::move(description));
  it.Options = std::move(options);
  it.Selected = selected;
  it.OnChange = std::move(onChange);
  return it;
}

FormItem FormNumber(std::string id, std::string label, std::string description, double number,
                    double min, double max, double step, std::function<void(double)> onNumber) {
  return numeric(FormKindNumber, std::move(id), std::move(label), std::move(description), number,
                 min, max, step, std::move(onNumber));
}

FormItem FormText(std::string id, std::string label, std::string description, std::string text,
                  std::function<void(const std::string&)> onText) {
  FormItem it = item(FormKindText, std::move(id), std::move(label), std::move(description));
  it.Text = std::move(text);
  it.OnText = std::move(onText);
  return it;
}

FormItem FormTextDraft(std::string id, std::string label, std::string description,
                       std::string text, std::function<void(const std::string&)> onText) {
  FormItem it =
      FormText(std::move(id), std::move(label), std::move(description), std::move(text),
               std::move(onText));
  it.Draft = true;
  return it;
}

FormItem FormStepper(std::string id, std::string label, std::string description, double number,
                     double min, double max, double step, std::function<void(double)> onNumber) {
  return numeric(FormKindStepper, std::move(id), std::move(label), std::move(description), number,
                 min, max, step, std::move(onNumber));
}

FormItem FormFile(std::string id, std::string label, std::string description, std::string path,
                  std::vector<FileFilter> filters, std::function<void(const std::string&)> onText) {
  FormItem it = item(FormKindFile, std::move(id), std::move(label), std::move(description));
  it.Text = std::move(path);
  it.Filters = std::move(filters);
  it.OnText = std::move(onText);
  return it;
}

FormItem FormHeading(std::string label, std::string description) {
  // A heading has no control and therefore no state that would need an ID.
  FormItem it = item(FormKindHeading, "", std::move(label), std::move(description));
  return it;
}

std::optional<double> parseFormNumber(std::string_view text, bool bounded) {
  base::Result<double> r = base::ParseFloat(base::TrimSpace(text));
  if (!r) return std::nullopt;
  const double v = *r;
  // Comparisons with NaN are false, so it would pass both range checks of the number field and be
  // reported.
  if (std::isnan(v)) return std::nullopt;
  // Otherwise "inf" in 1..65535 would be moved to 65535 on Enter, as if it had been a large
  // number.
  if (bounded && std::isinf(v)) return std::nullopt;
  return v;
}

layout::ElementPtr layoutForm(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("form", n.id);
  formData d;
  if (auto* p = std::any_cast<formData>(&n.extra)) d = *p;
  // The builder holds its own copies of the items and the style but only the address of the
  // context, which must still be alive when it runs.
  Ctx* c = &ctx;
  ViewPtr v = Responsive(id + "#width", [c, d = std::move(d), spec = n.spec](float width) -> ViewPtr {
    // A width of 0 means none is known yet and gets the wide layout. After that 359 stacks and 360
    // does not.
    return formRows(*c, d, spec, width > 0 && width < 360);
  });
  return v->Layout(ctx);
}

}  // namespace zelk::ui
