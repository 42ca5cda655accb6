#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/entry/diagnostics.hpp"
#include "app/entry/flags.hpp"
#include "app/entry/run.hpp"
#include "app/entry/stdlog.hpp"
#include "internal/gitx/remote.hpp"
#include "internal/update/install.hpp"
#include "ui/app.hpp"

int main(int argc, char** argv) {
  // git starts this program to ask for a user name or token: answer and leave before anything
  // else (no window, no configuration, no flags).
  if (const char* askpass = std::getenv("TAVLEN_GIT_ASKPASS");
      askpass && std::strcmp(askpass, "1") == 0) {
    return tavlen::gitx::AskPass(std::vector<std::string>(argv + 1, argv + argc), std::cout);
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  const char* program = argc > 0 ? argv[0] : "tavlen";
  tavlen::entry::ParsedFlags parsed = tavlen::entry::ParseFlags(args, program, std::cerr);
  if (parsed.exitCode) return *parsed.exitCode;

  std::unique_ptr<tavlen::entry::DiagnosticsServer> diagnostics;
  if (parsed.flags.pprof) {
    auto started = tavlen::entry::StartDiagnostics(6060, std::vector<std::string>(argv, argv + argc));
    if (started) {
      diagnostics = std::move(*started);
    } else {
      tavlen::entry::StdLog(started.error().Message());
    }
  }
  // Reads /proc/self/exe now: after an install swaps the folder it names the removed copy.
  auto platform = std::make_shared<tavlen::update::LinuxPlatform>();
  tavlen::ui::AppOptions opts;
  opts.platform = platform;
  auto status = tavlen::entry::Run([&opts] { return tavlen::ui::BuildApp(std::move(opts)); },
                                   *platform);
  if (!status) {
    tavlen::entry::StdLog(status.error().Message());
    return 1;
  }
  return 0;
}
