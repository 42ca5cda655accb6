#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tavlen::entry {

// The program's command line.
struct Flags {
  bool pprof = false;  // serve the diagnostics pages on 127.0.0.1:6060
};

// What parsing decided: the flags, or the exit status when the process ends here (0 after the
// help, 2 after a bad command line; the message and the usage are already written).
struct ParsedFlags {
  Flags flags;
  std::optional<int> exitCode;
};

// "Usage of <program>:" and one entry per flag.
std::string Usage(std::string_view program);

// Reads the arguments after the program's path the way the usual flag parser of the platform
// does: one or two dashes, "-name=value" for a value, "--" or the first non-flag argument ends the
// flags, anything after it is left alone. Messages and the usage go to err.
ParsedFlags ParseFlags(const std::vector<std::string>& args, std::string_view program,
                       std::ostream& err);

}  // namespace tavlen::entry
