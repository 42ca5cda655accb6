#include "app/entry/flags.hpp"

#include "base/strconv.hpp"

namespace tavlen::entry {

std::string Usage(std::string_view program) {
  std::string out = "Usage of ";
  out += program;
  out += ":\n  -pprof\n    \tenable pprof\n";
  return out;
}

ParsedFlags ParseFlags(const std::vector<std::string>& args, std::string_view program,
                       std::ostream& err) {
  ParsedFlags out;
  auto fail = [&](const std::string& message) {
    err << message << "\n" << Usage(program);
    out.exitCode = 2;
    return out;
  };
  for (const std::string& arg : args) {
    if (arg.size() < 2 || arg[0] != '-') break;  // "", "-" and plain words end the flags
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--"
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + arg);
    std::optional<std::string_view> value;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "pprof") {
      if (!value) {
        out.flags.pprof = true;
        continue;
      }
      auto parsed = base::ParseBool(*value);
      if (!parsed) {
        return fail("invalid boolean value " + base::Quote(*value) + " for -pprof: parse error");
      }
      out.flags.pprof = *parsed;
      continue;
    }
    if (name == "h" || name == "help") {
      err << Usage(program);
      out.exitCode = 0;
      return out;
    }
    return fail("flag provided but not defined: -" + std::string(name));
  }
  return out;
}

}  // namespace tavlen::entry
