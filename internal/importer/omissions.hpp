#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/strings.hpp"

namespace tavlen::importer {

// A name from the imported file as the import's message shows it.
inline std::string Quoted(std::string_view name) {
  return "\u201c" + base::Printable(name) + "\u201d";
}

// What an import leaves out, each kind once with the places it concerns, in the order met.
class Omissions {
 public:
  // A place met again right after itself (a request's second file field) counts once.
  void Add(const std::string& what, const std::string& where) {
    auto it =
        std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.what == what; });
    if (it == kinds_.end()) it = kinds_.insert(kinds_.end(), Kind{what, {}, 0, {}});
    if (it->count > 0 && it->last == where) return;
    it->last = where;
    ++it->count;
    if (it->shown.size() < kNamed) it->shown.push_back(where);
  }
  bool Empty() const { return kinds_.empty(); }

  // One message: a first line, then a line per kind naming its first places and counting the
  // rest.
  std::string Message(std::string_view first) const {
    std::string out(first);
    for (const Kind& k : kinds_) {
      out += "\n- " + k.what + ": " + base::Join(k.shown, ", ");
      if (k.count > k.shown.size()) {
        out += base::Sprintf(" and %d more", static_cast<int>(k.count - k.shown.size()));
      }
    }
    return out;
  }

 private:
  static constexpr size_t kNamed = 6;
  struct Kind {
    std::string what;
    std::vector<std::string> shown;
    size_t count;
    std::string last;
  };
  std::vector<Kind> kinds_;
};

}  // namespace tavlen::importer
