// The Message tab: the bar of format, keep and send above the message editor, and the saved
// messages of the Saved tab.
#include "base/encoding.hpp"
#include "ui/container/json_format.hpp"
#include "ui/container/title_row.hpp"
#include "ui/container/websocket/websocket.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/select.hpp"

namespace tavlen::ui::container::websocket {

namespace zui = zelk::ui;

namespace {

// Built once, on the first call. The second string of each pair is the value that messageBar
// compares with MessageFormat and passes to setFormat; the first is only shown.
const std::vector<zui::SelectOption>& formatOptions() {
  static const std::vector<zui::SelectOption> o = {
      {"Text", "text"}, {"JSON", "json"}, {"Binary (base64)", "binary"}};
  return o;
}

}  // namespace

// An unknown format reads as "Text", in line with messageBar, which then selects the first option.
std::string formatLabel(std::string_view format) {
  if (format == "json") return "JSON";
  if (format == "binary") return "Binary";
  return "Text";
}

// Picks the level for the next frame from the width the bar got and the width it needed at level
// built. Level 0 is the widest and 4 the narrowest; fit[i] is the last measured need of level i, 0
// when not measured. Stepping back needs a known need that fits, so the bar does not flip between
// two levels. With fit {400, 380, 300, 200, 0}, built 4 and width 390 the result is 1: 200, 300
// and 380 fit, 400 does not.
int nextBarLevel(msgBar& bar, int built, float width, float need) {
  bar.fit[static_cast<size_t>(built)] = need;
  int i = built;
  while (i > 0 && bar.fit[static_cast<size_t>(i - 1)] > 0 &&
         width >= bar.fit[static_cast<size_t>(i - 1)]) {
    --i;
  }
  // Moves on only if no step back was taken, and level 4 stays even when too narrow. With fit
  // {400, 380, 300, 0, 0}, built 0 and width 250, levels 1 and 2 are skipped and the unmeasured 3
  // is returned.
  if (i == built && need > width && built < 4) {
    i = built + 1;
    // Levels known not to fit are skipped; one not yet measured is tried.
    while (i < 4 && bar.fit[static_cast<size_t>(i)] > width) ++i;
  }
  return i;
}

std::vector<zui::ViewPtr> Container::messagePane(zui::Ctx& ctx, const zelk::theme::Theme& th) {
  zui::ViewPtr editor;
  if (spec().MessageFormat == domain::kMessageFormatJSON) {
    editor = JSONBodyEditor("ws-msg-" + req.ID(), msgEd, nullptr, deps);
  } else {
    editor = zui::ViewOf(msgEd)->Grow(1);
  }
  return {messageBar(ctx, th), editor};
}

zui::ViewPtr Container::messageBar(zui::Ctx& ctx, const zelk::theme::Theme& th) {
  const float bodySize = th.Typography.Body.Size;
  // Measured widths hold for one body text size. Another size drops them and starts again at level
  // 0.
  if (bar.size != bodySize) bar = msgBar{.level = 0, .fit = {}, .size = bodySize};
  // What each level gives up: 1 moves the key chord from the Send button into its tooltip, 2 turns
  // Save message into an icon, 3 does the same to Send, and 4 narrows the format choice from 170
  // to 110.
  const int level = bar.level;
  const std::string id = req.ID();
  const std::string chord = ChordLabel("Mod+Enter");
  std::shared_ptr<const zui::ComponentStyles> held = zui::ThemeStyles(th);
  const zui::ComponentStyles styles = held ? *held : zui::StylesFor(&th);

  int64_t selected = 0;
  for (size_t i = 0; i < formatOptions().size(); ++i) {
    if (formatOptions()[i].Value == spec().MessageFormat) selected = static_cast<int64_t>(i);
  }
  auto format = zui::Select("ws-format-" + id, formatOptions())
                    ->Selected(selected)
                    ->Width(level == 4 ? 110 : 170)
                    ->OnSelectItem([this](int64_t, const std::string& v) { setFormat(v); });

  const char* keepTip = "Keep this message in the Saved tab";
  zui::NodePtr keep;
  if (level <= 1) {
    keep = zui::Button("ws-keep-" + id, "Save message")
               ->IconStart(zelk::icons::BookmarkPlus)
               ->Tooltip(keepTip);
  } else {
    keep = zui::IconButton("ws-keep-icon-" + id, zelk::icons::BookmarkPlus)
               ->Style(styles.ButtonSecondary)
               ->Tooltip(keepTip);
  }
  keep->OnClick([this] { saveDraft(); });

  // Send stays visible but disabled outside stateConnected. Saving a message needs no connection.
  const bool up = state == stateConnected;
  zui::NodePtr send;
  if (level <= 2) {
    send = zui::Button("ws-send-" + id, "Send")->Primary()->IconStart(zelk::icons::SendHorizontal);
    if (level == 0) {
      send->Hint(chord);
    } else {
      send->Tooltip(chord);
    }
  } else {
    send = zui::IconButton("ws-send-icon-" + id, zelk::icons::SendHorizontal)
               ->Style(styles.ButtonPrimary)
               ->Tooltip("Send (" + chord + ")");
  }
  send->Disabled(!up)->OnClick([this] { sendDraft(); });

  const float gap = th.Spacing.S;
  const auto center = zelk::layout::Align::Center;
  auto inner = zui::Row(keep, send)->Gap(gap)->Align(center);
  auto row = zui::Row(format, zui::Spacer(), inner)->Gap(gap)->Align(center);
  // The row is laid out here, not returned as a view, because the measuring hook has to be set on
  // its element.
  zelk::layout::ElementPtr el = zui::Layout(row.get(), ctx);
  zui::Ctx* frame = &ctx;
  // A hook already on the element is kept: it runs after the measuring and its result is returned.
  zelk::layout::AfterLayoutFunc earlier = el->AfterLayout;
  // level is captured by value, as the measured sizes belong to the level this row was built for.
  // The sizes come too late to change this frame, so the hook only stores the level for the next
  // one.
  el->AfterLayout = [this, gap, level, frame, earlier](zelk::layout::Element& e) {
    const float width = e.LayoutSize().first;
    if (e.Children.size() == 3 && width > 0) {
      // The children are the format choice, the spacer and the inner row. The spacer adds no width
      // of its own but stands between two gaps, hence 2 * gap. With gap 8 and widths 170, 130 and
      // 90 the need is 16 + 170 + 130 + 8 + 90 = 414.
      float need = 2 * gap + e.Children[0]->LayoutSize().first;
      const auto& controls = e.Children[2]->Children;
      for (size_t i = 0; i < controls.size(); ++i) {
        need += controls[i]->LayoutSize().first + (i > 0 ? gap : 0);
      }
      const int next = nextBarLevel(bar, level, width, need);
      // Another frame is requested only when the level changed, so the bar stops asking once it
      // has settled.
      if (next != bar.level) {
        bar.level = next;
        frame->Animate(base::Duration{0});
      }
    }
    return earlier ? earlier(e) : false;
  };
  return zui::Raw(el);
}

// A row's ID is the message's ID, which is how the callbacks find their message. They use this
// container, so they must not run after it is destroyed.
zui::TablePtr Container::newSavedTable() {
  zui::TablePtr t = zui::NewTable(
      {{.ID = "name", .Label = "Name", .Kind = zui::ColumnEditable, .Width = 160},
       {.ID = "format", .Label = "Format", .Width = 80},
       {.ID = "body", .Label = "Message"},
       {.ID = "act", .Label = "", .Kind = zui::ColumnActions, .Width = 100}},
      {{.Icon = zelk::icons::SendHorizontal,
        .Tooltip = "Send",
        .OnClick = [this](const std::string& rid) { sendSaved(rid); }},
       {.Icon = zelk::icons::FileInput,
        .Tooltip = "Load into the editor",
        .OnClick = [this](const std::string& rid) { loadSavedIntoEditor(rid); }},
       {.Icon = zelk::icons::Trash2,
        .Tooltip = "Delete",
        .OnClick = [this](const std::string& rid) { deleteSaved(rid); }}});
  t->MinHeight = 120;
  t->OnCellChange = [this](const std::string& rid, const std::string& col,
                           const std::string& value) {
    if (col != "name") return;
    domain::WebSocketMessage* m = savedMessage(rid);
    // The cell shows the name escaped: left as shown, or typed back to it, the name stays.
    if (m == nullptr || value == m->Name || value == ShownName(m->Name)) return;
    m->Name = value;
    markDirty();
  };
  t->OnRowActivate = [this](const std::string& rid) { loadSavedIntoEditor(rid); };
  return t;
}

// Rebuilds all rows from the spec, so it has to follow each change to the list. Cells hold display
// text: the name is escaped and the body put on one line, and neither may be copied back into the
// spec.
void Container::loadSaved() {
  std::vector<zui::TableRow> rows;
  for (const domain::WebSocketMessage& m : spec().SavedMessages) {
    auto cells = std::make_shared<zui::TableCells>();
    (*cells)["name"] = ShownName(m.Name);
    (*cells)["format"] = formatLabel(m.Format);
    (*cells)["body"] = oneLine(m.Body);
    rows.push_back(zui::TableRow{.ID = m.ID, .Cells = std::move(cells)});
  }
  saved->SetRows(std::move(rows));
}

// The pointer leads into the SavedMessages vector and is good only until that list changes; null
// for an unknown ID.
domain::WebSocketMessage* Container::savedMessage(const std::string& id) {
  for (domain::WebSocketMessage& m : spec().SavedMessages) {
    if (m.ID == id) return &m;
  }
  return nullptr;
}

void Container::saveDraft() {
  // Without an editor the draft is the message in the spec. Only an empty text is refused; spaces
  // are a message.
  const std::string text = msgEd ? std::string(msgEd->Bytes()) : spec().Message;
  if (text.empty()) {
    deps.Toast("Write a message first");
    return;
  }
  auto& list = spec().SavedMessages;
  // The name counts the messages present, so it can repeat: with two messages, deleting the first
  // and saving again gives a second "Message 2". The ID tells them apart.
  list.push_back(domain::WebSocketMessage{
      .ID = base::NewUUID(),
      .Name = "Message " + std::to_string(list.size() + 1),
      .Body = text,
      .Format = spec().MessageFormat,
  });
  loadSaved();
  markDirty();
  deps.Toast("Message saved; rename it in the Saved tab");
}

void Container::sendSaved(const std::string& id) {
  if (const domain::WebSocketMessage* m = savedMessage(id)) {
    // A copy, so the text being sent does not depend on the entry staying in the list.
    const domain::WebSocketMessage copy = *m;
    sendMessage(copy.Format, copy.Body);
  }
}

void Container::loadSavedIntoEditor(const std::string& id) {
  const domain::WebSocketMessage* m = savedMessage(id);
  if (m == nullptr) return;
  const domain::WebSocketMessage copy = *m;
  // The format comes first because a change of format replaces the editor and carries the current
  // text over. Setting the body afterwards is then an edit of the new editor, and undo brings the
  // earlier draft back.
  setFormat(copy.Format);
  msgEd->SetText(copy.Body);
  reqActive = 0;
  markDirty();
}

// An unknown ID removes nothing but still reloads the table and marks the request changed. The
// loop must stop after erase, which invalidates the iterator.
void Container::deleteSaved(const std::string& id) {
  auto& list = spec().SavedMessages;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->ID == id) {
      list.erase(it);
      break;
    }
  }
  loadSaved();
  markDirty();
}

// An empty list shows a hint in place of the table.
zui::ViewPtr Container::savedPane(const zelk::theme::Theme& th) {
  if (spec().SavedMessages.empty()) {
    return zui::Column(MutedParagraph(
                           "No saved messages. Write one in the Message tab and choose Save "
                           "message."))
        ->Grow(1);
  }
  return zui::Column(zui::ViewPtr(MutedParagraph("Double-click a row to load it into the editor.")),
                     zui::ViewPtr(zui::ViewOf(saved)->Grow(1)))
      ->Gap(th.Spacing.S)
      ->Grow(1);
}

}  // namespace tavlen::ui::container::websocket
