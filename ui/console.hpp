#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "internal/logger/logger.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/view.hpp"
#include "zelk/ui/editor/editor.hpp"

// The console drawer over the in-memory log and the list of past notifications. UI thread only.
namespace tavlen::ui {

// The state of the log and the filter an editor was built from.
struct consoleSig {
  size_t count = 0;
  base::Time last;
  std::string lastM;
  int level = 0;
  bool operator==(const consoleSig&) const = default;
};

// Hands out precomputed tokens once: the console's text never changes under its editor.
class logHighlighter final : public zelk::highlight::Highlighter {
 public:
  explicit logHighlighter(zelk::highlight::Tokens tokens) : tokens(std::move(tokens)) {}
  void Close() override {}
  std::optional<zelk::highlight::Tokens> Poll() override;
  void Update(std::string_view) override {}
  void UpdateEdit(std::string_view, const zelk::highlight::Edit&) override {}

  zelk::highlight::Tokens tokens;
  bool sent = false;
};

// "1 error", "2 warnings".
std::string countLabel(size_t n, const std::string& word);

// The log's lines in a drawer below the page, newest first, filtered by level.
class ConsolePanel {
 public:
  void Toggle() { visible = !visible; }
  void Show() { visible = true; }
  void Hide() { visible = false; }
  bool IsVisible() const { return visible; }

  // The page inside the drawer; the console itself is laid out every frame, open or not.
  zelk::ui::ViewPtr Wrap(zelk::ui::Ctx& ctx, zelk::ui::ViewPtr page);
  // Header and body.
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx);

  zelk::ui::ViewPtr header(zelk::ui::Ctx& ctx, const std::vector<logger::Log>& entries);
  // Rebuilds the editor when the log or the filter changed; whether an editor is shown.
  bool syncEditor(const std::vector<logger::Log>& entries);
  // Every entry, oldest first, with its date: the text "Copy all logs" gives.
  static std::string formatLogs(const std::vector<logger::Log>& entries);

  int level = 0;
  bool visible = false;
  zelk::ui::EditorPtr ed;
  consoleSig sig;
  bool synced = false;
  // Editors built so far.
  int64_t builds = 0;
  // The log as last read and the logger's revision then: a frame with no new entry reuses it
  // instead of copying a thousand entries.
  std::vector<logger::Log> logs;
  uint64_t logsRev = 0;
  bool logsRead = false;
};

// The notifications the application showed, newest 100.
class NotificationHistory {
 public:
  static constexpr size_t kMax = 100;

  void Add(std::string text, zelk::ui::ToastVariant kind);
  // Newest first, coloured by kind.
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx);

  struct notificationItem {
    std::string text;
    zelk::ui::ToastVariant kind{};
  };
  std::vector<notificationItem> items;
};

}  // namespace tavlen::ui
