/*
 * Turns JSON from language servers into the shared protocol records and flattens hover contents to
 * plain text. The Read functions take parsed JSON, fill the record behind the pointer and return
 * false when a value has the wrong type; the larger ones are built on ReadString and ReadInt.
 * Values whose shape varies are stored as JSON text, and Hover::Text parses such text again when
 * asked. parseCompletion starts from the raw reply instead and answers unreadable input with an
 * empty list.
 */
#include "zelk/lsp/protocol.hpp"

#include "zelk/lsp/json_records.hpp"

namespace zelk::lsp {

using json = nlohmann::json;

bool ReadString(const json& object, const char* key, std::string* out) {
  auto it = object.find(key);
  // A missing or null key counts as success and leaves *out untouched, so the record keeps its
  // default. find also gives end() on a non-object, which is why callers check is_object first.
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

bool ReadInt(const json& object, const char* key, int64_t* out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  // A number written as 3.0 parses as floating point and is refused; 3 is accepted.
  if (!it->is_number_integer()) return false;
  *out = it->get<int64_t>();
  return true;
}

bool ReadPosition(const json& j, Position* out) {
  if (j.is_null()) return true;
  return j.is_object() && ReadInt(j, "line", &out->line) &&
         ReadInt(j, "character", &out->character);
}

bool ReadRange(const json& j, Range* out) {
  if (j.is_null()) return true;
  if (!j.is_object()) return false;
  auto s = j.find("start");
  auto e = j.find("end");
  return (s == j.end() || ReadPosition(*s, &out->start)) &&
         (e == j.end() || ReadPosition(*e, &out->end));
}

bool ReadDiagnostic(const json& j, Diagnostic* out) {
  if (!j.is_object()) return false;
  if (auto r = j.find("range"); r != j.end() && !ReadRange(*r, &out->range)) return false;
  if (auto c = j.find("code"); c != j.end())
    out->code = c->dump(-1, ' ', false, json::error_handler_t::replace);
  return ReadInt(j, "severity", &out->severity) && ReadString(j, "source", &out->source) &&
         ReadString(j, "message", &out->message);
}

bool ReadCompletionItem(const json& j, CompletionItem* out) {
  if (!j.is_object()) return false;
  if (auto t = j.find("textEdit"); t != j.end())
    out->textEdit = t->dump(-1, ' ', false, json::error_handler_t::replace);
  return ReadString(j, "label", &out->label) && ReadString(j, "detail", &out->detail) &&
         ReadInt(j, "kind", &out->kind) && ReadString(j, "sortText", &out->sortText) &&
         ReadString(j, "filterText", &out->filterText) &&
         ReadString(j, "insertText", &out->insertText);
}

bool ReadHover(const json& j, Hover* out) {
  if (!j.is_object()) return false;
  if (auto c = j.find("contents"); c != j.end())
    out->contents = c->dump(-1, ' ', false, json::error_handler_t::replace);
  // Unlike in a diagnostic, a null range here leaves the optional empty instead of storing a range
  // from 0:0 to 0:0.
  if (auto r = j.find("range"); r != j.end() && !r->is_null()) {
    Range range;
    if (!ReadRange(*r, &range)) return false;
    out->range = range;
  }
  return true;
}

std::vector<CompletionItem> parseCompletion(const std::string& raw) {
  std::vector<CompletionItem> items;
  if (raw.empty() || raw == "null") return items;
  json j = json::parse(raw, nullptr, false);
  auto read_array = [&](const json& arr) {
    std::vector<CompletionItem> out;
    out.reserve(arr.size());
    for (const json& e : arr) {
      CompletionItem item;
      if (!ReadCompletionItem(e, &item)) return false;
      out.push_back(std::move(item));
    }
    // Assigned after the whole array is read, so one bad item empties the result rather than
    // shortening it.
    items = std::move(out);
    return true;
  };
  if (j.is_object()) {
    auto it = j.find("items");
    if (it != j.end() && it->is_array() && read_array(*it)) return items;
    return {};
  }
  if (j.is_array() && read_array(j)) return items;
  return {};
}

std::string Hover::Text() const {
  if (contents.empty()) return "";
  json c = json::parse(contents, nullptr, false);
  if (c.is_discarded()) return "";
  if (c.is_object()) {
    auto v = c.find("value");
    if (v != c.end() && v->is_string() && !v->get<std::string>().empty())
      return v->get<std::string>();
    return "";
  }
  if (c.is_string()) return c.get<std::string>();
  // Array parts each end with a newline: ["a", {"value": "b"}] gives "a\nb\n". An object without a
  // value adds a bare newline, while parts of other types add nothing.
  if (c.is_array()) {
    std::string out;
    for (const json& e : c) {
      if (e.is_string()) {
        out += e.get<std::string>() + "\n";
      } else if (e.is_object()) {
        auto v = e.find("value");
        if (v == e.end() || v->is_null()) {
          out += "\n";
        } else if (v->is_string()) {
          out += v->get<std::string>() + "\n";
        }
      }
    }
    return out;
  }
  return "";
}

}  // namespace zelk::lsp
