// Request rows for the codegen tests.
#pragma once

#include <string>
#include <utility>

#include "internal/domain/key_value.hpp"

namespace tavlen::codegen::testing {

inline domain::KeyValue Row(std::string key, std::string value, bool on = true) {
  domain::KeyValue kv;
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = on;
  return kv;
}

}  // namespace tavlen::codegen::testing
