#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/container/container.hpp"
#include "ui/doc_tabs.hpp"

namespace tavlen::ui::testkit {

// What the fake editors of one test did, shared by all of them.
struct EditorLog {
  std::vector<std::string> closed;  // ids, in order
  std::vector<std::string> saved;
  std::vector<std::string> sent;
  int opened = 0;
  std::vector<class FakeEditor*> live;  // the editors not yet destroyed, oldest first
};

// A document editor that records Close, Save and Send, with a title and dirty flag the test sets.
class FakeEditor : public container::Container {
 public:
  FakeEditor(std::string id, std::string title, container::Kind kind, container::Deps deps,
             std::shared_ptr<EditorLog> log);
  ~FakeEditor() override;

  void Close() override;
  bool Dirty() override { return dirty; }
  std::string ID() override { return id; }
  container::Kind Kind() override { return kind; }
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx) override;
  base::Status Save() override;
  void Send() override;
  std::string Title() override { return title; }

  std::string id;
  std::string title;
  container::Kind kind;
  container::Deps deps;
  bool dirty = false;
  std::optional<base::Error> saveErr;
  std::shared_ptr<EditorLog> log;
};

// Factories for every kind of document, making fake editors that report to the log.
struct FakeEditors {
  std::shared_ptr<EditorLog> log = std::make_shared<EditorLog>();

  EditorFactories Factories() const;
  // The live editor of the id (a test changes its title or dirty flag), or null.
  FakeEditor* Find(const std::string& id) const;
};

}  // namespace tavlen::ui::testkit
