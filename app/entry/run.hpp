#pragma once

#include "base/result.hpp"
#include "internal/update/install.hpp"
#include "zelk/window.hpp"

namespace tavlen::entry {

// The window's settings: "Tavlen", 1200×800 points, the application draws its title bar.
zelk::Config windowConfig();

// Opens the window, runs the application the factory makes until the window closes and, when the
// update flow asked for it, starts the new copy. Only a window that cannot be opened is an error;
// a failed restart is logged and the run still ends normally.
base::Status Run(const zelk::AppFactory& factory, update::Platform& platform);

}  // namespace tavlen::entry
