#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/domain/global_config.hpp"
#include "internal/domain/request.hpp"
#include "ui/container/auth_form.hpp"
#include "ui/container/container.hpp"
#include "ui/container/cookies_tab.hpp"
#include "ui/container/request_send.hpp"
#include "ui/container/timeline.hpp"
#include "ui/vars/vars.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/widgets/tabs.hpp"

// The GraphQL request editor: a working copy of a stored request with its query, variables,
// headers, auth and actions, sent through the send service like the HTTP editor.
namespace tavlen::ui::container::graphql {

using result = SendOutcome;

class Container final : public container::Container,
                       public container::TabIconer,
                       public container::TabTooltiper {
 public:
  static std::unique_ptr<Container> Open(const domain::Request& stored, Deps deps);
  ~Container() override;

  void Close() override;
  bool Dirty() override;
  std::string ID() override { return req.ID(); }
  container::Kind Kind() override { return std::string(kKindRequestGraphQL); }
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx) override;
  base::Status Save() override;
  void Send() override;
  std::string Title() override;
  std::pair<zelk::icons::Icon, zelk::render::Color> TabIcon(
      const zelk::theme::Theme& theme) override;
  std::string TabTooltip() override;

  void flush();
  void markDirty();
  void handle(std::optional<egress::Response> resp, std::optional<base::Error> err);
  // A change of the URL field: the URL is written at once.
  void urlChanged(const std::string& text);
  zelk::ui::ViewPtr reqPane(const zelk::theme::Theme& th);
  zelk::ui::ViewPtr respPane(const zelk::theme::Theme& th, zelk::ui::Ctx& ctx);

  domain::Request req;
  Deps deps;
  bool dirty = false;
  zelk::ui::EditorPtr queryEd;
  zelk::ui::EditorPtr varsEd;
  zelk::ui::EditorPtr descEd;
  zelk::ui::EditorPtr respEd;
  zelk::ui::EditorPtr respHdrEd;
  zelk::ui::TablePtr headers;
  ::tavlen::ui::vars::Source varSrc;
  zelk::ui::EditorPtr preScript;
  zelk::ui::EditorPtr postScript;
  std::vector<zelk::ui::TabModel> reqTabs;
  std::vector<zelk::ui::TabModel> respTabs;
  int64_t reqActive = 0;
  int64_t respActive = 0;
  int64_t actionsNav = 0;
  bool pending = false;
  std::shared_ptr<Inbox<result>> resultCh;
  std::shared_ptr<const egress::Response> lastResp;
  std::string statusText = "Ready";
  std::string errText;
  bool respRaw = false;
  TimelineState timeline;
  CookiesState cookies;
  AuthState authState;
  // The global configuration, read every frame for the split's axis.
  std::function<domain::GlobalConfig()> config;

 private:
  Container() = default;
  domain::GraphQLRequestSpec& spec() { return *req.Spec.GraphQL; }
  bool closed_ = false;
};

// The editor for the stored request (the document tabs' factory).
std::unique_ptr<Container> Open(const domain::Request& stored, Deps deps);

// "%d  %s  %s": code, time, size.
std::string statusLineText(int64_t code, base::Duration d, int64_t size, bool cut = false);

}  // namespace tavlen::ui::container::graphql
