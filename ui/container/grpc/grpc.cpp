/*
 * Keeps one gRPC request tab working: Open copies a stored request into editors and tables, Send
 * writes them back into the copy and queues the call, and receive takes a finished result and
 * passes it to handle, which updates the status, editors and timeline. The send job works on its
 * own copies and answers through resultCh, so it never touches the container. The pending and
 * loading flags decide which result may change the status line. Typed text lives in the editors
 * until flush runs, so flush comes before saving or copying. The free functions turn responses,
 * numbers and names into display text.
 */
#include "ui/container/grpc/grpc.hpp"

#include <cmath>
#include <limits>

#include "base/printable.hpp"
#include "base/strings.hpp"
#include "internal/domain/request_name.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/repository.hpp"
#include "internal/sender/service.hpp"
#include "ui/container/actions.hpp"
#include "ui/container/assist.hpp"
#include "ui/container/code_dialog.hpp"
#include "ui/container/code_editors.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/container/request_send.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/title_row.hpp"
#include "ui/container/variables_table.hpp"
#include "ui/icons/badge.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::ui::container::grpc {

namespace {

std::vector<zelk::ui::TabModel> titled(std::initializer_list<const char*> titles) {
  std::vector<zelk::ui::TabModel> out;
  for (const char* t : titles) out.push_back(zelk::ui::TabModel{.Title = t});
  return out;
}

}  // namespace

// Zero means either the first option or no match, so a method that has left the list shows as the
// first entry. refreshMethods keeps at least one option, which makes 0 a valid index there.
int64_t optionIndex(const std::vector<zelk::ui::SelectOption>& options, const std::string& method) {
  for (size_t i = 0; i < options.size(); ++i) {
    if (options[i].Value == method) return static_cast<int64_t>(i);
  }
  return 0;
}

std::string formatMeta(const egress::Response& resp) {
  return FormatKeyValues(resp.RequestMetadata, "Request Metadata") + "\n" +
         FormatKeyValues(resp.ResponseMetadata, "Response Metadata");
}

namespace {

// The server's words for how the call ended; for a failure of our own (a reply that does not
// decode), the error's text.
std::string serverMessage(const egress::Response& resp) {
  if (!resp.Error) return "";
  if (const auto* st = resp.Error->As<egress::grpc::CallStatus>()) return st->Message;
  return resp.Error->Message();
}

}  // namespace

std::string grpcStatusLine(const egress::Response& resp) {
  // A nonzero Size wins over the body's length: 1500 body bytes with Size 0 count as 1500, with
  // Size 20 as 20.
  const int64_t size = resp.Size != 0 ? resp.Size : static_cast<int64_t>(resp.Body.size());
  std::string line =
      resp.Status + "  " + StatusDuration(resp.TimePassed) + "  " + FormatBytes(size);
  const std::string message = serverMessage(resp);
  // Printable keeps a message with line breaks on the single status line.
  if (resp.StatueCode != 0 && !message.empty()) line += " \u00b7 " + base::Printable(message);
  return line;
}

std::string callReport(const egress::Response& resp) {
  // Both conditions are needed: a reply with code 0 that still carries an error, such as one that
  // does not decode, gets a report.
  if (resp.StatueCode == 0 && !resp.Error) return "";
  const std::string message = serverMessage(resp);
  std::string out = resp.Status + (message.empty() ? "" : ": " + base::Printable(message));
  const auto* st = resp.Error ? resp.Error->As<egress::grpc::CallStatus>() : nullptr;
  if (st == nullptr || !st->Rich) return out;
  const egress::grpc::RichStatus& rich = *st->Rich;
  // The rich status has its own code and message; they are printed only when one of them differs
  // from the plain status, so the same text is not shown twice.
  if (rich.Code != st->Code || rich.Message != st->Message) {
    out += "\nStatus details: " + egress::grpc::StatusName(rich.Code);
    if (!rich.Message.empty()) out += ": " + base::Printable(rich.Message);
  }
  for (const std::string& type : rich.DetailTypes) {
    // A detail without a type still takes a line, so the number of lines matches the number of
    // listed details.
    out += "\nDetail: " + (type.empty() ? std::string("(no type)") : base::Printable(type));
  }
  if (rich.MoreDetails > 0) {
    out += "\n" + plural(static_cast<int64_t>(rich.MoreDetails), "more detail");
  }
  return out;
}

// Converting NaN or an out-of-range double to an integer is undefined in C++, so those inputs are
// answered before the cast.
int64_t settingInt(double v) {
  if (std::isnan(v)) return 0;
  // The largest int64_t rounds up to 2^63 as a double, which no longer fits; hence >= and not >.
  if (v >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
    return std::numeric_limits<int64_t>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<int64_t>::min())) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(std::trunc(v));
}

std::string plural(int64_t n, const std::string& word) {
  if (n == 1) return "1 " + word;
  return std::to_string(n) + " " + word + "s";
}

std::vector<std::string> appendUnique(std::vector<std::string> paths, const std::string& path) {
  if (path.empty()) return paths;
  for (const auto& p : paths) {
    if (p == path) return paths;
  }
  paths.push_back(path);
  return paths;
}

// "helloworld.Greeter" gives "Greeter"; a name without a dot comes back whole.
std::string shortName(const std::string& service) {
  const size_t dot = service.rfind('.');
  return dot == std::string::npos ? service : service.substr(dot + 1);
}

std::unique_ptr<Container> Container::Open(const domain::Request& stored, Deps deps) {
  std::unique_ptr<Container> c(new Container());
  c->req = *CopyRequest(&stored);
  // spec() dereferences the optional unchecked, so a request without a gRPC spec gets an empty one
  // before the first spec() call.
  if (!c->req.Spec.GRPC) c->req.Spec.GRPC.emplace();
  c->deps = deps;
  c->config = [] { return prefs::GetGlobalConfig(); };
  c->resultCh = NewInbox<result>(deps, 1);
  c->reqTabs = titled({"Body", "Metadata", "Auth", "Server", "Settings", "Actions", "Info"});
  c->respTabs = titled({"Response", "Metadata", "Trailers", "Timeline"});

  // The tables' callbacks keep this plain pointer. It stays right after the return, because moving
  // the unique_ptr does not move the container.
  Container* self = c.get();
  auto mark = [self] { self->markDirty(); };
  domain::GRPCRequestSpec& s = c->spec();
  c->bodyEd = NewBodyEditor("grpc-body-" + c->req.ID(), "json", s.Body, c->deps);
  c->descEd = NewDescriptionEditor(c->req.MetaData.Description);
  c->respEd = NewResponseEditor(std::string_view(), zelk::highlight::NewNoop());
  c->respMetaEd = NewResponseEditor(std::string_view(), zelk::highlight::NewNoop());
  c->respTrailEd = NewResponseEditor(std::string_view(), zelk::highlight::NewNoop());

  c->meta = NewKVTable("grpc-md-" + c->req.ID(), mark);
  c->vars = NewVariablesTable("grpc-vars-" + c->req.ID(), mark);
  LoadKV(*c->meta, s.Metadata);
  LoadVariables(*c->vars, s.Variables);
  // The variable source reads the variables table, so that table must exist first; the body
  // editor, the metadata table and the auth form then share the source.
  c->varSrc = VarSource(c->deps, VarsFromTable(c->vars));
  StyleCodeEditor(AssistEditor(c->bodyEd, c->varSrc));
  AssistKV(c->meta, c->varSrc);

  LoadAuthState(s.Auth, c->authState);
  c->authState.Vars = c->varSrc;
  // Set after LoadAuthState so that these values are the ones that stay: this form offers no
  // inherited auth.
  c->authState.AllowInherit = false;
  c->authState.CollectionID.clear();
  c->refreshMethods();
  return c;
}

Container::~Container() { Close(); }

std::string Container::Title() { return domain::RequestDisplayName(&req); }

std::string Container::TabTooltip() { return domain::RequestTarget(&req); }

std::pair<zelk::icons::Icon, zelk::render::Color> Container::TabIcon(
    const zelk::theme::Theme& theme) {
  return {icons::Badge(&req), icons::Color(&req, &theme)};
}

// Body and description edits are seen through the editors' own Modified state; other changes must
// go through markDirty.
bool Container::Dirty() {
  return dirty || (bodyEd && bodyEd->Modified()) || (descEd && descEd->Modified());
}

void Container::markDirty() {
  dirty = true;
  deps.ReportDirty(true);
}

void Container::refreshMethods() {
  methods.clear();
  for (const auto& svc : spec().Services) {
    for (const auto& m : svc.Methods) methods.push_back({m.FullName, m.FullName});
  }
  // The placeholder's empty value equals the method of a request with none chosen, so optionIndex
  // selects it.
  if (methods.empty()) methods.push_back({"(load methods)", ""});
}

// Until this runs, req holds the values of the last flush. The editors may be null; the two tables
// must exist.
void Container::flush() {
  domain::GRPCRequestSpec& s = spec();
  if (bodyEd) s.Body = std::string(bodyEd->Bytes());
  s.Metadata = DumpKV(*meta);
  s.Variables = DumpVariables(*vars);
  if (descEd) req.MetaData.Description = std::string(descEd->Bytes());
  s.Auth = FlushAuth(authState);
  FlushPreScript(&s.PreRequest, preScript);
  FlushPostScript(&s.PostRequest, postScript);
}

base::Status Container::Save() {
  flush();
  return SaveRequest(deps, req, dirty, {bodyEd.get(), descEd.get()});
}

std::pair<domain::Request, std::optional<domain::Environment>> Container::jobCopies() {
  return {*CopyRequest(&req), ActiveEnvCopy(deps)};
}

void Container::Send() {
  // Returning before flush keeps req.Body as it was sent, even if the editor has been changed
  // during the call.
  if (pending || closed_) return;
  flush();
  pending = true;
  statusText = "Invoking\u2026";
  auto [copy, env] = jobCopies();
  sender::Service* svc = deps.Sender;
  // Taken here: the call belongs to the workspace open now, whenever its job runs.
  sender::Owner owner = svc != nullptr ? svc->CurrentOwner() : sender::Owner{};
  // From here: a Cancel while the job waits its turn or prepares the call still ends the call.
  auto scope = std::make_shared<egress::grpc::SendScope>(req.ID());
  // The job captures no pointer to the container, so the tab can be closed and destroyed while the
  // call runs.
  RunQueued<result>("grpc-send", resultCh,
                    [svc, owner = std::move(owner), copy = std::move(copy), env = std::move(env),
                     scope = std::move(scope)](Inbox<result>&) mutable {
                      result r;
                      // Reported as an ordinary result, so handle still clears pending and the tab
                      // does not stay stuck on "Invoking".
                      if (svc == nullptr) {
                        r.err = base::Error("no send service");
                        return r;
                      }
                      sender::SendResult sent = svc->Send(&copy, env ? &*env : nullptr, owner);
                      scope.reset();
                      r.resp = std::move(sent.Response);
                      r.err = std::move(sent.Err);
                      return r;
                    });
}

// pending stays set: the job still delivers its result, and until handle has taken it a new Send
// is refused.
void Container::CancelCall() {
  if (!pending) return;
  egress::grpc::CancelCalls(req.ID());
  statusText = "Cancelling\u2026";
}

void Container::receive(zelk::ui::Ctx& ctx) {
  if (auto r = resultCh->Take()) handle(std::move(*r));
  // Asked after handle has run, so the frames stop with the result that ends the last job.
  if (busy()) ctx.Animate(std::chrono::milliseconds(30));
}

// The kind of job is told from the fields it filled. The invocation is what remains at the end, so
// the example, collection and loader branches must come first and return; otherwise a failed
// listing would clear pending and end a running call.
void Container::handle(result r) {
  if (r.exampleBody || r.exampleErr) {
    exampleLoading = false;
    if (r.exampleErr) {
      deps.Toast("Could not load an example: " + r.exampleErr->Message());
    } else if (bodyEd && bodyEd->Bytes() != *r.exampleBody) {
      bodyEd->SetText(*r.exampleBody);
    }
    return;
  }
  if (r.collection || r.collectionErr) {
    collectionCreated(std::move(r.collection), std::move(r.collectionErr));
    return;
  }
  if (r.fromLoader) {
    // A listing never ends an invocation: while one runs, the status line, the error text and
    // the response stay the invocation's, and a load error is reported on its own.
    loading = false;
    if (r.services) {
      spec().Services = std::move(*r.services);
      // Reads the services stored just above. On a failed load neither line runs, so the earlier
      // method list stays.
      refreshMethods();
      markDirty();
      if (!pending) {
        errText.clear();
        statusText = "Ready";
      }
    } else if (!r.missing.empty()) {
      if (!pending) statusText = "Missing proto dependencies";
      showMissingImports(r.missing);
    } else if (r.err) {
      if (pending) {
        deps.ShowError(r.err);
      } else {
        errText = r.err->Message();
        statusText = "Request failed";
        lastResp = nullptr;
      }
    }
    return;
  }
  pending = false;
  errText.clear();
  callErr.clear();
  if (r.err) {
    statusText = "Request failed";
    errText = r.err->Message();
    // A failed send may still bring a response; its timeline is then shown beside the error.
    lastResp = r.resp ? std::make_shared<const egress::Response>(std::move(*r.resp)) : nullptr;
    if (lastResp) timeline.SetSteps(lastResp->Timeline);
    return;
  }
  if (!r.resp) {
    statusText = "Ready";
    return;
  }
  auto resp = std::make_shared<const egress::Response>(std::move(*r.resp));
  lastResp = resp;
  statusText = grpcStatusLine(*resp);
  // A status other than OK arrives here and not as r.err: errText stays empty and callErr carries
  // the report.
  callErr = callReport(*resp);
  respEd = ReplaceResponseEditor(respEd, resp, respRaw);
  respMetaEd = ReplaceEditor(respMetaEd, formatMeta(*resp), zelk::highlight::NewNoop());
  respTrailEd = ReplaceEditor(respTrailEd, FormatKeyValues(resp->Trailers, "Trailers"),
                              zelk::highlight::NewNoop());
  timeline.SetSteps(resp->Timeline);
  // Reads the table as it is now, so rules edited while the call ran are previewed too.
  UpdateVariablePreviews(vars.get(), DumpVariables(*vars), resp.get());
}

// The choice is kept without a response as well, and handle applies it to the next one.
void Container::applyBodyEditor(bool raw) {
  respRaw = raw;
  if (lastResp) respEd = ReplaceResponseEditor(respEd, lastResp, respRaw);
}

// Indexes 1 and 2 follow the order of respTabs; the Response and Timeline tabs both get respEd.
const zelk::ui::EditorPtr& Container::activeResp() {
  if (respActive == 1) return respMetaEd;
  if (respActive == 2) return respTrailEd;
  return respEd;
}

zelk::ui::ViewPtr Container::statusLine(const zelk::theme::Theme& th) {
  const zelk::render::Color c = errText.empty() && callErr.empty() ? th.ForegroundMuted : th.Error;
  // The server's message may be long: the status, time and size come first and stay whole.
  return zelk::ui::Text(statusText)
      ->Ellipsis(zelk::ui::EllipsisEnd)
      ->Style(zelk::ui::Spec{}.TextColorLit(c));
}

// Runs once: the destructor calls it again, and closed_ makes that a no-op. CancelCall comes
// first, while pending still tells whether a call is under way.
void Container::Close() {
  if (closed_) return;
  // Its job would run on unseen and hold quitting until the call ends.
  CancelCall();
  closed_ = true;
  life_.reset();
  resultCh->Close();
  // The script editors are not made in Open and may be null here.
  for (auto* ed : {&bodyEd, &descEd, &respEd, &respMetaEd, &respTrailEd, &preScript, &postScript}) {
    if (*ed) (*ed)->Close();
  }
  timeline.Close();
}

}  // namespace tavlen::ui::container::grpc
