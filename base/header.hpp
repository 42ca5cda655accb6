#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// HTTP header fields: each canonical name ("X-Api-Key") with its values in the order they were
// added. Every operation canonicalises the name it is given.
class Header {
 public:
  using Map = std::map<std::string, std::vector<std::string>>;

  void Add(std::string_view key, std::string value);
  // Replaces every value of the name.
  void Set(std::string_view key, std::string value);
  void Del(std::string_view key);
  // The first value, or empty.
  std::string Get(std::string_view key) const;
  bool Has(std::string_view key) const;
  // Every value of the name; empty when there is none.
  std::vector<std::string> Values(std::string_view key) const;

  const Map& Fields() const { return fields_; }
  bool Empty() const { return fields_.empty(); }
  // Each name to its values joined with ", ".
  std::map<std::string, std::string> Joined() const;

  bool operator==(const Header&) const = default;

 private:
  Map fields_;
};

}  // namespace base
