#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"

namespace tavlen::repository {

// The error of every test case file of the early preview format, which is no longer read.
inline constexpr base::ErrorKind kLegacyTestCase{
    "this test case was made by an early preview of test cases, in a format that is no longer "
    "read; create it again in Tests"};

// Whether the file is a test case of the early preview format. Never fails: whatever goes wrong
// counts as no.
bool isLegacyTestCase(const std::string& path);

// The load error with the skipped files of the early format given kLegacyTestCase in place of
// their own error; other errors come back as they are.
std::optional<base::Error> markLegacyTestCases(std::optional<base::Error> err);

}  // namespace tavlen::repository
