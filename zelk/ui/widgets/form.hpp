#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/select.hpp"

namespace zelk::ui {

// Which control a form row shows: 0 switch, 1 select, 2 number field, 3 text field, 4 slider,
// 5 number stepper, 6 file chooser, 7 heading (starts a section); any other value an empty
// spacer.
using FormKind = int64_t;
inline constexpr FormKind FormKindSwitch = 0;
inline constexpr FormKind FormKindSelect = 1;
inline constexpr FormKind FormKindNumber = 2;
inline constexpr FormKind FormKindText = 3;
inline constexpr FormKind FormKindSlider = 4;
inline constexpr FormKind FormKindStepper = 5;
inline constexpr FormKind FormKindFile = 6;
inline constexpr FormKind FormKindHeading = 7;

// One row of a form. The control reports through the callback of its kind; the application
// stores the value and passes it back in the next frame.
struct FormItem {
  std::string ID;
  std::string Label;
  std::string Description;
  icons::Icon Icon;
  FormKind Kind = FormKindSwitch;
  bool Checked = false;
  std::function<void(bool)> OnToggle;
  std::vector<SelectOption> Options;
  int64_t Selected = 0;
  std::function<void(const std::string&)> OnChange;
  std::string Text;
  double Number = 0;
  double Min = 0;
  double Max = 0;
  double Step = 0;
  std::function<void(double)> OnNumber;
  // Number rows: what became of text typed that was not taken as typed (not a number, past a
  // bound: kept or moved to the bound), shown under the row; empty once a typed value is taken.
  // The field reports it through OnNote (before OnNumber) and the application passes it back.
  std::string Note;
  std::function<void(const std::string&)> OnNote;
  std::function<void(const std::string&)> OnText;
  std::vector<FileFilter> Filters;
  bool Optional = false;
  std::string Placeholder;
  // Text rows: while focused the field shows what was typed, not the value passed back, so an
  // application that stores a derived form (trimmed, split) does not rewrite the text under the
  // caret.
  bool Draft = false;
};

struct formData {
  std::vector<FormItem> items;
  bool grouped = false;
};

// What a number field (and a text row with Draft) keeps under ID + "#draft": the typed text,
// shown instead of the value while active (from the first keystroke until Enter or the field is
// found unfocused).
struct formNumberDraft {
  std::string text;
  bool active = false;
};

// A column of labelled rows (kind 32); controls go under their labels when the form is
// narrower than 360 points. Grouped puts consecutive rows between headings into one card.
NodePtr Form(std::string id, std::vector<FormItem> items);

FormItem FormSwitch(std::string id, std::string label, std::string description, bool checked,
                    std::function<void(bool)> onToggle);
FormItem FormSelect(std::string id, std::string label, std::string description,
                    std::vector<SelectOption> options, int64_t selected,
                    std::function<void(const std::string&)> onChange);
FormItem FormNumber(std::string id, std::string label, std::string description, double number,
                    double min, double max, double step, std::function<void(double)> onNumber);
FormItem FormText(std::string id, std::string label, std::string description, std::string text,
                  std::function<void(const std::string&)> onText);
// A text row that shows the typed text while focused (FormItem::Draft).
FormItem FormTextDraft(std::string id, std::string label, std::string description,
                       std::string text, std::function<void(const std::string&)> onText);
FormItem FormStepper(std::string id, std::string label, std::string description, double number,
                     double min, double max, double step, std::function<void(double)> onNumber);
FormItem FormFile(std::string id, std::string label, std::string description, std::string path,
                  std::vector<FileFilter> filters, std::function<void(const std::string&)> onText);
FormItem FormHeading(std::string label, std::string description);

// The number field's reading of its text: trimmed, Go-compatible syntax; NaN never counts, nor
// does an infinity in a bounded field (no bound rejects them).
std::optional<double> parseFormNumber(std::string_view text, bool bounded);

layout::ElementPtr layoutForm(Node& n, Ctx& ctx);

}  // namespace zelk::ui
