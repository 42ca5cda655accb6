#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "internal/domain/test_case.hpp"

// Checks a test case for mistakes that would make a run meaningless; every problem is listed.
namespace tavlen::testrun {

struct Problem {
  // A YAML path of the test case ("steps[0].assert[1]"); empty for the document as a whole.
  std::string Where;
  std::string Message;

  std::string Error() const { return Where.empty() ? Message : Where + ": " + Message; }
  bool operator==(const Problem&) const = default;
};

// Finds a step's request by id and reference; none when found (Finder builds one).
using RequestCheck =
    std::function<std::optional<base::Error>(std::string_view id, std::string_view ref)>;

// The problems in document order; empty when the test case is fine. Without a check function
// request references are not looked up. Placeholders are not expanded.
std::vector<Problem> Validate(const domain::TestCase& tc, const RequestCheck& check = nullptr);

}  // namespace tavlen::testrun
