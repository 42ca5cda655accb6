// What the gRPC request editor shows: the address, method and Invoke row, the request pane with
// its seven tabs and the response pane. Built every frame.
#include "ui/container/actions.hpp"
#include "ui/container/assist.hpp"
#include "ui/container/auth_form.hpp"
#include "ui/container/grpc/grpc.hpp"
#include "ui/container/json_format.hpp"
#include "ui/container/kv_pane.hpp"
#include "ui/container/request_send.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/timeline.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/input_group.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/alert_card.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/form.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::ui::container::grpc {

namespace zui = zelk::ui;

// Calls receive(ctx) before reading anything else, so the whole frame is built from the state that
// call leaves. Each widget id made here ends in the request's ID, which keeps the widgets of two
// open requests apart.
zui::ViewPtr Container::Layout(zui::Ctx& ctx) {
  receive(ctx);
  // A context without a theme falls back to the current one, which is dereferenced unchecked and
  // so must be set by then.
  const zelk::theme::Theme& th = ctx.Theme() != nullptr ? *ctx.Theme() : *zelk::theme::Current();
  const std::string id = req.ID();
  domain::GRPCRequestSpec& s = spec();

  auto addr = zui::TextField("grpc-addr-" + id, s.ServerInfo.Address)
                  ->Placeholder("host:port")
                  ->IconStart(zelk::icons::Server)
                  ->Width(300)
                  ->OnChange([this](const std::string& text) {
                    // The callbacks run after Layout has returned, so they capture only this and
                    // fetch spec() again instead of holding on to s.
                    spec().ServerInfo.Address = text;
                    markDirty();
                  });
  auto method = zui::Select("grpc-method-" + id, methods)
                    ->Selected(optionIndex(methods, s.LasSelectedMethod))
                    ->Grow(1)
                    ->OnSelectItem([this](int64_t, const std::string& value) {
                      spec().LasSelectedMethod = value;
                      markDirty();
                      // An empty value names no method. It is stored and marked dirty like a real
                      // choice, and then the methods are loaded from the chosen source.
                      if (value.empty()) loadChosenSource();
                    });
  // During a call the button cancels it.
  auto invoke = zui::Button("grpc-send-" + id, pending ? "Cancel" : "Invoke")
                    ->Primary()
                    ->IconStart(pending ? zelk::icons::CircleStop : zelk::icons::Play)
                    ->Hint(pending ? std::string() : ChordLabel("Mod+Enter"))
                    ->OnClick([this] {
                      // pending is read again at the click, so the action follows the state of
                      // that moment and not the label drawn earlier.
                      if (pending) {
                        CancelCall();
                      } else {
                        Send();
                      }
                    });
  auto group =
      zui::InputGroup("grpc-request-" + id, {AssistURLField(addr, varSrc), method, invoke})
          ->Grow(1);
  // Whatever Save() returns goes straight to ShowError. The split direction is read from the
  // configuration on each frame, so a changed setting shows on the next one without reopening the
  // editor.
  return RequestEditorFrame(th, "grpc-", id, {group}, Dirty(),
                            [this] { deps.ShowError(Save()); },
                            config().Spec.General.UseHorizontalSplit, reqPane(th, ctx),
                            respPane(th, ctx));
}

// Puts the tab strip first and then the content of the tab that reqActive selects. Index 6 has no
// case here: it falls to default with just the strip in children, and RequestPaneColumn is told of
// it through its reqActive == 6 argument, along with descEd. A new tab needs its index kept in
// step here, in reqTabs and in that comparison.
zui::ViewPtr Container::reqPane(const zelk::theme::Theme& th, zui::Ctx& ctx) {
  (void)ctx;
  const std::string id = req.ID();
  domain::GRPCRequestSpec& s = spec();
  std::vector<zui::ViewPtr> children;
  // The strip gets the address of reqActive, so a tab picked there changes the same field that the
  // switch below reads.
  children.push_back(RequestTabsStrip(th, "grpc-", id, reqTabs, &reqActive));
  switch (reqActive) {
    case 0: {
      auto example = zui::Button("grpc-example-" + id,
                                 exampleLoading ? "Loading\u2026" : "Load example")
                         ->IconStart(zelk::icons::FileInput)
                         ->Tooltip("Fill the body with an example message for the selected method")
                         ->Disabled(exampleLoading)
                         ->OnClick([this] { loadExample(); });
      children.push_back(JSONBodyEditor("grpc-body-" + id, bodyEd, example, deps));
      break;
    }
    case 1:
      children.push_back(MetadataPane(th, id, meta, [this] { markDirty(); }, req.CollectionID,
                                      deps.Catalog));
      break;
    case 2:
      children.push_back(
          AuthForm(th, id, &s.Auth, &authState, deps.Catalog, [this] { markDirty(); }));
      break;
    case 3:
      // This tab yields several views, which join the column in their order; the other cases add a
      // single one.
      for (auto& v : serverTab(th, id, s)) children.push_back(std::move(v));
      break;
    case 4:
      children.push_back(settingsTab(th));
      break;
    case 5: {
      // lastResp.get() is null as long as no response is held, so the actions pane receives a null
      // pointer then.
      children.push_back(ActionsPane(
          th, RequestActionsOpts(id, &actionsNav, deps, &s.PreRequest, &s.PostRequest, &preScript,
                                 &postScript, GRPCPostFromOptions, lastResp.get(),
                                 [this] { markDirty(); }, vars, 0)));
      break;
    }
    default:
      break;
  }
  return RequestPaneColumn(
      th, std::move(children), reqActive, reqActive == 6, &req, descEd, [this] { markDirty(); },
      deps);
}

// Builds the form anew from the stored settings on each frame. Rows that are left out lose
// nothing, because their values live in the spec and not in the widgets: a root certificate path
// set under TLS is back when plain text is switched off again.
zui::ViewPtr Container::settingsTab(const zelk::theme::Theme& th) {
  const std::string id = req.ID();
  domain::GRPCSettings& st = spec().Settings;
  const std::vector<zui::FileFilter> certs = {
      zui::FileFilter{"Certificates", {".pem", ".crt", ".key"}}};
  // Makes the change handler for one integer setting; the pointer to member lets the three number
  // rows share it. The form reports a double and settingInt cuts it to a whole number, so a typed
  // 250.9 is stored as 250. The inner lambda copies field, since it runs long after this call has
  // ended.
  auto number = [this](int64_t domain::GRPCSettings::*field) {
    return [this, field](double v) {
      spec().Settings.*field = settingInt(v);
      markDirty();
    };
  };
  // Makes one certificate file row. The outer lambda captures by reference, which holds because it
  // is called only inside this function; the handler it hands to the form outlives that call and
  // therefore copies this and field.
  auto file = [&](const std::string& which, const std::string& label, const std::string& desc,
                  std::string domain::GRPCSettings::*field, const std::string& placeholder) {
    zui::FormItem item = zui::FormFile("grpc-cert-" + which + "-" + id, label, desc, st.*field,
                                       certs, [this, field](const std::string& path) {
                                         spec().Settings.*field = path;
                                         markDirty();
                                       });
    item.Optional = true;
    item.Placeholder = placeholder;
    return item;
  };

  std::vector<zui::FormItem> rows;
  rows.push_back(zui::FormSwitch("grpc-insecure-" + id, "Plain text",
                                 "Connect without TLS (insecure connection)", st.Insecure,
                                 [this](bool on) {
                                   spec().Settings.Insecure = on;
                                   markDirty();
                                 }));
  // Accepts 0 to 3,600,000 ms, which is one hour.
  rows.push_back(zui::FormNumber("grpc-timeout-" + id, "Timeout (ms)",
                                 "Timeout for the request in milliseconds; zero means none",
                                 static_cast<double>(st.TimeoutMilliseconds), 0, 3'600'000, 100,
                                 number(&domain::GRPCSettings::TimeoutMilliseconds)));
  // Taking a megabyte as 1024 x 1024 bytes, 2047 MB is 2,146,435,072 bytes and still fits a signed
  // 32-bit integer, the type gRPC uses for its message limits. 2048 MB would be 2,147,483,648, one
  // more than fits, so raising the bound needs care.
  rows.push_back(zui::FormNumber(
      "grpc-max-recv-" + id, "Max response size (MB)",
      "Largest message the server may send back; zero keeps gRPC's 4 MB default",
      static_cast<double>(st.MaxReceiveMessageSizeMB), 0, 2047, 1,
      number(&domain::GRPCSettings::MaxReceiveMessageSizeMB)));
  rows.push_back(zui::FormNumber("grpc-max-send-" + id, "Max request size (MB)",
                                 "Largest message Tavlen may send; zero means no limit",
                                 static_cast<double>(st.MaxSendMessageSizeMB), 0, 2047, 1,
                                 number(&domain::GRPCSettings::MaxSendMessageSizeMB)));
  // Certificates and the name override mean something only with TLS, so plain text drops these
  // rows from the form and leaves their stored values alone.
  if (!st.Insecure) {
    rows.push_back(zui::FormHeading(
        "TLS",
        "The connection is encrypted and the server's certificate is checked against your "
        "system's trusted roots. Nothing below is required; fill a row only when your server "
        "needs it."));
    rows.push_back(file("root", "Trusted root certificate",
                        "A PEM CA certificate to trust as well, for servers with a private or "
                        "self-signed certificate",
                        &domain::GRPCSettings::RootCertFile, "System roots only"));
    // override is a keyword only in certain positions in C++, so it is a valid variable name here.
    zui::FormItem override = zui::FormText(
        "grpc-override-" + id, "Server name override",
        "The name to verify the server certificate against, when it differs from the address's "
        "host",
        st.NameOverride, [this](const std::string& text) {
          spec().Settings.NameOverride = text;
          markDirty();
        });
    override.Optional = true;
    override.Placeholder = "Host from the address";
    rows.push_back(std::move(override));
    rows.push_back(zui::FormHeading(
        "Mutual TLS",
        "Only for servers that ask the client for a certificate. Set both the certificate and "
        "its key."));
    rows.push_back(file("cert", "Client certificate", "PEM certificate presented to the server",
                        &domain::GRPCSettings::ClientCertFile, "None"));
    rows.push_back(file("key", "Client key", "PEM private key for the client certificate",
                        &domain::GRPCSettings::ClientKeyFile, "None"));
  }
  std::vector<zui::ViewPtr> col;
  col.push_back(zui::Form("grpc-settings-" + id, std::move(rows)));
  // Comparing the two empty() results is an exclusive or: "/c.pem" with no key gives false != true
  // and warns, while both set or both empty compare equal and stay quiet. With plain text the pair
  // is not looked at, since its rows are hidden too.
  if (!st.Insecure && st.ClientCertFile.empty() != st.ClientKeyFile.empty()) {
    col.push_back(
        zui::Alert("Mutual TLS needs both a client certificate and its key.", zui::AlertWarning));
  }
  // The alert shares the scroll area with the form and comes after it, so on a low window it is
  // reached by scrolling down.
  return zui::Scroll("grpc-settings-scroll-" + id, zui::Column(std::move(col))->Gap(th.Spacing.S))
      ->Grow(1);
}

// Stacks the status line, an optional notice and the tab row, then adds exactly one body. The
// order of the tests decides which: the timeline, then errText, then callErr, and last the
// response editor.
zui::ViewPtr Container::respPane(const zelk::theme::Theme& th, zui::Ctx& ctx) {
  const std::string id = req.ID();
  std::vector<zui::ViewPtr> children;
  children.push_back(statusLine(th));
  // The notice is left out while errText is set, so it does not compete with the error shown
  // below.
  if (errText.empty()) {
    if (auto notice = PostRequestNotice("grpc-" + id, ctx, lastResp, deps)) {
      children.push_back(notice);
    }
  }
  children.push_back(ResponseTabsRow(
      "grpc-resp-" + id, th, respTabs, respActive,
      [this](int64_t i, const std::string&) { respActive = i; }, respRaw,
      [this](bool raw) { applyBodyEditor(raw); }));
  // Tested before the errors, so the timeline stays reachable after a failed call. On the other
  // tabs errText replaces the content, whereas callErr does so on tab 0 alone and leaves the rest
  // showing their editors.
  if (respActive == 3) {
    // Static, so a reference to the empty list stays valid after this function returns and no list
    // is built per frame.
    static const std::vector<egress::TimelineStep> none;
    children.push_back(TimelineView("grpc-tl-" + id, th, ctx, timeline,
                                    lastResp ? lastResp->Timeline : none, deps));
  } else if (!errText.empty()) {
    children.push_back(ErrorView("grpc-err-" + id, th, ctx, errText, deps));
  } else if (respActive == 0 && !callErr.empty()) {
    // A call that ended with a failed status has no message to show; what the server said does.
    children.push_back(ErrorView("grpc-status-" + id, th, ctx, callErr, deps));
  } else {
    // Without a response the file name is derived from an empty body kind.
    children.push_back(ResponseEditorMenu(
        activeResp(), ctx, DefaultResponseFilename(lastResp ? lastResp->BodyKind : ""), deps));
  }
  return ResponsePaneColumn(th, std::move(children), th.Spacing.S);
}

}  // namespace tavlen::ui::container::grpc
