// zelk-demo [--theme NAME] [--size WxH]: the toolkit's demo window.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "zelk/demo/demo.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/window.hpp"

int main(int argc, char** argv) {
  std::string themeName;
  int64_t width = 960, height = 640;
  for (int i = 1; i < argc; i++) {
    const std::string_view arg = argv[i];
    if (arg == "--theme" && i + 1 < argc) {
      themeName = argv[++i];
    } else if (arg == "--size" && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%" SCNd64 "x%" SCNd64, &width, &height) == 2 &&
               width > 0 && height > 0 && width <= 8192 && height <= 8192) {
      i++;
    } else {
      std::fprintf(stderr, "usage: zelk-demo [--theme NAME] [--size WxH]\n");
      return 2;
    }
  }
  if (!themeName.empty() && !zelk::theme::Use(themeName)) {
    std::fprintf(stderr, "zelk-demo: unknown theme \"%s\"\n", themeName.c_str());
    return 2;
  }
  const base::Status st = zelk::Run(zelk::Config{"Zelk Demo", width, height, true}, [] {
    return std::unique_ptr<zelk::App>(std::make_unique<zelk::demo::DemoApp>());
  });
  if (!st) {
    std::fprintf(stderr, "zelk-demo: %s\n", st.error().Message().c_str());
    return 1;
  }
  return 0;
}
