#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "internal/sender/service.hpp"
#include "ui/container/container.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/fakes.hpp"

// What the tests of a document editor need around one editor: the recording reporter, the
// editor's Deps over a built TestApp, and a harness frame whose root is the editor.
namespace tavlen::ui::testkit {

// Everything an editor told its tab and the shell, in order.
struct RecordingReporter {
  std::vector<bool> dirty;
  std::vector<std::string> titles;
  int saved = 0;
  std::vector<std::string> errors;
  std::vector<std::string> toasts;

  container::Reporter Reporter();
};

// One editor's surroundings: the TestApp's repository, catalog and send service (its scripts run
// on the executor_server fixture once EnableScripts is called), the harness's dialog host,
// recording file dialog and clipboard. The app must be built.
class EditorKit {
 public:
  explicit EditorKit(TestApp& app);
  ~EditorKit();
  EditorKit(const EditorKit&) = delete;
  EditorKit& operator=(const EditorKit&) = delete;

  // A fresh bundle for one editor, reporting to report and waking through wakes.
  container::Deps Deps();
  // Switches scripting on and runs scripts on the executor_server fixture.
  base::Status EnableScripts();
  sender::Service& Sender() { return *app.app().sender; }

  // The harness frame with the editor's Layout as its root (the fake text engine unless given).
  zelk::uitest::Driver& Host(container::Container& editor, float width = 1000, float height = 700,
                             zelk::shape::TextEngine* text = nullptr);
  zelk::uitest::Driver& driver() { return *driver_; }
  // Frames (the harness clock moved by each wake) until pred holds or limit passes in real time.
  bool FramesUntil(const std::function<bool()>& pred,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

  TestApp& app;
  RecordingReporter report;
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  zelk::uitest::RecordingFileDialog files;

 private:
  std::unique_ptr<sender::Scripts> scripts_;
  std::unique_ptr<zelk::uitest::Driver> driver_;
};

}  // namespace tavlen::ui::testkit
