/*
 * Runs the interface's frame loop without a window and lets a test feed it input and read back
 * what it painted. Input methods change the mouse or keyboard and then run a pass; when a pass
 * paints, the loop calls the pass host, which refills the draw list and the list of drawn texts.
 * The readers work on those two, so they describe the last paint and not changes made since. Time
 * moves only when a test or one of the helpers here moves the clock.
 */
#include "zelk/uitest/driver.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "zelk/layout/paint.hpp"

namespace zelk::uitest {
namespace {

// The body of a driver made from a function.
class bodyApp : public ui::App {
 public:
  explicit bodyApp(Driver::Body b) : body(std::move(b)) {}
  // Calling an empty std::function would throw, so a driver without a body yields a null view
  // instead.
  ui::ViewPtr Body(ui::Ctx& ctx) override { return body ? body(ctx) : nullptr; }
  Driver::Body body;
};

}  // namespace

class Driver::passHost : public ui::PassHost {
 public:
  explicit passHost(Driver& d) : d(d) {}
  std::pair<float, float> LogicalSize() override { return {d.width_, d.height_}; }
  // Both records are cleared first, so they hold this paint alone. With an engine other than the
  // fake one, the fake draws nothing and the list of texts stays empty.
  void Present(layout::Element& root) override {
    d.dl_.Reset();
    d.fakeText_.drawn.clear();
    layout::Paint(root, d.dl_, d.text_);
    d.texts_ = d.fakeText_.drawn;
  }
  void ApplyCursor(input::Cursor c) override { d.cursor_ = c; }
  void UpdateFrame(input::Mouse&) override {}
  Driver& d;
};

// The pointer can be taken from ownApp_ in the initialiser list because ownApp_ is declared before
// app_ and is therefore set first.
Driver::Driver(Body body, float width, float height, shape::TextEngine* text)
    : ownApp_(std::make_unique<bodyApp>(std::move(body))), app_(ownApp_.get()) {
  init(width, height, text);
}

// Keeps only a pointer, so the application must outlive the driver.
Driver::Driver(ui::App& app, float width, float height, shape::TextEngine* text) : app_(&app) {
  init(width, height, text);
}

// The destructor body runs before the members are destroyed, so the frame resources are already
// null when the text engine and focus scope go away.
Driver::~Driver() { ui::SetFrameResources(nullptr, nullptr, nullptr); }

void Driver::init(float width, float height, shape::TextEngine* text) {
  width_ = width;
  height_ = height;
  text_ = text != nullptr ? text : &fakeText_;
  host_ = std::make_shared<RecordingWindowHost>();
  focus_ = ui::NewFocusScope();
  ctx_ = ui::Ctx::New(text_, focus_, nullptr);
  // Reads now_ at each call, so moving the clock takes effect without setting it again.
  ctx_->SetClock([this] { return now_; });
  ctx_->SetClipboard(&clipboard_);
  ctx_->SetWindow(host_);
  pass_ = std::make_unique<passHost>(*this);
  // Comes last because it is given the context, focus scope and pass host made above. It is also
  // declared after them, so it is destroyed before them.
  loop_ = std::make_unique<ui::FrameLoop>(*app_, *ctx_, *focus_, mouse_, keyboard_, *pass_);
}

bool Driver::Frame() {
  const uint64_t before = loop_->paints;
  loop_->Pass();
  // A close asked for in the pass is answered as the window's loop answers it.
  if (host_->closes > closesAnswered_) {
    // Noted before the answer is worked out, so a close asked for while answering waits for the
    // next pass. Two closes asked for in one pass get a single answer.
    closesAnswered_ = host_->closes;
    if (loop_->AllowClose()) closesAllowed_++;
  }
  return loop_->paints != before;
}

// Returns the number of frames run. A result equal to max can mean that something still asks to be
// woken, and a wake of zero leaves the clock where it is, so the limit is what ends such a loop.
int Driver::RunUntilIdle(int max) {
  int n = 0;
  while (n < max) {
    Frame();
    n++;
    const auto wake = Wake();
    if (!wake) break;
    now_ += std::chrono::duration_cast<ui::Clock::duration>(*wake);
  }
  return n;
}

void Driver::Resize(float width, float height) {
  width_ = width;
  height_ = height;
  Frame();
}

void Driver::Move(float x, float y) {
  mouse_.SetPos(x, y);
  Frame();
}

void Driver::Press(int button) {
  if (button == 1) {
    mouse_.SetRightButton(true);
  } else {
    mouse_.SetButton(true);
  }
  Frame();
}

void Driver::Release(int button) {
  if (button == 1) {
    mouse_.SetRightButton(false);
  } else {
    mouse_.SetButton(false);
  }
  Frame();
}

void Driver::Click(float x, float y) {
  // No frame runs for the move alone: the press frame is the first to see the new position.
  mouse_.SetPos(x, y);
  Press();
  Release();
}

void Driver::QuickClick(float x, float y) {
  mouse_.SetPos(x, y);
  mouse_.SetButton(true);
  mouse_.SetButton(false);
  Frame();
}

void Driver::DoubleClick(float x, float y, std::chrono::milliseconds gap) {
  Click(x, y);
  // Frames take no time on this clock, so the gap is exactly the time between the two clicks.
  now_ += gap;
  Click(x, y);
}

void Driver::Drag(float x0, float y0, float x1, float y1, int steps) {
  mouse_.SetPos(x0, y0);
  Press();
  // From 0 to 100 in four steps the pointer stops at 25, 50, 75 and 100, with a frame at each.
  for (int i = 1; i <= steps; i++) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    Move(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
  }
  Release();
}

void Driver::Wheel(float dy, float dx) {
  mouse_.AddScroll(dy);
  mouse_.AddScrollX(dx);
  Frame();
}

void Driver::Type(std::string_view text) {
  while (!text.empty()) {
    size_t w = 0;
    keyboard_.TypeRune(base::utf8::Decode(text, &w));
    // A decode that reports no width still drops one byte, so the loop ends on any input.
    text.remove_prefix(w == 0 ? 1 : w);
  }
  Frame();
}

void Driver::Key(input::Key key, input::Mod mods) {
  keyboard_.PressKey(key, mods);
  Frame();
}

std::vector<Shape> Driver::Shapes() const {
  std::vector<Shape> out;
  for (const render::DrawCmd& cmd : dl_.Commands) {
    bool open = false;
    for (int64_t i = cmd.IndexStart; i + 2 < cmd.IndexStart + cmd.IndexCount; i += 3) {
      const render::Vertex* v[3];
      for (int k = 0; k < 3; k++) v[k] = &dl_.Vertices[dl_.Indices[static_cast<size_t>(i + k)]];
      // Text also ends the current run, so fills of one colour before and after a glyph stay two
      // shapes.
      if (v[0]->UV[0] >= 0) {  // textured: glyphs and icons are not shapes
        open = false;
        continue;
      }
      float x0 = v[0]->Pos[0], y0 = v[0]->Pos[1], x1 = x0, y1 = y0;
      for (const render::Vertex* p : v) {
        x0 = std::min(x0, p->Pos[0]);
        y0 = std::min(y0, p->Pos[1]);
        x1 = std::max(x1, p->Pos[0]);
        y1 = std::max(y1, p->Pos[1]);
      }
      // Merging goes by colour and order, not by touching edges: two separate boxes of one colour
      // drawn one after the other become a single bounding box.
      if (open && out.back().colour == v[0]->Col) {
        render::Rect& b = out.back().bounds;
        // The far edges are worked out before X and Y move, since they depend on the old origin.
        // Bounds from 10 to 20 joined with a triangle from 5 to 15 give X = 5 and W = 20 - 5 = 15.
        const float bx1 = std::max(b.X + b.W, x1), by1 = std::max(b.Y + b.H, y1);
        b.X = std::min(b.X, x0);
        b.Y = std::min(b.Y, y0);
        b.W = bx1 - b.X;
        b.H = by1 - b.Y;
        continue;
      }
      out.push_back(Shape{{x0, y0, x1 - x0, y1 - y0}, v[0]->Col, cmd.Clip});
      open = true;
    }
  }
  return out;
}

std::vector<Shape> Driver::Quads() const {
  std::vector<Shape> out;
  for (const render::DrawCmd& cmd : dl_.Commands) {
    // Takes the indices six at a time from the start of the command, so the results are meaningful
    // where each shape drawn is a quad of two triangles.
    for (int64_t i = cmd.IndexStart; i + 5 < cmd.IndexStart + cmd.IndexCount; i += 6) {
      const render::Vertex& v0 = dl_.Vertices[dl_.Indices[static_cast<size_t>(i)]];
      if (v0.UV[0] >= 0) continue;
      float x0 = v0.Pos[0], y0 = v0.Pos[1], x1 = x0, y1 = y0;
      for (int k = 1; k < 6; k++) {
        const render::Vertex& p = dl_.Vertices[dl_.Indices[static_cast<size_t>(i + k)]];
        x0 = std::min(x0, p.Pos[0]);
        y0 = std::min(y0, p.Pos[1]);
        x1 = std::max(x1, p.Pos[0]);
        y1 = std::max(y1, p.Pos[1]);
      }
      out.push_back(Shape{{x0, y0, x1 - x0, y1 - y0}, v0.Col, cmd.Clip});
    }
  }
  return out;
}

bool Driver::HasShape(render::Color c) const {
  for (const Shape& s : Shapes()) {
    if (s.colour == c) return true;
  }
  return false;
}

const DrawnText* Driver::FindText(std::string_view s) const {
  for (const DrawnText& t : texts_) {
    // The pointer leads into the list that the next paint replaces, so it must not be kept across
    // frames.
    if (t.text == s) return &t;
  }
  return nullptr;
}

std::optional<std::chrono::nanoseconds> Driver::Wake() const {
  const auto [d, ok] = ctx_->AnimationWait();
  if (!ok) return std::nullopt;
  return d;
}

ui::NodePtr CapturingBox(ui::Ctx& ctx, std::string id, float w, float h) {
  // Without shrinking, the box keeps its size in a tight column, so positions a test computes from
  // w and h hold.
  layout::ElementPtr box = layout::New(layout::Box().W(w).H(h).FlexShrink(0));
  box->OnMouse = [c = &ctx, id = std::move(id)](layout::Element& el, input::Mouse& m) {
    if (m.Pressed && el.Frame.Contains(m.X, m.Y)) c->CapturePointer(id);
  };
  return ui::Raw(box);
}

}  // namespace zelk::uitest
