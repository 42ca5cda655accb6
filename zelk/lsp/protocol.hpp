#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelk::lsp {

// Protocol records shared by the client, its sessions and the code editor. Raw members hold
// JSON text.

struct Position {
  int64_t line = 0;       // from 0
  int64_t character = 0;  // from 0, in the negotiated encoding's units
  bool operator==(const Position&) const = default;
};

struct Range {
  Position start;
  Position end;
  bool operator==(const Range&) const = default;
};

using DiagnosticSeverity = int64_t;

struct Diagnostic {
  Range range;
  DiagnosticSeverity severity = 0;
  std::string code;  // raw, optional
  std::string source;
  std::string message;
};

struct CompletionItem {
  std::string label;
  std::string detail;
  int64_t kind = 0;
  std::string sortText;
  std::string filterText;
  std::string insertText;
  std::string textEdit;  // raw, optional

  // What choosing the item inserts: insertText when there is one, else the label.
  const std::string& Insert() const { return insertText.empty() ? label : insertText; }
};

struct Hover {
  std::string contents;  // raw
  std::optional<Range> range;

  // The contents as plain text.
  std::string Text() const;
};

enum class EventKind : int64_t {
  EventDiagnostics = 0,
  EventCompletion = 1,
  EventHover = 2,
};

// A reply or new diagnostics for one document, queued until the document collects it.
struct Event {
  EventKind Kind = EventKind::EventDiagnostics;
  std::string URI;
  int64_t ReqID = 0;
  std::vector<CompletionItem> Completions;
  std::optional<::zelk::lsp::Hover> Hover;
};

// The items of a completion reply: a list's items or a bare array; anything else gives none.
std::vector<CompletionItem> parseCompletion(const std::string& raw);

}  // namespace zelk::lsp
