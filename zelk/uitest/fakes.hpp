#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zelk/input/clipboard.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/window_host.hpp"

namespace zelk::uitest {

// One glyph of a shaped line drawn through the fake engine, with the colour it was given.
struct DrawnGlyph {
  int64_t cluster = 0;  // byte offset of its cluster in the line
  float x = 0;          // left edge in the draw list
  render::Color colour;
};

// A text drawn through the fake engine.
struct DrawnText {
  std::string text;
  float x = 0;
  float top = 0;
  float size = 0;
  int64_t weight = 0;
  render::Color colour;
  bool mono = false;
  // Set for shaped lines drawn glyph by glyph (DrawLineGlyphs); tab fillers are left out.
  std::vector<DrawnGlyph> glyphs;
  // The text's advance and the clip it was drawn under (render::kNoClip when none).
  float width = 0;
  render::Rect clip = render::kNoClip;
  // The vertices its glyphs took in the draw list, [vertexStart, vertexEnd): what a recording
  // engine drew, so that the quads outside every text's range are icons and images.
  size_t vertexStart = 0;
  size_t vertexEnd = 0;
};

// Texts that start inside the clip they were drawn under and run past its right edge without
// ending in an ellipsis: a label, button, tab or cell cut by its container, read as a shorter
// word. Lines of code (monospaced, or shaped glyph by glyph) and texts that start left of their
// clip were scrolled sideways and are left out, as are texts drawn under a clip inside one of the
// `scrolling` rectangles (text fields and other views that scroll sideways) and texts wholly
// outside their clip. One line per cut text: the text and where it was cut.
std::vector<std::string> CutTexts(const std::vector<DrawnText>& drawn,
                                  const std::vector<render::Rect>& scrolling = {});

// Icons and images of the paint (its textured quads that no text of `drawn` put there, each cut
// to its clip) drawn over a text of `drawn` by more than a point both ways; texts drawn under no
// clip are held by `window`. One line per overlap: where the icon is and the text it covers.
// `drawn` must come from a recording engine (vertexStart and vertexEnd set) for this paint.
std::vector<std::string> IconsOverTexts(const render::DrawList& dl,
                                        const std::vector<DrawnText>& drawn, render::Rect window);

// Every rune (the ellipsis included) advances 10 points at any size and weight; every line is
// 16 points high; a tab in a monospaced line moves to the next multiple of the tab width. Draws
// nothing into the list, records what it was asked to draw.
class FakeText : public shape::TextEngine {
 public:
  static constexpr float kAdvance = 10;
  static constexpr float kLineHeight = 16;

  shape::TextSize MeasureAtWeight(std::string_view text, int64_t weight, float size) override;
  shape::TextSize MeasureMonoAt(std::string_view text, float size) override;
  float DrawStringTopAtWeight(render::DrawList& dl, std::string_view text, float x, float top,
                              render::Color c, int64_t weight, float size) override;
  float DrawStringTopMonoAt(render::DrawList& dl, std::string_view text, float x, float top,
                            render::Color c, float size) override;
  // One glyph per rune at 10-point steps, clusters by byte.
  shape::Line LineAtWeight(std::string_view text, int64_t weight, float size) override;
  // One cluster per rune.
  std::shared_ptr<const std::vector<shape::ClusterAdvance>> ClusterAdvances(std::string_view text,
                                                                            int64_t weight,
                                                                            float size) override;
  // The same clusters: the fake has no kerning.
  void NominalClusters(std::string_view text, int64_t weight, float size,
                       std::vector<shape::ClusterAdvance>* out) override;

  shape::TextSize MeasureMono(std::string_view text) override;
  // Ascent 12, descent 4, line height 16.
  shape::Metrics MetricsMono() const override;
  shape::Line LineMonoTabs(std::string_view text, int64_t tabCols) override;
  void DrawLineGlyphs(render::DrawList& dl, const shape::TintFunc& tint, float x, float top,
                      const shape::Line& line) override;
  int64_t TabWidth() const override { return tabCols; }
  uint64_t FontGen() const override { return fontGen; }

  std::vector<DrawnText> drawn;
  // A test changes these to act as a font change.
  int64_t tabCols = 4;
  uint64_t fontGen = 1;
};

// The clipboard in memory.
class MemClipboard : public input::Clipboard {
 public:
  std::string Get() override { return text; }
  void Set(std::string_view t) override { text = std::string(t); }
  std::string text;
};

// A window host that records what widgets asked of it.
class RecordingWindowHost : public ui::WindowHost, public ui::WindowTitler {
 public:
  void BeginMove() override { moves++; }
  void Close() override { closes++; }
  float ControlsInset() override { return controlsInset; }
  bool CustomTitleBar() override { return customTitleBar; }
  bool IsMaximized() override { return maximized; }
  void Minimize() override { minimizes++; }
  bool NativeControls() override { return nativeControls; }
  void ToggleMaximize() override {
    toggles++;
    maximized = !maximized;
  }
  void SetTitle(std::string_view t) override { title = std::string(t); }

  bool nativeControls = false;
  float controlsInset = 0;
  bool maximized = false;
  bool customTitleBar = true;
  int moves = 0;
  int closes = 0;
  int minimizes = 0;
  int toggles = 0;
  std::string title;
};

// A file dialog that records each showing instead of opening; install it with
// RecordingFileDialog::Install before the driver is made.
class RecordingFileDialog : public ui::FileDialog {
 public:
  bool Open() override { return false; }
  layout::ElementPtr Layout(ui::Ctx& ctx) override;
  void Show(ui::FileDialogOpts opts) override { shows.push_back(std::move(opts)); }
  void Close() override { closes++; }
  std::vector<ui::FileDialogOpts> shows;
  int closes = 0;
};

}  // namespace zelk::uitest
