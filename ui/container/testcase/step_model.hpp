#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/duration.hpp"
#include "base/yaml.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/testrun/validate.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/table/table.hpp"

// The editable form of a test step and the conversions between stored values and the texts the
// widgets edit.
namespace tavlen::testcase {

// An expected value: a Text scalar is a text, Plain scalars are numbers and flags (read by the
// runner's own resolution), a Null node is a null written in the file; nullopt is no value.
using Value = std::optional<base::yaml::Node>;

struct assertModel {
  std::string key;
  std::string target;
  // A JSONPath for "body", a name for "header", "cookie", "metadata" and "trailer".
  std::string sel;
  std::string op;
  std::string value;
  // What the row was loaded with and the text it showed then: an untouched row gives the loaded
  // value back, so values whose text does not read back (mappings, lists of mappings) survive.
  Value loaded;
  std::string shown;
  bool hasLoaded = false;

  // The widgets' way to change the value: once edited, the row's text is what counts.
  void setValue(std::string text);
};

struct captureModel {
  std::string key;
  std::string v;
  std::string from;
  std::string sel;
};

// One step as the cards edit it: texts as typed, parsed only by dump. Owns its tables and its
// body editor; whoever drops it calls close.
struct stepModel {
  std::string key;
  bool open = false;
  std::string id;
  std::string name;
  domain::TestRequestRef request;
  std::string timeout;
  int64_t retries = 0;
  std::string retryDelay;
  bool continueOnFailure = false;
  bool disabled = false;
  bool execOpen = false;
  std::vector<std::shared_ptr<assertModel>> asserts;
  std::vector<std::shared_ptr<captureModel>> captures;
  bool showOverrides = false;
  zelk::ui::TablePtr vars;
  zelk::ui::TablePtr headers;
  zelk::ui::TablePtr query;
  zelk::ui::EditorPtr body;

  stepModel() = default;
  stepModel(const stepModel&) = delete;
  stepModel& operator=(const stepModel&) = delete;
  ~stepModel();

  // The step the model describes; texts that cannot be read count as empty and add a problem at
  // prefix + ".timeout" or ".retry".
  domain::TestStep dump(std::string_view prefix, std::vector<testrun::Problem>& problems) const;
  std::string displayName() const;
  // Closes the body editor; safe to call twice.
  void close();
};
using stepPtr = std::shared_ptr<stepModel>;

// onChange hears every edit of the override tables.
stepPtr loadStep(std::function<void()> onChange, const domain::TestStep& step);

// A row of the assertion editor as loadStep shows it.
std::shared_ptr<assertModel> loadAssertion(const domain::TestAssertion& a);

// "" for zero, else the canonical duration text (1m30s, 250µs).
std::string durationText(base::Duration d);
// 0 for an empty text; a text that is not a duration gives 0 and a problem at where.
base::Duration parseDuration(std::string_view text, std::string_view where,
                             std::vector<testrun::Problem>& problems);

Value parseValue(std::string_view text);
std::string valueText(const Value& v);
// Mapping keys are texts already; this copies with every mapping's members sorted by key.
base::yaml::Node normalizeKeys(const base::yaml::Node& v);

// Whether a target or capture source takes a selector, and which: the runner's own table.
enum class selectorKind { none, key, path };
selectorKind selectorFor(std::string_view target);

std::string slug(std::string_view text);
std::string uniqueStepID(std::string_view name, const std::set<std::string>& used);
// "step" or "step-<digits>": ids the editor made that a request choice may replace.
bool isGenericStepID(std::string_view id);

}  // namespace tavlen::testcase
