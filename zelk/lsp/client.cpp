/*
 * Speaks the language server protocol over an rpcConn. newClient must finish the handshake before
 * anything else is sent. After that, published diagnostics come in through onNotify and replies to
 * ask through its callback; both are stored per URI, and the activity hook signals that drain has
 * something to collect. The stores and the table of open requests share mu_, which is released
 * before hooks are called or requests are sent or dropped, so a hook may call back into the
 * client.
 */
#include "zelk/lsp/client.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "zelk/lsp/json_records.hpp"

namespace zelk::lsp {

using json = nlohmann::json;

std::string initializeParams(const std::string& rootURI, const std::string& initOptions) {
  // The folder's name is the last path element of the root.
  std::string trimmed = rootURI;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  std::string name;
  if (rootURI.empty()) {
    name = ".";
  } else if (trimmed.empty()) {
    name = "/";
  } else {
    auto slash = trimmed.rfind('/');
    name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty()) name = "/";
  }
  const json both = json::array({"plaintext", "markdown"});
  // In this library's brace lists, pairs that begin with a string become an object; json::array is
  // spelled out wherever a list is meant.
  json params = {
      {"processId", static_cast<int64_t>(::getpid())},
      {"clientInfo", {{"name", "zelk"}}},
      {"rootUri", rootURI},
      {"workspaceFolders", json::array({{{"uri", rootURI}, {"name", name}}})},
      {"capabilities",
       {{"general", {{"positionEncodings", json::array({"utf-8", "utf-16"})}}},
        {"textDocument",
         {{"synchronization", {{"dynamicRegistration", false}}},
          {"completion", {{"dynamicRegistration", false}}},
          {"hover", {{"contentFormat", both}}},
          {"publishDiagnostics", {{"relatedInformation", false}}},
          {"definition", {{"linkSupport", true}}},
          {"references", json::object()},
          {"rename", {{"prepareSupport", false}}},
          {"formatting", json::object()},
          {"rangeFormatting", json::object()},
          {"documentSymbol", {{"hierarchicalDocumentSymbolSupport", true}}},
          {"signatureHelp",
           {{"signatureInformation",
             {{"documentationFormat", both},
              {"parameterInformation", {{"labelOffsetSupport", true}}}}}}},
          {"codeAction",
           {{"codeActionLiteralSupport",
             {{"codeActionKind",
               {{"valueSet", json::array({"", "quickfix", "refactor", "refactor.extract",
                                          "refactor.inline", "refactor.rewrite", "source",
                                          "source.organizeImports", "source.fixAll"})}}}}}}}}},
        {"workspace",
         {{"applyEdit", true},
          {"workspaceEdit", {{"documentChanges", true}}},
          {"symbol", json::object()},
          {"configuration", true}}}}},
  };
  if (!initOptions.empty()) {
    // With exceptions turned off, bad JSON comes back as a discarded value; the options are then
    // left out and the handshake goes on without them.
    json opts = json::parse(initOptions, nullptr, false);
    if (!opts.is_discarded() && !opts.is_null()) params["initializationOptions"] = opts;
  }
  // The replace handler substitutes bytes that are not UTF-8, where the default handler would
  // throw.
  return params.dump(-1, ' ', false, json::error_handler_t::replace);
}

base::Result<std::unique_ptr<client>> client::newClient(std::shared_ptr<ByteStream> stream,
                                                        const std::string& rootURI,
                                                        clientHooks hooks,
                                                        std::chrono::nanoseconds initTimeout) {
  std::unique_ptr<client> c(new client(std::move(hooks)));
  // The callback can keep this pointer because the client lives on the heap: returning c moves
  // only the owner, not the object.
  client* raw = c.get();
  c->rpc_ = rpcConn::newRPC(
      std::move(stream),
      [raw](const std::string& method, const std::string& params) {
        raw->onNotify(method, params);
      },
      c->hooks_.request);
  auto reply = c->rpc_->callTimeout("initialize", initializeParams(rootURI, c->hooks_.initOptions),
                                    initTimeout);
  if (!reply) {
    (void)c->rpc_->Close();
    return base::Fail(reply.error());
  }
  json result = json::parse(*reply, nullptr, false);
  // A result that is not a JSON object does not fail the handshake; the encoding stays "utf-16"
  // and the capabilities stay empty.
  if (result.is_object()) {
    auto caps = result.find("capabilities");
    if (caps != result.end() && caps->is_object()) {
      auto enc = caps->find("positionEncoding");
      if (enc != caps->end() && enc->is_string() && !enc->get<std::string>().empty()) {
        c->encoding_ = enc->get<std::string>();
      }
      // Values are kept as JSON text, so a capability of true is stored as "true". Both caps_ and
      // encoding_ are written only during the handshake, which is why their getters take no lock.
      for (auto it = caps->begin(); it != caps->end(); ++it)
        c->caps_[it.key()] = it->dump(-1, ' ', false, json::error_handler_t::replace);
    }
  }
  if (auto sent = c->rpc_->notify("initialized", "{}"); !sent) {
    (void)c->rpc_->Close();
    return base::Fail(sent.error());
  }
  return c;
}

client::~client() {
  if (!rpc_) return;
  (void)rpc_->Close();
  // The read loop calls back into this client: it must end before the members go.
  rpc_.reset();
}

void client::activity() {
  if (hooks_.activity) hooks_.activity();
}

// Handles two methods and ignores the rest. A message that cannot be read is dropped without a
// report.
void client::onNotify(const std::string& method, const std::string& params) {
  if (method == "window/showMessage") {
    json p = json::parse(params, nullptr, false);
    int64_t type = 0;
    std::string text;
    if (!p.is_object() || !ReadInt(p, "type", &type) || !ReadString(p, "message", &text)) return;
    if (hooks_.message) hooks_.message(type, text);
    return;
  }
  if (method == "textDocument/publishDiagnostics") {
    json p = json::parse(params, nullptr, false);
    std::string uri;
    std::vector<Diagnostic> list;
    if (!p.is_object() || !ReadString(p, "uri", &uri)) return;
    // An absent or null list counts as empty and so clears what was stored for the URI.
    if (auto d = p.find("diagnostics"); d != p.end() && !d->is_null()) {
      if (!d->is_array()) return;
      for (const json& item : *d) {
        Diagnostic diag;
        // One unreadable item discards the whole notification, so the previous list stays and a
        // partial one never replaces it.
        if (!ReadDiagnostic(item, &diag)) return;
        list.push_back(std::move(diag));
      }
    }
    {
      // The list was built before locking, and the lock ends before activity(), whose hook may
      // call drain and take mu_ itself.
      std::lock_guard lock(mu_);
      published& p = diags_[uri];
      p.list = std::move(list);
      p.fresh = true;
    }
    activity();
  }
}

void client::didOpen(const std::string& uri, const std::string& languageId, int64_t version,
                     const std::string& text) {
  // Written by hand: documents are large, and text that is not UTF-8 must not stop the write.
  std::string p;
  // An eighth extra leaves room for escapes and 128 bytes for the fixed text: 8000 bytes of text
  // reserve 9128 plus the URI. This is only a growth hint, not a limit.
  p.reserve(text.size() + text.size() / 8 + uri.size() + 128);
  p += R"({"textDocument":{"uri":)";
  base::AppendJSONString(p, uri);
  p += R"(,"languageId":)";
  base::AppendJSONString(p, languageId);
  p += R"(,"version":)" + std::to_string(version) + R"(,"text":)";
  base::AppendJSONString(p, text);
  p += "}}";
  (void)rpc_->notify("textDocument/didOpen", p);
}

void client::didChange(const std::string& uri, int64_t version, const std::string& text) {
  std::string p;
  p.reserve(text.size() + text.size() / 8 + uri.size() + 128);
  p += R"({"textDocument":{"uri":)";
  base::AppendJSONString(p, uri);
  // A content change without a range replaces the whole document, so text must be the full new
  // content and not a fragment.
  p += R"(,"version":)" + std::to_string(version) + R"(},"contentChanges":[{"text":)";
  base::AppendJSONString(p, text);
  p += "}]}";
  (void)rpc_->notify("textDocument/didChange", p);
}

void client::didClose(const std::string& uri) {
  json p = {{"textDocument", {{"uri", uri}}}};
  (void)rpc_->notify("textDocument/didClose",
                     p.dump(-1, ' ', false, json::error_handler_t::replace));
}

namespace {

// The character is passed on unconverted, so callers must count it in the units that encoding()
// names.
std::string PositionParams(const std::string& uri, Position pos) {
  json p = {{"textDocument", {{"uri", uri}}},
            {"position", {{"line", pos.line}, {"character", pos.character}}}};
  return p.dump(-1, ' ', false, json::error_handler_t::replace);
}

// No hover is a success holding an empty optional; only a reply that cannot be read is an error.
base::Result<std::optional<Hover>> HoverOf(const std::string& raw) {
  if (raw.empty() || raw == "null") return std::optional<Hover>();
  json j = json::parse(raw, nullptr, false);
  Hover h;
  if (!ReadHover(j, &h)) return base::Fail("lsp: cannot read the hover reply");
  return std::optional<Hover>(std::move(h));
}

// Every kind other than completion maps to hover, so ask should be given only those two kinds.
const char* MethodOf(EventKind kind) {
  return kind == EventKind::EventCompletion ? "textDocument/completion" : "textDocument/hover";
}

}  // namespace

// Waits on the calling thread and makes no entry in asks_, so forget and expire do not affect it.
base::Result<std::vector<CompletionItem>> client::completion(const std::string& uri, Position pos) {
  auto raw = rpc_->callTimeout(MethodOf(EventKind::EventCompletion), PositionParams(uri, pos),
                               kRequestTimeout);
  if (!raw) return base::Fail(raw.error());
  return parseCompletion(*raw);
}

base::Result<std::optional<Hover>> client::hover(const std::string& uri, Position pos) {
  auto raw =
      rpc_->callTimeout(MethodOf(EventKind::EventHover), PositionParams(uri, pos), kRequestTimeout);
  if (!raw) return base::Fail(raw.error());
  return HoverOf(*raw);
}

void client::ask(int64_t asker, EventKind kind, const std::string& uri, Position pos, int64_t reqID,
                 failFunc failed) {
  const std::pair key{asker, kind};
  int64_t token;
  std::vector<int64_t> superseded;
  {
    std::lock_guard lock(mu_);
    // An id of 0 means the earlier request is still being written and there is no id to drop yet.
    // Replacing its entry is enough for its reply to be ignored.
    if (auto it = asks_.find(key); it != asks_.end() && it->second.rpcID != 0) {
      superseded.push_back(it->second.rpcID);
    }
    token = ++nextToken_;
    // The entry must exist before send, or a very quick reply would find nothing and be thrown
    // away.
    asks_[key] = openAsk{token, 0, std::chrono::steady_clock::now() + kRequestTimeout};
  }
  giveUp(std::move(superseded));
  // The reply may come before send returns: the token, not the id, says whether it still counts.
  auto sent = rpc_->send(MethodOf(kind), PositionParams(uri, pos),
                         [this, key, token, uri, reqID, failed](base::Result<std::string> raw) {
                           {
                             std::lock_guard lock(mu_);
                             auto it = asks_.find(key);
                             // If request 5 was replaced by 6, a late reply to 5 finds token 6
                             // here and ends quietly, leaving the newer entry alone.
                             if (it == asks_.end() || it->second.token != token) return;
                             // Removing the entry claims the reply. The lock must end here because
                             // enqueue takes mu_ again, and a std::mutex cannot be locked twice by
                             // one thread.
                             asks_.erase(it);
                           }
                           if (!raw) {
                             if (failed) failed(raw.error());
                             return;
                           }
                           if (key.second == EventKind::EventCompletion) {
                             enqueue(key.second, uri, reqID, parseCompletion(*raw), std::nullopt);
                             return;
                           }
                           auto h = HoverOf(*raw);
                           if (!h) {
                             if (failed) failed(h.error());
                             return;
                           }
                           // An empty hover is queued as well, so the asker learns that the
                           // request was answered.
                           enqueue(key.second, uri, reqID, {}, std::move(*h));
                         });
  std::lock_guard lock(mu_);
  auto it = asks_.find(key);
  // The entry may be gone because the reply came first, or belong to a newer ask; storing this id
  // there would make a later cancel hit the wrong request.
  if (it == asks_.end() || it->second.token != token) return;
  if (sent) {
    it->second.rpcID = *sent;
  } else {
    asks_.erase(it);  // a failed write: the session's watcher notices the dead connection
  }
}

void client::forget(int64_t asker) {
  std::vector<int64_t> ids;
  {
    std::lock_guard lock(mu_);
    for (auto it = asks_.begin(); it != asks_.end();) {
      if (it->first.first != asker) {
        ++it;
        continue;
      }
      // Entries go while the lock is held and the requests are dropped afterwards, so a reply
      // arriving in between finds no entry and is ignored.
      if (it->second.rpcID != 0) ids.push_back(it->second.rpcID);
      it = asks_.erase(it);
    }
  }
  giveUp(std::move(ids));
}

std::optional<std::chrono::steady_clock::time_point> client::expire(
    std::chrono::steady_clock::time_point now) {
  std::vector<int64_t> ids;
  std::optional<std::chrono::steady_clock::time_point> next;
  {
    std::lock_guard lock(mu_);
    for (auto it = asks_.begin(); it != asks_.end();) {
      // A deadline equal to now has run out. With deadlines at 10 s and 12 s and now at 10 s, the
      // first is given up and 12 s is returned; with nothing left open the result is empty.
      if (it->second.deadline <= now) {
        if (it->second.rpcID != 0) ids.push_back(it->second.rpcID);
        it = asks_.erase(it);
        continue;
      }
      if (!next || it->second.deadline < *next) next = it->second.deadline;
      ++it;
    }
  }
  giveUp(std::move(ids));
  return next;
}

// Callers have already released mu_ and removed or replaced the entries, so a failed drop needs no
// handling here.
void client::giveUp(std::vector<int64_t> rpcIDs) {
  for (int64_t id : rpcIDs) (void)rpc_->drop(id);
}

void client::enqueue(EventKind kind, const std::string& uri, int64_t reqID,
                     std::vector<CompletionItem> completions, std::optional<Hover> hover) {
  {
    std::lock_guard lock(mu_);
    replies_[uri].push_back(Event{kind, uri, reqID, std::move(completions), std::move(hover)});
  }
  activity();
}

std::vector<Event> client::drain(const std::string& uri) {
  std::vector<Event> out;
  std::deque<Event> replies;
  {
    std::lock_guard lock(mu_);
    if (auto it = diags_.find(uri); it != diags_.end() && it->second.fresh) {
      // Only the flag is cleared; the list stays for diagnostics(), since the event itself carries
      // none. Several publishes between two drains thus give one event.
      it->second.fresh = false;
      out.push_back(Event{EventKind::EventDiagnostics, uri, 0, {}, std::nullopt});
    }
    if (auto it = replies_.find(uri); it != replies_.end()) {
      // Swapping takes the whole queue at once, and erasing the entry keeps drained URIs from
      // piling up in the map.
      replies.swap(it->second);
      replies_.erase(it);
    }
  }
  for (Event& e : replies) out.push_back(std::move(e));
  return out;
}

// Returns a copy, because the read loop may replace the stored list as soon as the lock is
// released.
std::vector<Diagnostic> client::diagnostics(const std::string& uri) {
  std::lock_guard lock(mu_);
  auto it = diags_.find(uri);
  return it == diags_.end() ? std::vector<Diagnostic>{} : it->second.list;
}

// The protocol wants "shutdown" answered before "exit", but a server that does not reply in time
// is still told to exit.
void client::shutdown() {
  (void)rpc_->callTimeout("shutdown", "null", std::chrono::seconds(2));
  (void)rpc_->notify("exit", "null");
  (void)rpc_->Close();
}

}  // namespace zelk::lsp
