#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/duration.hpp"
#include "base/error.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/domain/request.hpp"
#include "internal/egress/response.hpp"
#include "ui/container/auth_form.hpp"
#include "ui/container/background.hpp"
#include "ui/container/container.hpp"
#include "ui/container/cookies_tab.hpp"
#include "ui/container/request_send.hpp"
#include "ui/container/timeline.hpp"
#include "ui/vars/vars.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/widgets/tabs.hpp"

namespace zelk::input {
class Clipboard;
}

// The HTTP request editor: a working copy of a stored request, saved through the repository and
// sent on a background thread through the send service.
namespace tavlen::ui::container::httpc {

using result = SendOutcome;

class Container final : public container::Container,
                        public container::TabIconer,
                        public container::TabTooltiper {
 public:
  // Builds the editor over a copy of the stored request. UI thread.
  static std::unique_ptr<Container> Open(const domain::Request& stored, Deps deps);
  ~Container() override;

  void Close() override;
  bool Dirty() override;
  std::string ID() override { return req.ID(); }
  container::Kind Kind() override { return std::string(kKindRequestHTTP); }
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx) override;
  base::Status Save() override;
  void Send() override;
  std::string Title() override;
  std::pair<zelk::icons::Icon, zelk::render::Color> TabIcon(
      const zelk::theme::Theme& theme) override;
  std::string TabTooltip() override;

  // Writes what lives only in editors and tables into req.
  void flush();
  void markDirty();
  void handleResult(std::optional<egress::Response> resp, std::optional<base::Error> err);
  zelk::ui::ViewPtr statusLine(const zelk::theme::Theme& theme);
  // The receiving step of Layout: takes a waiting result and keeps frames coming while pending.
  void receive(zelk::ui::Ctx& ctx);
  // The view's pieces.
  zelk::ui::ViewPtr reqPane(const zelk::theme::Theme& th);
  std::vector<zelk::ui::ViewPtr> paramsTab(const zelk::theme::Theme& th, const std::string& id);
  std::vector<zelk::ui::ViewPtr> bodyTab(const zelk::theme::Theme& th, const std::string& id,
                                         domain::HTTPRequestSpec& http);
  zelk::ui::ViewPtr respPane(const zelk::theme::Theme& th, zelk::ui::Ctx& ctx);
  // The query table decides: the URL's query follows its rows.
  void queryParamsChanged();
  // A new body kind: a fresh body editor over the old text.
  void bodyKindChosen(const std::string& kind);
  // Fills the request from a curl command; false when it did not (see rejectedCurl).
  bool applyCurl(const std::string& command);
  // The URL field's change handler: a pasted curl command fills the request; anything else
  // becomes the URL, and the parameter tables follow it.
  void urlChanged(zelk::input::Clipboard* clipboard, const std::string& text);

  // Fields, in the order of the editor's record.
  domain::Request req;
  Deps deps;
  bool dirty = false;
  zelk::ui::EditorPtr bodyEd;
  zelk::ui::EditorPtr descEd;
  zelk::ui::EditorPtr respEd;
  zelk::ui::EditorPtr respHdrEd;
  zelk::ui::EditorPtr preScript;
  zelk::ui::EditorPtr postScript;
  zelk::ui::TablePtr queryParams;
  zelk::ui::TablePtr pathParams;
  zelk::ui::TablePtr headers;
  zelk::ui::TablePtr urlEncoded;
  zelk::ui::TablePtr vars;
  ::tavlen::ui::vars::Source varSrc;
  std::vector<zelk::ui::TabModel> reqTabs;
  std::vector<zelk::ui::TabModel> respTabs;
  int64_t reqActive = 0;
  int64_t respActive = 0;
  int64_t actionsNav = 0;
  bool pending = false;
  std::shared_ptr<Inbox<result>> resultCh;
  std::shared_ptr<const egress::Response> lastResp;
  std::string statusText = "Ready";
  bool haveResult = false;
  int64_t respCode = 0;
  std::string respStatus;
  base::Duration respDur{0};
  int64_t respSize = 0;
  bool respErr = false;
  std::string errText;
  bool respRaw = false;
  TimelineState timeline;
  CookiesState cookies;
  AuthState authState;
  std::string rejectedCurl;
  // The global configuration, read every frame for the split's axis.
  std::function<domain::GlobalConfig()> config;

 private:
  Container() = default;
  void makeBodyEditor();
  void loadTables();
  void loadAuth();
  bool closed_ = false;
  // Expires when the editor closes or is freed; callbacks a dialog runs later hold it weakly.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// The methods of the method select, and the body kinds as (label, value).
const std::vector<std::string>& Methods();
const std::vector<std::pair<std::string, std::string>>& BodyKinds();

// "%d %s  %s  %s": code, trimmed status, time, size; then "  (body cut)" when the body stopped
// at the memory guard.
std::string statusLineText(int64_t code, const std::string& status, base::Duration d,
                           int64_t size, bool cut = false);
// The command on the clipboard when the new URL field text came from pasting it (its first line
// is in the text); the clipboard is read only when the text contains "curl".
std::optional<std::string> pastedCurl(zelk::input::Clipboard* clipboard, const std::string& text);

}  // namespace tavlen::ui::container::httpc
