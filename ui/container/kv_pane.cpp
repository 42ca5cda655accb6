/*
 * Builds the frame around a key-value table: a row with an optional title and an add button, the
 * table itself, and under it the headers that come from a collection. HeadersPane and MetadataPane
 * both go through kvPane and differ in title, hint and button id. The pane keeps no state: rows
 * live in the table, and the collection is looked up again at each build.
 */
#include "ui/container/kv_pane.hpp"

#include <utility>
#include <vector>

#include "ui/container/title_row.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::ui::container {

namespace zui = zelk::ui;

zui::ViewPtr kvPane(const zelk::theme::Theme& th, const std::string& addID,
                    const std::string& title, const std::string& hint, const zui::TablePtr& table,
                    const ChangeFunc& onChange, const std::string& collectionID,
                    const Catalog* catalog) {
  std::vector<zui::ViewPtr> head;
  if (!title.empty()) head.push_back(zui::Text(title));
  // Takes the free width, so the button stays at the right edge with or without a title.
  head.push_back(zui::Spacer());
  head.push_back(
      zui::IconButton(addID, zelk::icons::Plus)->Tooltip("Add")->OnClick([table, onChange] {
        if (table) AddKVRow(*table, onChange);
      }));
  zui::NodePtr headRow = zui::Row(std::move(head))->Align(zelk::layout::Align::Center);
  if (!title.empty()) headRow->PaddingTop(th.Spacing.S)->PaddingBottom(th.Spacing.S);

  std::vector<zui::ViewPtr> parts = {headRow, zui::ViewOf(table)->Grow(1)};
  domain::Collection const* col = nullptr;
  // Keeps the collection alive while col, a bare pointer into it, is read below.
  CollectionPtr found;
  if (!collectionID.empty() && catalog != nullptr) {
    found = catalog->CollectionByID(collectionID);
    col = found.get();
  }
  // Tests the whole header list, not just the enabled ones: a collection whose headers are all
  // disabled still shows the caption and the hint, with no lines after them.
  if (col != nullptr && !col->Spec.Headers.empty()) {
    std::vector<zui::ViewPtr> lines;
    lines.push_back(zui::Muted("Inherited from collection"));
    lines.push_back(
        MutedParagraph(hint)->Size(th.Typography.Caption.Size)->MarginTop(th.Spacing.XS));
    for (const domain::KeyValue& kv : col->Spec.Headers) {
      if (kv.Enable) lines.push_back(zui::Muted(kv.Key + ": " + kv.Value));
    }
    parts.push_back(zui::Column(std::move(lines))->MarginTop(th.Spacing.M));
  }
  return zui::Column(std::move(parts))->Gap(th.Spacing.S)->Grow(1);
}

zui::ViewPtr HeadersPane(const zelk::theme::Theme& th, const std::string& id,
                         const zui::TablePtr& table, const ChangeFunc& onChange,
                         const std::string& collectionID, const Catalog* catalog) {
  return kvPane(th, "hdr-add-" + id, "Headers",
                "Local headers have higher priority than inherited headers.", table, onChange,
                collectionID, catalog);
}

zui::ViewPtr MetadataPane(const zelk::theme::Theme& th, const std::string& id,
                          const zui::TablePtr& table, const ChangeFunc& onChange,
                          const std::string& collectionID, const Catalog* catalog) {
  // The empty title drops the text and the row's padding. The "md-add-" prefix keeps this button's
  // id apart from that of a headers pane built with the same id.
  return kvPane(th, "md-add-" + id, "",
                "Local metadata has higher priority than inherited headers.", table, onChange,
                collectionID, catalog);
}

}  // namespace tavlen::ui::container
