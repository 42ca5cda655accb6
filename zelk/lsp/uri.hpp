#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/lsp/protocol.hpp"

namespace zelk::lsp {

// "file://" + the path percent-encoded as a URI path (a "/" is put in front when missing).
std::string pathToURI(std::string_view path);
// The decoded path of a file URI (any host dropped); any other text comes back unchanged.
std::string URIToPath(std::string_view uri);
// The position of a byte offset (clamped) in the encoding's units: "utf-8" bytes, "utf-32" code
// points, anything else UTF-16 code units. Each byte of an invalid sequence counts one.
Position PositionAt(std::string_view text, int64_t offset, std::string_view encoding);

struct Location {
  std::string uri;
  Range range;
  std::string Path() const { return URIToPath(uri); }
};

struct TextEdit {
  Range range;
  std::string newText;
};

struct WorkspaceEdit {
  std::map<std::string, std::vector<TextEdit>> changes;
  std::vector<std::string> documentChanges;  // raw entries

  // Edits by file path: every `changes` entry first, then the text edits of documentChanges in
  // order; file operations and unreadable entries are skipped.
  std::map<std::string, std::vector<TextEdit>> Edits() const;
};

}  // namespace zelk::lsp
