/*
 * Converts between paths, byte offsets and JSON and the forms the protocol uses for files,
 * positions and edits. The readers fill a record from parsed JSON and return false on a wrong
 * shape. A workspace edit is read in two stages: document changes are stored as JSON text and
 * decoded when Edits gathers the changes by path.
 */
#include "zelk/lsp/uri.hpp"

#include <nlohmann/json.hpp>

#include "base/strings.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"
#include "zelk/lsp/json_records.hpp"

namespace zelk::lsp {

using json = nlohmann::json;

std::string pathToURI(std::string_view path) {
  static constexpr std::string_view kKeep = "-_.~$&+,/:;=@";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  if (path.empty() || path[0] != '/') out += '/';
  // Unsigned, so bytes above 127 index the hex table correctly: the two bytes C3 A9 give "%C3%A9".
  for (unsigned char c : path) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                kKeep.find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string URIToPath(std::string_view uri) {
  auto u = base::ParseUrl(uri);
  // Anything that is not a file URI comes back unchanged, so the result is not always a path.
  if (!u || base::ToLowerASCII(u->scheme) != "file") return std::string(uri);
  return u->path;
}

Position PositionAt(std::string_view text, int64_t offset, std::string_view encoding) {
  if (offset < 0) offset = 0;
  if (offset > static_cast<int64_t>(text.size())) offset = static_cast<int64_t>(text.size());
  std::string_view before = text.substr(0, static_cast<size_t>(offset));
  Position p;
  size_t line_start = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\n') {
      ++p.line;
      line_start = i + 1;
    }
  }
  std::string_view prefix = before.substr(line_start);
  if (encoding == "utf-8") {
    p.character = static_cast<int64_t>(prefix.size());
    return p;
  }
  // An encoding other than "utf-8" and "utf-32" is counted as UTF-16.
  const bool utf32 = encoding == "utf-32";
  size_t i = 0;
  while (i < prefix.size()) {
    size_t size = 0;
    char32_t rune = base::utf8::Decode(prefix.substr(i), &size);
    // The size tells an invalid byte from a real U+FFFD in the text, which takes three bytes.
    if (rune == base::utf8::kRuneError && size <= 1) {
      ++p.character;  // one unit for each byte of an invalid sequence
      i += 1;
      continue;
    }
    // A rune from U+10000 up needs a surrogate pair in UTF-16. U+1F600 therefore counts 2 there, 1
    // in UTF-32 and 4 in UTF-8.
    p.character += (!utf32 && rune >= 0x10000) ? 2 : 1;
    i += size;
  }
  return p;
}

bool ReadTextEdit(const json& j, TextEdit* out) {
  if (!j.is_object()) return false;
  // A missing range is accepted and leaves the one in out as it was; a malformed one fails.
  if (auto r = j.find("range"); r != j.end() && !ReadRange(*r, &out->range)) return false;
  return ReadString(j, "newText", &out->newText);
}

bool ReadLocation(const json& j, Location* out) {
  if (!j.is_object()) return false;
  if (auto r = j.find("range"); r != j.end() && !ReadRange(*r, &out->range)) return false;
  return ReadString(j, "uri", &out->uri);
}

bool ReadWorkspaceEdit(const json& j, WorkspaceEdit* out) {
  // Null counts as a valid edit with no changes. On false, out may already hold the entries read
  // before the bad one.
  if (j.is_null()) return true;
  if (!j.is_object()) return false;
  if (auto c = j.find("changes"); c != j.end() && !c->is_null()) {
    if (!c->is_object()) return false;
    for (auto it = c->begin(); it != c->end(); ++it) {
      if (!it->is_array()) return false;
      auto& list = out->changes[it.key()];
      for (const json& e : *it) {
        TextEdit te;
        if (!ReadTextEdit(e, &te)) return false;
        list.push_back(std::move(te));
      }
    }
  }
  if (auto d = j.find("documentChanges"); d != j.end() && !d->is_null()) {
    if (!d->is_array()) return false;
    for (const json& e : *d)
      out->documentChanges.push_back(e.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  return true;
}

std::map<std::string, std::vector<TextEdit>> WorkspaceEdit::Edits() const {
  std::map<std::string, std::vector<TextEdit>> out;
  for (const auto& [uri, edits] : changes) {
    // Keyed by path, so two spellings of a URI that lead to the same path share one list.
    auto& list = out[URIToPath(uri)];
    list.insert(list.end(), edits.begin(), edits.end());
  }
  for (const std::string& raw : documentChanges) {
    json j = json::parse(raw, nullptr, false);
    if (!j.is_object()) continue;
    auto doc = j.find("textDocument");
    auto edits = j.find("edits");
    // Entries without both a document and an edit list, such as file creations or renames, are
    // passed over.
    if (doc == j.end() || !doc->is_object() || edits == j.end() || !edits->is_array()) continue;
    std::string uri;
    if (!ReadString(*doc, "uri", &uri) || uri.empty()) continue;
    // Edits are collected here first, so one malformed edit drops its whole entry rather than
    // leaving half of it in the result. Other entries still go through.
    std::vector<TextEdit> list;
    bool ok = true;
    for (const json& e : *edits) {
      TextEdit te;
      if (!ReadTextEdit(e, &te)) {
        ok = false;
        break;
      }
      list.push_back(std::move(te));
    }
    if (!ok) continue;
    auto& target = out[URIToPath(uri)];
    target.insert(target.end(), list.begin(), list.end());
  }
  return out;
}

}  // namespace zelk::lsp
