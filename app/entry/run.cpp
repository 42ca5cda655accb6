#include "app/entry/run.hpp"

#include "app/entry/stdlog.hpp"
#include "ui/theme.hpp"
#include "ui/update_flow.hpp"

namespace tavlen::entry {

zelk::Config windowConfig() {
  zelk::Config c;
  c.Title = "Tavlen";
  c.Width = 1200;
  c.Height = 800;
  c.CustomTitleBar = true;
  // The title bar keeps its window buttons and the pages their controls down to this size.
  c.MinWidth = 900;
  c.MinHeight = 560;
  return c;
}

base::Status Run(const zelk::AppFactory& factory, update::Platform& platform) {
  // The program's own theme before the window opens. The configuration (and the user's theme
  // name) is first read inside the window, by BuildApp before the first frame: a machine without
  // a display gets no configuration or data folders from a start that cannot show anything.
  ui::applyTavlenTheme("");
  TAVLEN_TRY(zelk::Run(windowConfig(), factory));
  if (ui::restartRequested.load()) {
    if (auto st = platform.Restart(); !st) {
      StdLog("restarting after the update: " + st.error().Message());
    }
  }
  return base::Ok();
}

}  // namespace tavlen::entry
