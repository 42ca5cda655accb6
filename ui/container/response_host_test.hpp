/*
 * Fetches a response through the send service and lays out a small response pane around it, so
 * that tests see the view code work on real data. Fetch turns a URL into a shared immutable
 * response, and Show makes the editor and the cookie state from it. Layout then builds the tab
 * strip and the one tab that is selected. The strip's callbacks write the tab and raw fields back
 * into the host, and the next layout reads them. The host owns the editor and the tab states and
 * closes them when it goes.
 */
#pragma once

// A small host of the response view for the tests: the tab strip with "Raw", and the body, the
// Timeline or the Cookies tab beneath, fed by responses of the real send service.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/global_config.hpp"
#include "internal/sender/service.hpp"
#include "ui/container/cookies_tab.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/timeline.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"

namespace tavlen::ui::container::testhost {

// A response of the send service for a GET of the URL, or the error's message.
inline base::Result<ResponsePtr> Fetch(const std::string& url, int64_t sizeMb = 10) {
  domain::Request req = domain::NewHTTPRequest("r");
  req.Spec.HTTP->Method = "GET";
  req.Spec.HTTP->URL = url;
  req.Spec.HTTP->Request.emplace();
  domain::GlobalConfig config;
  config.Spec.General.HTTPVersion = "http/1.1";
  config.Spec.General.RequestTimeoutSec = 60;
  config.Spec.General.ResponseSizeMb = sizeMb;
  // The service gets the settings as a function, and the lambda holds its own copy of them.
  auto sender = sender::New(nullptr, nullptr, nullptr, nullptr, [config] { return config; });
  domain::Environment env = domain::NewEnvironment("dev");
  sender::SendResult res = sender->Send(&req, &env);
  // A failed send leaves here as the error itself; a send with neither error nor response still
  // becomes an error, so a successful result is never a null pointer.
  if (!res.ok()) return base::Fail(*res.Err);
  if (!res.Response) return base::Fail(base::Error("no response"));
  return std::make_shared<const egress::Response>(std::move(*res.Response));
}

struct ResponseHost {
  Deps deps;
  ResponsePtr resp;
  zelk::ui::EditorPtr body;
  TimelineState timeline;
  CookiesState cookies;
  int64_t tab = 0;  // 0 body, 1 timeline, 2 cookies
  bool raw = false;
  std::vector<std::string> toasts;

  ResponseHost() {
    // The callback keeps the host's address, as those in Layout do, so a host must stay where it
    // was built and not be copied or moved.
    deps.Report.Toast = [this](const std::string& m) { toasts.push_back(m); };
  }
  ~ResponseHost() {
    if (body) body->Close();
    timeline.Close();
    cookies.Close();
  }
  // The response is stored first because the editor and the cookies are both made from the member.
  // The previous editor is closed on the way, so a host can show one response after another.
  void Show(ResponsePtr r) {
    resp = std::move(r);
    body = ReplaceResponseEditor(body, resp, raw);
    cookies.Set(resp.get(), deps);
  }
  void SetRaw(bool on) {
    raw = on;
    body = ReplaceResponseEditor(body, resp, raw);
  }
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx) {
    const auto& th = *zelk::theme::Current();
    std::vector<zelk::ui::TabModel> titles(3);
    titles[0].Title = "Body";
    titles[1].Title = "Timeline";
    titles[2].Title = "Cookies";
    auto tabs = ResponseTabsRow(
        "resp", th, std::move(titles), tab, [this](int64_t i, const std::string&) { tab = i; }, raw,
        [this](bool on) { SetRaw(on); });
    zelk::ui::ViewPtr content;
    if (tab == 0) {
      content =
          ResponseEditorMenu(body, ctx, DefaultResponseFilename(resp ? resp->BodyKind : ""), deps);
    } else if (tab == 1) {
      // Static, so that the empty list used without a response outlives this call.
      static const std::vector<egress::TimelineStep> none;
      content = TimelineView("resp-tl", th, ctx, timeline, resp ? resp->Timeline : none, deps);
    } else {
      content = CookiesView("resp-ck", th, ctx, cookies, raw, deps);
    }
    return zelk::ui::Column(tabs, content)
        ->Gap(th.Spacing.S)
        ->Padding(th.Spacing.M)
        ->Grow(1)
        ->Background(zelk::ui::TokenSurface);
  }
};

}  // namespace tavlen::ui::container::testhost
