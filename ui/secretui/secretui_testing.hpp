#pragma once

// Test code only: the key dialogs on the real dialog host inside the headless harness, with
// recording callbacks.

#include <string>
#include <vector>

#include "internal/secret/manager.hpp"
#include "ui/secretui/secretui.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::secretui::testing {

struct KeyUI {
  explicit KeyUI(secret::Manager* m, zelk::shape::TextEngine* text = nullptr)
      : d([](zelk::ui::Ctx&) -> zelk::ui::ViewPtr { return zelk::ui::Column(); }, 800, 600,
          text) {
    host = dynamic_cast<zelk::ui::dialogHost*>(d.Ctx().Dialogs());
    deps.Manager = m;
    deps.Dialogs = [this] { return static_cast<zelk::ui::DialogHost*>(host); };
    deps.Clipboard = [this](const std::string& s) { clip = s; };
    deps.Toast = [this](const std::string& s) { toasts.push_back(s); };
    deps.Changed = [this] { changes++; };
    d.Frame();
  }

  Continuation continuation() {
    return [this](bool ok) { reports.push_back(ok); };
  }
  // The open dialog's title; "" when none is open.
  std::string Title() const { return host && host->Open() ? host->opts.Title : ""; }
  std::vector<std::string> Actions() const {
    std::vector<std::string> out;
    if (!host || !host->Open()) return out;
    for (const auto& a : host->opts.Actions) out.push_back(a.Label);
    return out;
  }
  // Clicks the open dialog's action with the label; false when it has none.
  bool Click(const std::string& label) {
    if (!host || !host->Open()) return false;
    for (size_t i = 0; i < host->opts.Actions.size(); i++) {
      if (host->opts.Actions[i].Label != label) continue;
      auto st = d.State<zelk::ui::buttonState>("dlg-act-" + std::to_string(i));
      if (!st || !st->el) return false;
      const auto r = st->el->Frame;
      d.Click(r.X + r.W / 2, r.Y + r.H / 2);
      return true;
    }
    return false;
  }
  void FocusField(const std::string& id) {
    auto in = d.State<zelk::ui::TextInput>(id);
    if (!in || !in->host) return;
    const auto r = in->host->Frame;
    d.Click(r.X + r.W - 4, r.Y + r.H / 2);
  }
  // Whether the last paint drew the text, whole or wrapped over consecutive lines.
  bool Shows(const std::string& text) const {
    std::string all;
    for (const auto& t : d.Texts()) all += t.text;
    std::string spaced;
    for (const auto& t : d.Texts()) spaced += t.text + " ";
    return all.find(text) != std::string::npos || spaced.find(text) != std::string::npos;
  }

  zelk::uitest::Driver d;
  zelk::ui::dialogHost* host = nullptr;
  Deps deps;
  std::vector<bool> reports;
  std::vector<std::string> errors;
  std::vector<std::string> toasts;
  std::string clip;
  int changes = 0;
};

}  // namespace tavlen::secretui::testing
