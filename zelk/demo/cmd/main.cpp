// zelk-demo [--theme NAME]: the toolkit's demo window.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "zelk/demo/demo.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/window.hpp"

int main(int argc, char** argv) {
  std::string themeName;
  for (int i = 1; i < argc; i++) {
    const std::string_view arg = argv[i];
    if (arg == "--theme" && i + 1 < argc) {
      themeName = argv[++i];
    } else {
      std::fprintf(stderr, "usage: zelk-demo [--theme NAME]\n");
      return 2;
    }
  }
  if (!themeName.empty() && !zelk::theme::Use(themeName)) {
    std::fprintf(stderr, "zelk-demo: unknown theme \"%s\"\n", themeName.c_str());
    return 2;
  }
  const base::Status st = zelk::Run(zelk::Config{"Zelk Demo", 960, 640, true}, [] {
    return std::unique_ptr<zelk::App>(std::make_unique<zelk::demo::DemoApp>());
  });
  if (!st) {
    std::fprintf(stderr, "zelk-demo: %s\n", st.error().Message().c_str());
    return 1;
  }
  return 0;
}
