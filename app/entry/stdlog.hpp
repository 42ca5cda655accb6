#pragma once

#include <string_view>

namespace tavlen::entry {

// The process's standard log: one line on standard error, after the local date and time
// ("2006/01/02 15:04:05 "). Used only around the window's life.
void StdLog(std::string_view message);

}  // namespace tavlen::entry
