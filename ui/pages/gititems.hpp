#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/highlight/highlighter.hpp"
#include "zelk/icons/icon.hpp"

namespace tavlen::pages {

// The workspace item a repository file stands for.
struct gitItem {
  std::string Kind;   // the document's YAML kind ("Request", "Collection", ...); empty when none
  std::string ID;     // metadata.id; an item without one cannot be opened
  std::string Name;   // the display name
  std::string Type;   // "Workspace", "Collection", "Request", "Environment", "Test case",
                      // "Proto file" or "File"
  std::string Where;  // the collection folder of a request stored in a collection

  bool operator==(const gitItem&) const = default;
};

// Where, " / " and Name; Name alone without a Where.
std::string label(const gitItem& item);
// The icon of the item's type.
zelk::icons::Icon icon(const gitItem& item);

// Names a workspace-relative path ("/" separators) by its place in the workspace layout, then
// by the document's own header (kind, metadata.id, metadata.name) when the content parses.
gitItem itemFor(std::string_view path, std::string_view content);

// A unified diff as the pane shows it: the lines of its file headers, which name files, escaped
// as base::Printable escapes a name, so that no name shows as another; the other lines as they are.
std::string diffShown(std::string_view text);

// Colours of a unified diff: file headers muted, hunk lines as types, added and removed lines.
// One pass, one token per coloured line, in text order.
std::vector<zelk::highlight::Token> diffTokens(std::string_view text);

// Hands a fixed token list to a read-only editor whose text never changes: the first Poll gives
// the tokens, later ones nothing.
class staticHighlighter final : public zelk::highlight::Highlighter {
 public:
  explicit staticHighlighter(std::vector<zelk::highlight::Token> tokens)
      : tokens(std::move(tokens)) {}
  void Close() override {}
  std::optional<zelk::highlight::Tokens> Poll() override;
  void Update(std::string_view) override {}
  void UpdateEdit(std::string_view, const zelk::highlight::Edit&) override {}

  std::vector<zelk::highlight::Token> tokens;
  bool sent = false;
};

}  // namespace tavlen::pages
