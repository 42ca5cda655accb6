#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "zelk/icons/icon.hpp"
#include "zelk/ui/core/chord.hpp"
#include "zelk/ui/core/view.hpp"

namespace zelk::ui {

class Command;
// The application builds its commands every frame; the registry and the palette hold them by
// shared ownership for that frame, so an action always runs on the frame's own command.
using CommandPtr = std::shared_ptr<Command>;

// One named action: what the palette shows, its shortcut (one chord or two in sequence), whether
// it runs (enabled) and shows (hidden), its palette scope and the action. Builders set one thing
// and return the same command; a builder given shortcut text that does not parse changes nothing.
class Command : public std::enable_shared_from_this<Command> {
 public:
  std::string id;
  std::string title;
  std::string detail;
  std::string group;
  icons::Icon icon;
  KeySeq shortcut;
  bool enabled = true;
  bool hidden = false;
  bool section = false;
  // Its one-chord shortcut runs while a dialog, the file dialog or the palette is open: the
  // window's own actions (quit, save) are not held back by a question on screen.
  bool overModals = false;
  std::string scope;
  std::function<void()> run;
  ViewPtr leading;
  std::string trailing;
  Chord alt;
  std::function<void()> altRun;
  std::string altLabel;

  CommandPtr Title(std::string t);
  CommandPtr Detail(std::string d);
  CommandPtr Group(std::string g);
  CommandPtr Icon(icons::Icon i);
  CommandPtr Leading(ViewPtr v);
  CommandPtr Trailing(std::string t);
  CommandPtr Alt(std::string_view chord, std::function<void()> action);
  CommandPtr AltLabel(std::string label);
  CommandPtr Shortcut(std::string_view text);
  CommandPtr ShortcutChord(Chord c);
  CommandPtr ShortcutSeq(Chord first, Chord then);
  CommandPtr Enable(bool on);
  CommandPtr Enabled(bool on);
  CommandPtr Hide(bool on);
  CommandPtr Hidden(bool on);
  CommandPtr Scope(std::string s);
  CommandPtr OverModals(bool on = true);
  CommandPtr Run(std::function<void()> action);

  const std::string& ID() const { return id; }
  // The title, or the id when the title is empty.
  const std::string& DisplayTitle() const { return title.empty() ? id : title; }

 private:
  CommandPtr self() { return shared_from_this(); }
};

// An enabled command with the id.
CommandPtr Cmd(std::string id);
CommandPtr Item(std::string id, std::string title);
// A palette section header: id "__section:" and the title, never runnable.
CommandPtr Section(std::string title);
bool IsSection(const CommandPtr& c);
// Not a section, enabled and with an action.
bool runnable(const CommandPtr& c);

}  // namespace zelk::ui
