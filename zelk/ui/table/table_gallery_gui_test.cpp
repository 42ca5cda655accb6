// A table with every column kind, a sorted header, a selected row, a revealed secret and an open
// inline edit, rendered through the real renderer and saved as screenshots/table_gallery.png in
// the build folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

constexpr int kWidth = 820;
constexpr int kHeight = 300;

// Fixes the canvas size; the engine, icon sheet and surface used below come from the base class.
class TableGalleryGui : public uitest::GalleryGui {
 protected:
  TableGalleryGui() : GalleryGui(kWidth, kHeight) {}
};

TableColumn column(std::string id, std::string label, TableColumnKind kind, float width) {
  TableColumn c;
  c.ID = std::move(id);
  c.Label = std::move(label);
  c.Kind = kind;
  c.Width = width;
  // Only the two text kinds made here sort; checkbox, toggle, secret, badges and action columns do
  // not.
  c.Sortable = kind == ColumnText || kind == ColumnEditable;
  return c;
}

TEST_F(TableGalleryGui, Gallery) {
  widgetStartup();
  ASSERT_TRUE(theme::Use("zelk-dark"));
  // The theme whose colours the pixel check at the end is computed from, hence the ASSERT on
  // switching to it.
  const theme::Theme& th = *theme::Current();
  TableColumn on = column("on", "", ColumnToggle, 40);
  on.IconOn = icons::SquareCheck;
  on.IconOff = icons::Square;
  TablePtr t = NewTable({column("sel", "", ColumnCheckbox, 36), on,
                         column("name", "Name", ColumnText, 0),
                         column("value", "Value", ColumnEditable, 180),
                         column("secret", "Secret", ColumnSecret, 140),
                         column("tags", "Tags", ColumnBadges, 150),
                         column("act", "", ColumnActions, 40)},
                        {});
  t->Selectable = true;
  t->MultiSelect = true;
  t->MinHeight = 240;
  const std::vector<std::vector<std::string>> data = {
      {"Authorization", "Bearer abc", "s3cret", "auth, header"},
      {"Accept", "application/json", "", "content"},
      {"X-Request-Id", "42", "token-1", "trace"},
      {"Cache-Control", "no-cache", "", ""},
      {"User-Agent", "client/1.0", "", "meta, client"}};
  std::vector<TableRow> rows;
  for (size_t i = 0; i < data.size(); i++) {
    TableRow r;
    r.ID = "h" + std::to_string(i);
    // Only the Cache-Control row has its toggle off, so both icons appear in the picture.
    r.Cells = std::make_shared<TableCells>(TableCells{{"name", data[i][0]},
                                                      {"value", data[i][1]},
                                                      {"secret", data[i][2]},
                                                      {"tags", data[i][3]},
                                                      {"on", i == 3 ? "" : "1"}});
    r.Selected = i == 1;
    if (i == 0) r.Icon = icons::Key;
    rows.push_back(std::move(r));
  }
  t->SetRows(rows);
  t->SortBy("name");
  t->ToggleReveal("h2", "secret");
  uitest::Driver d([&](Ctx&) -> ViewPtr { return Column(ViewOf(t))->Padding(16); }, kWidth,
                   kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  // Lays the table out once, so that the column widths and cell rectangles read below are those of
  // a placed table.
  d.Frame();
  // Hover a row, then edit a value.
  const auto c = t->currentColumns();
  // Position 3 in the sorted view, not in the data: by ascending name the order is h1, h0, h3, h4,
  // h2, so this is h4, and column 2 is the name. The hovered, selected and edited rows are thus
  // three different ones.
  const render::Rect hover = t->cellRect(c, 3, 2);
  d.Move(hover.X + 10, hover.Y + 10);
  t->StartCellEdit("h2", "value");
  // Asks for the second frame, which draws the hover and the open field together.
  d.Ctx().Invalidate();
  d.Frame();
  ASSERT_TRUE(t->editing());
  Shoot(d, "table_gallery");

  // The selected row's fill, away from its text.
  const render::Rect sel = t->cellRect(c, t->visiblePos("h1"), 2);
  // Four pixels in from the right edge and three below the top, where the short name "Accept" does
  // not reach.
  const render::RGBA p = surface->At(static_cast<int>(sel.X + sel.W - 4), static_cast<int>(sel.Y + 3));
  // The selection colour is blended over the surface first, since the pixel read back holds the
  // blended result. Channels run from 0 to 1, hence the 255, and 3 steps of rounding are allowed.
  const render::Color want = theme::Flatten(th.Selected, th.Surface);
  EXPECT_NEAR(p.r, want.R * 255, 3);
  EXPECT_NEAR(p.g, want.G * 255, 3);
  EXPECT_NEAR(p.b, want.B * 255, 3);
  // A width above zero shows that the frame placed the edit field over its cell.
  EXPECT_GT(t->editField->host->Frame.W, 0);
}

}  // namespace
}  // namespace zelk::ui
