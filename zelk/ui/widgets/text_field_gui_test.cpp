// Text fields painted through the real text engine and renderer, saved as
// screenshots/text_fields.png in the build folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/key.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_area.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

// The height matters to the gallery test, which expects too little room under its last field for
// the popup.
constexpr int kWidth = 560;
constexpr int kHeight = 420;

class TextFieldGui : public uitest::GalleryGui {
 protected:
  TextFieldGui() : GalleryGui(kWidth, kHeight) {}
};

// Spans over every "{{…}}" of the value.
std::vector<TextSpan> braces(const std::string& v) {
  std::vector<TextSpan> out;
  // For "{{a}}/{{b}}" the spans are 0 to 5 and 6 to 11, the end being exclusive and including the
  // closing braces. An opening pair with no closing one ends the loop, as no later pair could be
  // closed either; "{{ba" therefore has no span.
  for (size_t at = v.find("{{"); at != std::string::npos; at = v.find("{{", at + 2)) {
    const size_t end = v.find("}}", at);
    if (end == std::string::npos) break;
    out.push_back(
        {static_cast<int64_t>(at), static_cast<int64_t>(end + 2), theme::Current()->Accent});
  }
  return out;
}

TEST_F(TextFieldGui, GalleryScreenshot) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  const theme::Theme& th = *theme::Current();
  // The builder runs again for later frames and refers to these strings, so they are declared
  // before the driver and outlive it. Typing reaches query through OnChange, and the next frame
  // passes it back to the field.
  std::string query = "{{ba";
  std::string url = "https://{{host}}/items/{{id}}";
  uitest::Driver d(
      [&](Ctx&) {
        // Returns the suggestions and the range they complete, from the last "{{" at or before the
        // caret up to the caret. With "{{bas" and the caret at 5 that is 0 to 5.
        auto suggest = [](const std::string& v, int64_t caret) {
          const size_t at = v.rfind("{{", static_cast<size_t>(caret));
          const int64_t start = at == std::string::npos ? caret : static_cast<int64_t>(at);
          return std::make_tuple(std::vector<Suggestion>{{"{{baseUrl}}", "environment", ""},
                                                         {"{{basePath}}", "collection", ""},
                                                         {"{{bearer}}", "secret", ""}},
                                 start, caret);
        };
        return Column(
                   Text("Search")->Size(12),
                   TextField("search", "")
                       ->Placeholder("Search requests")
                       ->IconStart(icons::Search)
                       ->Width(320),
                   Text("Selection")->Size(12), TextField("sel", "The quick brown fox")->Width(320),
                   Text("Password")->Size(12),
                   TextField("pw", "hunter2")->Password(true)->IconEnd(icons::Eye)->Width(320),
                   Text("Highlighted")->Size(12),
                   TextField("url", url)->Highlight(braces)->Width(320), Text("Disabled")->Size(12),
                   TextField("off", "")->Placeholder("Not available")->Disabled(true)->Width(320),
                   Text("Completion")->Size(12),
                   TextField("q", query)
                       ->OnChange([&](const std::string& v) { query = v; })
                       ->Suggest(suggest)
                       ->Highlight(braces)
                       ->Width(320))
            ->Padding(16)
            ->Gap(6)
            ->Background(TokenSurface);
      },
      kWidth, kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  // The first frame creates the stored inputs and gives them frames, which the lookup and the
  // click below need.
  d.Frame();
  auto q = d.State<TextInput>("q");
  ASSERT_NE(q, nullptr);
  const render::Rect qf = q->host->Frame;
  // A click near the right edge focuses the field with the caret behind "{{ba", so the typed
  // letter continues the name and opens the popup.
  d.Click(qf.X + qf.W - 4, qf.Y + qf.H / 2);
  d.Type("s");
  ASSERT_TRUE(q->SuggestOpen());
  // Moves the popup's highlight to its second entry, which the last expectation checks as hover 1.
  d.Key(input::Key::Down);
  // The selection shows only in a focused field: paint the second field as focused too.
  auto sel = d.State<TextInput>("sel");
  // Set directly rather than by a click, which would take the focus from the completing field.
  // Offsets 4 to 15 cover "quick brown".
  sel->focused = true;
  sel->SetSelection(4, 15);

  Shoot(d, "text_fields");

  // The selection's fill lies behind "quick".
  const float x = sel->textLeft() + sel->offsetXForValue(5);
  const render::Rect sf = sel->host->Frame;
  const render::RGBA p = surface->At(static_cast<int>(x), static_cast<int>(sf.Y + sf.H / 2 - 7));
  const render::Color want = th.Selection;
  // The expected red is the selection blended over Chrome by its alpha. With red 0.4 at alpha 0.5
  // over 0.2 that is 51 + 25.5 = 76.5; the tolerance is 24 of 255.
  EXPECT_NEAR(p.r, want.R * 255 * want.A + th.Chrome.R * 255 * (1 - want.A), 24);
  // Little room below the last field: the popup opens above it.
  const render::Rect mf = q->sugg.menu->host->Frame;
  EXPECT_LE(mf.Y + mf.H, qf.Y);
  EXPECT_EQ(q->sugg.menu->hover, 1);
}

// A text area completing on its second row: the popup hangs under that row, from the start of
// the completed text. Saved as screenshots/text_area_completion.png.
TEST_F(TextFieldGui, TextAreaCompletionScreenshot) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  // The first row is a lone brace and the second holds the rest, 12 bytes in all, so a "{{" typed
  // at the end starts at offset 12 on the second row.
  std::string body = "{\n  \"url\": \"";
  uitest::Driver d(
      [&](Ctx&) {
        auto suggest = [](const std::string& v, int64_t caret) {
          const size_t at = v.rfind("{{", static_cast<size_t>(caret));
          // Without an opening pair there is nothing to offer, so the list is empty and the range
          // collapses to the caret.
          if (at == std::string::npos) {
            return std::make_tuple(std::vector<Suggestion>{}, caret, caret);
          }
          return std::make_tuple(std::vector<Suggestion>{{"{{baseUrl}}", "environment", ""},
                                                         {"{{basePath}}", "collection", ""}},
                                 static_cast<int64_t>(at), caret);
        };
        // Equal limits of 8 fix the height at eight rows whatever the text. That leaves free space
        // under the second row, without which the last expectation could not tell a popup under
        // the row from one under the box.
        return Column(Text("Body")->Size(12),
                      TextArea("body", body)
                          ->Rows(8, 8)
                          ->OnChange([&](const std::string& v) { body = v; })
                          ->Suggest(suggest)
                          ->Highlight(braces)
                          ->Width(420))
            ->Padding(16)
            ->Gap(6)
            ->Background(TokenSurface);
      },
      kWidth, kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.Frame();
  auto in = d.State<TextInput>("body");
  ASSERT_NE(in, nullptr);
  const render::Rect f = in->host->Frame;
  // The point is below the last row of text, and offsetAtRows holds such a position to the last
  // row.
  d.Click(f.X + f.W - 8, f.Y + f.H - 8);  // the caret to the end
  d.Type("{{ba");
  ASSERT_TRUE(in->SuggestOpen());
  Shoot(d, "text_area_completion");

  const render::Rect mf = in->sugg.menu->host->Frame;
  // OnChange has already put the typed text into body, so the search finds the new pair. The popup
  // has to line up with where that pair starts, not with the caret four bytes further on.
  const auto [x, rowTop] = in->caretPos(static_cast<int64_t>(body.rfind("{{")));
  EXPECT_FLOAT_EQ(mf.X, x);
  // The popup must start below the completed row; one point of overlap is tolerated.
  EXPECT_GT(mf.Y, rowTop + in->lineHeight() - 1);
  EXPECT_LT(mf.Y, f.Y + f.H) << "under the row, not under the box";
}

}  // namespace
}  // namespace zelk::ui
