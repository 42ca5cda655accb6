#pragma once

// Helpers for tests that draw through a real GL context under Xvfb. Test code only.

#include <dlfcn.h>
#include <link.h>

#include <string_view>

namespace zelk::render {

// Mesa unloads its driver when the last context goes, and the few bytes the driver never frees
// are then reported as leaks of an unknown module that no suppression can name. Keeping the
// loaded driver resident lets testdata/lsan.supp name it. Call it once a context exists.
inline void KeepGLDriverLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.ends_with("_dri.so")) {
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

}  // namespace zelk::render
