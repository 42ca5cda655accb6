// What the HTTP request editor shows: the top bar, the request pane with its six tabs, the
// response pane, and the link between the URL and the parameter tables. Built every frame.
#include "ui/container/actions.hpp"
#include "ui/container/assist.hpp"
#include "ui/container/auth_form.hpp"
#include "ui/container/code_dialog.hpp"
#include "ui/container/code_editors.hpp"
#include "ui/container/form_data.hpp"
#include "ui/container/http/http.hpp"
#include "ui/container/json_format.hpp"
#include "ui/container/kv_pane.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/title_row.hpp"
#include "ui/container/url_sync.hpp"
#include "ui/icons/badge.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/input_group.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::ui::container::httpc {

namespace zui = zelk::ui;

// The list is static, so the returned reference stays valid for the life of the program. Its order
// is the order in the select, and GET comes first because index 0 is shown for a method that is
// not listed.
const std::vector<std::string>& Methods() {
  static const std::vector<std::string> m = {"GET",  "POST",    "PUT",     "DELETE", "PATCH",
                                             "HEAD", "OPTIONS", "CONNECT", "TRACE"};
  return m;
}

const std::vector<std::pair<std::string, std::string>>& BodyKinds() {
  static const std::vector<std::pair<std::string, std::string>> k = {
      {"None", "none"},         {"JSON", "json"},     {"XML", "xml"},
      {"Text", "text"},         {"Form data", "formData"}, {"Binary", "binary"},
      {"Urlencoded", "urlencoded"}};
  return k;
}

namespace {

// Gives -1 when the value is missing; both callers turn that into index 0 for their select.
int64_t indexOf(const std::vector<std::string>& list, const std::string& v) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == v) return static_cast<int64_t>(i);
  }
  return -1;
}

}  // namespace

void Container::urlChanged(zelk::input::Clipboard* clipboard, const std::string& text) {
  // A curl command that cannot be applied falls through, and the text is then treated as an
  // ordinary URL.
  if (auto command = pastedCurl(clipboard, text); command && applyCurl(*command)) return;
  req.Spec.HTTP->URL = text;
  // The tables' present rows go in along with the new text, and both tables are then reloaded from
  // the answer.
  URLParams params = SyncParamsFromURL(text, DumpKV(*pathParams), DumpKV(*queryParams));
  LoadKV(*queryParams, params.Query);
  LoadKV(*pathParams, params.Path);
  markDirty();
}

void Container::queryParamsChanged() {
  // The opposite direction to urlChanged: rows are written into the URL, and the tables are not
  // reloaded, so the row being edited stays as it is.
  req.Spec.HTTP->URL = SyncURLFromParams(req.Spec.HTTP->URL, DumpKV(*queryParams));
  dirty = true;
  deps.ReportDirty(true);
}

void Container::bodyKindChosen(const std::string& kind) {
  domain::Body& body = req.Spec.HTTP->Request->Body;
  body.Type = kind;
  // The editor's text is newer than body.Data, which changes only on flush. It must be copied
  // before the old editor is closed.
  const std::string text = bodyEd ? std::string(bodyEd->Bytes()) : body.Data;
  if (bodyEd) bodyEd->Close();
  bodyEd = NewBodyEditor("body-" + req.ID(), kind, text, deps);
  markDirty();
}

zui::ViewPtr Container::Layout(zui::Ctx& ctx) {
  // Runs first so that a result that has arrived is shown in this very frame. Everything below
  // reads the state that it may change.
  receive(ctx);
  const zelk::theme::Theme& th = ctx.Theme() != nullptr ? *ctx.Theme() : *zelk::theme::Current();
  const std::string id = req.ID();
  domain::HTTPRequestSpec& http = *req.Spec.HTTP;

  std::vector<zui::SelectOption> methods;
  for (const std::string& m : Methods()) methods.push_back({m, m});
  // A method outside the list, such as PURGE, gives -1 and shows the first option; http.Method
  // itself changes only when an item is picked.
  const int64_t method = indexOf(Methods(), http.Method);
  auto methodSelect =
      zui::Select("http-method-" + id, std::move(methods))
          ->Selected(method < 0 ? 0 : method)
          ->FitContent()
          ->OptionColors([&th](const zui::SelectOption& o) {
            // The hue is an index into the theme's category colours, and it is used only when ok
            // is true.
            auto [hue, ok] = icons::MethodHue(o.Value);
            return ok ? th.Categorical[static_cast<size_t>(hue)] : th.ForegroundMuted;
          })
          ->OnSelectItem([this](int64_t, const std::string& value) {
            req.Spec.HTTP->Method = value;
            markDirty();
          });
  zelk::input::Clipboard* clip = ctx.Clipboard();
  auto url = zui::TextField("http-url-" + id, http.URL)
                 ->Placeholder("https://\u2026 or paste a curl command")
                 // Growing, it keeps room for a useful part of the address: in a narrow window
                 // the buttons beside it drop their chords first.
                 ->Grow(1)
                 ->OnChange([this, clip](const std::string& text) { urlChanged(clip, text); })
                 ->OnSubmit([this](const std::string&) { Send(); });
  // Disabling the button is for show: pressing Enter in the URL field calls Send directly, so Send
  // makes its own check for a pending request.
  auto send = zui::Button("http-send-" + id, "Send")
                  ->Primary()
                  ->Hint(ChordLabel("Mod+Enter"))
                  ->IconStart(zelk::icons::Play)
                  ->Disabled(pending)
                  ->OnClick([this] { Send(); });
  auto group = zui::InputGroup("http-request-" + id,
                               {methodSelect, AssistURLField(url, varSrc), send})
                   ->Grow(1);
  // The snippet shows what is on screen: flush writes the working copy only and leaves the dirty
  // state alone.
  auto code = zui::Button("http-code-" + id, "Code")
                  ->IconStart(zelk::icons::Code)
                  ->OnClick([this, c = &ctx] {
                    // Without this the snippet would miss text that so far exists only in the
                    // editors and tables. The dialog gets its own copy of req, so later edits do
                    // not change what it shows.
                    flush();
                    ShowCodeDialog(*c, std::make_shared<const domain::Request>(req), deps);
                  });
  // The configuration is read again here on each layout, so a changed split setting takes effect
  // with the next frame.
  return RequestEditorFrame(th, "http-", id, {group, code}, Dirty(),
                            [this] { deps.ShowError(Save()); },
                            config().Spec.General.UseHorizontalSplit, reqPane(th),
                            respPane(th, ctx));
}

// The strip gets the address of reqActive, so choosing a tab there decides which case runs.
zui::ViewPtr Container::reqPane(const zelk::theme::Theme& th) {
  const std::string id = req.ID();
  domain::HTTPRequestSpec& http = *req.Spec.HTTP;
  std::vector<zui::ViewPtr> children;
  children.push_back(RequestTabsStrip(th, "http-", id, reqTabs, &reqActive));
  std::vector<zui::ViewPtr> content;
  // The numbers follow the order of the titles given to reqTabs in Open, so moving a title means
  // renumbering here. The Info tab, number 5, adds no content of its own; RequestPaneColumn is
  // told about it through the reqActive == 5 argument.
  switch (reqActive) {
    case 0:
      content = paramsTab(th, id);
      break;
    case 1:
      content = bodyTab(th, id, http);
      break;
    case 2:
      content.push_back(AuthForm(th, id, &http.Request->Auth, &authState, deps.Catalog,
                                 [this] { markDirty(); }));
      break;
    case 3:
      content.push_back(HeadersPane(th, id, headers, [this] { markDirty(); }, req.CollectionID,
                                    deps.Catalog));
      break;
    case 4: {
      domain::HTTPRequest& p = *http.Request;
      // The script editors are passed by address because Open leaves them null for a request
      // without a script, and the pane can then fill them in. The last response is null until a
      // send has brought one.
      content.push_back(ActionsPane(
          th, RequestActionsOpts(id, &actionsNav, deps, &p.PreRequest, &p.PostRequest, &preScript,
                                 &postScript, HTTPPostFromOptions, lastResp.get(),
                                 [this] { markDirty(); }, vars, 200)));
      break;
    }
    default:
      break;
  }
  for (auto& v : content) children.push_back(std::move(v));
  return RequestPaneColumn(
      th, std::move(children), reqActive, reqActive == 5, &req, descEd, [this] { markDirty(); },
      deps);
}

std::vector<zui::ViewPtr> Container::paramsTab(const zelk::theme::Theme& th,
                                               const std::string& id) {
  auto head = [&th](const char* title, zui::NodePtr add) {
    return zui::Row(zui::Text(title), zui::Spacer(), add)
        ->PaddingTop(th.Spacing.XS)
        ->PaddingBottom(th.Spacing.XS);
  };
  // A new row gets the same callback as the table itself, so adding or editing a query row also
  // updates the URL. Path rows do not rewrite it and just mark the request dirty.
  auto queryAdd = zui::IconButton("http-query-add-" + id, zelk::icons::Plus)->OnClick([this] {
    AddKVRow(*queryParams, [this] { queryParamsChanged(); });
  });
  auto pathAdd = zui::IconButton("http-path-add-" + id, zelk::icons::Plus)->OnClick([this] {
    AddKVRow(*pathParams, [this] { markDirty(); });
  });
  return {
      head("Query", queryAdd),
      zui::ViewOf(queryParams)->Height(60),
      head("Path", pathAdd),
      zui::Muted("path params inside bracket, for example: {id}")
          ->Size(th.Typography.Caption.Size),
      zui::ViewOf(pathParams)->Grow(1),
  };
}

std::vector<zui::ViewPtr> Container::bodyTab(const zelk::theme::Theme& th, const std::string& id,
                                             domain::HTTPRequestSpec& http) {
  domain::Body& body = http.Request->Body;
  // A request stored without a kind shows JSON; the next save stores it.
  if (body.Type.empty()) body.Type = "json";
  std::vector<zui::SelectOption> kinds;
  // Kept beside the options, in the same order, so that the index found here is also the index in
  // the select.
  std::vector<std::string> values;
  for (const auto& [label, value] : BodyKinds()) {
    kinds.push_back({label, value});
    values.push_back(value);
  }
  const int64_t selected = indexOf(values, body.Type);
  std::vector<zui::ViewPtr> out;
  out.push_back(zui::Select("http-body-type-" + id, std::move(kinds))
                    ->Selected(selected < 0 ? 0 : selected)
                    ->Width(140)
                    ->OnSelectItem([this](int64_t, const std::string& value) {
                      bodyKindChosen(value);
                    }));
  if (body.Type == "json") {
    out.push_back(JSONBodyEditor("http-body-" + id, bodyEd, nullptr, deps));
  } else if (body.Type == "binary") {
    // The dialog may confirm after a reload freed this editor.
    auto pick = [this, alive = std::weak_ptr<int>(life_)](const std::string& path) {
      // Close resets life_, and so does freeing the editor. This check must stay ahead of any use
      // of this, which may no longer exist by the time the dialog answers.
      if (alive.expired()) return;
      req.Spec.HTTP->Request->Body.BinaryFilePath = path;
      markDirty();
    };
    out.push_back(BinaryFilePicker(th, id, body.BinaryFilePath, std::move(pick), deps));
  } else if (body.Type == "formData") {
    // The form rows are edited in place through this pointer, so flush has nothing to collect for
    // them. The weak pointer serves the same purpose as in the binary case.
    out.push_back(FormDataPane(th, id, &body.FormData, std::weak_ptr<int>(life_),
                               [this] { markDirty(); }, deps));
  } else if (body.Type == "none") {
  } else if (body.Type == "urlencoded") {
    out.push_back(zui::Button("urlenc-add-" + id, "Add")->OnClick([this] {
      // The rows live in their own table and reach the body when flush runs; the text in bodyEd is
      // left alone.
      AddKVRow(*urlEncoded, [this] { markDirty(); });
    }));
    out.push_back(zui::ViewOf(urlEncoded)->Grow(1));
  } else {
    // XML and text have no pane of their own and share the plain body editor.
    out.push_back(zui::ViewOf(bodyEd)->Grow(1));
  }
  return out;
}

zui::ViewPtr Container::respPane(const zelk::theme::Theme& th, zui::Ctx& ctx) {
  // The status line is built before the pane, from the state that receive has already brought up
  // to date in this frame.
  return EditorResponsePane(th, ctx, *this, "http-", statusLine(th), respErr, th.Spacing.XS);
}

}  // namespace tavlen::ui::container::httpc
