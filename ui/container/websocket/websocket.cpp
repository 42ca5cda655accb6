/*
 * Runs one editor tab for a WebSocket request, working on its own copy of the stored request.
 * Handshakes, sends and session events happen on background threads, which hand their outcome over
 * through the shared results, sendErrs and events objects instead of touching the Container.
 * Layout calls drain on each frame, and drain takes what was left there and moves state between
 * idle, connecting and connected. The attempt number ties a result to the connect call that asked
 * for it. Edits stay in the editors until flush copies them into req, so flush has to run before
 * req is saved or used to connect.
 */
#include "ui/container/websocket/websocket.hpp"

#include <cmath>
#include <limits>

#include "base/background.hpp"
#include "base/duration.hpp"
#include "base/strings.hpp"
#include "base/thread.hpp"
#include "internal/domain/request_name.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/repository.hpp"
#include "internal/sender/service.hpp"
#include "ui/container/actions.hpp"
#include "ui/container/assist.hpp"
#include "ui/container/code_editors.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/container/request_send.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/title_row.hpp"
#include "ui/icons/badge.hpp"
#include "zelk/theme/theme.hpp"

namespace tavlen::ui::container::websocket {

namespace {

std::vector<zelk::ui::TabModel> titled(std::initializer_list<const char*> titles) {
  std::vector<zelk::ui::TabModel> out;
  for (const char* t : titles) out.push_back(zelk::ui::TabModel{.Title = t});
  return out;
}

// Accepts null because a connect result that failed may carry no session, which lets callers pass
// it on unchecked.
void closeSessionInBackground(std::shared_ptr<Session> s) {
  if (!s) return;
  base::StartBackground("ws-close", [s = std::move(s)] { s->Close(); });
}

}  // namespace

// A live session and its single writer: sends leave in the order they were queued, and the
// writer ends when the queue is closed.
struct Container::sessionLink {
  std::shared_ptr<Session> s;
  // The capacity is the largest size_t, so queueing from the UI thread does not wait for a slow
  // peer. It is shared because the writer thread keeps using it after the editor has let go of the
  // link.
  std::shared_ptr<base::Channel<outgoing>> queue =
      std::make_shared<base::Channel<outgoing>>(std::numeric_limits<size_t>::max());
};

// Closing the queue is what ends the writer's Receive loop in handleConnect; closing the session
// alone would leave that thread waiting for another message.
void closeInBackground(std::shared_ptr<Container::sessionLink> link) {
  if (!link) return;
  link->queue->Close();
  closeSessionInBackground(link->s);
}

void Container::inbox::put(const Event& ev) {
  {
    std::lock_guard lock(mu);
    pending.push_back(ev);
    // The log's own bytes count against the same bound. With 60 MiB in the log and 3 MiB pending,
    // a new 2 MiB event makes 65 MiB, over the 64 MiB limit, so the oldest pending event goes. The
    // loop stops at one event, so a single message larger than the room left is still delivered.
    pendingBytes += eventBytes(ev);
    // A tab in the background keeps only the newest events; the dropped ones are counted.
    while (pending.size() > 1) {
      const bool tooMany = pending.size() > kMaxLogEntries;
      if (!tooMany && pendingBytes + logBytes <= kMaxLogBytes) break;
      const Event& old = pending.front();
      if (old.IsMessage() && old.Dir == egress::websocket::kSent) {
        ++droppedSent;
      } else if (old.IsMessage() && old.Dir == egress::websocket::kReceived) {
        ++droppedReceived;
      } else {
        ++droppedOther;
      }
      // An event that goes because of the entry limit is not counted here, only in its direction's
      // counter, so this number is a part of the other three and not an addition to them.
      if (!tooMany) ++droppedForSize;
      // The size has to be subtracted before pop_front, which destroys the event that old refers
      // to.
      pendingBytes -= eventBytes(old);
      pending.pop_front();
    }
  }
  // Called after the lock is released, so the frame it asks for does not have to wait for mu.
  deps.WakeNow();
}

// For example " chat, ,v2 " gives "chat" and "v2".
std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& piece : base::Split(text, ",")) {
    std::string name(base::TrimSpace(piece));
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

int64_t wholeSeconds(double v) {
  // NaN is tested by name because it fails both range comparisons and would reach the cast, which
  // is undefined for it. Infinity is caught by the upper bound. So 2.9 gives 2, 0.5 gives 0 and
  // 7200 gives 3600.
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 3600) return 3600;
  return static_cast<int64_t>(std::trunc(v));
}

std::unique_ptr<Container> Container::Open(const domain::Request& stored, Deps deps) {
  std::unique_ptr<Container> c(new Container());
  c->req = *CopyRequest(&stored);
  // spec() dereferences this member without a check, so a request stored without it gets a new
  // default one before anything else reads it.
  if (!c->req.Spec.WebSocket) {
    domain::Request fresh = domain::NewWebSocketRequest(c->req.GetName());
    c->req.Spec.WebSocket = std::move(fresh.Spec.WebSocket);
  }
  domain::WebSocketRequestSpec& s = c->spec();
  // Must be settled before newMessageEditor below, which picks the highlighting from the format.
  if (s.MessageFormat.empty()) s.MessageFormat = std::string(domain::kMessageFormatText);
  c->deps = deps;
  c->config = [] { return prefs::GetGlobalConfig(); };
  c->results = std::make_shared<base::Channel<connectResult>>(1);
  c->sendErrs = std::make_shared<base::Channel<base::Error>>(8);
  c->events = std::make_shared<inbox>();
  c->events->deps = deps;
  // reqActive is an index into this list, with 1 for Saved and 4 for Settings, so reordering the
  // titles changes which pane an index means.
  c->reqTabs = titled({"Message", "Saved", "Headers", "Auth", "Settings", "Actions", "Info"});
  c->respTabs = titled({"Messages", "Headers", "Cookies", "Timeline"});
  c->varSrc = VarSource(c->deps);

  // The table's callback keeps this raw pointer. It stays valid when the unique_ptr is moved to
  // the caller, since the Container itself does not move.
  Container* self = c.get();
  c->msgEd = c->newMessageEditor(s.Message);
  c->descEd = NewDescriptionEditor(c->req.MetaData.Description);
  c->respHdrEd = NewResponseEditor(std::string_view(), zelk::highlight::NewNoop());
  c->headers = NewKVTable("ws-hdr-" + c->req.ID(), [self] { self->markDirty(); });
  LoadKV(*c->headers, s.Headers);
  AssistKV(c->headers, c->varSrc);
  c->saved = c->newSavedTable();
  c->loadSaved();
  LoadAuthState(s.Auth, c->authState);
  c->authState.Vars = c->varSrc;
  c->authState.AllowInherit = true;
  c->authState.CollectionID = c->req.CollectionID;
  if (s.PreRequest.Type == "python" && !s.PreRequest.Script.empty()) {
    c->preScript = NewScriptEditor("pre", c->req.ID() + "-pre", s.PreRequest.Script, c->deps);
  }
  c->log.init(c->req.ID());
  return c;
}

Container::~Container() { Close(); }

zelk::ui::EditorPtr Container::newMessageEditor(std::string_view text) {
  // Binary drafts are edited as plain text, like text ones.
  const bool json = spec().MessageFormat == domain::kMessageFormatJSON;
  return NewBodyEditor("ws-msg-" + req.ID(), json ? "json" : "text", text, deps);
}

// The highlighting is fixed when an editor is made, so a new format needs a new editor. The text
// is read before the old one is closed, and markDirty records the change because the replacement
// editor starts from that text as its initial content.
void Container::setFormat(const std::string& format) {
  if (format == spec().MessageFormat) return;
  spec().MessageFormat = format;
  const std::string text = msgEd ? std::string(msgEd->Bytes()) : spec().Message;
  if (msgEd) msgEd->Close();
  msgEd = newMessageEditor(text);
  markDirty();
}

std::string Container::Title() { return domain::RequestDisplayName(&req); }

std::string Container::TabTooltip() { return domain::RequestTarget(&req); }

std::pair<zelk::icons::Icon, zelk::render::Color> Container::TabIcon(
    const zelk::theme::Theme& theme) {
  return {icons::Badge(&req), icons::Color(&req, &theme)};
}

bool Container::Dirty() {
  return dirty || (msgEd && msgEd->Modified()) || (descEd && descEd->Modified());
}

void Container::markDirty() {
  dirty = true;
  deps.ReportDirty(true);
}

void Container::flush() {
  domain::WebSocketRequestSpec& s = spec();
  if (msgEd) s.Message = std::string(msgEd->Bytes());
  s.Headers = DumpKV(*headers);
  if (descEd) req.MetaData.Description = std::string(descEd->Bytes());
  s.Auth = FlushAuth(authState);
  FlushPreScript(&s.PreRequest, preScript);
}

base::Status Container::Save() {
  // Brings req up to date with text that so far exists only in the editors.
  flush();
  return SaveRequest(deps, req, dirty, {msgEd.get(), descEd.get()});
}

void Container::Send() {
  if (state == stateIdle) {
    connect();
  } else if (state == stateConnected) {
    sendDraft();
  }
}

void Container::connect() {
  // One connection at a time: a second call while connecting or connected does nothing, and
  // neither does one after Close.
  if (state != stateIdle || closed_) return;
  flush();
  ++attempt;
  state = stateConnecting;
  errText.clear();
  sender::Service* svc = deps.Sender;
  // Taken here: the connection belongs to the workspace open now. Leaving it, or quit, ends a
  // handshake still under way.
  sender::Owner owner = svc != nullptr ? svc->CurrentOwner() : sender::Owner{};
  base::Context ctx = owner.Context.WithCancel();
  cancel = ctx;
  // The thread works on copies of the request and environment, so edits made during the handshake
  // do not reach it.
  domain::Request copy = *CopyRequest(&req);
  std::optional<domain::Environment> env = ActiveEnvCopy(deps);
  auto box = events;
  auto out = results;
  const int64_t n = attempt;
  const Deps d = deps;
  base::StartBackground("ws-connect", [svc, ctx, owner = std::move(owner), copy = std::move(copy),
                                       env = std::move(env), box, out, n, d]() mutable {
    connectResult r{.attempt = n};
    if (svc == nullptr) {
      r.err = base::Error("no send service");
    } else {
      sender::ConnectResult got = svc->ConnectWebSocket(
          ctx, &copy, env ? &*env : nullptr, [box](const Event& ev) { box->put(ev); }, owner);
      r.session = std::move(got.Session);
      r.resp = std::move(got.Response);
      r.err = std::move(got.Err);
    }
    // Kept aside because Send takes r by move, and a refused result still has a session to close.
    std::shared_ptr<Session> s = r.session;
    // A closed editor takes no result: the session it would have kept is closed here.
    if (!out->Send(std::move(r))) {
      if (s) s->Close();
      return;
    }
    d.WakeNow();
  });
}

void Container::disconnect() {
  if (cancel) {
    cancel->Cancel();
    cancel.reset();
  }
  if (session) closeInBackground(std::move(session));
  session.reset();
  // Makes a result still on its way stale. If attempt 3 is connecting, this moves the number to 4,
  // and handleConnect closes the session that arrives marked 3. Once connected, the result has
  // already been taken, so the number can stay.
  if (state == stateConnecting) ++attempt;
  state = stateIdle;
}

void Container::sendDraft() {
  sendMessage(spec().MessageFormat, msgEd ? std::string(msgEd->Bytes()) : spec().Message);
}

void Container::sendMessage(const std::string& format, const std::string& text) {
  if (!session || state != stateConnected) {
    deps.Toast("Connect first");
    return;
  }
  EnvironmentPtr env = deps.ActiveEnv ? deps.ActiveEnv() : nullptr;
  // Variables are resolved when the message is queued, so a later change of environment does not
  // alter messages already waiting.
  std::string resolved = deps.Sender != nullptr ? deps.Sender->ResolveText(text, env.get()) : text;
  session->queue->TrySend(outgoing{format, std::move(resolved)});
}

void Container::drain(zelk::ui::TimePoint now) {
  if (auto r = results->TryReceive()) handleConnect(std::move(*r), now);
  while (auto err = sendErrs->TryReceive()) deps.Toast("Not sent: " + err->Message());
  std::vector<Event> batch;
  int64_t ds = 0, dr = 0, dother = 0, dsize = 0;
  {
    // Only the hand-over happens under the lock. log.add builds table rows, and doing that here
    // would hold up the threads calling put.
    std::lock_guard lock(events->mu);
    batch.assign(std::make_move_iterator(events->pending.begin()),
                 std::make_move_iterator(events->pending.end()));
    events->pending.clear();
    events->pendingBytes = 0;
    ds = std::exchange(events->droppedSent, 0);
    dr = std::exchange(events->droppedReceived, 0);
    dother = std::exchange(events->droppedOther, 0);
    dsize = std::exchange(events->droppedForSize, 0);
  }
  if (!batch.empty() || ds + dr + dother > 0) log.add(batch, ds, dr, dother, dsize);
  {
    std::lock_guard lock(events->mu);
    // Tells put how much of the byte bound the log now uses, leaving the rest for pending events.
    events->logBytes = log.bytes;
  }
  // Notices a session that ended without disconnect being called, such as when the server closes
  // it. No new attempt number is needed, since its connect result was consumed earlier.
  if (state == stateConnected && session && session->s->Done().Done()) {
    closeInBackground(std::move(session));
    session.reset();
    cancel.reset();
    state = stateIdle;
  }
}

std::string Container::handshakeHeaders(const egress::Response& resp) {
  // The maps keep their names in byte order.
  std::string out = "# --- Request Headers ---\n";
  for (const auto& [name, value] : resp.RequestHeaders) out += name + ": " + value + "\n";
  out += "\n# --- Response Headers (" + std::to_string(resp.StatusCode) + ") ---\n";
  for (const auto& [name, value] : resp.ResponseHeaders) out += name + ": " + value + "\n";
  return out;
}

void Container::handleConnect(connectResult r, zelk::ui::TimePoint now) {
  // The user disconnected while this handshake was running, so its session is closed and nothing
  // on screen changes.
  if (r.attempt != attempt) {
    closeSessionInBackground(std::move(r.session));
    return;
  }
  cancel.reset();
  // Stored before the error check because a refused upgrade can also bring a response, whose
  // headers, cookies and timeline are worth showing.
  handshake = std::move(r.resp);
  if (handshake) {
    respHdrEd = ReplaceEditor(respHdrEd, handshakeHeaders(*handshake), zelk::highlight::NewNoop());
    cookies.Set(&*handshake, deps);
    timeline.SetSteps(handshake->Timeline);
  }
  if (r.err) {
    closeSessionInBackground(std::move(r.session));
    state = stateIdle;
    errText = r.err->Message();
    // With a status of 403 the message names 403 and points to the Headers tab, while the log
    // entry below keeps the original error. Status 0 means there is no answer to quote, so the
    // error's own text stays.
    if (handshake && handshake->StatusCode != 0) {
      errText = "The server answered the handshake with " + std::to_string(handshake->StatusCode) +
                " instead of switching protocols. See the Headers tab.";
    }
    Event ev;
    ev.Dir = std::string(egress::websocket::kSystem);
    ev.Kind = "error";
    ev.Info = "Could not connect: " + r.err->Message();
    ev.At = base::Now();
    log.add({ev});
    return;
  }
  auto link = std::make_shared<sessionLink>();
  link->s = std::move(r.session);
  auto errs = sendErrs;
  const Deps d = deps;
  // The writer holds the session and its queue, never the editor.
  base::StartBackground("ws-send", [s = link->s, q = link->queue, errs, d] {
    while (auto m = q->Receive()) {
      if (auto st = s->Send(m->format, m->text); !st) {
        // A failed send is reported and the writer goes on to the next message. It stops here only
        // when the report is refused, which happens once Close has closed sendErrs.
        if (!errs->Send(st.error())) return;
        d.WakeNow();
      }
    }
  });
  session = std::move(link);
  state = stateConnected;
  connected = now;
}

std::string Container::statusText(zelk::ui::TimePoint now) const {
  switch (state) {
    case stateConnecting:
      return "Connecting\u2026";
    case stateConnected: {
      auto secs = std::chrono::duration_cast<std::chrono::seconds>(now - connected);
      if (secs.count() < 0) secs = std::chrono::seconds(0);
      // The counters belong to the log, not the session, so reconnecting does not set them back to
      // zero.
      const auto [up, down] = log.counts();
      return "Connected  " + base::FormatDuration(secs) + "  \u2191 " + std::to_string(up) +
             "  \u2193 " + std::to_string(down);
    }
    default:
      // Tested before handshake because a refused upgrade sets both, and would otherwise read as
      // "Disconnected".
      if (!errText.empty()) return "Connection failed";
      if (handshake) return "Disconnected";
      return "Not connected";
  }
}

zelk::render::Color Container::statusStyle(const zelk::theme::Theme& th) const {
  if (state == stateConnected) return th.Success;
  if (state == stateIdle && !errText.empty()) return th.Error;
  return th.ForegroundMuted;
}

zelk::ui::ViewPtr Container::Layout(zelk::ui::Ctx& ctx) {
  drain(ctx.Now());
  // Asks for frames without any input: quick ones while connecting, then one a second so that the
  // elapsed time advances and drain sees a session that has ended.
  if (state == stateConnecting) ctx.Animate(std::chrono::milliseconds(30));
  if (state == stateConnected) ctx.Animate(std::chrono::seconds(1));
  return view(ctx);
}

void Container::Close() {
  if (closed_) return;
  // Set first so that connect refuses from here on. The destructor calls Close again, and the
  // check above makes that second call harmless.
  closed_ = true;
  disconnect();
  // Late results are refused from now on; one already waiting gives its session back here.
  results->Close();
  while (auto r = results->TryReceive()) closeSessionInBackground(std::move(r->session));
  sendErrs->Close();
  for (auto* ed : {&msgEd, &descEd, &respHdrEd, &preScript}) {
    if (*ed) (*ed)->Close();
  }
  log.close();
  timeline.Close();
  cookies.Close();
}

}  // namespace tavlen::ui::container::websocket
