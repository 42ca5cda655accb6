#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/domain/key_value.hpp"
#include "zelk/ui/table.hpp"

// Key/value tables of the overrides: enable check, key, value and a delete action.
namespace tavlen::testcase {

zelk::ui::TablePtr kvTable(std::function<void()> onChange);
void kvLoad(const zelk::ui::TablePtr& t, const std::vector<domain::KeyValue>& rows);
std::vector<domain::KeyValue> kvDump(const zelk::ui::TablePtr& t);
void kvAdd(const zelk::ui::TablePtr& t, const std::function<void()>& then);

}  // namespace tavlen::testcase
