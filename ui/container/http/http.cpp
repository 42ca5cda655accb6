/*
 * Carries the editor from opening to closing, apart from its view. The working copy req lags
 * behind the editors and tables: flush writes them back, and both Save and Send run it first. Send
 * starts background work and sets pending; the outcome then waits in resultCh until receive, the
 * first step of Layout, hands it to handleResult, which clears pending and refreshes the response
 * side. Close may run twice, by hand and from the destructor.
 */
#include "ui/container/http/http.hpp"

#include <algorithm>
#include <cmath>

#include "base/strings.hpp"
#include "internal/domain/request_name.hpp"
#include "internal/domain/url_params.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/repository.hpp"
#include "internal/sender/service.hpp"
#include "ui/container/actions.hpp"
#include "ui/container/assist.hpp"
#include "ui/container/code_editors.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/title_row.hpp"
#include "ui/container/variables_table.hpp"
#include "ui/icons/badge.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::ui::container::httpc {

namespace {

// Neither step is checked for null, so this suits only a request whose missing parts Open has
// already filled in.
domain::HTTPRequest& part(domain::Request& req) { return *req.Spec.HTTP->Request; }

std::vector<zelk::ui::TabModel> titled(std::initializer_list<const char*> titles) {
  std::vector<zelk::ui::TabModel> out;
  for (const char* t : titles) out.push_back(zelk::ui::TabModel{.Title = t});
  return out;
}

}  // namespace

std::string statusLineText(int64_t code, const std::string& status, base::Duration d,
                           int64_t size, bool cut) {
  return std::to_string(code) + " " + std::string(base::TrimSpace(status)) + "  " +
         StatusDuration(d) + "  " + FormatBytes(size) + (cut ? std::string(kBodyCutMark) : "");
}

std::unique_ptr<Container> Container::Open(const domain::Request& stored, Deps deps) {
  std::unique_ptr<Container> c(new Container());
  c->req = *CopyRequest(&stored);
  // A request without an HTTP spec becomes a GET with no URL; one that lacks just the request part
  // keeps its method and URL.
  if (!c->req.Spec.HTTP) {
    c->req.Spec.HTTP.emplace();
    c->req.Spec.HTTP->Method = "GET";
  }
  if (!c->req.Spec.HTTP->Request) c->req.Spec.HTTP->Request.emplace();
  c->deps = deps;
  c->config = [] { return prefs::GetGlobalConfig(); };
  c->resultCh = NewInbox<result>(deps, 1);
  c->reqTabs = titled({"Params", "Body", "Auth", "Headers", "Actions", "Info"});
  c->respTabs = titled({"Response", "Headers", "Cookies", "Timeline"});

  // The table callbacks hold this raw pointer; moving the unique_ptr out to the caller does not
  // change the address.
  Container* self = c.get();
  auto mark = [self] { self->markDirty(); };
  c->vars = NewVariablesTable("http-vars-" + c->req.ID(), mark);
  LoadVariables(*c->vars, part(c->req).Variables);
  // A name that an enabled extraction rule targets counts as defined.
  c->varSrc = VarSource(c->deps, VarsFromTable(c->vars));
  // Needs varSrc, which in turn needs the loaded variables table, so the order of these steps
  // matters.
  c->makeBodyEditor();
  c->descEd = NewDescriptionEditor(c->req.MetaData.Description);
  c->respEd = NewResponseEditor(std::string_view(), zelk::highlight::NewJSON());
  c->respHdrEd = NewResponseEditor(std::string_view(), zelk::highlight::NewNoop());

  // This table has its own callback because an edited query row must also rewrite the URL; the
  // others just mark the request dirty.
  c->queryParams = NewKVTable("http-query-" + c->req.ID(), [self] { self->queryParamsChanged(); });
  c->pathParams = NewKVTable("http-path-" + c->req.ID(), mark);
  c->headers = NewKVTable("http-headers-" + c->req.ID(), mark);
  c->urlEncoded = NewKVTable("http-urlenc-" + c->req.ID(), mark);
  c->queryParams->MinHeight = 60;
  c->loadTables();
  for (const auto& t : {c->queryParams, c->pathParams, c->headers, c->urlEncoded}) {
    AssistKV(t, c->varSrc);
  }

  c->loadAuth();
  const domain::HTTPRequest& p = part(c->req);
  // Without a non-empty python script the editor pointer stays null.
  if (p.PreRequest.Type == "python" && !p.PreRequest.Script.empty()) {
    c->preScript = NewScriptEditor("pre", c->req.ID() + "-pre", p.PreRequest.Script, c->deps);
  }
  if (p.PostRequest.Type == "python" && !p.PostRequest.Script.empty()) {
    c->postScript = NewScriptEditor("post", c->req.ID() + "-post", p.PostRequest.Script, c->deps);
  }
  return c;
}

Container::~Container() { Close(); }

void Container::makeBodyEditor() {
  const domain::Body& body = part(req).Body;
  bodyEd = AssistEditor(NewBodyEditor("body-" + req.ID(), body.Type, body.Data, deps), varSrc);
}

void Container::loadAuth() {
  authState = AuthState{};
  LoadAuthState(part(req).Auth, authState);
  authState.Vars = varSrc;
  authState.AllowInherit = true;
  authState.CollectionID = req.CollectionID;
}

void Container::loadTables() {
  const domain::HTTPRequest& p = part(req);
  // Rows out of line with the URL give way to its pieces: the URL is what is sent.
  LoadKV(*queryParams, domain::QueryRowsForURL(req.Spec.HTTP->URL, p.QueryParams));
  LoadKV(*pathParams, p.PathParams);
  LoadKV(*headers, p.Headers);
  LoadKV(*urlEncoded, p.Body.URLEncoded);
}

std::string Container::Title() { return domain::RequestDisplayName(&req); }

std::string Container::TabTooltip() { return domain::RequestTarget(&req); }

std::pair<zelk::icons::Icon, zelk::render::Color> Container::TabIcon(
    const zelk::theme::Theme& theme) {
  return {icons::Badge(&req), icons::Color(&req, &theme)};
}

// Table and form edits arrive through the dirty flag, while the body and description editors are
// asked for their own Modified state.
bool Container::Dirty() {
  return dirty || (bodyEd && bodyEd->Modified()) || (descEd && descEd->Modified());
}

void Container::markDirty() {
  dirty = true;
  deps.ReportDirty(true);
}

// Method, URL and body kind are missing here because their handlers write req directly.
void Container::flush() {
  domain::HTTPRequest& p = part(req);
  if (bodyEd) p.Body.Data = std::string(bodyEd->Bytes());
  p.Headers = DumpKV(*headers);
  p.QueryParams = DumpKV(*queryParams);
  p.PathParams = DumpKV(*pathParams);
  p.Body.URLEncoded = DumpKV(*urlEncoded);
  p.Variables = DumpVariables(*vars);
  if (descEd) req.MetaData.Description = std::string(descEd->Bytes());
  p.Auth = FlushAuth(authState);
  FlushPreScript(&p.PreRequest, preScript);
  FlushPostScript(&p.PostRequest, postScript);
}

base::Status Container::Save() {
  flush();
  // Dirty draws on the flag and on these two editors, so a successful save has to clear all three.
  return SaveRequest(deps, req, dirty, {bodyEd.get(), descEd.get()});
}

void Container::Send() {
  // The pending check keeps one send in flight at a time. Since flush comes after it, text typed
  // during a send waits for the next one.
  if (pending || closed_) return;
  flush();
  pending = true;
  statusText = "Sending\u2026";
  StartSend(resultCh, deps, req);
}

void Container::receive(zelk::ui::Ctx& ctx) {
  // Clears pending when an outcome was waiting, so the frame that shows the result no longer asks
  // for another in 30 ms.
  if (auto r = resultCh->Take()) handleResult(std::move(r->resp), std::move(r->err));
  if (pending) ctx.Animate(std::chrono::milliseconds(30));
}

void Container::handleResult(std::optional<egress::Response> resp,
                             std::optional<base::Error> err) {
  pending = false;
  haveResult = true;
  // An error passed beside the response wins over one carried inside it; either makes the send a
  // failure.
  std::optional<base::Error> failure = err;
  if (!failure && resp && resp->Error) failure = resp->Error;
  if (failure) {
    respErr = true;
    // The error was copied into failure above, so resp can be moved from. A failure without a
    // response empties lastResp but leaves the timeline's old steps, and the response editors,
    // cookies and respCode keep the last success in both cases.
    lastResp = resp ? std::make_shared<const egress::Response>(std::move(*resp)) : nullptr;
    statusText = "Request failed";
    errText = failure->Message();
    if (lastResp) timeline.SetSteps(lastResp->Timeline);
    return;
  }
  if (!resp) return;  // the send service always gives one or the other
  auto r = std::make_shared<const egress::Response>(std::move(*resp));
  lastResp = r;
  respErr = false;
  errText.clear();
  respCode = r->EffectiveStatusCode();
  respStatus = r->Status;
  respDur = r->TimePassed;
  respSize = static_cast<int64_t>(r->Body.size());
  statusText = statusLineText(respCode, respStatus, respDur, respSize, r->BodyTruncated);
  respEd = ReplaceResponseEditor(respEd, r, respRaw);
  respHdrEd = ReplaceEditor(respHdrEd, HeadersText(*r), zelk::highlight::NewNoop());
  cookies.Set(r.get(), deps);
  timeline.SetSteps(r->Timeline);
  // Previews use the rules as they stand in the table now, which may be newer than those in req.
  UpdateVariablePreviews(vars.get(), DumpVariables(*vars), r.get());
}

zelk::ui::ViewPtr Container::statusLine(const zelk::theme::Theme& theme) {
  zelk::render::Color c = theme.ForegroundMuted;
  // Tested first because after a failure respCode may still hold an earlier 200, which would
  // otherwise show as a success.
  if (respErr) {
    c = theme.Error;
  } else if (haveResult && respCode >= 200 && respCode <= 299) {
    c = theme.Success;
  }
  return zelk::ui::Text(statusText)->Style(zelk::ui::Spec{}.TextColorLit(c));
}

void Container::Close() {
  if (closed_) return;
  closed_ = true;
  // Expires the weak pointers held by dialog callbacks before anything below is closed.
  life_.reset();
  resultCh->Close();
  for (auto* ed : {&bodyEd, &descEd, &respEd, &respHdrEd, &preScript, &postScript}) {
    if (*ed) (*ed)->Close();
  }
  cookies.Close();
  timeline.Close();
}

}  // namespace tavlen::ui::container::httpc
