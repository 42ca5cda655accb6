/*
 * Keeps a frame's commands, runs them by id or by key chord, and drives the state and keys of the
 * palette that lists them. beginFrame empties the registry, Register fills it, and Run and
 * Dispatch look commands up in it. Dispatch removes the keys it uses from the keyboard and leaves
 * the rest; while the palette is open, FilterKeys uses the navigation keys and passes on what
 * remains. The rows come from rebuildFilter, which has to run again whenever the registry, scope
 * or query changes.
 */
#include "zelk/ui/overlay/commands.hpp"

#include <algorithm>

#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/overlay/command_filter.hpp"

namespace zelk::ui {
namespace {

// Runs the command's action on a copy held for the call: the action may register or replace
// commands. A cell still being typed into is written first: the command may read, save, send or
// close what it edits.
bool runCommand(Ctx* ctx, const CommandPtr& c, const std::function<void()>& action) {
  // A command without an action stops here, before the focused edit is committed.
  if (!c || !action) return false;
  if (ctx != nullptr && ctx->Focus() != nullptr) ctx->Focus()->CommitEdit();
  const CommandPtr keep = c;
  const std::function<void()> run = action;
  run();
  return true;
}

bool twoChords(const CommandPtr& c) {
  return c && !c->section && c->enabled && c->shortcut.First.Valid() && c->shortcut.Then.Valid();
}

// Disabled commands are left out here and in twoChords, so their chords are not consumed and stay
// available to the focused widget.
bool oneChord(const CommandPtr& c) {
  return c && !c->section && c->enabled && c->shortcut.First.Valid() && !c->shortcut.Then.Valid();
}

}  // namespace

commandsHost::commandsHost() : toggle(MustParseChord("Mod+K")), scrim(NewScrim()) {}

std::shared_ptr<commandsHost> NewCommandsHost() { return std::make_shared<commandsHost>(); }

commandsHost& commandsHost::ToggleChord(std::string_view text) {
  if (base::Result<Chord> c = ParseChord(text)) toggle = *c;
  return *this;
}
commandsHost& commandsHost::Density(int64_t d) {
  density = d;
  return *this;
}
commandsHost& commandsHost::HintFooter(bool on) {
  hintFooter = on;
  return *this;
}

std::string commandsHost::ToggleLabel() const { return toggle.Label(); }

// Only the registry, the rows and the context are dropped. The pending chord, query, cursor and
// scope survive, so a sequence begun in one frame can end in a later one. Until ctx is set again
// it is null, hence the checks before its use.
void commandsHost::beginFrame() {
  cmds.clear();
  byID.clear();
  filtered.clear();
  ctx = nullptr;
}

void commandsHost::Register(const std::vector<CommandPtr>& commands) {
  for (const CommandPtr& c : commands) {
    if (!c || c->id.empty()) continue;
    // byID holds indexes into cmds, so entries may be replaced or appended within a frame but not
    // removed or reordered. Registering a, b and a second a gives two entries, with the second a
    // at index 0.
    auto it = byID.find(c->id);
    if (it != byID.end()) {
      cmds[it->second] = c;
      continue;
    }
    byID.emplace(c->id, cmds.size());
    cmds.push_back(c);
  }
}

bool commandsHost::Run(std::string_view id) {
  auto it = byID.find(id);
  if (it == byID.end()) return false;
  // Holds its own pointer, since the action may register commands and change cmds.
  const CommandPtr c = cmds[it->second];
  if (!runnable(c)) return false;
  return runCommand(ctx, c, c->run);
}

std::string commandsHost::Pending() const { return hasPending ? pending.Label() : std::string(); }

bool commandsHost::startsSequence(input::Key key, input::Mod mods) const {
  return std::any_of(cmds.begin(), cmds.end(), [&](const CommandPtr& c) {
    return twoChords(c) && c->shortcut.First.Matches(key, mods);
  });
}

// Only meaningful after a first chord was stored in pending. If several sequences fit, the one
// registered first wins.
CommandPtr commandsHost::matchSecond(input::Key key, input::Mod mods) const {
  for (const CommandPtr& c : cmds) {
    if (twoChords(c) && c->shortcut.First.Matches(pending.Key, pending.Mods) &&
        c->shortcut.Then.Matches(key, mods)) {
      return c;
    }
  }
  return nullptr;
}

CommandPtr commandsHost::matchShortcut(input::Key key, input::Mod mods) const {
  for (const CommandPtr& c : cmds) {
    if (oneChord(c) && c->shortcut.First.Matches(key, mods)) return c;
  }
  return nullptr;
}

// The order of the checks decides who gets a key: a waiting sequence, then the start of a new one,
// then the toggle chord, then one-chord commands. A chord that is both the toggle and the start of
// a sequence therefore starts the sequence while the palette is closed, and closes the palette
// while it is open.
void commandsHost::Dispatch(input::Keyboard& keyboard) {
  if (keyboard.Keys.empty()) return;
  // A dialog or the file dialog handles its own keys: only the commands that run over them are
  // taken from it.
  if (ctx != nullptr && ((ctx->DialogsPtr() && ctx->DialogsPtr()->Open()) ||
                         (ctx->FilesPtr() && ctx->FilesPtr()->Open()))) {
    std::vector<input::KeyEvent> kept;
    const std::vector<input::KeyEvent> keys = keyboard.Keys;
    for (const input::KeyEvent& ev : keys) {
      const CommandPtr c = matchShortcut(ev.Key, ev.Mods);
      if (c && c->overModals) {
        if (runnable(c)) runCommand(ctx, c, c->run);
        ctx->MarkNeedsPaint();
        continue;
      }
      kept.push_back(ev);
    }
    keyboard.Keys = std::move(kept);
    return;
  }
  std::vector<input::KeyEvent> kept;
  // The list may be replaced by an action (a command that types): walk a copy.
  const std::vector<input::KeyEvent> keys = keyboard.Keys;
  for (const input::KeyEvent& ev : keys) {
    if (hasPending) {
      // Cleared before the action runs, so Pending() is already empty inside it. The key is used
      // up whether or not it completes a sequence.
      hasPending = false;
      const CommandPtr c = matchSecond(ev.Key, ev.Mods);
      if (runnable(c)) runCommand(ctx, c, c->run);
      if (ctx != nullptr) ctx->MarkNeedsPaint();
      continue;
    }
    if (!Open && startsSequence(ev.Key, ev.Mods)) {
      pending = Chord(ev.Key, ev.Mods);
      hasPending = true;
      if (ctx != nullptr) ctx->MarkNeedsPaint();
      continue;
    }
    if (toggle.Valid() && toggle.Matches(ev.Key, ev.Mods)) {
      Toggle();
      continue;
    }
    const CommandPtr c = matchShortcut(ev.Key, ev.Mods);
    // With the palette open, ordinary chords stay in the list for its own key handling.
    if (Open && !(c && c->overModals)) {
      kept.push_back(ev);
      continue;
    }
    if (c) {
      // The chord is consumed even when runnable() refuses the command.
      if (runnable(c)) runCommand(ctx, c, c->run);
      if (ctx != nullptr) ctx->MarkNeedsPaint();
      continue;
    }
    kept.push_back(ev);
  }
  keyboard.Keys = std::move(kept);
}

// --- Opening and closing.

void commandsHost::Show() { ShowScope("", ""); }

// Each opening starts from an empty query and the first row, also when the palette is already open
// under another scope.
void commandsHost::ShowScope(std::string s, std::string ph) {
  scope = std::move(s);
  placeholder = std::move(ph);
  Open = true;
  query.clear();
  cursor = 0;
  hoverRow = -1;
  pointerSeen = false;
  resetListScroll();
  if (ctx != nullptr) ctx->MarkNeedsPaint();
}

void commandsHost::Hide() {
  Open = false;
  scope.clear();
  placeholder.clear();
  query.clear();
  cursor = 0;
  hoverRow = -1;
  pointerSeen = false;
  if (scrim) scrim->Hide();
  if (ctx != nullptr) ctx->MarkNeedsPaint();
}

void commandsHost::Toggle() {
  if (Open) {
    Hide();
  } else {
    Show();
  }
}

// --- Keys of the open palette.

void commandsHost::HandleKeys(const std::vector<input::KeyEvent>& keys) {
  if (!Open) return;
  for (const input::KeyEvent& ev : keys) {
    if (ev.Key == input::Key::Escape) {
      Hide();
      return;
    }
  }
}

std::vector<input::KeyEvent> commandsHost::FilterKeys(std::vector<input::KeyEvent> keys) {
  if (!Open) return keys;
  // beginFrame cleared the rows, so the cursor has nothing to point at until they are rebuilt.
  rebuildFilter();
  std::vector<input::KeyEvent> rest;
  for (const input::KeyEvent& ev : keys) {
    // An earlier key in this batch closed the palette; the remaining ones belong to whatever is
    // behind it.
    if (!Open) {
      rest.push_back(ev);
      continue;
    }
    const CommandPtr cur = cursor >= 0 && cursor < static_cast<int64_t>(filtered.size())
                               ? filtered[static_cast<size_t>(cursor)]
                               : nullptr;
    // Checked before the switch, so an alternative chord built on Enter or an arrow key wins over
    // that key's usual meaning.
    if (cur && !cur->section && cur->altRun && cur->alt.Valid() &&
        cur->alt.Matches(ev.Key, ev.Mods)) {
      activateAlt(cur);
      continue;
    }
    switch (ev.Key) {
      case input::Key::Up:
        moveCursor(-1);
        ensureCursorVisible();
        break;
      case input::Key::Down:
        moveCursor(1);
        ensureCursorVisible();
        break;
      case input::Key::Home:
        cursor = clampCursorToSelectable(filtered, 0);
        ensureCursorVisible();
        break;
      case input::Key::End:
        cursor = clampCursorToSelectable(filtered, static_cast<int64_t>(filtered.size()) - 1);
        ensureCursorVisible();
        break;
      case input::Key::Enter:
        activateCursor();
        break;
      default:
        rest.push_back(ev);
        // Continues the key loop, not the switch, so a key that is passed on asks for no repaint.
        continue;
    }
    if (ctx != nullptr) ctx->MarkNeedsPaint();
  }
  return rest;
}

void commandsHost::moveCursor(int64_t step) {
  const auto n = static_cast<int64_t>(filtered.size());
  if (n == 0) return;
  // The remainder of a negative number is negative in C++, so n is added before the second one:
  // from row 0 of 6, a step of -1 gives 5. Headers are then passed in the direction of the step.
  int64_t c = ((cursor + step) % n + n) % n;
  for (int64_t i = 0; i < n && IsSection(filtered[static_cast<size_t>(c)]); ++i) {
    c = ((c + step) % n + n) % n;
  }
  cursor = c;
}

void commandsHost::activateCursor() {
  rebuildFilter();
  if (cursor < 0 || cursor >= static_cast<int64_t>(filtered.size())) return;
  const CommandPtr c = filtered[static_cast<size_t>(cursor)];
  if (!c || c->section || !c->enabled) return;
  // Closing comes before the action, so an action that opens the palette again, perhaps with
  // another scope, is not undone. A command without an action still closes it.
  Hide();
  if (c->run) runCommand(ctx, c, c->run);
}

void commandsHost::activateAlt(const CommandPtr& c) {
  if (!c || !c->enabled || !c->altRun) return;
  Hide();
  runCommand(ctx, c, c->altRun);
}

void commandsHost::rebuildFilter() {
  // The scope passed is never null: an empty one selects the commands whose own scope is empty,
  // not all commands.
  filtered = filterScope(cmds, &scope, query);
  cursor = filtered.empty() ? 0 : clampCursorToSelectable(filtered, cursor);
}

}  // namespace zelk::ui
