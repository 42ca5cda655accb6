/*
 * Stands in for the real document editors: each fake draws one line of text and writes its calls
 * to a log shared by all fakes of a test. Factories and editors both hold the log by shared
 * pointer, so it lasts as long as either needs it.
 */
#include "ui/testkit/fake_editor.hpp"

#include "zelk/ui/widgets/text.hpp"

namespace tavlen::ui::testkit {

FakeEditor::FakeEditor(std::string id, std::string title, container::Kind kind,
                       container::Deps deps, std::shared_ptr<EditorLog> log)
    : id(std::move(id)),
      title(std::move(title)),
      kind(std::move(kind)),
      deps(std::move(deps)),
      log(std::move(log)) {
  // The parameter of the same name was moved from and is null here, so the member has to be
  // reached through this.
  this->log->opened++;
  this->log->live.push_back(this);
}

FakeEditor::~FakeEditor() { std::erase(log->live, this); }

// Only recorded: the editor stays in the live list, and Find still returns it, until it is
// destroyed.
void FakeEditor::Close() { log->closed.push_back(id); }

zelk::ui::ViewPtr FakeEditor::Layout(zelk::ui::Ctx&) { return zelk::ui::Text("editor " + title); }

// The attempt is logged before its outcome is known, so a failed save appears in saved too, while
// the dirty flag stays as it was and nothing is reported.
base::Status FakeEditor::Save() {
  log->saved.push_back(id);
  if (saveErr) return base::Fail(*saveErr);
  dirty = false;
  deps.ReportDirty(false);
  return base::Ok();
}

void FakeEditor::Send() { log->sent.push_back(id); }

EditorFactories FakeEditors::Factories() const {
  auto log = this->log;
  auto factory = [log](std::string kind) {
    // The item's type is left generic so that one lambda serves every document type; it only needs
    // to point to something with MetaData.
    return [log, kind](const auto& item, container::Deps deps) {
      return std::unique_ptr<container::Container>(std::make_unique<FakeEditor>(
          item->MetaData.ID, item->MetaData.Name, kind, std::move(deps), log));
    };
  };
  EditorFactories f;
  f.Environment = factory(std::string(container::kKindEnvironment));
  f.TestCase = factory(std::string(container::kKindTestCase));
  f.Collection = factory(std::string(container::kKindCollection));
  f.HTTPRequest = factory(std::string(container::kKindRequestHTTP));
  f.GRPCRequest = factory(std::string(container::kKindRequestGRPC));
  f.GraphQLRequest = factory(std::string(container::kKindRequestGraphQL));
  f.WebSocketRequest = factory(std::string(container::kKindRequestWebSocket));
  return f;
}

// With duplicate ids the oldest live editor wins.
FakeEditor* FakeEditors::Find(const std::string& id) const {
  for (FakeEditor* e : log->live) {
    if (e->id == id) return e;
  }
  return nullptr;
}

}  // namespace tavlen::ui::testkit
