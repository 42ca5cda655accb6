// The message log of a WebSocket editor: every event of its connections, newest first, with the
// selected one in full below.
#include <algorithm>
#include <charconv>
#include <ctime>

#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/strings.hpp"
#include "base/utf8.hpp"
#include "ui/container/code_editors.hpp"
#include "ui/container/json_format.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/title_row.hpp"
#include "ui/container/websocket/websocket.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::ui::container::websocket {

namespace zui = zelk::ui;

namespace {

// Counted in code points read from the payload, not in characters drawn: a control byte shown as a
// longer escape such as \x1b still counts as one.
constexpr size_t kPreviewRunes = 200;
constexpr size_t kPreviewBytes = 16;

bool isSent(const Event& ev) { return ev.Dir == egress::websocket::kSent; }
bool isReceived(const Event& ev) { return ev.Dir == egress::websocket::kReceived; }

// The loop variable is unsigned because a signed byte of 0x80 or above would give a negative index
// into digits.
std::string hexBytes(std::string_view data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace

// Folds each run of white space into one space and drops it at both ends. A space is only noted in
// gap and written once a visible character follows, so "  a\t\n b  " gives "a b".
std::string oneLine(std::string_view text) {
  // Reads no further than the cut: a payload may be megabytes.
  std::string out;
  size_t runes = 0;
  bool gap = false;
  for (size_t i = 0; i < text.size();) {
    size_t w = 0;
    const char32_t r = base::utf8::Decode(text.substr(i), &w);
    // Moves on by at least one byte even if nothing was decoded; otherwise the loop would never
    // end.
    if (w == 0) w = 1;
    if (base::utf8::IsSpace(r)) {
      gap = runes > 0;
      i += w;
      continue;
    }
    // Tested only when another visible character is at hand, so exactly 200 characters, even with
    // white space after them, come back without an ellipsis.
    if (runes == kPreviewRunes) return out + "\u2026";
    if (gap) {
      out += ' ';
      gap = false;
      // The joining space counts towards the limit too. If it is the 200th, the ellipsis is right
      // because the visible character after it is still unwritten.
      if (++runes == kPreviewRunes) return out + "\u2026";
    }
    // A peer's controls and bidi characters are drawn as escapes.
    out.append(base::Printable(text.substr(i, w)));
    ++runes;
    i += w;
  }
  return out;
}

// The text of the Message cell. A ping or pong shows its name only, even with a payload (detailOf
// dumps that), and a kind not named here, such as "close", shows its Info.
std::string preview(const Event& ev) {
  if (ev.Kind == "ping") return "Ping";
  if (ev.Kind == "pong") return "Pong";
  if (ev.Kind == "text") return oneLine(ev.Data);
  if (ev.Kind == "binary") {
    std::string out = "Binary \u00b7 " + hexBytes(std::string_view(ev.Data).substr(0, kPreviewBytes));
    if (ev.Data.size() > kPreviewBytes) out += "\u2026";
    return out;
  }
  return ev.Info;
}

// Each row holds an eight-digit hex offset, sixteen three-character byte columns with an extra
// space after the eighth, then the same bytes as text. Empty input gives an empty string.
std::string hexDump(std::string_view data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t off = 0; off < data.size(); off += 16) {
    char head[16];
    std::snprintf(head, sizeof head, "%08zx  ", off);
    out += head;
    const std::string_view line = data.substr(off, 16);
    for (size_t i = 0; i < 16; ++i) {
      if (i < line.size()) {
        const auto b = static_cast<unsigned char>(line[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
      } else {
        // Pads a short last row so that its text column lines up with the rows above: 3 bytes
        // leave 13 blank columns, 39 spaces.
        out += "   ";
      }
      if (i == 7) out += ' ';
    }
    out += " |";
    for (unsigned char b : line) out += (b >= 0x20 && b < 0x7f) ? static_cast<char>(b) : '.';
    out += "|\n";
  }
  return out;
}

// The full text for the lower pane, and whether to highlight it as JSON. A ping or pong without
// payload passes every branch and ends at preview, so the pane reads "Ping" and not an empty dump.
detail detailOf(const Event& ev) {
  if ((ev.Kind == "ping" || ev.Kind == "pong") && !ev.Data.empty()) {
    return {std::string(ev.Kind == "ping" ? "Ping" : "Pong") + " payload:\n" + hexDump(ev.Data)};
  }
  if (ev.Kind == "text") {
    const std::string_view body = base::TrimSpace(ev.Data);
    if (!body.empty()) {
      // Only the test for blank text uses the trimmed body; the formatter gets the whole payload.
      // If it reports an error, the text is shown exactly as it came, without highlighting.
      FormattedBody f = FormatJSONBody(ev.Data, EditorIndent());
      if (!f.err) return {std::move(f.text), true};
    }
    return {ev.Data};
  }
  if (ev.Kind == "binary") return {hexDump(ev.Data)};
  return {ev.Info.empty() ? preview(ev) : ev.Info};
}

// Direction is tested before kind, so a sent ping gets the up arrow. The kind matters only for
// events that were neither sent nor received.
zelk::icons::Icon eventIcon(const Event& ev) {
  if (isSent(ev)) return zelk::icons::ArrowUp;
  if (isReceived(ev)) return zelk::icons::ArrowDown;
  if (ev.Kind == "error") return zelk::icons::CircleAlert;
  if (ev.Kind == "open") return zelk::icons::Plug;
  if (ev.Kind == "close") return zelk::icons::Unplug;
  return zelk::icons::Info;
}

std::string eventSize(const Event& ev) {
  return ev.IsMessage() ? FormatBytes(static_cast<int64_t>(ev.Data.size())) : "";
}

std::string localClock(base::Time t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  // Rounds down rather than towards zero, which keeps the milliseconds in 0 to 999 before the
  // epoch as well: -1 ms becomes second -1 and milli 999.
  std::time_t secs = static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(ms).count());
  const int64_t milli = ms.count() - static_cast<int64_t>(secs) * 1000;
  std::tm tm{};
  if (::localtime_r(&secs, &tm) == nullptr) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(milli));
  return buf;
}

// Must run before add, clear or view, which all use the table made here. The click handler
// captures this, so the log must stay at the same address afterwards.
void messageLog::init(const std::string& requestID) {
  id = requestID;
  table = zui::NewTable({{.ID = "msg", .Label = "Message"},
                         {.ID = "time", .Label = "Time", .Width = 130},
                         {.ID = "size", .Label = "Size", .Width = 80}},
                        {});
  table->Editable = false;
  table->Selectable = true;
  table->MinHeight = 120;
  table->OnRowClick = [this](const std::string& rowID) {
    int64_t seq = 0;
    const char* end = rowID.data() + rowID.size();
    // The whole row ID has to be a number, or the selection stays as it was. The empty ID needs
    // its own test: parsing it also stops at end.
    if (std::from_chars(rowID.data(), end, seq).ptr != end || rowID.empty()) return;
    selected = seq;
    showDetail();
  };
  detail = NewResponseEditor(std::string_view(), zelk::highlight::NewNoop());
}

// The one measure behind bytes. Adding and dropping must both use it, or the running total drifts
// away from what entries holds.
int64_t eventBytes(const Event& ev) {
  return static_cast<int64_t>(ev.Data.size() + ev.Info.size());
}

// Takes a batch in order of arrival: numbers and counts its events, appends them to entries, drops
// the oldest beyond the entry and byte limits, then brings the table into line without remaking
// the old rows.
void messageLog::add(const std::vector<Event>& batch, int64_t droppedSent,
                     int64_t droppedReceived, int64_t droppedOther, int64_t droppedForSize) {
  // Events dropped on the way still count and keep their numbers.
  nextSeq += droppedSent + droppedReceived + droppedOther;
  sent += droppedSent;
  received += droppedReceived;
  // Changes only the count behind the note in view; numbering and the sent and received totals
  // come from the other three arguments.
  dropped += droppedForSize;
  // Only the newest kMaxLogEntries of a batch can stay: the others get no cells.
  const size_t skip = batch.size() > kMaxLogEntries ? batch.size() - kMaxLogEntries : 0;
  for (size_t i = 0; i < batch.size(); ++i) {
    const Event& ev = batch[i];
    ++nextSeq;
    if (ev.IsMessage() && isSent(ev)) ++sent;
    if (ev.IsMessage() && isReceived(ev)) ++received;
    // Comes after the numbering and counting, so a skipped event still uses up its number: of 5003
    // events with a limit of 5000, the first one kept is number 4.
    if (i < skip) continue;
    auto cells = std::make_shared<zui::TableCells>();
    (*cells)["msg"] = preview(ev);
    (*cells)["time"] = localClock(ev.At);
    (*cells)["size"] = eventSize(ev);
    entries.push_back(logEntry{nextSeq, ev,
                               zui::TableRow{.ID = std::to_string(nextSeq),
                                             .Cells = std::move(cells),
                                             .Icon = eventIcon(ev)}});
    bytes += eventBytes(ev);
  }
  size_t drop = entries.size() > kMaxLogEntries ? entries.size() - kMaxLogEntries : 0;
  // Remembers how many go because of the entry limit. Only the drops beyond that are added to
  // dropped, since the note in view speaks of size alone.
  const size_t byCount = drop;
  int64_t left = bytes;
  for (size_t i = 0; i < drop; ++i) left -= eventBytes(entries[i].ev);
  // The newest entry always stays, whatever its size.
  while (left > kMaxLogBytes && drop + 1 < entries.size()) {
    left -= eventBytes(entries[drop].ev);
    ++drop;
  }
  if (drop > 0) {
    dropped += static_cast<int64_t>(drop - byCount);
    bytes = left;
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  // The byte limit may have removed events of this very batch, so no more than what is left in
  // entries can be new.
  const size_t added = std::min(batch.size() - skip, entries.size());
  // The table's rows are the entries before this batch, newest first: the new ones go on top
  // and the dropped ones come off the bottom, so a batch costs what it adds.
  std::vector<zui::TableRow>& rows = table->Rows;
  // Holds only if the rows matched the entries before this batch. With 2 old rows, 70 new events
  // and 8 dropped, 64 entries remain and 2 + 64 is not 64 + 8, so the table is rebuilt. The second
  // test keeps the erase below inside the vector.
  if (rows.size() + added != entries.size() + drop || drop > rows.size()) {
    rebuild();
    return;
  }
  rows.erase(rows.end() - static_cast<std::ptrdiff_t>(drop), rows.end());
  std::vector<zui::TableRow> fresh;
  fresh.reserve(added);
  for (auto it = entries.rbegin(); it != entries.rbegin() + static_cast<std::ptrdiff_t>(added);
       ++it) {
    fresh.push_back(it->row);
    fresh.back().Selected = it->seq == selected;
  }
  rows.insert(rows.begin(), std::make_move_iterator(fresh.begin()),
              std::make_move_iterator(fresh.end()));
  // The rows were edited directly and not through SetRows, so the filter is set again over the new
  // contents.
  table->SetFilter(filter);
}

// nextSeq and filter are left alone: numbers are not reused after clearing, and the search text
// stays in force. The selection is reset before showDetail, which therefore empties the editor.
void messageLog::clear() {
  entries.clear();
  sent = received = selected = 0;
  bytes = dropped = 0;
  rebuild();
  showDetail();
}

// Numbers start at 1, which leaves 0 to mean no selection. Also null when the selected event has
// been dropped. The result points into entries, so don't keep it across add or clear.
const logEntry* messageLog::entry() const {
  if (selected == 0) return nullptr;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->seq == selected) return &*it;
  }
  return nullptr;
}

// Copies every row, newest first, so it costs the whole log; add uses it only when it cannot patch
// the table.
void messageLog::rebuild() {
  std::vector<zui::TableRow> rows;
  rows.reserve(entries.size());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    rows.push_back(it->row);
    rows.back().Selected = it->seq == selected;
  }
  table->SetRows(std::move(rows));
  if (table->Filter != filter) table->SetFilter(filter);
}

void messageLog::showDetail() {
  const logEntry* e = entry();
  if (e == nullptr) {
    detail = ReplaceEditor(detail, std::string_view(), zelk::highlight::NewNoop());
    return;
  }
  // Qualified because the member detail hides the type of the same name inside this class.
  websocket::detail d = detailOf(e->ev);
  detail = ReplaceEditor(detail, d.text,
                         d.json ? zelk::highlight::NewJSON() : zelk::highlight::NewNoop());
}

void messageLog::close() {
  if (detail) detail->Close();
}

zui::ViewPtr messageLog::view(const zelk::theme::Theme& th, zui::Ctx& ctx, const Deps& deps) {
  if (entries.empty()) {
    return zui::Column(MutedParagraph(
                           "No messages yet. Connect, then send a message from the Message tab."))
        ->Grow(1);
  }
  auto search = zui::TextField("ws-filter-" + id, filter)
                    ->Placeholder("Filter messages")
                    ->IconStart(zelk::icons::Search)
                    ->Grow(1)
                    ->OnChange([this](const std::string& text) {
                      // Kept here as well as in the table, because add and rebuild set the table's
                      // filter from this member.
                      filter = text;
                      table->SetFilter(filter);
                    });
  auto clearButton = zui::Button("ws-clear-" + id, "Clear")
                         ->IconStart(zelk::icons::Eraser)
                         ->Tooltip("Clear the message log")
                         ->OnClick([this] { clear(); });
  auto bar = zui::Row(search, clearButton)->Gap(th.Spacing.S)->Align(zelk::layout::Align::Center);
  zui::ViewPtr droppedNote;
  if (dropped > 0) {
    droppedNote = MutedParagraph(base::Sprintf("%d older %s dropped to keep the log under %s.",
                                               dropped, dropped == 1 ? "event was" : "events were",
                                               FormatBytes(kMaxLogBytes)));
  }
  zui::ViewPtr lower;
  // Asks entry and not selected: add can drop the selected event without touching the detail
  // editor, and its old text must not show then.
  if (entry() != nullptr) {
    lower = ResponseEditorMenu(detail, ctx, "message.txt", deps);
  } else {
    lower = MutedParagraph("Select a message to see it in full.");
  }
  auto split = zui::Splitter("ws-log-split-" + id, zui::AxisVertical,
                             zui::ViewPtr(zui::ViewOf(table)->Grow(1)),
                             zui::ViewPtr(zui::Column(lower)->Grow(1)))
                   ->Percents(60, 40)
                   ->HandleOnHover()
                   ->Grow(1);
  if (droppedNote) return zui::Column(bar, droppedNote, split)->Gap(th.Spacing.S)->Grow(1);
  return zui::Column(bar, split)->Gap(th.Spacing.S)->Grow(1);
}

}  // namespace tavlen::ui::container::websocket
