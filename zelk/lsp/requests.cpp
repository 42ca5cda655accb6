// The blocking request API of the manager and the reading of its results.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/strings.hpp"
#include "zelk/lsp/json_records.hpp"
#include "zelk/lsp/manager.hpp"
#include "zelk/lsp/session.hpp"

namespace zelk::lsp {

using json = nlohmann::json;

namespace {

// Gives compact JSON with non-ASCII characters kept as UTF-8. The replace handler matters for
// paths, names and queries passed in by callers: with the default handler, dump throws on invalid
// UTF-8, whereas here the bad bytes become U+FFFD.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// nlohmann reads a braced list as an object when each element is a pair starting with a string, so
// the nesting here gives "start" and "end" objects, each with a line and a character.
json RangeJSON(const Range& r) {
  return {{"start", {{"line", r.start.line}, {"character", r.start.character}}},
          {"end", {{"line", r.end.line}, {"character", r.end.character}}}};
}

json PosJSON(Position p) { return {{"line", p.line}, {"character", p.character}}; }

// Trims first, so " null\n" counts as empty just like "". A reply of [] or {} does not, and goes
// on to the normal reading.
bool EmptyResult(std::string_view raw) {
  auto t = base::TrimSpace(raw);
  return t.empty() || t == "null";
}

// Reads a result; an empty or null one leaves the target empty.
base::Result<json> Unmarshal(std::string_view raw) {
  // Tested before the parse, because parsing empty text gives a discarded value, which would be
  // reported as an error below.
  if (EmptyResult(raw)) return json(nullptr);
  json j = json::parse(raw, nullptr, false);
  if (j.is_discarded()) return base::Fail("lsp: cannot read the result as JSON");
  return j;
}

// Reads one node of a symbol tree and calls itself for the children. False can leave *out partly
// filled, so callers must drop the record then, as the recursion and DocumentSymbols do.
bool ReadSymbol(const json& j, DocumentSymbol* out) {
  if (!j.is_object() || !ReadString(j, "name", &out->name) ||
      !ReadString(j, "detail", &out->detail) || !ReadInt(j, "kind", &out->kind)) {
    return false;
  }
  if (auto r = j.find("range"); r != j.end() && !ReadRange(*r, &out->range)) return false;
  if (auto r = j.find("selectionRange"); r != j.end() && !ReadRange(*r, &out->selectionRange)) {
    return false;
  }
  if (auto c = j.find("children"); c != j.end() && !c->is_null()) {
    if (!c->is_array()) return false;
    for (const json& e : *c) {
      DocumentSymbol child;
      // A bad child at any depth fails its parent too, up to the top-level symbol; siblings of
      // that top-level symbol are not affected.
      if (!ReadSymbol(e, &child)) return false;
      out->children.push_back(std::move(child));
    }
  }
  return true;
}

// The flat form of a symbol, with a location instead of ranges and children. DocumentSymbols and
// WorkspaceSymbols both read it, but differ in what they do when it returns false.
bool ReadSymbolInformation(const json& j, SymbolInformation* out) {
  if (!j.is_object() || !ReadString(j, "name", &out->name) || !ReadInt(j, "kind", &out->kind) ||
      !ReadString(j, "containerName", &out->containerName)) {
    return false;
  }
  if (auto l = j.find("location");
      l != j.end() && !l->is_null() && !ReadLocation(*l, &out->location)) {
    return false;
  }
  return true;
}

bool ReadCommand(const json& j, Command* out) {
  if (!j.is_object() || !ReadString(j, "title", &out->title) ||
      !ReadString(j, "command", &out->command)) {
    return false;
  }
  if (auto a = j.find("arguments"); a != j.end() && !a->is_null()) {
    if (!a->is_array()) return false;
    // Arguments may be any JSON value, so each is kept as its own JSON text: the string a is
    // stored with its quotes, the number 7 as 7. CommandJSON and ExecuteCommand parse them back,
    // which keeps the types.
    for (const json& e : *a) out->arguments.push_back(Dump(e));
  }
  return true;
}

// Also reads the reply of ResolveCodeAction. A null isPreferred, edit, command or data is treated
// as missing; a wrong type for one of the first three rejects the whole action.
bool ReadCodeAction(const json& j, CodeAction* out) {
  if (!j.is_object() || !ReadString(j, "title", &out->title) ||
      !ReadString(j, "kind", &out->kind)) {
    return false;
  }
  if (auto p = j.find("isPreferred"); p != j.end() && !p->is_null()) {
    if (!p->is_boolean()) return false;
    out->isPreferred = p->get<bool>();
  }
  if (auto e = j.find("edit"); e != j.end() && !e->is_null()) {
    WorkspaceEdit edit;
    if (!ReadWorkspaceEdit(*e, &edit)) return false;
    out->edit = std::move(edit);
  }
  if (auto c = j.find("command"); c != j.end() && !c->is_null()) {
    Command cmd;
    if (!ReadCommand(*c, &cmd)) return false;
    out->command = std::move(cmd);
  }
  // Null is filtered out here, so empty data means that there was none, and ActionJSON can test
  // for emptiness before sending it back.
  if (auto d = j.find("data"); d != j.end() && !d->is_null()) out->data = Dump(*d);
  return true;
}

json CommandJSON(const Command& c) {
  json j = {{"title", c.title}, {"command", c.command}};
  if (!c.arguments.empty()) {
    json args = json::array();
    // The stored text has to be parsed again; pushing it as it is would send the object {"id":7}
    // as a quoted string.
    for (const auto& a : c.arguments) args.push_back(json::parse(a, nullptr, false));
    j["arguments"] = args;
  }
  return j;
}

// Writes an edit in the wire form, leaving out whichever of the two members is empty. An edit with
// neither becomes {}, not null, because j starts as an object.
json EditJSON(const WorkspaceEdit& e) {
  json j = json::object();
  if (!e.changes.empty()) {
    json changes = json::object();
    for (const auto& [uri, edits] : e.changes) {
      json list = json::array();
      for (const auto& te : edits)
        list.push_back({{"range", RangeJSON(te.range)}, {"newText", te.newText}});
      changes[uri] = list;
    }
    j["changes"] = changes;
  }
  if (!e.documentChanges.empty()) {
    json list = json::array();
    // Entries of documentChanges are held as JSON text, unlike the edits in changes, which are
    // records and are rebuilt field by field above.
    for (const auto& d : e.documentChanges) list.push_back(json::parse(d, nullptr, false));
    j["documentChanges"] = list;
  }
  return j;
}

// The reverse of ReadCodeAction, used to send an action back for resolving. Fields at their
// defaults are left out, so an isPreferred of false is sent as no member at all.
json ActionJSON(const CodeAction& a) {
  json j = {{"title", a.title}};
  if (!a.kind.empty()) j["kind"] = a.kind;
  if (a.isPreferred) j["isPreferred"] = true;
  if (a.edit) j["edit"] = EditJSON(*a.edit);
  if (a.command) j["command"] = CommandJSON(*a.command);
  if (!a.data.empty()) j["data"] = json::parse(a.data, nullptr, false);
  return j;
}

json DiagnosticJSON(const Diagnostic& d) {
  json j = {{"range", RangeJSON(d.range)}, {"message", d.message}};
  // Zero is the record's default and stands for a severity that was not given, so it is not sent.
  if (d.severity) j["severity"] = d.severity;
  // The code is JSON text, so parsing it restores the number 12 or the string "12", whichever
  // ReadDiagnostic saw.
  if (!d.code.empty()) j["code"] = json::parse(d.code, nullptr, false);
  if (!d.source.empty()) j["source"] = d.source;
  return j;
}

json Opts(FormattingOptions o) {
  return {{"tabSize", o.tabSize}, {"insertSpaces", o.insertSpaces}};
}

// The document's URI as the server knows it.
std::string DocURI(std::string_view path) {
  // A relative path is resolved against the current directory, then "." and ".." are folded by
  // text alone: /a/./b/../c.h becomes /a/c.h. Symbolic links are not followed. If absolute fails,
  // the path is used as given.
  std::error_code ec;
  auto abs = std::filesystem::absolute(std::string(path), ec);
  return pathToURI(ec ? std::string(path) : abs.lexically_normal().string());
}

}  // namespace

// Accepts a single location, an array of locations or an array of links, and mixed arrays too.
// There is no error result: a reply that can't be read gives an empty list, and an entry that
// can't be read is skipped.
std::vector<Location> parseLocations(std::string_view raw) {
  std::vector<Location> out;
  auto t = base::TrimSpace(raw);
  if (t.empty() || t == "null") return out;
  json j = json::parse(t, nullptr, false);
  if (t.front() == '{') {
    Location l;
    if (ReadLocation(j, &l) && !l.uri.empty()) out.push_back(std::move(l));
    return out;
  }
  if (!j.is_array()) return out;
  for (const json& e : j) {
    if (!e.is_object()) continue;
    std::string target;
    // A non-empty targetUri marks a link. Its targetSelectionRange becomes the location's range,
    // and when that is missing the range stays at 0:0.
    if (ReadString(e, "targetUri", &target) && !target.empty()) {
      Location l;
      l.uri = target;
      auto r = e.find("targetSelectionRange");
      if (r == e.end() || ReadRange(*r, &l.range)) {
        out.push_back(std::move(l));
        continue;
      }
    }
    // Reached by plain locations and also by links whose range could not be read; the latter are
    // kept only if the entry can be read as a location with a uri of its own.
    Location l;
    if (ReadLocation(e, &l) && !l.uri.empty()) out.push_back(std::move(l));
  }
  return out;
}

// Shared by the four location requests, which differ in method, capability and context. A failed
// call is passed on as an error, but a reply without usable locations is a success with an empty
// list.
base::Result<std::vector<Location>> Manager::locations(const base::Context& ctx,
                                                       std::string_view path,
                                                       std::string_view method,
                                                       std::string_view capability, Position pos,
                                                       std::optional<bool> includeDeclaration) {
  json p = {{"textDocument", {{"uri", DocURI(path)}}}, {"position", PosJSON(pos)}};
  // The optional has three states: no value leaves the context out, while true and false are both
  // sent. References is the caller that sets it, so its false reaches the server explicitly.
  if (includeDeclaration) p["context"] = {{"includeDeclaration", *includeDeclaration}};
  auto raw = call(ctx, path, method, capability, Dump(p));
  if (!raw) return base::Fail(raw.error());
  return parseLocations(*raw);
}

base::Result<std::vector<Location>> Manager::Definition(const base::Context& ctx,
                                                        std::string_view path, Position pos) {
  return locations(ctx, path, "textDocument/definition", "definitionProvider", pos, std::nullopt);
}

base::Result<std::vector<Location>> Manager::TypeDefinition(const base::Context& ctx,
                                                            std::string_view path, Position pos) {
  return locations(ctx, path, "textDocument/typeDefinition", "typeDefinitionProvider", pos,
                   std::nullopt);
}

base::Result<std::vector<Location>> Manager::Implementation(const base::Context& ctx,
                                                            std::string_view path, Position pos) {
  return locations(ctx, path, "textDocument/implementation", "implementationProvider", pos,
                   std::nullopt);
}

base::Result<std::vector<Location>> Manager::References(const base::Context& ctx,
                                                        std::string_view path, Position pos,
                                                        bool includeDeclaration) {
  return locations(ctx, path, "textDocument/references", "referencesProvider", pos,
                   includeDeclaration);
}

base::Result<std::string> Manager::HoverText(const base::Context& ctx, std::string_view path,
                                             Position pos) {
  json p = {{"textDocument", {{"uri", DocURI(path)}}}, {"position", PosJSON(pos)}};
  auto raw = call(ctx, path, "textDocument/hover", "hoverProvider", Dump(p));
  if (!raw) return base::Fail(raw.error());
  // Nothing to show is a success with empty text. This must come before ReadHover, which refuses
  // null because it is not an object.
  if (EmptyResult(*raw)) return std::string();
  json j = json::parse(*raw, nullptr, false);
  ::zelk::lsp::Hover h;
  if (!ReadHover(j, &h)) return base::Fail("lsp: cannot read the hover result");
  return h.Text();
}

base::Result<WorkspaceEdit> Manager::Rename(const base::Context& ctx, std::string_view path,
                                            Position pos, std::string_view newName) {
  json p = {{"textDocument", {{"uri", DocURI(path)}}},
            {"position", PosJSON(pos)},
            {"newName", std::string(newName)}};
  auto raw = call(ctx, path, "textDocument/rename", "renameProvider", Dump(p));
  if (!raw) return base::Fail(raw.error());
  // Text that isn't JSON and JSON that isn't a workspace edit fail with different messages, the
  // first from Unmarshal and the second from the check below.
  auto j = Unmarshal(*raw);
  if (!j) return base::Fail(j.error());
  WorkspaceEdit edit;
  if (!ReadWorkspaceEdit(*j, &edit)) return base::Fail("lsp: cannot read the rename result");
  return edit;
}

namespace {
// Takes the result of call directly, so Format and FormatRange can hand it over unchecked and a
// failed call comes out as their own error. A null result means no edits.
base::Result<std::vector<TextEdit>> ReadEdits(const base::Result<std::string>& raw) {
  if (!raw) return base::Fail(raw.error());
  auto j = Unmarshal(*raw);
  if (!j) return base::Fail(j.error());
  std::vector<TextEdit> out;
  if (j->is_null()) return out;
  if (!j->is_array()) return base::Fail("lsp: cannot read the edits");
  for (const json& e : *j) {
    TextEdit te;
    // One unreadable edit fails the whole list, since applying just the others would leave the
    // document partly formatted.
    if (!ReadTextEdit(e, &te)) return base::Fail("lsp: cannot read the edits");
    out.push_back(std::move(te));
  }
  return out;
}
}  // namespace

base::Result<std::vector<TextEdit>> Manager::Format(const base::Context& ctx, std::string_view path,
                                                    FormattingOptions opts) {
  json p = {{"textDocument", {{"uri", DocURI(path)}}}, {"options", Opts(opts)}};
  return ReadEdits(
      call(ctx, path, "textDocument/formatting", "documentFormattingProvider", Dump(p)));
}

base::Result<std::vector<TextEdit>> Manager::FormatRange(const base::Context& ctx,
                                                         std::string_view path, Range r,
                                                         FormattingOptions opts) {
  json p = {
      {"textDocument", {{"uri", DocURI(path)}}}, {"range", RangeJSON(r)}, {"options", Opts(opts)}};
  return ReadEdits(
      call(ctx, path, "textDocument/rangeFormatting", "documentRangeFormattingProvider", Dump(p)));
}

// Returns trees or flat symbols in one record type, choosing the form for each entry. An entry
// that can't be read is skipped, but a result that is neither null nor an array is an error.
base::Result<std::vector<DocumentSymbol>> Manager::DocumentSymbols(const base::Context& ctx,
                                                                   std::string_view path) {
  json p = {{"textDocument", {{"uri", DocURI(path)}}}};
  auto raw = call(ctx, path, "textDocument/documentSymbol", "documentSymbolProvider", Dump(p));
  if (!raw) return base::Fail(raw.error());
  auto j = Unmarshal(*raw);
  if (!j) return base::Fail(j.error());
  std::vector<DocumentSymbol> out;
  if (j->is_null()) return out;
  if (!j->is_array()) return base::Fail("lsp: cannot read the symbols");
  for (const json& e : *j) {
    if (!e.is_object()) continue;
    // A non-null location marks the flat form; the tree form carries its ranges directly.
    if (auto l = e.find("location"); l != e.end() && !l->is_null()) {
      SymbolInformation si;
      if (!ReadSymbolInformation(e, &si)) continue;
      DocumentSymbol ds;
      ds.name = si.name;
      ds.kind = si.kind;
      // The flat form has no detail of its own, so the container's name takes that place, and its
      // single range serves as both range and selectionRange. Such symbols get no children.
      ds.detail = si.containerName;
      ds.range = ds.selectionRange = si.location.range;
      out.push_back(std::move(ds));
      continue;
    }
    DocumentSymbol ds;
    if (ReadSymbol(e, &ds)) out.push_back(std::move(ds));
  }
  return out;
}

// The path is not part of the parameters; it goes to call alone, and the query is the one thing
// the server is sent.
base::Result<std::vector<SymbolInformation>> Manager::WorkspaceSymbols(const base::Context& ctx,
                                                                       std::string_view path,
                                                                       std::string_view query) {
  json p = {{"query", std::string(query)}};
  auto raw = call(ctx, path, "workspace/symbol", "workspaceSymbolProvider", Dump(p));
  if (!raw) return base::Fail(raw.error());
  auto j = Unmarshal(*raw);
  if (!j) return base::Fail(j.error());
  std::vector<SymbolInformation> out;
  if (j->is_null()) return out;
  if (!j->is_array()) return base::Fail("lsp: cannot read the symbols");
  for (const json& e : *j) {
    SymbolInformation si;
    // Stricter than DocumentSymbols: a single unreadable entry fails the whole request.
    if (!ReadSymbolInformation(e, &si)) return base::Fail("lsp: cannot read the symbols");
    out.push_back(std::move(si));
  }
  return out;
}

// Inside this method the plain name SignatureHelp means the method itself, so the record type has
// to be written with its full namespace.
base::Result<std::optional<SignatureHelp>> Manager::SignatureHelp(const base::Context& ctx,
                                                                  std::string_view path,
                                                                  Position pos) {
  json p = {{"textDocument", {{"uri", DocURI(path)}}}, {"position", PosJSON(pos)}};
  auto raw = call(ctx, path, "textDocument/signatureHelp", "signatureHelpProvider", Dump(p));
  if (!raw) return base::Fail(raw.error());
  // An empty optional means that the server had no help to give. An object without signatures is
  // different: it gives a present value with an empty list.
  if (EmptyResult(*raw)) return std::optional<::zelk::lsp::SignatureHelp>();
  json j = json::parse(*raw, nullptr, false);
  auto bad = [] { return base::Fail("lsp: cannot read the signature help"); };
  if (!j.is_object()) return bad();
  ::zelk::lsp::SignatureHelp out;
  if (!ReadInt(j, "activeSignature", &out.activeSignature) ||
      !ReadInt(j, "activeParameter", &out.activeParameter)) {
    return bad();
  }
  if (auto sigs = j.find("signatures"); sigs != j.end() && !sigs->is_null()) {
    if (!sigs->is_array()) return bad();
    for (const json& s : *sigs) {
      SignatureInformation si;
      if (!s.is_object() || !ReadString(s, "label", &si.label)) return bad();
      if (auto d = s.find("documentation"); d != s.end() && !d->is_null())
        si.documentation = Dump(*d);
      if (auto ps = s.find("parameters"); ps != s.end() && !ps->is_null()) {
        if (!ps->is_array()) return bad();
        for (const json& pi : *ps) {
          if (!pi.is_object()) return bad();
          ParameterInformation info;
          // A label can be a string or a pair of offsets, so it is kept as JSON text: [4,9] stays
          // [4,9] and a string keeps its quotes. The documentation above is kept raw in the same
          // way.
          if (auto l = pi.find("label"); l != pi.end()) info.label = Dump(*l);
          si.parameters.push_back(std::move(info));
        }
      }
      out.signatures.push_back(std::move(si));
    }
  }
  return std::optional<::zelk::lsp::SignatureHelp>(std::move(out));
}

base::Result<std::vector<CodeAction>> Manager::CodeActions(
    const base::Context& ctx, std::string_view path, Range r,
    const std::vector<Diagnostic>& diagnostics) {
  // The empty list of kinds makes CodeActionsOf leave out the filter, so the server is asked for
  // actions of every kind.
  return CodeActionsOf(ctx, path, r, diagnostics, {});
}

base::Result<std::vector<CodeAction>> Manager::CodeActionsOf(
    const base::Context& ctx, std::string_view path, Range r,
    const std::vector<Diagnostic>& diagnostics, const std::vector<std::string>& kinds) {
  // Starts as an array so that having no diagnostics is sent as []; a default json value would be
  // sent as null.
  json diags = json::array();
  for (const auto& d : diagnostics) diags.push_back(DiagnosticJSON(d));
  json context = {{"diagnostics", diags}};
  if (!kinds.empty()) context["only"] = kinds;
  json p = {
      {"textDocument", {{"uri", DocURI(path)}}}, {"range", RangeJSON(r)}, {"context", context}};
  auto raw = call(ctx, path, "textDocument/codeAction", "codeActionProvider", Dump(p));
  if (!raw) return base::Fail(raw.error());
  auto j = Unmarshal(*raw);
  if (!j) return base::Fail(j.error());
  std::vector<CodeAction> out;
  if (j->is_null()) return out;
  if (!j->is_array()) return base::Fail("lsp: cannot read the code actions");
  for (const json& e : *j) {
    if (e.is_object()) {
      // The reply may mix bare commands with code actions, and both have a "command" member. In a
      // bare command it is a string, in a code action an object, so its type decides.
      if (auto c = e.find("command"); c != e.end() && c->is_string()) {
        Command cmd;
        if (!ReadCommand(e, &cmd)) continue;
        // A bare command is wrapped in an action with the same title, so callers handle one type.
        // Its edit stays empty and its kind is blank.
        CodeAction a;
        a.title = cmd.title;
        a.command = std::move(cmd);
        out.push_back(std::move(a));
        continue;
      }
    }
    CodeAction a;
    if (ReadCodeAction(e, &a)) out.push_back(std::move(a));
  }
  return out;
}

// Returns a usable action in every case: the server's fuller one, or on failure the caller's own
// action together with the error. Callers must look at the second member to tell them apart.
std::pair<CodeAction, std::optional<base::Error>> Manager::ResolveCodeAction(
    const base::Context& ctx, std::string_view path, const CodeAction& action) {
  auto raw = call(ctx, path, "codeAction/resolve", "", Dump(ActionJSON(action)));
  if (!raw) return {action, raw.error()};
  json j = json::parse(*raw, nullptr, false);
  CodeAction out;
  // A null or unparsable reply also ends here, since ReadCodeAction accepts nothing but an object.
  if (!ReadCodeAction(j, &out)) return {action, base::Error("lsp: cannot read the code action")};
  return {std::move(out), std::nullopt};
}

base::Status Manager::ExecuteCommand(const base::Context& ctx, std::string_view path,
                                     const Command& cmd) {
  json p = {{"command", cmd.command}};
  json args = json::array();
  for (const auto& a : cmd.arguments) args.push_back(json::parse(a, nullptr, false));
  // A command without arguments is sent without the member rather than with an empty array, as in
  // CommandJSON.
  if (!cmd.arguments.empty()) p["arguments"] = args;
  auto raw = call(ctx, path, "workspace/executeCommand", "executeCommandProvider", Dump(p));
  // Just the failure is passed on; whatever value the command returned is dropped.
  if (!raw) return base::Fail(raw.error());
  return base::Ok();
}

}  // namespace zelk::lsp
