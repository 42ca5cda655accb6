/*
 * Builds the parts of a step's form that cover assertions, captures, execution settings and
 * request overrides, and offers variable names for completion. The views are rebuilt from the
 * step's models: a callback writes the new value into its model and calls markDirty, and the next
 * build reads it back. Widget ids contain the model's key, not its position or visible name, so a
 * field keeps its state while rows come and go. Callbacks hold raw pointers to models, which stay
 * valid as long as the step and its lists own them.
 */
#include "base/encoding.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "ui/container/assist.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/container/testcase/editor.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/form.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::testcase {

namespace zui = zelk::ui;

// The second string of each pair is what the model stores, and it also decides through selectorFor
// whether a row has a selector field. "status" comes first, which matches a new assertion and is
// what indexOf falls back to.
const std::vector<zui::SelectOption>& assertTargets() {
  static const std::vector<zui::SelectOption> v{
      {"Status", "status"},       {"Header", "header"},         {"Body (JSON)", "body"},
      {"Body text", "text"},      {"Cookie", "cookie"},         {"Time (ms)", "time"},
      {"Size (bytes)", "size"},   {"gRPC metadata", "metadata"}, {"gRPC trailer", "trailer"}};
  return v;
}

// Serves both the dropdown and operatorLabel, so changing a label here also changes the text made
// from it: "gte" appears as "≥" in both.
const std::vector<zui::SelectOption>& assertOperators() {
  static const std::vector<zui::SelectOption> v{
      {"equals", "eq"},           {"not equals", "ne"},
      {"exists", "exists"},       {"not exists", "notExists"},
      {"contains", "contains"},   {"not contains", "notContains"},
      {"one of", "in"},           {">", "gt"},
      {"\u2265", "gte"},          {"<", "lt"},
      {"\u2264", "lte"},          {"matches", "matches"},
      {"type is", "type"},        {"length", "length"}};
  return v;
}

// Choices for the value of a "type is" assertion. "string" comes first and is also what assertRow
// stores when the present value is not one of these.
const std::vector<zui::SelectOption>& valueTypes() {
  static const std::vector<zui::SelectOption> v{{"string", "string"}, {"number", "number"},
                                                {"boolean", "boolean"}, {"null", "null"},
                                                {"array", "array"},   {"object", "object"}};
  return v;
}

// A shorter list than the assertion targets, without time and size. A new capture starts at
// "body", the first entry.
const std::vector<zui::SelectOption>& captureSources() {
  static const std::vector<zui::SelectOption> v{
      {"Body (JSON)", "body"}, {"Header", "header"},          {"Cookie", "cookie"},
      {"Status", "status"},    {"Body text", "text"},          {"gRPC metadata", "metadata"},
      {"gRPC trailer", "trailer"}};
  return v;
}

// An operator missing from the table is returned as it is, so a value typed in YAML still shows
// something readable.
std::string operatorLabel(std::string_view op) {
  for (const auto& o : assertOperators()) {
    if (o.Value == op) return o.Label;
  }
  return std::string(op);
}

namespace {

// Position of a stored value for a Select, so "header" among the capture sources gives 1. An
// unknown value gives 0: the dropdown then shows the first entry while the model keeps its own
// text until the user picks something.
int64_t indexOf(const std::vector<zui::SelectOption>& options, const std::string& value) {
  for (size_t i = 0; i < options.size(); ++i) {
    if (options[i].Value == value) return static_cast<int64_t>(i);
  }
  return 0;
}

// Callers ask this after ruling out the kind that has no selector, so anything other than a path
// is a name.
std::string selectorPlaceholder(selectorKind k) {
  return k == selectorKind::path ? "$.data.id" : "Name";
}

// The hint follows the operator, since the expected form does: "in" takes a JSON list, the
// comparisons and "length" take a number. The two existence checks take no value and get no hint.
std::string valuePlaceholder(const std::string& op) {
  if (op == "exists" || op == "notExists") return "";
  if (op == "in") return "[200, 201]";
  if (op == "gt" || op == "gte" || op == "lt" || op == "lte" || op == "length") return "Number";
  if (op == "matches") return "Regular expression";
  return "Expected value";
}

// Takes the plural for zero as well, giving "0 overrides", so a caller that wants other words for
// zero must test for it first.
std::string countText(size_t n, const char* one, const char* many) {
  if (n == 1) return std::string("1 ") + one;
  return base::Sprintf("%d %s", n, many);
}

}  // namespace

::tavlen::ui::vars::Source Container::varSource() {
  // The list is collected when the source calls the function, not when it is created, so it
  // reflects the models at that moment. The function holds this and must not outlive the
  // container.
  return ui::container::VarSource(deps, [this] {
    std::vector<::tavlen::ui::vars::Entry> out;
    for (const auto& row : vars->Rows) {
      // Names are trimmed before the empty check, so a row still being filled in, or holding just
      // spaces, offers no blank suggestion.
      std::string key(base::TrimSpace(row.cell("key")));
      if (!key.empty()) out.push_back({key, row.cell("value"), "test variable"});
    }
    for (const auto& name : sectionNames()) {
      // A section name may have no entry in the map; find avoids creating one, as operator[]
      // would.
      auto it = sections.find(name);
      if (it == sections.end()) continue;
      for (const auto& m : it->second) {
        for (const auto& c : m->captures) {
          std::string v(base::TrimSpace(c->v));
          // The value is left empty because a captured variable gets its value during a run; the
          // description names the step it comes from instead.
          if (!v.empty()) out.push_back({v, "", "captured by " + m->displayName()});
        }
      }
    }
    return out;
  });
}

// Builds one assertion row: target, optional selector, operator, value and delete button. The
// model's key goes into the widget ids, while the index serves deletion alone.
zui::ViewPtr Container::assertRow(const zelk::theme::Theme& theme, const stepPtr& step,
                                  size_t index, const std::shared_ptr<assertModel>& a) {
  const auto& sp = theme.Spacing;
  assertModel* row = a.get();
  stepModel* m = step.get();
  auto target = zui::Select("tc-a-target-" + row->key, assertTargets())
                    ->Selected(indexOf(assertTargets(), row->target))
                    ->Width(150)
                    ->OnSelectItem([this, row](int64_t, const std::string& v) {
                      row->target = v;
                      markDirty();
                    });
  // A target without a selector gets no field at all. Text typed earlier stays in the model, so
  // switching from "header" to "status" and back brings it back.
  selectorKind kind = selectorFor(row->target);
  zui::NodePtr sel;
  if (kind != selectorKind::none) {
    sel = zui::TextField("tc-a-sel-" + row->key, row->sel)
              ->Placeholder(selectorPlaceholder(kind))
              ->Width(160)
              ->OnChange([this, row](const std::string& t) {
                row->sel = t;
                markDirty();
              });
  }
  auto op = zui::Select("tc-a-op-" + row->key, assertOperators())
                ->Selected(indexOf(assertOperators(), row->op))
                ->Width(130)
                ->OnSelectItem([this, row](int64_t, const std::string& v) {
                  row->op = v;
                  markDirty();
                });
  zui::NodePtr value;
  // With "type" the value becomes a choice of type names. Its widget id differs from that of the
  // text field, so the two kinds of widget never share one id when the operator changes.
  if (row->op == "type") {
    bool known = false;
    for (const auto& t : valueTypes()) known = known || t.Value == row->value;
    // Switching from "eq" with value "200" would leave a value that is not a type. indexOf would
    // show "string" for it anyway, so the model is set to the same and agrees with the screen.
    if (!known) row->setValue("string");
    value = zui::Select("tc-a-type-" + row->key, valueTypes())
                ->Selected(indexOf(valueTypes(), row->value))
                ->Grow(1)
                ->OnSelectItem([this, row](int64_t, const std::string& v) {
                  row->setValue(v);
                  markDirty();
                });
  } else {
    std::string id = "tc-a-val-" + row->key;
    std::string hint = valuePlaceholder(row->op);
    // A text field keeps the hint it was made with; this one follows the operator.
    if (frameCtx != nullptr) {
      // On the first build of this field there is no widget to find yet, and the Placeholder call
      // below supplies the hint.
      if (auto in = frameCtx->peekWidget<zui::TextInput>(id)) in->cfg.Placeholder = hint;
    }
    value = zui::TextField(id, row->value)
                ->Placeholder(hint)
                ->Disabled(row->op == "exists" || row->op == "notExists")
                ->Grow(1)
                ->OnChange([this, row](const std::string& t) {
                  row->setValue(t);
                  markDirty();
                });
    // Wraps the field so that typing a value can offer the names collected by varSource.
    value = ui::container::AssistURLField(value, varSource());
  }
  auto del = zui::IconButton("tc-a-del-" + row->key, zelk::icons::Trash2)
                 ->Tooltip("Remove")
                 ->OnClick([this, m, index] {
                   // The index was fixed when the row was built. If the list has become shorter by
                   // the time of the click, the check prevents an erase past its end.
                   if (index < m->asserts.size()) {
                     m->asserts.erase(m->asserts.begin() + static_cast<std::ptrdiff_t>(index));
                   }
                   markDirty();
                 });
  auto line = [&](std::vector<zui::ViewPtr> parts) {
    return zui::Row(std::move(parts))->Gap(sp.S)->Align(zelk::layout::Align::Center);
  };
  // In the wide layout all controls share one line. The selector is added just when it exists, so
  // a status row has four parts and a header row five.
  if (!compact()) {
    std::vector<zui::ViewPtr> parts{target};
    if (sel) parts.push_back(sel);
    parts.insert(parts.end(), {op, value, del});
    return line(std::move(parts));
  }
  std::vector<zui::ViewPtr> first{target};
  // In the narrow layout the selector fills what is left beside the target, and the operator,
  // value and delete button move to a second line.
  if (sel) first.push_back(sel->Grow(1));
  return stacked(theme, {line(std::move(first)), line({op, value, del})});
}

zui::ViewPtr Container::assertions(const zelk::theme::Theme& theme, const stepPtr& step) {
  stepModel* m = step.get();
  std::vector<zui::ViewPtr> parts;
  parts.push_back(testcase::section(theme, "tc-assert-add-" + m->key, "Assertions", m->asserts.size(),
                          "Values may use",
                          [this, m] {
                            auto a = std::make_shared<assertModel>();
                            // A fresh key gives the new row widget ids of its own, so it cannot
                            // pick up the text or focus of a row removed earlier.
                            a->key = base::NewUUID();
                            a->target = "status";
                            a->op = "eq";
                            m->asserts.push_back(std::move(a));
                            markDirty();
                          },
                          "{{variables}}"));
  if (m->asserts.empty()) {
    parts.push_back(
        emptyRows(theme, "No assertions. The step passes if the call completes without error."));
  }
  // Positions are handed out again on each build, so after a removal the delete buttons of the
  // later rows point at their new places.
  for (size_t i = 0; i < m->asserts.size(); ++i) {
    parts.push_back(assertRow(theme, step, i, m->asserts[i]));
  }
  return zui::Column(std::move(parts))->Gap(theme.Spacing.S);
}

// Follows the same pattern as the assertions, but builds its rows in the loop. Each row reads as a
// variable name taken from a source, with a selector where the source needs one.
zui::ViewPtr Container::captures(const zelk::theme::Theme& theme, const stepPtr& step) {
  const auto& sp = theme.Spacing;
  stepModel* m = step.get();
  std::vector<zui::ViewPtr> parts;
  parts.push_back(testcase::section(theme, "tc-cap-add-" + m->key, "Captures", m->captures.size(),
                          "Stored for later steps as",
                          [this, m] {
                            auto c = std::make_shared<captureModel>();
                            c->key = base::NewUUID();
                            c->from = "body";
                            m->captures.push_back(std::move(c));
                            markDirty();
                          },
                          "{{name}}"));
  if (m->captures.empty()) parts.push_back(emptyRows(theme, "Nothing is captured from this step."));
  // Copied out of the theme so that the highlight callback holds the colour itself and no
  // reference to the theme.
  zelk::render::Color info = theme.Info;
  for (size_t i = 0; i < m->captures.size(); ++i) {
    captureModel* row = m->captures[i].get();
    // The highlight covers the whole text with one span: "userId" gives a span from 0 to 6 in the
    // info colour.
    auto var = zui::TextField("tc-c-var-" + row->key, row->v)
                   ->Placeholder("variable")
                   ->Width(150)
                   ->Highlight([info](const std::string& text) {
                     return std::vector<zui::TextSpan>{
                         {0, static_cast<int64_t>(text.size()), info}};
                   })
                   ->OnChange([this, row](const std::string& t) {
                     row->v = t;
                     markDirty();
                   });
    auto from = zui::Select("tc-c-from-" + row->key, captureSources())
                    ->Selected(indexOf(captureSources(), row->from))
                    ->Width(130)
                    ->OnSelectItem([this, row](int64_t, const std::string& v) {
                      row->from = v;
                      markDirty();
                    });
    selectorKind kind = selectorFor(row->from);
    zui::ViewPtr sel;
    if (kind != selectorKind::none) {
      sel = zui::TextField("tc-c-sel-" + row->key, row->sel)
                ->Placeholder(selectorPlaceholder(kind))
                ->Grow(1)
                ->OnChange([this, row](const std::string& t) {
                  row->sel = t;
                  markDirty();
                });
    } else {
      // Without a selector, a spacer takes its place and keeps the delete button at the end of the
      // row.
      sel = zui::Spacer();
    }
    auto del = zui::IconButton("tc-c-del-" + row->key, zelk::icons::Trash2)
                   ->Tooltip("Remove")
                   ->OnClick([this, m, i] {
                     if (i < m->captures.size()) {
                       m->captures.erase(m->captures.begin() + static_cast<std::ptrdiff_t>(i));
                     }
                     markDirty();
                   });
    auto line = [&](std::vector<zui::ViewPtr> views) {
      return zui::Row(std::move(views))->Gap(sp.S)->Align(zelk::layout::Align::Center);
    };
    if (!compact()) {
      parts.push_back(line({var, zui::Caption("from"), from, sel, del}));
    } else {
      parts.push_back(
          stacked(theme, {line({var->Grow(1), zui::Caption("from"), from}), line({sel, del})}));
    }
  }
  return zui::Column(std::move(parts))->Gap(sp.S);
}

// Sums up the execution settings for the folded header. With a timeout of "30s", three retries and
// a delay of "1s" it gives "30s timeout · 3 retries every 1s".
std::string Container::execSummary(const stepModel& m) const {
  std::vector<std::string> parts;
  std::string timeout(base::TrimSpace(m.timeout));
  // The step's own text wins over the case's timeout, and "No timeout" appears when neither is
  // set. The text is shown as typed, without being parsed.
  if (!timeout.empty()) {
    parts.push_back(timeout + " timeout");
  } else if (tc.Spec.Options.Timeout.count() > 0) {
    parts.push_back(durationText(tc.Spec.Options.Timeout) + " timeout");
  } else {
    parts.push_back("No timeout");
  }
  if (m.retries == 0) {
    parts.push_back("No retries");
  } else {
    std::string count = countText(static_cast<size_t>(m.retries), "retry", "retries");
    std::string delay(base::TrimSpace(m.retryDelay));
    parts.push_back(delay.empty() ? count : base::Sprintf("%s every %s", count, delay));
  }
  if (m.continueOnFailure) parts.push_back("Continues on failure");
  return base::Join(parts, " \u00b7 ");
}

zui::ViewPtr Container::execution(const zelk::theme::Theme& theme, const stepPtr& step) {
  stepModel* m = step.get();
  // Opening or closing the section changes the view and not the test case, so the toggle does not
  // call markDirty.
  auto header = fold(theme, "tc-exec-" + m->key, "Execution", execSummary(*m), m->execOpen,
                     [m] { m->execOpen = !m->execOpen; });
  if (!m->execOpen) return header;
  std::vector<zui::FormItem> rows;
  // The widget id uses the key because the step's id is the very text edited here; an id built
  // from it would change with each keystroke and lose the field's state.
  rows.push_back(zui::FormText("tc-id-" + m->key, "Step ID",
                               "Reference this step from others, and pick it with Run.", m->id,
                               [this, m](const std::string& t) {
                                 m->id = t;
                                 markDirty();
                               }));
  rows.push_back(zui::FormText(
      "tc-timeout-" + m->key, "Timeout",
      "Fail the call if no response arrives in time, such as 30s. Empty uses the case's.",
      m->timeout, [this, m](const std::string& t) {
        m->timeout = t;
        markDirty();
      }));
  // The stepper runs from 0 to 10 in whole steps, so the cast from double to integer loses
  // nothing.
  rows.push_back(zui::FormStepper("tc-retries-" + m->key, "Retries",
                                  "Extra attempts after a failure.",
                                  static_cast<double>(m->retries), 0, 10, 1,
                                  [this, m](double v) {
                                    m->retries = static_cast<int64_t>(v);
                                    markDirty();
                                  }));
  // The interval has no meaning without a retry, so its row is hidden at zero. The stored delay is
  // kept and returns when retries are raised again.
  if (m->retries > 0) {
    rows.push_back(zui::FormText("tc-interval-" + m->key, "Retry interval",
                                 "Wait between attempts, such as 1s.", m->retryDelay,
                                 [this, m](const std::string& t) {
                                   m->retryDelay = t;
                                   markDirty();
                                 }));
  }
  rows.push_back(zui::FormSwitch("tc-cont-" + m->key, "Continue on failure",
                                 "Run the next steps even if this one fails.",
                                 m->continueOnFailure, [this, m](bool on) {
                                   m->continueOnFailure = on;
                                   markDirty();
                                 }));
  return zui::Column(header, zui::Form("tc-exec-form-" + m->key, std::move(rows))
                                 ->PaddingLeft(theme.Spacing.L))
      ->Gap(theme.Spacing.S);
}

zui::ViewPtr Container::overrides(zui::Ctx&, const zelk::theme::Theme& theme,
                                  const stepPtr& step) {
  const auto& sp = theme.Spacing;
  stepModel* m = step.get();
  // Rows are counted whether or not they are filled in, and a body that is not empty adds one: two
  // headers and a body make "3 overrides".
  int64_t count = static_cast<int64_t>(m->vars->Rows.size() + m->headers->Rows.size() +
                                       m->query->Rows.size());
  if (m->body && !m->body->Bytes().empty()) ++count;
  std::string badge = count <= 0 ? "None" : countText(static_cast<size_t>(count), "override",
                                                      "overrides");
  auto header = fold(theme, "tc-ovr-" + m->key, "Request overrides", badge, m->showOverrides,
                     [m] { m->showOverrides = !m->showOverrides; });
  if (!m->showOverrides) return header;
  std::vector<zui::ViewPtr> content;
  // A step without a chosen request still needs a sentence that reads well.
  std::string ref = m->request.Ref.empty() ? "the chosen request" : m->request.Ref;
  content.push_back(ui::container::MutedParagraph(
                        "Uses the request as saved in " + ref +
                        ". Override its variables, headers, query or body here.")
                        ->Size(theme.Typography.Caption.Size));
  struct tableSection {
    const char* title;
    const char* hint;
    zui::TablePtr table;
  };
  // The three tables differ in title, hint and model alone, so one loop builds them. The title
  // becomes part of the button's id, which keeps the three Add buttons of a step apart.
  for (const tableSection& t : {tableSection{"Variables", "for this step only", m->vars},
                                tableSection{"Headers", "set or replace", m->headers},
                                tableSection{"Query", "set or replace", m->query}}) {
    // The callback takes this pointer and not the loop's entry, which is gone once the loop ends;
    // the step still owns the table.
    zui::Table* table = t.table.get();
    // The height follows the number of rows, with room for one even when the table is empty: 0 or
    // 1 rows give 70, 3 rows give 138.
    float height = 36 + 34 * static_cast<float>(std::max<size_t>(1, table->Rows.size()));
    auto head = zui::Row(zui::Strong(t.title), zui::Caption(t.hint), zui::Spacer(),
                         zui::Button(base::Sprintf("tc-ovr-add-%s-%s", t.title, m->key), "Add")
                             ->Ghost()
                             ->HoverFill()
                             ->IconStart(zelk::icons::Plus)
                             ->OnClick([this, table] {
                               // The added row is given markDirty as its change callback.
                               ui::container::AddKVRow(*table, [this] { markDirty(); });
                             }))
                    ->Gap(sp.S)
                    ->Align(zelk::layout::Align::Center);
    content.push_back(
        zui::Column(head, zui::ViewOf(t.table)->Height(height))->Gap(sp.XS));
  }
  // The body editor has a fixed height of 120, unlike the tables, so a long body does not stretch
  // the form.
  content.push_back(
      zui::Column(zui::Row(zui::Strong("Body"),
                           zui::Caption("replaces the request body when not empty"))
                      ->Gap(sp.S)
                      ->Align(zelk::layout::Align::Center),
                  zui::ViewOf(m->body)->Height(120)->Border(zui::TokenBorder, theme.Stroke.Thin))
          ->Gap(sp.XS));
  return zui::Column(header, zui::Column(std::move(content))->Gap(sp.M)->PaddingLeft(sp.L))
      ->Gap(sp.S);
}

}  // namespace tavlen::testcase
