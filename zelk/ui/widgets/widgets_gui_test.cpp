// The toggles, range controls, small display widgets, pictures and activity indicators laid
// out, painted and rendered through the real renderer, saved as screenshots/widget_gallery.png
// in the build folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/render/png_test_support.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/build.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/activity.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/image.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/range_controls.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_area.hpp"
#include "zelk/ui/widgets/toggles.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 640;

// A 64 × 32 picture: a red left half with a white diagonal, a blue right half.
std::string gradientPNG() {
  const int w = 64, h = 32;
  // Four bytes a pixel, row after row from the top: 64 × 32 × 4 = 8192 bytes in all.
  std::vector<uint8_t> px;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      // Two pixels wide in each row except the first pixel's neighbour on the left. The line is
      // tested before the halves, so it wins over both colours; in the last row, y = 31, it covers
      // x = 31 and x = 32 and just touches the blue half.
      const bool line = x == y || x == y + 1;
      if (line) {
        px.insert(px.end(), {255, 255, 255, 255});
      } else if (x < w / 2) {
        px.insert(px.end(), {220, 60, 60, 255});
      } else {
        px.insert(px.end(), {60, 90, 220, 255});
      }
    }
  }
  return render::EncodeTestPNG(w, h, px);
}

// The path is filled with currentColor, so the star has no colour of its own; the gallery gives it
// one by setting an accent text colour on the image.
constexpr std::string_view kStar =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
    R"(<path d="M12 2l3 7h7l-5.5 4.5 2 7.5-6.5-4.5-6.5 4.5 2-7.5L2 9h7z" fill="currentColor"/>)"
    R"(</svg>)";

// Both tests draw on a surface of this one size. The protected constructor is enough because
// TEST_F derives a class from the fixture for each test.
class WidgetGalleryGui : public uitest::GalleryGui {
 protected:
  WidgetGalleryGui() : GalleryGui(kWidth, kHeight) {}
};

// Stacks the title and the rows in one column, with a gap of 8 between neighbours, the title
// included. The rows arrive by value, so moving them out leaves the caller's list as it was.
NodePtr section(std::string title, std::vector<ViewPtr> rows) {
  std::vector<ViewPtr> all{Overline(std::move(title))};
  for (ViewPtr& r : rows) all.push_back(std::move(r));
  return Column(std::move(all))->Gap(8);
}

TEST_F(WidgetGalleryGui, Screenshot) {
  // Has to come before the theme is chosen: the start-up makes the current theme afresh once,
  // which would undo the choice.
  widgetStartup();
  ASSERT_TRUE(theme::Use("zelk-dark"));
  HandFrames h = Frames();
  // Encoded once, outside the body, so both builds hand the image widgets the same bytes.
  const std::string pic = gradientPNG();

  auto body = [&](Ctx&) -> ViewPtr {
    std::vector<ViewPtr> badges;
    for (BadgeTone t : {ToneNeutral, ToneInfo, ToneSuccess, ToneWarning, ToneError}) {
      badges.push_back(Badge("tone " + std::to_string(static_cast<int>(t)))->Tone(t));
    }
    badges.push_back(Badge("hue 5")->Hue(5));
    badges.push_back(Badge("a1b2c3")->Mono());
    std::vector<ViewPtr> fits;
    // Starts at 0 again on each build, so the ids png0 to png3 and svg0 to svg3 come back
    // unchanged. Widget state is looked up by id, and that is how a picture prepared in the first
    // frame is found again in the second. Contain has number 0 and scale down number 3.
    int i = 0;
    for (ImageFit f : {FitContain, FitCover, FitFill, FitScaleDown}) {
      // The PNG is twice as wide as it is high and its frame is square, while the star is square
      // and its frame is wide. A fit that keeps the proportions therefore cannot both show the
      // whole picture and fill the frame, which makes the four fits tell apart in the screenshot.
      fits.push_back(Column(Image("png" + std::to_string(i), pic)->Fit(f)->Frame(72, 72),
                            SVGImage("svg" + std::to_string(i), std::string(kStar))
                                ->Fit(f)
                                ->Frame(72, 48)
                                ->Style(Spec{}.TextColor(TokenAccent)))
                         ->Gap(6));
      i++;
    }
    // These bytes are no image format. The widget has to survive them in layout and paint, and its
    // state is checked for the decode error at the end.
    fits.push_back(Image("broken", "not a picture")->Frame(72, 72));
    // The gallery is only drawn and never clicked, so the links and breadcrumb entries get null
    // handlers. Every widget that takes an id has its own, because state is kept by id. The values
    // include edge cases such as a progress of 0 and a range whose two ends are both 50.
    return Column(
               Row(section("Toggles",
                           {Checkbox("c1", "Unchecked"), Checkbox("c2", "Checked")->Check(true),
                            Checkbox("c3", "Disabled")->Disabled(true),
                            Checkbox("c4", "Checked, disabled")->Check(true)->Disabled(true),
                            Checkbox("c5", "Muted and struck")->LabelMuted(true)->LabelStrike(true),
                            Radio("r1", "Radio"), Radio("r2", "Selected")->Check(true),
                            Radio("r3", "Selected, disabled")->Check(true)->Disabled(true),
                            Row(Switch("s1"), Switch("s2")->Check(true), Switch("s3")->Disabled(true),
                                Switch("s4")->Check(true)->Disabled(true))
                                ->Gap(12)}),
                   section("Range controls",
                           {Slider("sl1", 30), Slider("sl2", 70)->Disabled(true),
                            NumberStepper("st1", 2.5)->Step(0.5),
                            NumberStepper("st2", 7)->Disabled(true),
                            RangeBar("rb1", 0, 40, 100), RangeBar("rb2", 30, 80, 100)->Tone(ToneSuccess),
                            RangeBar("rb3", 60, 100, 100)->Hue(2), RangeBar("rb4", 50, 50, 100)->Tone(ToneError)}),
                   section("Display",
                           {Row(badges)->Gap(6), Row(Link("l1", "Open documentation", nullptr),
                                                     Link("l2", "Disabled link", nullptr)->Disabled(true))
                                                     ->Gap(16),
                            Row(Kbd("⌘K"), Kbd("Ctrl+Shift+P"), Kbd("Esc"))->Gap(6),
                            Breadcrumb("bc", {{"workspace", nullptr}, {"collections", nullptr},
                                              {"users.yaml", nullptr}})}))
                   ->Gap(40)
                   ->Align(layout::Align::Start),
               Row(section("Pictures: contain, cover, fill, scale down", {Row(fits)->Gap(48)}),
                   section("Activity",
                           {Row(Spinner("sp1", 16), Spinner("sp2", 24), Progress("pr1", 0.6, true),
                                Progress("pr2", 0, true)->Indeterminate())
                                ->Gap(16),
                            Progress("pb1", 0.35), Progress("pb2", 0)->Indeterminate(),
                            Skeleton(160, 12), Row(Skeleton(0, 0)->Circle(32), Skeleton(120, 12))->Gap(8)}),
                   EmptyState("No requests yet", "Create a request to start exploring an API.")
                       ->EmptyIcon(icons::Send)
                       ->Width(260))
                   ->Gap(40)
                   ->Align(layout::Align::Start))
        ->Padding(24)
        ->Gap(32);
  };

  layout::ElementPtr root = h.Build(body);
  h.ctx->EndFrame();
  // A second frame: paragraphs settle their height, pictures are in the atlas.
  root = h.Build(body);
  // Taken between Build and EndFrame, from the elements of this very build, while the frame is
  // still open.
  Shoot(*root, "widget_gallery");
  h.ctx->EndFrame();

  // The pictures decoded and reached the atlas; the broken one did not.
  for (const char* id : {"png0", "png3", "svg0", "svg3"}) {
    // The lookup gives null for an id without state, so the assertion has to come before the
    // reads. The first and last fit stand for the others of their kind.
    auto st = h.ctx->peekWidget<imageState>(id);
    ASSERT_NE(st, nullptr) << id;
    EXPECT_FALSE(st->decodeErr) << id;
    // A decode without error is not enough: the atlas must also hold an entry under the key that
    // the widget state remembers.
    EXPECT_TRUE(engine->Atlas().ImageUV(st->atlasKey)) << id;
  }
  EXPECT_TRUE(h.ctx->peekWidget<imageState>("broken")->decodeErr);
}

// Paragraphs aligned three ways, a selection over three lines of a selectable paragraph, and a
// text area scrolled to a selection, saved as screenshots/paragraph_gallery.png.
TEST_F(WidgetGalleryGui, Paragraphs) {
  widgetStartup();
  ASSERT_TRUE(theme::Use("zelk-dark"));
  HandFrames h = Frames();
  const std::string text =
      "Requests are sent from the workspace's environment. Variables in double braces are "
      "replaced before sending, and the response is kept with the request.";
  std::string notes;
  for (int i = 1; i <= 14; i++) notes += "Line " + std::to_string(i) + " of the notes\n";
  notes += "The last line";
  auto body = [&](Ctx&) -> ViewPtr {
    return Column(
               Row(Column(Caption("Start"), Paragraph(text)->Width(260)),
                   Column(Caption("Centre"), Paragraph(text)->Width(260)->TextAlign(layout::Align::Center)),
                   Column(Caption("End"), Paragraph(text)->Width(260)->TextAlign(layout::Align::End)))
                   ->Gap(24)
                   ->Align(layout::Align::Start),
               Row(Column(Caption("Selectable, three lines selected"),
                          Paragraph(text)->Width(300)->Selectable("sel"))
                       ->Gap(6),
                   Column(Caption("Text area, scrolled"),
                          TextArea("notes", notes)->Width(300)->Rows(3, 6))
                       ->Gap(6))
                   ->Gap(40)
                   ->Align(layout::Align::Start))
        ->Padding(24)
        ->Gap(32);
  };
  layout::ElementPtr root = h.Build(body);
  h.ctx->EndFrame();
  root = h.Build(body);
  h.ctx->EndFrame();
  // The state exists only once the widget has been built, which is why two frames run before it is
  // fetched and changed.
  auto para = h.ctx->peekWidget<paragraphState>("sel");
  ASSERT_NE(para, nullptr);
  ASSERT_NE(para->sel, nullptr);
  // Focus and selection are written straight into the state, with no mouse drag. The range from 20
  // to 110 starts inside the word "from" and ends inside "and", long enough to cross line ends at
  // a width of 300.
  para->sel->focused = true;
  para->sel->anchor = 20;
  para->sel->caret = 110;
  auto area = h.ctx->peekWidget<TextInput>("notes");
  ASSERT_NE(area, nullptr);
  area->Focus();
  area->SetSelection(200, 236);
  // Built once more so that the focus and selections set above reach the layout before the picture
  // is taken.
  root = h.Build(body);
  Shoot(*root, "paragraph_gallery");
  h.ctx->EndFrame();
  EXPECT_GT(area->scrollY, 0) << "the text area scrolled to its selection";
  // Rows(3, 6) bounds the height, and fifteen lines push it to the upper bound.
  EXPECT_EQ(area->host->Frame.H, area->heightForRows(6));
}

}  // namespace
}  // namespace zelk::ui
