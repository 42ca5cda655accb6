#include "app/entry/run.hpp"

#include "app/entry/stdlog.hpp"
#include "ui/update_flow.hpp"

namespace tavlen::entry {

zelk::Config windowConfig() {
  zelk::Config c;
  c.Title = "Tavlen";
  c.Width = 1200;
  c.Height = 800;
  c.CustomTitleBar = true;
  return c;
}

base::Status Run(const zelk::AppFactory& factory, update::Platform& platform) {
  // The configuration is first read inside the window (BuildApp): a machine without a display
  // gets no configuration or data folders from a start that cannot show anything.
  TAVLEN_TRY(zelk::Run(windowConfig(), factory));
  if (ui::restartRequested.load()) {
    if (auto st = platform.Restart(); !st) {
      StdLog("restarting after the update: " + st.error().Message());
    }
  }
  return base::Ok();
}

}  // namespace tavlen::entry
