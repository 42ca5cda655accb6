/*
 * Runs an editor tab for one GraphQL request, working on its own copy of the stored request. Open
 * fills the editors, header table and auth state from that copy; edits stay in those widgets until
 * flush gathers them back, which both Save and Send do first. A send hands the request off
 * together with an inbox, and Layout takes the result out on a later frame and passes it to
 * handle, which refreshes the response side. Close ends the inbox, editors and response views, and
 * the destructor calls it as well.
 */
#include "ui/container/graphql/graphql.hpp"

#include "internal/domain/request_name.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/repository.hpp"
#include "ui/container/actions.hpp"
#include "ui/container/assist.hpp"
#include "ui/container/code_editors.hpp"
#include "ui/container/json_format.hpp"
#include "ui/container/kv_pane.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/title_row.hpp"
#include "ui/icons/badge.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/input_group.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::ui::container::graphql {

namespace zui = zelk::ui;

namespace {

std::vector<zui::TabModel> titled(std::initializer_list<const char*> titles) {
  std::vector<zui::TabModel> out;
  for (const char* t : titles) out.push_back(zui::TabModel{.Title = t});
  return out;
}

}  // namespace

// The parts are joined by two spaces, as in "200", the duration, then the size. A body that was
// cut short gets the mark directly after the size.
std::string statusLineText(int64_t code, base::Duration d, int64_t size, bool cut) {
  return std::to_string(code) + "  " + StatusDuration(d) + "  " + FormatBytes(size) +
         (cut ? std::string(kBodyCutMark) : "");
}

std::unique_ptr<Container> Container::Open(const domain::Request& stored, Deps deps) {
  std::unique_ptr<Container> c(new Container());
  c->req = *CopyRequest(&stored);
  // Must come before the first spec() call below, because the editors are filled from that spec. A
  // request without a GraphQL part starts with a placeholder URL and an empty JSON object as
  // variables.
  if (!c->req.Spec.GraphQL) {
    c->req.Spec.GraphQL.emplace();
    c->req.Spec.GraphQL->URL = std::string(domain::kPlaceholderGraphQLURL);
    c->req.Spec.GraphQL->Variables = "{}";
  }
  c->deps = deps;
  c->config = [] { return prefs::GetGlobalConfig(); };
  c->resultCh = NewInbox<result>(deps, 1);
  // The order is a contract with reqPane, which selects content by index: 0 is Query, 4 is Actions
  // and 5 is Info.
  c->reqTabs = titled({"Query", "Variables", "Headers", "Auth", "Actions", "Info"});
  c->respTabs = titled({"Response", "Headers", "Cookies", "Timeline"});
  // The request's own response variables are never offered.
  c->varSrc = VarSource(c->deps);
  // The header table's callback keeps this raw pointer. It stays correct when the unique_ptr is
  // handed on, since the object itself does not move.
  Container* self = c.get();
  const std::string id = c->req.ID();
  domain::GraphQLRequestSpec& g = c->spec();
  c->queryEd = AssistEditor(zui::NewEditor(g.Query, zelk::highlight::NewNoop()), c->varSrc);
  c->varsEd = AssistEditor(NewBodyEditor("gql-vars-" + id, "json", g.Variables, c->deps),
                           c->varSrc);
  c->descEd = NewDescriptionEditor(c->req.MetaData.Description);
  c->respEd = NewResponseEditor(std::string_view(), zelk::highlight::NewNoop());
  c->respHdrEd = NewResponseEditor(std::string_view(), zelk::highlight::NewNoop());
  c->headers = NewKVTable("gql-hdr-" + id, [self] { self->markDirty(); });
  LoadKV(*c->headers, g.Headers);
  AssistKV(c->headers, c->varSrc);
  LoadAuthState(g.Auth, c->authState);
  c->authState.Vars = c->varSrc;
  c->authState.AllowInherit = true;
  c->authState.CollectionID = c->req.CollectionID;
  // A script editor is made here only for a non-empty python script. Otherwise the pointer stays
  // null, which later code has to allow for.
  if (g.PreRequest.Type == "python" && !g.PreRequest.Script.empty()) {
    c->preScript = NewScriptEditor("pre", id + "-pre", g.PreRequest.Script, c->deps);
  }
  if (g.PostRequest.Type == "python" && !g.PostRequest.Script.empty()) {
    c->postScript = NewScriptEditor("post", id + "-post", g.PostRequest.Script, c->deps);
  }
  return c;
}

std::unique_ptr<Container> Open(const domain::Request& stored, Deps deps) {
  return Container::Open(stored, std::move(deps));
}

Container::~Container() { Close(); }

std::string Container::Title() { return domain::RequestDisplayName(&req); }
std::string Container::TabTooltip() { return domain::RequestTarget(&req); }

std::pair<zelk::icons::Icon, zelk::render::Color> Container::TabIcon(
    const zelk::theme::Theme& theme) {
  return {icons::Badge(&req), icons::Color(&req, &theme)};
}

// Changes are tracked in two places: the flag covers what calls markDirty, such as the URL,
// headers and auth, while the three text editors report their own modifications.
bool Container::Dirty() {
  return dirty || (queryEd && queryEd->Modified()) || (varsEd && varsEd->Modified()) ||
         (descEd && descEd->Modified());
}

void Container::markDirty() {
  dirty = true;
  deps.ReportDirty(true);
}

void Container::urlChanged(const std::string& text) {
  spec().URL = text;
  markDirty();
}

// Collects what is on screen into req. The URL is absent because urlChanged stores it on each
// edit. The query, variables and description editors must exist, as they are used without a check.
void Container::flush() {
  domain::GraphQLRequestSpec& g = spec();
  g.Query = std::string(queryEd->Bytes());
  g.Variables = std::string(varsEd->Bytes());
  g.Headers = DumpKV(*headers);
  req.MetaData.Description = std::string(descEd->Bytes());
  g.Auth = FlushAuth(authState);
  FlushPreScript(&g.PreRequest, preScript);
  FlushPostScript(&g.PostRequest, postScript);
}

base::Status Container::Save() {
  flush();
  // Passes on the same four sources that Dirty() combines: the flag and the three text editors.
  return SaveRequest(deps, req, dirty, {queryEd.get(), varsEd.get(), descEd.get()});
}

void Container::Send() {
  // One send at a time: pending is set before the request starts and is cleared again in handle.
  // Unsaved edits are sent too, since flush runs first.
  if (pending || closed_) return;
  flush();
  pending = true;
  statusText = "Sending\u2026";
  StartSend(resultCh, deps, req);
}

// An error takes priority, even when a response came with it. In that case the response is still
// kept and its timeline shown, but the body and header editors are left as they were.
void Container::handle(std::optional<egress::Response> resp, std::optional<base::Error> err) {
  pending = false;
  errText.clear();
  if (err) {
    statusText = "Request failed";
    errText = err->Message();
    lastResp = resp ? std::make_shared<const egress::Response>(std::move(*resp)) : nullptr;
    if (lastResp) timeline.SetSteps(lastResp->Timeline);
    return;
  }
  if (!resp) return;
  // The response's own error is not consulted: an answer holding "errors" is a success.
  auto r = std::make_shared<const egress::Response>(std::move(*resp));
  lastResp = r;
  statusText = statusLineText(r->EffectiveStatusCode(), r->TimePassed,
                              static_cast<int64_t>(r->Body.size()), r->BodyTruncated);
  respEd = ReplaceResponseEditor(respEd, r, respRaw);
  respHdrEd = ReplaceEditor(respHdrEd, HeadersText(*r), zelk::highlight::NewNoop());
  cookies.Set(r.get(), deps);
  timeline.SetSteps(r->Timeline);
}

zui::ViewPtr Container::Layout(zui::Ctx& ctx) {
  // Taking the result before anything is built lets the same frame show it. Since handle clears
  // pending, the animation request below is already skipped on that frame.
  if (auto r = resultCh->Take()) handle(std::move(r->resp), std::move(r->err));
  if (pending) ctx.Animate(std::chrono::milliseconds(30));
  const zelk::theme::Theme& th = ctx.Theme() != nullptr ? *ctx.Theme() : *zelk::theme::Current();
  const std::string id = req.ID();
  auto url = zui::TextField("gql-url-" + id, spec().URL)
                 ->Placeholder("https://\u2026/graphql")
                 ->Grow(1)
                 ->OnChange([this](const std::string& text) { urlChanged(text); })
                 ->OnSubmit([this](const std::string&) { Send(); });
  auto send = zui::Button("gql-send-" + id, "Send")
                  ->Primary()
                  ->Hint(ChordLabel("Mod+Enter"))
                  ->IconStart(zelk::icons::Play)
                  ->Disabled(pending)
                  ->OnClick([this] { Send(); });
  auto group = zui::InputGroup("gql-request-" + id, {AssistURLField(url, varSrc), send})->Grow(1);
  return RequestEditorFrame(th, "gql-", id, {group}, Dirty(), [this] { deps.ShowError(Save()); },
                            config().Spec.General.UseHorizontalSplit, reqPane(th),
                            respPane(th, ctx));
}

zui::ViewPtr Container::reqPane(const zelk::theme::Theme& th) {
  const std::string id = req.ID();
  domain::GraphQLRequestSpec& g = spec();
  std::vector<zui::ViewPtr> children;
  children.push_back(RequestTabsStrip(th, "gql-", id, reqTabs, &reqActive));
  auto mark = [this] { markDirty(); };
  switch (reqActive) {
    case 0:
      children.push_back(zui::ViewOf(queryEd)->Grow(1));
      break;
    case 1:
      children.push_back(JSONBodyEditor("gql-vars-" + id, varsEd, nullptr, deps));
      break;
    case 2:
      children.push_back(HeadersPane(th, id, headers, mark, req.CollectionID, deps.Catalog));
      break;
    case 3:
      children.push_back(AuthForm(th, id, &g.Auth, &authState, deps.Catalog, mark));
      break;
    case 4: {
      // The script editors are passed by the address of their pointers, which may still be null at
      // this point.
      children.push_back(ActionsPane(
          th, RequestActionsOpts(id, &actionsNav, deps, &g.PreRequest, &g.PostRequest, &preScript,
                                 &postScript, HTTPPostFromOptions, lastResp.get(), mark)));
      break;
    }
    default:
      break;
  }
  // Info has no case in the switch: the flag for index 5 tells the shared column to show it, with
  // the description editor passed alongside.
  return RequestPaneColumn(th, std::move(children), reqActive, reqActive == 5, &req, descEd, mark,
                           deps);
}

zui::ViewPtr Container::respPane(const zelk::theme::Theme& th, zui::Ctx& ctx) {
  auto status =
      zui::Text(statusText)
          ->Style(zui::Spec{}.TextColorLit(errText.empty() ? th.ForegroundMuted : th.Error));
  return EditorResponsePane(th, ctx, *this, "gql-", status, !errText.empty(), th.Spacing.S);
}

void Container::Close() {
  if (closed_) return;
  // Set first, so a second call, such as the destructor's after an explicit Close, does nothing.
  // Send checks it too and refuses to start afterwards.
  closed_ = true;
  resultCh->Close();
  for (auto* ed : {&queryEd, &varsEd, &descEd, &respEd, &respHdrEd, &preScript, &postScript}) {
    if (*ed) (*ed)->Close();
  }
  cookies.Close();
  timeline.Close();
}

}  // namespace tavlen::ui::container::graphql
