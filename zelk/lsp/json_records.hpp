#pragma once

#include <nlohmann/json.hpp>

#include "zelk/lsp/protocol.hpp"
#include "zelk/lsp/uri.hpp"

// Reading protocol records from JSON (a private header of this package). Each reader follows the
// record's members: a missing or null member leaves the field empty, a member of another type
// makes the whole record unreadable.
namespace zelk::lsp {

bool ReadString(const nlohmann::json& object, const char* key, std::string* out);
bool ReadInt(const nlohmann::json& object, const char* key, int64_t* out);
bool ReadPosition(const nlohmann::json& j, Position* out);
bool ReadRange(const nlohmann::json& j, Range* out);
bool ReadDiagnostic(const nlohmann::json& j, Diagnostic* out);
bool ReadCompletionItem(const nlohmann::json& j, CompletionItem* out);
bool ReadHover(const nlohmann::json& j, Hover* out);
bool ReadTextEdit(const nlohmann::json& j, TextEdit* out);
bool ReadLocation(const nlohmann::json& j, Location* out);
bool ReadWorkspaceEdit(const nlohmann::json& j, WorkspaceEdit* out);

}  // namespace zelk::lsp
