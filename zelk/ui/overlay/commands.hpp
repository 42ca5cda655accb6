#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zelk/ui/core/chord.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/overlay.hpp"
#include "zelk/ui/overlay/command.hpp"

namespace zelk::ui {

// How tall palette rows are: 1 compact (one line), anything else two lines.
using Density = int64_t;
inline constexpr Density DensityComfortable = 0;
inline constexpr Density DensityCompact = 1;

// The window's commands: the frame's registry, shortcut dispatch and the command palette (a modal
// list of the registered commands, filtered by a fuzzy query). The registry is emptied at every
// frame start and filled by the application's build; Dispatch runs in the same pass's input phase.
class commandsHost final : public CommandsHost,
                           public Focusable,
                           public KeyFilterer,
                           public std::enable_shared_from_this<commandsHost> {
 public:
  commandsHost();

  // Settings; each returns the host. A toggle chord that does not parse changes nothing.
  commandsHost& ToggleChord(std::string_view text);
  commandsHost& Density(int64_t d);
  commandsHost& HintFooter(bool on);

  // CommandsHost.
  void beginFrame() override;
  layout::ElementPtr Layout(Ctx& ctx) override;
  void Dispatch(input::Keyboard& keyboard) override;
  void Register(const std::vector<CommandPtr>& commands) override;
  bool Run(std::string_view id) override;
  std::string Pending() const override;
  std::string ToggleLabel() const override;
  bool IsOpen() const override { return Open; }
  void Show() override;
  void ShowScope(std::string scope, std::string placeholder) override;
  void Hide() override;
  void Toggle() override;

  // Focusable: the palette is the modal while open; its search field takes the typing.
  void Blur() override {}
  bool CapturesTab() override { return false; }
  void Focus() override {}
  layout::ElementPtr FocusEl() override { return panel; }
  bool FocusOnClick() override { return false; }
  bool Focused() override { return Open; }
  void HandleKeys(const std::vector<input::KeyEvent>& keys) override;
  void HandleText(const std::vector<char32_t>&) override {}
  std::vector<input::KeyEvent> FilterKeys(std::vector<input::KeyEvent> keys) override;

  // Dispatch steps.
  bool startsSequence(input::Key key, input::Mod mods) const;
  CommandPtr matchSecond(input::Key key, input::Mod mods) const;
  CommandPtr matchShortcut(input::Key key, input::Mod mods) const;

  // Palette steps.
  void rebuildFilter();
  void moveCursor(int64_t step);
  void activateCursor();
  void activateAlt(const CommandPtr& c);
  void ensureCursorVisible();
  // Puts the list back at its top: the scroll view outlives a closing of the palette.
  void resetListScroll();
  float commandRowHeight() const;
  float sectionRowHeight() const;
  float rowHeight(size_t i) const;
  float searchAreaHeight() const;
  float footerHeight() const;
  // Top of row i and the height of every row.
  float rowOffset(size_t i) const;
  float contentHeight() const;
  // The card's rectangle for the viewport.
  render::Rect cardRect(float vw, float vh) const;

  // The frame's registry.
  std::vector<CommandPtr> cmds;
  struct idHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, size_t, idHash, std::equal_to<>> byID;
  Chord toggle;
  Chord pending;
  bool hasPending = false;
  Ctx* ctx = nullptr;
  bool Open = false;
  // The palette.
  ScrimPtr scrim;
  layout::ElementPtr panel;
  std::string query;
  int64_t cursor = 0;
  std::string scope;
  std::string placeholder;
  std::vector<CommandPtr> filtered;
  int64_t hoverRow = -1;
  layout::ElementPtr listHost;
  float listView = 0;
  float searchH = 0;
  float lastPointerX = 0;
  float lastPointerY = 0;
  bool pointerSeen = false;
  int64_t density = DensityComfortable;
  bool hintFooter = false;
};

std::shared_ptr<commandsHost> NewCommandsHost();

}  // namespace zelk::ui
