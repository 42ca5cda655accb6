// What the WebSocket editor shows: the address row, the request pane with its seven tabs and the
// response pane with the status line and four tabs. Built every frame.
#include "base/strings.hpp"
#include "ui/container/actions.hpp"
#include "ui/container/assist.hpp"
#include "ui/container/auth_form.hpp"
#include "ui/container/kv_pane.hpp"
#include "ui/container/request_send.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/title_row.hpp"
#include "ui/container/websocket/websocket.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/input_group.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/form.hpp"
#include "zelk/ui/widgets/tabs.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::ui::container::websocket {

namespace zui = zelk::ui;

// Builds the tree from the editor's current state. The handlers write to the spec and call
// markDirty, and the next frame reads the new values back, so nothing here is kept between frames.
zui::ViewPtr Container::view(zui::Ctx& ctx) {
  // The context may carry no theme; the current global one is used then.
  const zelk::theme::Theme& th = ctx.Theme() != nullptr ? *ctx.Theme() : *zelk::theme::Current();
  const std::string id = req.ID();
  auto url = zui::TextField("ws-url-" + id, spec().URL)
                 ->Placeholder("wss://\u2026")
                 ->Grow(1)
                 ->OnChange([this](const std::string& text) {
                   spec().URL = text;
                   markDirty();
                 })
                 ->OnSubmit([this](const std::string&) {
                   // Enter connects only from idle. While connecting or connected it does nothing,
                   // so a stray Enter cannot end or restart a live connection.
                   if (state == stateIdle) connect();
                 });
  auto group =
      zui::InputGroup("ws-request-" + id, {AssistURLField(url, varSrc), connectButton(id)})
          ->Grow(1);
  return RequestEditorFrame(th, "ws-", id, {group}, Dirty(), [this] { deps.ShowError(Save()); },
                            config().Spec.General.UseHorizontalSplit, reqPane(th, ctx),
                            respPane(th, ctx));
}

// All three forms share one ID, so it stays the same widget while its label and action follow the
// state. Cancel and Disconnect both go through disconnect.
zui::ViewPtr Container::connectButton(const std::string& id) {
  const std::string bid = "ws-connect-" + id;
  switch (state) {
    case stateConnecting:
      return zui::Button(bid, "Cancel")
          ->IconStart(zelk::icons::X)
          ->Secondary()
          ->Tooltip("Stop connecting")
          ->OnClick([this] { disconnect(); });
    case stateConnected:
      return zui::Button(bid, "Disconnect")
          ->IconStart(zelk::icons::Unplug)
          ->Secondary()
          ->OnClick([this] { disconnect(); });
    default:
      return zui::Button(bid, "Connect")
          ->IconStart(zelk::icons::Plug)
          ->Primary()
          ->Hint(ChordLabel("Mod+Enter"))
          ->OnClick([this] { connect(); });
  }
}

// Shows the tab strip and the content of the selected tab. reqActive is an index into reqTabs, so
// the case numbers must follow the order of that list.
zui::ViewPtr Container::reqPane(const zelk::theme::Theme& th, zui::Ctx& ctx) {
  const std::string id = req.ID();
  domain::WebSocketRequestSpec& s = spec();
  std::vector<zui::ViewPtr> children;
  // Gets the address of reqActive so that the strip can change the selection; the switch below
  // reads it afterwards.
  children.push_back(RequestTabsStrip(th, "ws-", id, reqTabs, &reqActive));
  auto mark = [this] { markDirty(); };
  switch (reqActive) {
    case 0:
      for (auto& v : messagePane(ctx, th)) children.push_back(std::move(v));
      break;
    case 1:
      children.push_back(savedPane(th));
      break;
    case 2:
      children.push_back(HeadersPane(th, id, headers, mark, req.CollectionID, deps.Catalog));
      break;
    case 3:
      // The form is handed the spec's own Auth by address and reports edits through mark, so there
      // is no copy to write back.
      children.push_back(AuthForm(th, id, &s.Auth, &authState, deps.Catalog, mark));
      break;
    case 4:
      children.push_back(settingsPane(th, id, s));
      break;
    case 5:
      children.push_back(
          MutedParagraph("Runs before every connect. A Python script sees the handshake as a GET "
                         "request, and the message being written as its body."));
      children.push_back(PreRequestPane(th, &s.PreRequest, &preScript, mark, deps,
                                        PrePostOpts{.ID = id + "-pre", .AllowPython = true}));
      break;
    // Tab 6 adds no content here. RequestPaneColumn below is told about it by the reqActive == 6
    // argument and gets descEd along with it.
    default:
      break;
  }
  return RequestPaneColumn(th, std::move(children), reqActive, reqActive == 6, &req, descEd, mark,
                           deps);
}

zui::ViewPtr Container::settingsPane(const zelk::theme::Theme& th, const std::string& id,
                                     domain::WebSocketRequestSpec& s) {
  // The row shows the typed text while focused: the stored list drops empty names, so showing
  // it back would swallow a comma just typed.
  zui::FormItem protocols = zui::FormTextDraft(
      "ws-protocols-" + id, "Subprotocols",
      "Offered in Sec-WebSocket-Protocol, comma separated, most preferred first",
      ::base::Join(s.Subprotocols, ", "), [this](const std::string& text) {
        // Typing "a," stores just "a", while the field goes on showing "a,". Typing "b" after "a,
        // " then stores both names.
        spec().Subprotocols = splitList(text);
        markDirty();
      });
  protocols.Optional = true;
  protocols.Placeholder = "None";
  // Makes one row for a whole number of seconds from 0 to 3600. The pointer to member names the
  // setting, so both rows share this code.
  auto number = [this](std::string rowID, std::string label, std::string help, int64_t value,
                       int64_t domain::WebSocketSettings::*field) {
    return zui::FormNumber(std::move(rowID), std::move(label), std::move(help),
                           static_cast<double>(value), 0, 3600, 1, [this, field](double v) {
                             // Goes through spec() and a copied field pointer, because the handler
                             // runs after this call has returned and must not refer to its locals.
                             // The control works in doubles, so the value is turned into whole
                             // seconds before it is stored.
                             spec().Settings.*field = wholeSeconds(v);
                             markDirty();
                           });
  };
  std::vector<zui::FormItem> rows = {
      protocols,
      number("ws-timeout-" + id, "Connect timeout (s)",
             "How long the handshake may take; zero uses the request timeout from Settings",
             s.Settings.ConnectTimeoutSec, &domain::WebSocketSettings::ConnectTimeoutSec),
      number("ws-ping-" + id, "Ping interval (s)",
             "Send a ping this often to keep the connection alive; zero never pings",
             s.Settings.PingIntervalSec, &domain::WebSocketSettings::PingIntervalSec),
      zui::FormSwitch("ws-deflate-" + id, "Compression", "Offer permessage-deflate",
                      s.Settings.Compression,
                      [this](bool on) {
                        spec().Settings.Compression = on;
                        markDirty();
                      }),
  };
  auto body = zui::Column(zui::ViewPtr(zui::Form("ws-settings-" + id, std::move(rows))),
                          zui::ViewPtr(MutedParagraph("Changes apply the next time you connect.")))
                  ->Gap(th.Spacing.S);
  // Scrolls, so that the rows stay reachable when the pane is shorter than the form.
  return zui::Scroll("ws-settings-scroll-" + id, body)->Grow(1);
}

// The status line and tab strip are there in every state; only the part below follows respActive,
// whose numbers match the order of respTabs.
zui::ViewPtr Container::respPane(const zelk::theme::Theme& th, zui::Ctx& ctx) {
  const std::string id = req.ID();
  std::vector<zui::ViewPtr> children;
  // The text is asked for with the frame's time and therefore made again on every frame.
  children.push_back(
      zui::Text(statusText(ctx.Now()))->Style(zui::Spec{}.TextColorLit(statusStyle(th))));
  children.push_back(zui::Tabs("ws-resp-tabs-" + id, respTabs)
                         ->Selected(respActive)
                         ->Closable(false)
                         ->TabBackground(th.Background)
                         ->OnSelectItem([this](int64_t i, const std::string&) { respActive = i; }));
  switch (respActive) {
    case 1:
      // There is no handshake to show until a connection attempt has produced one, so the hint
      // takes its place.
      if (handshake) {
        children.push_back(ResponseEditorMenu(respHdrEd, ctx, "handshake.txt", deps));
      } else {
        children.push_back(MutedParagraph("Connect to see the handshake headers."));
      }
      break;
    case 2:
      children.push_back(CookiesView("ws-ck-" + id, th, ctx, cookies, false, deps));
      break;
    case 3: {
      // An empty list for when there is no handshake yet. Being static, it outlives this call and
      // is not built again on every frame.
      static const std::vector<egress::TimelineStep> none;
      children.push_back(TimelineView("ws-tl-" + id, th, ctx, timeline,
                                      handshake ? handshake->Timeline : none, deps));
      break;
    }
    default:
      // The error takes the whole tab only while the log has at most one entry. With more, the log
      // stays visible, so a late failure does not hide the messages already exchanged.
      if (!errText.empty() && log.len() <= 1) {
        children.push_back(ErrorView("ws-err-" + id, th, ctx, errText, deps));
      } else {
        children.push_back(log.view(th, ctx, deps));
      }
      break;
  }
  return ResponsePaneColumn(th, std::move(children), th.Spacing.S);
}

}  // namespace tavlen::ui::container::websocket
