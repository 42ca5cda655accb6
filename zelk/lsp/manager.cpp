/*
 * Links open documents to language servers. Open() makes a doc, which finds its server
 * configuration by file name and shares one session per language, command and root with other
 * documents. Requests go out through the session under a fresh id; Poll() drains the client's
 * events for the URI and distribute() hands them to the documents they belong to. Manager::mu_
 * guards the tables of sessions, documents and request owners, and each doc has its own mutex.
 * Where both are held, the manager's is taken first. User callbacks are copied under the lock and
 * called after it is released.
 */
#include "zelk/lsp/manager.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <thread>

#include "base/format.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "base/thread.hpp"
#include "zelk/lsp/session.hpp"

namespace zelk::lsp {

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only, with no locale involved; other bytes pass unchanged. Keys are folded
// on registering and on lookup, so "Main.GO" finds ".go".
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The process-wide table from file name or extension to server, with Go built in. Lookups share mu
// and changes take it alone.
struct registry {
  std::shared_mutex mu;
  std::map<std::string, ServerConfig> table;
  registry() { table[".go"] = ServerConfig{"go", "gopls", {"serve"}, {"go.mod"}, {}, {}, {}}; }
};

registry& Registry() {
  static registry r;
  return r;
}

// Cleans the path as text, so "/a/./b/../c.go" becomes "/a/c.go", without resolving symbolic
// links. Documents are matched by this string, so two links to one file count as two paths. If the
// path can't be made absolute it is used as given.
std::string Absolute(std::string_view path) {
  std::error_code ec;
  auto abs = fs::absolute(fs::path(std::string(path)), ec);
  if (ec) return std::string(path);
  return abs.lexically_normal().string();
}

}  // namespace

// Replaces an entry that already has the key. Open documents keep their session until Restart()
// attaches them again.
void Register(std::string_view key, ServerConfig cfg) {
  auto& r = Registry();
  std::unique_lock lock(r.mu);
  r.table[Lower(key)] = std::move(cfg);
}

void Unregister(std::string_view key) {
  auto& r = Registry();
  std::unique_lock lock(r.mu);
  r.table.erase(Lower(key));
}

// Tries the whole file name before the extension, so an entry for "go.mod" beats one for ".mod".
// Only the last extension counts: "a.tar.gz" looks up ".gz". The configuration is returned as a
// copy, so it stays valid after the lock is released.
std::optional<ServerConfig> ForPath(std::string_view path) {
  std::string_view base = path;
  if (auto slash = base.rfind('/'); slash != std::string_view::npos) base = base.substr(slash + 1);
  auto& r = Registry();
  std::shared_lock lock(r.mu);
  if (auto it = r.table.find(Lower(base)); it != r.table.end()) return it->second;
  if (auto dot = base.rfind('.'); dot != std::string_view::npos) {
    if (auto it = r.table.find(Lower(base.substr(dot))); it != r.table.end()) return it->second;
  }
  return std::nullopt;
}

std::string String(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ErrorNotFound:
      return "not found";
    case ErrorKind::ErrorFailedToStart:
      return "failed to start";
    case ErrorKind::ErrorExited:
      return "exited";
    case ErrorKind::ErrorServer:
      return "server error";
    case ErrorKind::ErrorRequestFailed:
      return "request failed";
  }
  return "error";
}

// Reads for example "go language server (gopls) not found: " followed by the text of the cause.
std::string ServerError::Error() const {
  return base::Sprintf("%s language server (%s) %s: %s", LanguageID.c_str(), Command.c_str(),
                       String(Kind).c_str(), Err.Message().c_str());
}

// Keeps the cause in the chain and attaches a copy of this object as the detail, so the result
// does not depend on this object's lifetime.
base::Error ServerError::AsError() const {
  return base::Error::Wrapping(Error(), {Err}).WithDetail(std::make_shared<ServerError>(*this));
}

std::string findRoot(std::string_view path, const std::vector<std::string>& markers) {
  fs::path dir = fs::path(std::string(path)).parent_path();
  if (markers.empty()) return dir.string();
  for (fs::path d = dir;; d = d.parent_path()) {
    for (const std::string& m : markers) {
      std::error_code ec;
      // symlink_status() does not follow links, so a marker that is a dangling link still counts.
      if (fs::symlink_status(d / m, ec).type() != fs::file_type::not_found && !ec) {
        return d.string();
      }
    }
    // The top directory is its own parent and a relative path ends up empty; without this test the
    // loop would not end.
    if (d == d.parent_path() || d.empty()) break;
  }
  return dir.string();
}

// Answers with JSON text: an empty section gives all settings as one object, an exact key comes
// next, and otherwise the dotted name is followed inward. With "python" set to
// {"analysis":{"x":1}}, the section "python.analysis" gives {"x":1}. Anything that can't be found,
// or does not parse, gives null.
std::string lookupSection(const std::map<std::string, std::string>& settings,
                          std::string_view section) {
  auto raw = [](const std::string& text) {
    json v = json::parse(text, nullptr, false);
    return v.is_discarded() ? json(nullptr) : v;
  };
  if (section.empty()) {
    json all = json::object();
    for (const auto& [k, v] : settings) all[k] = raw(v);
    return all.dump();
  }
  if (auto it = settings.find(std::string(section)); it != settings.end()) {
    return raw(it->second).dump();
  }
  auto parts = base::Split(section, ".");
  auto it = settings.find(std::string(parts[0]));
  if (it == settings.end()) return "null";
  json cur = raw(it->second);
  for (size_t i = 1; i < parts.size(); ++i) {
    if (!cur.is_object()) return "null";
    auto next = cur.find(std::string(parts[i]));
    if (next == cur.end()) return "null";
    // Copied out first because next points into cur, which the assignment below overwrites.
    json v = *next;
    cur = std::move(v);
  }
  return cur.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

// Stands in for a document without a path: requests return the id 0 and Poll() has no events, so
// callers need no null check.
class noopDoc final : public Doc {
 public:
  void Close() override {}
  int64_t Completion(Position) override { return 0; }
  std::vector<Diagnostic> Diagnostics() override { return {}; }
  void DidChange(std::string_view) override {}
  std::string Encoding() override { return "utf-8"; }
  int64_t Hover(Position) override { return 0; }
  std::pair<std::vector<Event>, bool> Poll() override { return {{}, false}; }
};

}  // namespace

// One open document. The mutex guards sess, version, reset and pending; path and uri stay fixed
// after construction, so the manager reads them without it. The document keeps the manager alive,
// while the manager holds it only weakly.
class doc final : public Doc, public std::enable_shared_from_this<doc> {
 public:
  // The uri is built from this->path because the parameter of the same name has already been moved
  // from.
  doc(std::shared_ptr<Manager> mgr, std::string path, std::function<std::string()> content)
      : mgr(std::move(mgr)),
        path(std::move(path)),
        uri(pathToURI(this->path)),
        content(std::move(content)) {}
  ~doc() override { Close(); }

  // Can run twice, once by hand and once from the destructor. The session is moved out under the
  // lock, so only the first call finds it and gives back the reference.
  void Close() override {
    mgr->forget(this);
    std::shared_ptr<zelk::lsp::session> s;
    {
      std::lock_guard lock(mu);
      s = std::move(sess);
      sess.reset();
      pending.clear();
    }
    if (s) {
      // Must come before release(), which may stop the session when this was its last document.
      leave(s);
      mgr->release(s);
    }
  }

  int64_t Completion(Position pos) override { return request(pos, true); }
  int64_t Hover(Position pos) override { return request(pos, false); }

  std::vector<Diagnostic> Diagnostics() override {
    auto s = session();
    auto c = s ? s->getClient() : nullptr;
    return c ? c->diagnostics(uri) : std::vector<Diagnostic>{};
  }

  // The version rises even when there is no session, so a server attached later gets a higher
  // number than any used before.
  void DidChange(std::string_view text) override {
    std::shared_ptr<zelk::lsp::session> s;
    int64_t v;
    {
      std::lock_guard lock(mu);
      v = ++version;
      s = sess;
    }
    if (!s) return;
    s->do_([uri = uri, v, text = std::string(text)](const std::shared_ptr<client>& c) {
      c->didChange(uri, v, text);
    });
  }

  std::string Encoding() override {
    auto s = session();
    auto c = s ? s->getClient() : nullptr;
    return c ? c->encoding() : "utf-8";
  }

  // Moves events in two steps: the client's queue for this URI goes through distribute(), which
  // may also feed other documents, then this document takes what has gathered in pending.
  std::pair<std::vector<Event>, bool> Poll() override {
    std::shared_ptr<zelk::lsp::session> s;
    bool r;
    {
      std::lock_guard lock(mu);
      s = sess;
      r = std::exchange(reset, false);
    }
    std::vector<Event> out;
    // After a restart the old diagnostics no longer hold, so this event makes the reader fetch
    // them again even if the new server has sent nothing.
    if (r) out.push_back(Event{EventKind::EventDiagnostics, uri, 0, {}, std::nullopt});
    if (s) {
      // No document lock may be held here, since distribute() takes the manager's lock and then
      // this document's own.
      if (auto c = s->getClient()) mgr->distribute(s, uri, c->drain(uri));
    }
    {
      std::lock_guard lock(mu);
      for (Event& e : pending) out.push_back(std::move(e));
      pending.clear();
    }
    bool any = !out.empty();
    return {std::move(out), any};
  }

  std::shared_ptr<zelk::lsp::session> session() {
    std::lock_guard lock(mu);
    return sess;
  }

  // Joins the document to a session, or leaves it without one when no server is configured or the
  // command isn't found. Restart() calls this again, so it must work more than once.
  void attach() {
    auto cfg = ForPath(path);
    if (!cfg) return;
    auto found = base::LookPath(cfg->Command);
    if (!found) {
      mgr->reportMissing(found.error(), *cfg);
      return;
    }
    std::string root = findRoot(path, cfg->RootMarkers);
    auto s = mgr->sessionFor(root, *cfg);
    int64_t v;
    {
      std::lock_guard lock(mu);
      sess = s;
      v = ++version;
    }
    // The text is read at attach time, so a restarted server gets the current content and not the
    // one from the first opening.
    std::string text = content ? content() : std::string();
    s->openDoc(uri, v, text);
  }

  int64_t request(Position pos, bool completion) {
    int64_t id = mgr->nextRequest();
    auto s = session();
    // The caller still gets an id, but no event will answer it.
    if (!s) return id;
    const EventKind kind = completion ? EventKind::EventCompletion : EventKind::EventHover;
    // Ownership is noted before the request is queued; an answer whose id has no owner is dropped
    // by distribute().
    mgr->own(id, this, kind);
    // A weak pointer keeps a waiting request from holding the session alive; a failure that
    // arrives after the session is gone is ignored.
    std::weak_ptr<zelk::lsp::session> weak = s;
    const int64_t asker = serial;
    // The key joins document and kind, such as "5:hover", so hover and completion of one document
    // do not displace each other.
    s->doLatest(std::to_string(asker) + (completion ? ":completion" : ":hover"),
                [weak, asker, kind, uri = uri, pos, id](const std::shared_ptr<client>& c) {
                  c->ask(asker, kind, uri, pos, id, [weak, kind](const base::Error& err) {
                    if (auto s = weak.lock()) {
                      s->requestFailed(kind == EventKind::EventCompletion ? "completion" : "hover",
                                       err);
                    }
                  });
                });
    return id;
  }

  // Hands the session the end of this document: its open requests are given up, then the URI
  // is closed when no other document shows it.
  void leave(const std::shared_ptr<zelk::lsp::session>& s) {
    s->do_([asker = serial](const std::shared_ptr<client>& c) { c->forget(asker); });
    s->closeDoc(uri);
  }

  std::shared_ptr<Manager> mgr;
  std::string path;
  std::string uri;
  std::function<std::string()> content;
  // Members are set up in the order they are declared, so mgr has to stay above this one.
  const int64_t serial = mgr->nextDoc();  // names this document's requests to its client
  std::mutex mu;
  std::shared_ptr<zelk::lsp::session> sess;
  int64_t version = 0;
  bool reset = false;
  std::vector<Event> pending;  // events handed to this document, not yet polled
};

std::shared_ptr<Manager> NewManager() { return std::shared_ptr<Manager>(new Manager()); }

// Documents hold the manager by shared pointer, so this runs only once they are all gone.
Manager::~Manager() {
  for (auto& [key, s] : sessions_) s->stop();
}

void Manager::OnError(ErrorFunc fn) {
  std::lock_guard lock(mu_);
  onError_ = std::move(fn);
}

void Manager::OnActivity(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  activity_ = std::move(fn);
}

void Manager::OnApplyEdit(ApplyEditFunc fn) {
  std::lock_guard lock(mu_);
  applyEdit_ = std::move(fn);
}

Manager::ApplyEditFunc Manager::applyEditFunc() {
  std::lock_guard lock(mu_);
  return applyEdit_;
}

void Manager::report(const ServerError& e) {
  ErrorFunc fn;
  {
    std::lock_guard lock(mu_);
    fn = onError_;
  }
  if (fn) fn(e);
}

void Manager::wake() {
  std::function<void()> fn;
  {
    std::lock_guard lock(mu_);
    fn = activity_;
  }
  if (fn) fn();
}

// insert() tells whether the command is new, so ten Go files opened without gopls make one report.
// Restart() clears the set, after which a command still missing is reported again.
void Manager::reportMissing(const base::Error& err, const ServerConfig& cfg) {
  {
    std::lock_guard lock(mu_);
    if (!missing_.insert(cfg.Command).second) return;
  }
  ServerError e;
  e.Kind = ErrorKind::ErrorNotFound;
  e.LanguageID = cfg.LanguageID;
  e.Command = cfg.Command;
  e.Err = err;
  report(e);
}

std::shared_ptr<session> Manager::sessionFor(const std::string& root, const ServerConfig& cfg) {
  // The NUL bytes keep the parts apart, so "a" with "bc" and "ab" with "c" give different keys.
  std::string key = cfg.LanguageID + '\0' + cfg.Command + '\0' + root;
  std::shared_ptr<session> s;
  {
    std::lock_guard lock(mu_);
    if (auto it = sessions_.find(key); it != sessions_.end()) {
      it->second->addRef();
      return it->second;
    }
    s = std::make_shared<session>(weak_from_this(), key, cfg, root);
    sessions_[key] = s;
  }
  // Detached: the session's thread ends by itself once the session is stopped (Restart, and the
  // manager's own end on quit); it holds the session alive until then.
  std::thread([s] {
    base::SetThreadName("lsp-session");
    s->start();
  }).detach();
  // The start goes on in its own thread, so the session may not have a client yet and users of
  // getClient() must allow for null.
  return s;
}

void Manager::release(const std::shared_ptr<session>& s) {
  if (!s->dropRef()) return;
  {
    std::lock_guard lock(mu_);
    // Restart() may have put a new session under the same key, so the entry goes only if it is
    // still this one.
    if (auto it = sessions_.find(s->key()); it != sessions_.end() && it->second == s) {
      sessions_.erase(it);
    }
  }
  s->stop();
}

std::shared_ptr<Doc> Manager::Open(std::string_view path, std::function<std::string()> content) {
  if (path.empty()) return std::make_shared<noopDoc>();
  auto d = std::make_shared<doc>(shared_from_this(), Absolute(path), std::move(content));
  {
    std::lock_guard lock(mu_);
    // Entered before attach(), which runs without the lock because sessionFor() and
    // reportMissing() take it themselves.
    docs_[d.get()] = d;
  }
  d->attach();
  return d;
}

void Manager::forget(doc* d) {
  std::lock_guard lock(mu_);
  docs_.erase(d);
  for (auto it = owners_.begin(); it != owners_.end();) {
    it = it->second.first == d ? owners_.erase(it) : std::next(it);
  }
}

void Manager::own(int64_t reqID, doc* d, EventKind kind) {
  std::lock_guard lock(mu_);
  // A document waits for its latest request of each kind only; older ones never answer now.
  std::erase_if(owners_,
                [&](const auto& o) { return o.second.first == d && o.second.second == kind; });
  owners_[reqID] = {d, kind};
}

// Diagnostics are copied to each document that shows the URI on this session; an answer goes only
// to the document that owns its request id. The raw pointers stay valid because a document's
// destructor has to get through forget(), which needs the lock held here.
void Manager::distribute(const std::shared_ptr<session>& s, const std::string& uri,
                         std::vector<Event> events) {
  if (events.empty()) return;
  std::lock_guard lock(mu_);
  std::vector<doc*> on;
  for (auto& [raw, weak] : docs_) {
    if (raw->uri != uri) continue;
    std::lock_guard dl(raw->mu);
    if (raw->sess == s) on.push_back(raw);
  }
  for (Event& e : events) {
    if (e.Kind == EventKind::EventDiagnostics) {
      for (doc* d : on) {
        std::lock_guard dl(d->mu);
        d->pending.push_back(e);
      }
      continue;
    }
    auto owner = owners_.find(e.ReqID);
    // No owner means a newer request of the same kind replaced this one, or its document was
    // closed.
    if (owner == owners_.end()) continue;
    doc* d = owner->second.first;
    owners_.erase(owner);
    // The owner may have moved to another session since it asked; the answer is then dropped, with
    // its ownership already used up.
    if (std::find(on.begin(), on.end(), d) == on.end()) continue;
    std::lock_guard dl(d->mu);
    d->pending.push_back(std::move(e));
  }
}

// An empty languageID restarts everything. Sessions leave the table first, so that attach() builds
// new ones and cannot pick up those being stopped.
void Manager::Restart(std::string_view languageID) {
  std::vector<std::shared_ptr<session>> stopped;
  std::vector<std::shared_ptr<doc>> again;
  {
    std::lock_guard lock(mu_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (languageID.empty() || it->second->cfg().LanguageID == languageID) {
        stopped.push_back(it->second);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [raw, weak] : docs_) {
      auto d = weak.lock();
      if (!d) continue;
      bool take = languageID.empty();
      if (!take) {
        std::lock_guard dl(d->mu);
        take = d->sess && d->sess->cfg().LanguageID == languageID;
      }
      if (!take) {
        // Also takes documents whose path now maps to this language though they have no such
        // session, for example after Register() or when the command was missing before.
        auto cfg = ForPath(d->path);
        take = cfg && cfg->LanguageID == languageID;
      }
      if (take) again.push_back(std::move(d));
    }
    missing_.clear();
  }
  for (auto& s : stopped) s->stop();
  for (auto& d : again) {
    std::shared_ptr<session> old;
    {
      std::lock_guard dl(d->mu);
      old = std::move(d->sess);
      d->sess.reset();
      d->reset = true;
      d->pending.clear();
    }
    // Such a document changes language, so its old session keeps running for others and must be
    // told that this one leaves.
    if (old && std::find(stopped.begin(), stopped.end(), old) == stopped.end()) {
      d->leave(old);
      release(old);
    }
    d->attach();
  }
  // Wakes the user so that the documents get polled and their reset events are seen.
  wake();
}

std::vector<std::string> Manager::Running() {
  std::vector<std::shared_ptr<session>> all;
  {
    std::lock_guard lock(mu_);
    for (auto& [k, s] : sessions_) all.push_back(s);
  }
  // The set sorts the names and removes repeats: two Go sessions with different roots list "go"
  // once.
  std::set<std::string> ids;
  for (auto& s : all) {
    if (s->alive()) ids.insert(s->cfg().LanguageID);
  }
  return {ids.begin(), ids.end()};
}

base::Result<std::shared_ptr<doc>> Manager::docFor(std::string_view path) {
  std::string abs = Absolute(path);
  std::lock_guard lock(mu_);
  for (auto& [raw, weak] : docs_) {
    if (raw->path != abs) continue;
    if (auto d = weak.lock()) return d;
  }
  return base::Fail(base::Error(kNotOpen));
}

std::string Manager::Encoding(std::string_view path) {
  auto d = docFor(path);
  return d ? (*d)->Encoding() : "utf-8";
}

// Sends a request for an open document and waits within ctx. Each step that fails has its own
// error: not open, no server, unsupported, or the context's own. An empty capability skips the
// support check.
base::Result<std::string> Manager::call(const base::Context& ctx, std::string_view path,
                                        std::string_view method, std::string_view capability,
                                        const std::string& params) {
  auto d = docFor(path);
  if (!d) return base::Fail(d.error());
  auto s = (*d)->session();
  if (!s) return base::Fail(base::Error(kNoServer));
  // A false result is taken to mean that ctx has ended, which is why Err() is read without a test.
  if (!s->waitReady(ctx)) return base::Fail(*ctx.Err());
  auto c = s->getClient();
  if (!c) return base::Fail(base::Error(kNoServer));
  if (!capability.empty() && !supported(c, capability)) {
    return base::Fail(base::Error(kUnsupported));
  }
  if (!s->flush(ctx)) return base::Fail(*ctx.Err());
  return c->rpc().callCtx(ctx, method, params);
}

// Unlike call(), this does not wait for the server: while the session has no client the answer is
// false, and it may turn true later.
bool Manager::Supports(std::string_view path, std::string_view capability) {
  auto d = docFor(path);
  if (!d) return false;
  auto s = (*d)->session();
  auto c = s ? s->getClient() : nullptr;
  return c && supported(c, capability);
}

}  // namespace zelk::lsp
