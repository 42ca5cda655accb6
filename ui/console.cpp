/*
 * Turns the in-memory log into a read-only editor inside a bottom drawer, and past notifications
 * into a bounded, scrolling list. Each frame, Wrap calls Layout, which copies the log again only
 * when the logger's revision has moved, then passes the entries to syncEditor and header.
 * syncEditor builds the text and its colour spans in one pass, so their byte offsets agree, and
 * keeps the editor until the signature of log and filter changes. The filter, clear and close
 * controls just change the panel or the logger; the next layout picks that up.
 */
#include "ui/console.hpp"

#include "base/printable.hpp"
#include "base/strings.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/input/clipboard.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/overlay/drawer.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/segmented.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::ui {

namespace zui = zelk::ui;
namespace icons = zelk::icons;

namespace {

struct levelItem {
  const char* label;
  const char* value;
};
// An index into this table is what the panel's level field holds and what the segmented control
// reports. The value is compared with an entry's Level, and the empty one lets every entry
// through. syncEditor's bound of 4 has to follow the length of this table.
constexpr levelItem kLevels[] = {{"All", ""}, {"Info", "info"}, {"Warn", "warn"}, {"Error", "error"}};

// Print entries and any level not named here get 9.
zelk::theme::ColorClass logClass(const std::string& level) {
  if (level == logger::kLevelInfo) return 8;
  if (level == logger::kLevelWarn) return 7;
  if (level == logger::kLevelError) return 6;
  return 9;
}

// Output that another program wrote: every line of it starts with its source's mark on screen,
// "script › ".
bool marked(const logger::Log& e) { return e.Level == logger::kLevelPrint && !e.Source.empty(); }

// The source is escaped as well, so a break inside it cannot split the mark over two rows.
std::string markOf(const logger::Log& e) { return base::Printable(e.Source) + " \u203a "; }

// "[14:03:09] WARN: disk low" in the zone the entry was stamped in; other programs' output bare.
// One row either way: a name or a peer's message in it never starts a row that would read as
// one of the program's.
std::string screenLine(const logger::Log& e) {
  if (e.Level == logger::kLevelPrint) return base::Printable(e.Message);
  // FormatTime puts the date first: in "2025-01-02 14:03:09" the date and its space take 11
  // characters, so substr(11) leaves "14:03:09".
  return "[" + logger::FormatTime(e).substr(11) + "] " + base::ToUpperASCII(e.Level) + ": " +
         base::Printable(e.Message);
}

// Takes a pointer to member so one helper serves every spacing step; the fallback applies while
// the context has no theme.
float spacing(zui::Ctx& ctx, float zelk::theme::Spacing::*field, float fallback) {
  const zelk::theme::Theme* th = ctx.Theme();
  return th != nullptr ? th->Spacing.*field : fallback;
}

}  // namespace

std::optional<zelk::highlight::Tokens> logHighlighter::Poll() {
  // Later calls return nullopt, which means nothing new rather than no colours.
  if (sent) return std::nullopt;
  sent = true;
  return tokens;
}

std::string countLabel(size_t n, const std::string& word) {
  if (n == 1) return "1 " + word;
  return std::to_string(n) + " " + word + "s";
}

zui::ViewPtr ConsolePanel::Wrap(zui::Ctx& ctx, zui::ViewPtr page) {
  // A change the drawer reports is written back to visible, so the next frame's Open(visible)
  // agrees with it.
  return zui::Drawer("console-drawer", Layout(ctx), std::move(page))
      ->Open(visible)
      ->Edge(zui::EdgeBottom)
      ->Push()
      ->Size(180)
      ->Resizable(true)
      ->Grow(1)
      ->OnOpenChange([this](bool open) { visible = open; });
}

zui::ViewPtr ConsolePanel::Layout(zui::Ctx& ctx) {
  // The revision is read first: an entry added in between makes the next frame read again.
  const uint64_t rev = logger::Revision();
  // logsRead forces the first read: logsRev starts at 0, which a logger's revision could equal.
  if (!logsRead || rev != logsRev) {
    logs = logger::GetLogs();
    logsRev = rev;
    logsRead = true;
  }
  const std::vector<logger::Log>& entries = logs;
  zui::ViewPtr body;
  // Runs before ViewOf(ed), because it may replace the editor or drop it. False also covers a log
  // whose entries are all hidden by the filter.
  if (syncEditor(entries)) {
    body = zui::ViewOf(ed)->Grow(1);
  } else {
    body = zui::Column(zui::Caption("No logs")->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted)))
               ->Padding(spacing(ctx, &zelk::theme::Spacing::S, 8))
               ->Grow(1);
  }
  return zui::Column(header(ctx, entries), body)->Grow(1)->Background(zui::TokenChrome);
}

zui::ViewPtr ConsolePanel::header(zui::Ctx& ctx, const std::vector<logger::Log>& entries) {
  size_t warnings = 0;
  size_t errors = 0;
  // Counts every entry, not just those the filter shows, so an error stays announced while "Info"
  // is selected.
  for (const auto& e : entries) {
    if (e.Level == logger::kLevelWarn) ++warnings;
    if (e.Level == logger::kLevelError) ++errors;
  }
  std::vector<zui::ViewPtr> parts;
  parts.push_back(zui::Caption("CONSOLE"));
  if (errors > 0) parts.push_back(zui::Badge(countLabel(errors, "error"))->Tone(zui::ToneError));
  if (warnings > 0) {
    parts.push_back(zui::Badge(countLabel(warnings, "warning"))->Tone(zui::ToneWarning));
  }
  parts.push_back(zui::Spacer());
  std::vector<zui::SegmentItem> items;
  for (const levelItem& l : kLevels) items.push_back(zui::SegmentItem{{}, l.label, l.value});
  parts.push_back(zui::Segmented("console-level", std::move(items))
                      ->Selected(level)
                      ->Height(22)
                      ->OnSelectItem([this](int64_t i, const std::string&) {
                        level = static_cast<int>(i);
                      }));
  parts.push_back(zui::IconButton("console-clear", icons::Trash2)
                      ->Tooltip("Clear")
                      ->Height(22)
                      ->OnClick([] { logger::Clear(); }));
  // The click comes after this function has returned, so the handler keeps a pointer to the
  // context, which must still be alive then. It reads the log afresh and so copies what is there
  // at the click, whatever the filter.
  zui::Ctx* c = &ctx;
  parts.push_back(zui::IconButton("console-copy", icons::Copy)
                      ->Tooltip("Copy all logs")
                      ->Height(22)
                      ->OnClick([c] {
                        if (c->Clipboard() != nullptr) {
                          c->Clipboard()->Set(formatLogs(logger::GetLogs()));
                        }
                      }));
  parts.push_back(zui::IconButton("console-close", icons::X)
                      ->Tooltip("Close")
                      ->Height(22)
                      ->OnClick([this] { visible = false; }));
  return zui::Row(std::move(parts))
      ->Align(zelk::layout::Align::Center)
      ->Gap(spacing(ctx, &zelk::theme::Spacing::XS, 4))
      ->Height(30)
      ->PaddingLeft(spacing(ctx, &zelk::theme::Spacing::S, 8))
      ->PaddingRight(spacing(ctx, &zelk::theme::Spacing::XS, 4));
}

bool ConsolePanel::syncEditor(const std::vector<logger::Log>& entries) {
  consoleSig now;
  now.count = entries.size();
  now.level = level;
  // The count alone would not move if one entry went and another came; the newest entry's time and
  // message help to tell such logs apart.
  if (!entries.empty()) {
    now.last = entries.back().Time;
    now.lastM = entries.back().Message;
  }
  // Without synced, the first call on an empty log at level 0 would match the default signature. A
  // match can also stand for an empty result, hence the test of ed.
  if (synced && now == sig) return ed != nullptr;
  sig = now;
  synced = true;

  // A level outside the table falls back to "All".
  std::string filter = kLevels[level >= 0 && level < 4 ? level : 0].value;
  std::string text;
  zelk::highlight::Tokens tokens;
  // Appends a part and records its byte range, end excluded. The mark "script › " takes 11 bytes,
  // since "›" is three in UTF-8, so on the first row it covers 0 to 11 and the printed text starts
  // at 11.
  auto add = [&](std::string_view part, zelk::theme::ColorClass cls) {
    auto start = static_cast<int64_t>(text.size());
    text += part;
    tokens.push_back({start, static_cast<int64_t>(text.size()), cls});
  };
  // Walking backwards puts the newest entry on top, while the lines inside one entry keep their
  // printed order.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!filter.empty() && it->Level != filter) continue;
    if (!text.empty()) text += '\n';
    if (!marked(*it)) {
      add(screenLine(*it), logClass(it->Level));
      continue;
    }
    bool first = true;
    for (const std::string& line : base::PrintableLines(it->Message)) {
      if (!first) text += '\n';
      first = false;
      add(markOf(*it), zelk::theme::kKeyword);
      add(line, logClass(it->Level));
    }
  }
  float scroll = 0;
  if (ed) {
    // The scroll offset must be read before the old editor is closed. With no old editor, or after
    // a filter that matched nothing, the new one starts at the top.
    scroll = ed->ScrollPx;
    ed->Close();
    ed.reset();
  }
  if (text.empty()) return false;
  ed = zui::NewEditor(text, std::make_unique<logHighlighter>(std::move(tokens)),
                      {zui::WithReadOnly(), zui::WithoutGutter(), zui::WithSoftWrap(true)});
  // A wrapped row starts indented: only a line of its own begins at the left edge, so a long
  // printed line cannot wrap into what looks like a line of the program's.
  ed->SetWrapIndent(zui::WrapIndentDeeper);
  ed->ScrollPx = scroll;
  ++builds;
  return true;
}

std::string ConsolePanel::formatLogs(const std::vector<logger::Log>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (!marked(e)) {
      out += logger::FormatLine(e) + "\n";
      continue;
    }
    // Each line another program wrote carries the entry's stamp and level, as one of its own.
    logger::Log line = e;
    // Only Message changes between the lines; the copied text carries no source mark.
    for (std::string& text : base::PrintableLines(e.Message)) {
      line.Message = std::move(text);
      out += logger::FormatLine(line) + "\n";
    }
  }
  return out;
}

void NotificationHistory::Add(std::string text, zui::ToastVariant kind) {
  items.push_back(notificationItem{std::move(text), kind});
  // Drops from the front, the oldest: with 101 items, end minus 100 is the second one, so exactly
  // one goes.
  if (items.size() > kMax) items.erase(items.begin(), items.end() - kMax);
}

zui::ViewPtr NotificationHistory::Layout(zui::Ctx& ctx) {
  float s = spacing(ctx, &zelk::theme::Spacing::S, 8);
  std::vector<zui::ViewPtr> rows;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    // Kinds other than Warning and Error keep the muted colour.
    zui::Token colour = zui::TokenForegroundMuted;
    if (it->kind == zui::ToastVariant::Warning) colour = zui::TokenWarning;
    if (it->kind == zui::ToastVariant::Error) colour = zui::TokenError;
    rows.push_back(zui::Paragraph(it->text)->Style(zui::Spec{}.TextColor(colour)));
  }
  if (rows.empty()) {
    rows.push_back(zui::Text("No notifications")->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted)));
  }
  return zui::Column(zui::Strong("Notifications")->Margin(s),
                     zui::Scroll("notif-scroll", zui::Column(std::move(rows))->Gap(s)))
      ->Gap(s)
      ->Grow(1);
}

}  // namespace tavlen::ui
