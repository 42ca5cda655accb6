#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internal/domain/variable.hpp"
#include "internal/egress/response.hpp"
#include "ui/container/assist.hpp"
#include "zelk/ui/table/table.hpp"

namespace tavlen::jsonpath {
class Document;
}

// The response-extraction rules of a request as an editable table, with a read-only preview of
// what each rule would take from the last response. UI thread only.
namespace tavlen::ui::container {

// Seven columns: enable, Target, From, Status, Path/Key, Preview and the delete action.
zelk::ui::TablePtr NewVariablesTable(const std::string& id, std::function<void()> onChange);
// Replaces every row; a rule without an id gets a new one.
void LoadVariables(zelk::ui::Table& table, const std::vector<domain::Variable>& rules);
// One rule per row in row order.
std::vector<domain::Variable> DumpVariables(const zelk::ui::Table& table);
// An enabled body rule with the default status (none for 0).
void AddVariableRow(zelk::ui::Table& table, int64_t defaultStatus, std::function<void()> onChange);
// Rewrites every "preview" cell from the response; the body is decoded once for all rules.
void UpdateVariablePreviews(zelk::ui::Table* table, const std::vector<domain::Variable>& rules,
                            const egress::Response* resp);
// What one rule would take from the response.
std::string extractVariablePreview(const egress::Response& resp, const domain::Variable& rule);
// The extra variable entries of a request editor: its rules' targets, read at each call.
ExtraEntries VarsFromTable(zelk::ui::TablePtr table);

// The text of a JSONPath query of the response's JSON for a preview: "" on an error or without
// JSON, "<nil>" for no value, a text as it is, anything else as compact JSON. The document is
// decoded on first use and kept in *doc for the next query.
std::string bodyPreview(const egress::Response& resp, const std::string& expression,
                        std::optional<base::Result<jsonpath::Document>>* doc);

}  // namespace tavlen::ui::container
