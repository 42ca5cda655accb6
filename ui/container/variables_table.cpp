/*
 * Turns the extraction rules of a request into table rows and back, and fills a preview column
 * from a response. LoadVariables writes the cells and DumpVariables reads them, so between the two
 * the table holds the edited rules. Previews pass through previewWith, which picks the part of the
 * response by the rule's source and hands body rules to bodyPreview. The rules of one update share
 * a single decoded document. The delete action and the entry source hold the table weakly and do
 * nothing to it once it is gone.
 */
#include "ui/container/variables_table.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "base/encoding.hpp"
#include "base/strconv.hpp"
#include "internal/jsonpath/decode.hpp"
#include "internal/jsonpath/jsonpath.hpp"
#include "internal/sender/service.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/vars/vars.hpp"
#include "zelk/icons/builtin.hpp"

namespace tavlen::ui::container {

namespace zui = zelk::ui;

namespace {

// 0 means "any status" and shows as an empty cell, which statusOf reads back as 0.
std::string statusText(int64_t code) { return code != 0 ? std::to_string(code) : ""; }

// The status cell as a decimal integer; anything else is 0, "any status".
int64_t statusOf(const std::string& cell) {
  auto n = base::ParseInt(cell);
  return n ? *n : 0;
}

// The request type whose status rule the response follows: gRPC responses carry a status name.
std::string_view responseType(const egress::Response& resp) {
  return resp.Status.empty() ? domain::kRequestTypeHTTP : domain::kRequestTypeGRPC;
}

// Keys compare exactly and the first of several equal keys wins. A missing key gives the same ""
// as an empty value.
template <class Rows>
std::string firstValue(const Rows& rows, const std::string& key) {
  for (const auto& r : rows) {
    if (r.Key == key) return r.Value;
  }
  return "";
}

// The source word is matched exactly, so "Body" falls through to the final "". Only body rules
// touch *doc; the other sources leave it undecoded.
std::string previewWith(const egress::Response& resp, const domain::Variable& rule,
                        std::optional<base::Result<jsonpath::Document>>* doc) {
  const std::string& from = rule.From;
  if (from == domain::kVariableFromBody) return bodyPreview(resp, rule.JsonPath, doc);
  if (from == domain::kVariableFromHeader) {
    auto it = resp.ResponseHeaders.find(rule.SourceKey);
    return it != resp.ResponseHeaders.end() ? it->second : "";
  }
  if (from == domain::kVariableFromCookies) {
    for (const auto& c : resp.Cookies) {
      if (c.Name == rule.SourceKey) return c.Value;
    }
    return "";
  }
  if (from == domain::kVariableFromMetadata)
    return firstValue(resp.ResponseMetadata, rule.SourceKey);
  if (from == domain::kVariableFromTrailers) return firstValue(resp.Trailers, rule.SourceKey);
  return "";
}

// JSONPath numbers are doubles: whole ones are written as integers, as the body had them.
nlohmann::json wholeNumbers(nlohmann::json v) {
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The bound is 2^53: below it a whole double converts to int64_t without loss. So 42.0 becomes
    // 42, while 1.5, 1e300 and infinities stay doubles.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
      return nlohmann::json(static_cast<int64_t>(d));
    }
    return v;
  }
  if (v.is_array() || v.is_object()) {
    // Each child is moved out, converted and put back, so numbers at any depth are reached:
    // {"k":[1.0,2.0]} becomes {"k":[1,2]}.
    for (auto& item : v) item = wholeNumbers(std::move(item));
  }
  return v;
}

}  // namespace

std::string bodyPreview(const egress::Response& resp, const std::string& expression,
                        std::optional<base::Result<jsonpath::Document>>* doc) {
  if (resp.JSONText().empty()) return "";
  auto path = jsonpath::Compile(expression);
  if (!path) return "";
  // The outer optional tells "not tried yet" from a stored result. A failed decode is stored too,
  // so a broken body is parsed once and not again for each rule.
  if (!*doc) *doc = jsonpath::Decode(resp.JSONText());
  if (!**doc) return "";
  auto value = path->Evaluate(***doc);
  if (!value) return "";
  if (value->is_null()) return "<nil>";
  // dump() would put quotes around a string, so strings leave before it.
  if (value->is_string()) return value->get<std::string>();
  return wholeNumbers(std::move(*value)).dump();
}

zui::TablePtr NewVariablesTable(const std::string& /*id*/, std::function<void()> onChange) {
  auto t = zui::NewTable({tableColumn("en", "", zui::ColumnCheckbox, 36),
                          tableColumn("target", "Target", zui::ColumnEditable, 0),
                          tableColumn("from", "From", zui::ColumnEditable, 80),
                          tableColumn("status", "Status", zui::ColumnEditable, 60),
                          tableColumn("path", "Path/Key", zui::ColumnEditable, 0),
                          tableColumn("preview", "Preview", zui::ColumnText, 0),
                          tableColumn("act", "", zui::ColumnActions, 40, true)},
                         {});
  // The table owns its callbacks, so they reach it weakly.
  std::weak_ptr<zui::Table> weak = t;
  zui::TableAction del;
  del.Icon = zelk::icons::Trash2;
  del.Tooltip = "Delete";
  // The row goes first, so a handler that dumps the table no longer finds the deleted rule.
  del.OnClick = [weak, onChange](const std::string& rowID) {
    if (auto tt = weak.lock()) tt->RemoveRow(rowID);
    if (onChange) onChange();
  };
  t->Actions = {std::move(del)};
  t->HighlightSelected = false;
  t->CollapseEmpty = true;
  // A row's selection is the rule's enabled flag, so changing it counts as an edit of the rules.
  t->OnSelectionChange = [onChange] {
    if (onChange) onChange();
  };
  t->OnCellChange = [onChange](const std::string&, const std::string&, const std::string&) {
    if (onChange) onChange();
  };
  return t;
}

void LoadVariables(zui::Table& table, const std::vector<domain::Variable>& rules) {
  std::vector<zui::TableRow> rows;
  rows.reserve(rules.size());
  for (const auto& r : rules) {
    zui::TableRow row;
    row.ID = r.ID.empty() ? base::NewUUID() : r.ID;
    std::string path = r.JsonPath;
    // A rule that is not a body rule shows its SourceKey, and its JsonPath only when the key is
    // empty. DumpVariables then reads that text back as the SourceKey.
    if (r.From != domain::kVariableFromBody && !r.SourceKey.empty()) path = r.SourceKey;
    auto& cells = row.cells();
    cells["target"] = r.TargetEnvVariable;
    cells["from"] = r.From;
    cells["status"] = statusText(r.OnStatusCode);
    cells["path"] = std::move(path);
    cells["preview"] = "";
    row.Selected = r.Enable;
    rows.push_back(std::move(row));
  }
  table.SetRows(std::move(rows));
}

std::vector<domain::Variable> DumpVariables(const zui::Table& table) {
  std::vector<domain::Variable> out;
  out.reserve(table.Rows.size());
  for (const auto& row : table.Rows) {
    domain::Variable v;
    v.ID = row.ID;
    v.TargetEnvVariable = row.cell("target");
    // The source is settled before the path cell is read, because it decides which field takes
    // that cell: JsonPath for a body rule, SourceKey for the others. The field not chosen stays
    // empty.
    v.From = row.cell("from").empty() ? std::string(domain::kVariableFromBody) : row.cell("from");
    v.OnStatusCode = statusOf(row.cell("status"));
    v.Enable = row.Selected;
    (v.From == domain::kVariableFromBody ? v.JsonPath : v.SourceKey) = row.cell("path");
    out.push_back(std::move(v));
  }
  return out;
}

void AddVariableRow(zui::Table& table, int64_t defaultStatus, std::function<void()> onChange) {
  auto cells = std::make_shared<zui::TableCells>();
  (*cells)["target"] = "";
  (*cells)["from"] = std::string(domain::kVariableFromBody);
  (*cells)["path"] = "";
  (*cells)["status"] = statusText(defaultStatus);
  // The id is made here because StartCellEdit must name the row just added; the edit can only
  // start once AddRow has run.
  const std::string id = base::NewUUID();
  table.AddRow(id, std::move(cells), true, {});
  // The user types the target next.
  table.StartCellEdit(id, "target");
  if (onChange) onChange();
}

void UpdateVariablePreviews(zui::Table* table, const std::vector<domain::Variable>& rules,
                            const egress::Response* resp) {
  // Without a response the preview cells keep what they show.
  if (table == nullptr || resp == nullptr) return;
  // Lives for this call only, since the decoded document belongs to this one response.
  std::optional<base::Result<jsonpath::Document>> doc;
  for (auto& row : table->Rows) {
    std::string preview;
    // Rows and rules are paired by ID, not by position, and the first rule with the ID decides. A
    // row without a rule, or whose status rule does not match, gets an empty preview. Enable is
    // not consulted, so a disabled rule is previewed too.
    for (const auto& rule : rules) {
      if (rule.ID != row.ID) continue;
      // The send's own status rule, so a preview shows what the send would extract.
      if (rule.OnStatusCode == 0 ||
          sender::StatusMatches(rule.OnStatusCode, *resp, responseType(*resp))) {
        preview = previewWith(*resp, rule, &doc);
      }
      break;
    }
    row.cells()["preview"] = std::move(preview);
  }
}

// Does not look at OnStatusCode, unlike UpdateVariablePreviews: a rule for 404 gets its text from
// a 200 response as well.
std::string extractVariablePreview(const egress::Response& resp, const domain::Variable& rule) {
  std::optional<base::Result<jsonpath::Document>> doc;
  return previewWith(resp, rule, &doc);
}

ExtraEntries VarsFromTable(zui::TablePtr table) {
  // A null table still yields a callable function, so the caller needs no check before calling it.
  if (!table) return [] { return std::vector<vars::Entry>{}; };
  std::weak_ptr<zui::Table> weak = table;
  return [weak] {
    auto t = weak.lock();
    if (!t) return std::vector<vars::Entry>{};
    return vars::FromVariables(DumpVariables(*t));
  };
}

}  // namespace tavlen::ui::container
