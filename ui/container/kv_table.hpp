#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal/domain/key_value.hpp"
#include "zelk/ui/table/table.hpp"

// The editable tables of key-value rows (headers, parameters, metadata, form rows, environment
// variables) and the conversion between their rows and KeyValue lists. A row's selection is its
// enabled flag; the secret table keeps the secret flag in the cell "sec". UI thread only.
namespace tavlen::ui::container {

using ChangeFunc = std::function<void()>;

// How a secret table asks its owner about secrets; any field may be empty.
struct SecretsUI {
  std::function<bool(const std::string& rowID)> Revealed;
  std::function<void(const std::string& rowID)> ToggleReveal;
  // The user has just marked the row secret.
  std::function<void(const std::string& rowID)> OnMarkSecret;
  // The row's value cannot be decrypted on this machine.
  std::function<bool(const std::string& rowID)> Locked;

  bool revealed(const std::string& rowID) const { return Revealed && Revealed(rowID); }
  bool isLocked(const std::string& rowID) const { return Locked && Locked(rowID); }
};

// A column of an editor's table; no column of these tables sorts.
zelk::ui::TableColumn tableColumn(std::string id, std::string label, zelk::ui::TableColumnKind kind,
                                  float width, bool locked = false);

// Enable checkbox, key, value, delete action; every edit calls onChange.
zelk::ui::TablePtr NewKVTable(const std::string& id, ChangeFunc onChange);
// As NewKVTable with a secret toggle and a reveal action; secret values are masked unless
// revealed, and locked ones always.
zelk::ui::TablePtr NewSecretKVTable(const std::string& id, ChangeFunc onChange, SecretsUI secrets);

// The table has the row and its "sec" cell is exactly "1".
bool rowIsSecret(const zelk::ui::Table& table, const std::string& rowID);
// Replaces every row; a row without id gets a new one in the table only.
void LoadKV(zelk::ui::Table& table, const std::vector<domain::KeyValue>& rows);
// Every row in table order, filtered ones included; Locked and Unset are false.
std::vector<domain::KeyValue> DumpKV(const zelk::ui::Table& table);
// Appends an empty enabled row with a new id, starts editing its key, then onChange.
void AddKVRow(zelk::ui::Table& table, const ChangeFunc& onChange);

}  // namespace tavlen::ui::container
