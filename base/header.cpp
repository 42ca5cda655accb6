/*
 * Stores header values in a map keyed by canonical name. Each method that takes a name runs it
 * through CanonicalHeaderKey before touching the map, so "x-api-key" and "X-API-KEY" reach the
 * same entry.
 */
#include "base/header.hpp"

#include "base/http_text.hpp"
#include "base/strings.hpp"

namespace base {

void Header::Add(std::string_view key, std::string value) {
  fields_[CanonicalHeaderKey(key)].push_back(std::move(value));
}

void Header::Set(std::string_view key, std::string value) {
  fields_[CanonicalHeaderKey(key)] = {std::move(value)};
}

void Header::Del(std::string_view key) { fields_.erase(CanonicalHeaderKey(key)); }

std::string Header::Get(std::string_view key) const {
  auto it = fields_.find(CanonicalHeaderKey(key));
  // A name whose list is empty counts as absent, here and in Has; calling front() on an empty list
  // would be undefined.
  if (it == fields_.end() || it->second.empty()) return "";
  return it->second.front();
}

bool Header::Has(std::string_view key) const {
  auto it = fields_.find(CanonicalHeaderKey(key));
  return it != fields_.end() && !it->second.empty();
}

std::vector<std::string> Header::Values(std::string_view key) const {
  auto it = fields_.find(CanonicalHeaderKey(key));
  if (it == fields_.end()) return {};
  return it->second;
}

std::map<std::string, std::string> Header::Joined() const {
  std::map<std::string, std::string> out;
  for (const auto& [name, values] : fields_) out[name] = Join(values, ", ");
  return out;
}

}  // namespace base
