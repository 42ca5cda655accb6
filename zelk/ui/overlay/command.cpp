/*
 * Implements the chained setters of Command, the makers Cmd, Item and Section, and the checks on a
 * finished command. A chain starts at a maker, since each setter returns shared_from_this, which
 * needs a command already owned by a shared_ptr.
 */
#include "zelk/ui/overlay/command.hpp"

namespace zelk::ui {

CommandPtr Command::Title(std::string t) {
  title = std::move(t);
  return self();
}
CommandPtr Command::Detail(std::string d) {
  detail = std::move(d);
  return self();
}
CommandPtr Command::Group(std::string g) {
  group = std::move(g);
  return self();
}
CommandPtr Command::Icon(icons::Icon i) {
  icon = std::move(i);
  return self();
}
CommandPtr Command::Leading(ViewPtr v) {
  leading = std::move(v);
  return self();
}
CommandPtr Command::Trailing(std::string t) {
  trailing = std::move(t);
  return self();
}
// The chord and its action are stored together or not at all: when the text does not parse, any
// earlier pair stays.
CommandPtr Command::Alt(std::string_view chord, std::function<void()> action) {
  base::Result<Chord> c = ParseChord(chord);
  if (c) {
    alt = *c;
    altRun = std::move(action);
  }
  return self();
}
CommandPtr Command::AltLabel(std::string label) {
  altLabel = std::move(label);
  return self();
}
CommandPtr Command::Shortcut(std::string_view text) {
  base::Result<KeySeq> s = ParseKeySeq(text);
  if (s) shortcut = *s;
  return self();
}
// Clears the second chord, so a sequence set earlier does not linger.
CommandPtr Command::ShortcutChord(Chord c) {
  shortcut.First = c;
  shortcut.Then = Chord{};
  return self();
}
CommandPtr Command::ShortcutSeq(Chord first, Chord then) {
  shortcut.First = first;
  shortcut.Then = then;
  return self();
}
CommandPtr Command::Enable(bool on) {
  enabled = on;
  return self();
}
CommandPtr Command::Enabled(bool on) { return Enable(on); }
CommandPtr Command::Hide(bool on) {
  hidden = on;
  return self();
}
CommandPtr Command::Hidden(bool on) { return Hide(on); }
CommandPtr Command::OverModals(bool on) {
  overModals = on;
  return self();
}
CommandPtr Command::Scope(std::string s) {
  scope = std::move(s);
  return self();
}
CommandPtr Command::Run(std::function<void()> action) {
  run = std::move(action);
  return self();
}

CommandPtr Cmd(std::string id) {
  auto c = std::make_shared<Command>();
  c->id = std::move(id);
  return c;
}

CommandPtr Item(std::string id, std::string title) {
  CommandPtr c = Cmd(std::move(id));
  c->title = std::move(title);
  return c;
}

// The id is built from title before title is moved from; swapping these two steps could leave the
// id without its text.
CommandPtr Section(std::string title) {
  CommandPtr c = Cmd("__section:" + title);
  c->title = std::move(title);
  c->section = true;
  c->enabled = false;
  return c;
}

bool IsSection(const CommandPtr& c) { return c && c->section; }

// Tests the pointer first, so a null command gives false.
bool runnable(const CommandPtr& c) { return c && !c->section && c->enabled && c->run; }

}  // namespace zelk::ui
