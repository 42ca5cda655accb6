#include "zelk/ui/core/ctx.hpp"

#include <malloc.h>

#include <mutex>
#include <string>

#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/core/window_host.hpp"

namespace zelk::ui {
namespace {

struct FrameResources {
  shape::TextEngine* text = nullptr;
  render::SpriteSheet* icons = nullptr;
  input::Clipboard* clip = nullptr;
  FocusScope* focus = nullptr;
  float vw = 0;
  float vh = 0;
  // The modal panel of the frame being built, and of the frame before it: popups opened by
  // input handlers before this frame's panel is laid out are bounded by the last one.
  render::Rect modal;
  render::Rect lastModal;
  TimePoint now{};
  bool nowSet = false;
  // The context frameNow reads between frames: the newest, or the one whose frame ran last.
  const Ctx* ctx = nullptr;
};

FrameResources& resources() {
  static FrameResources r;
  return r;
}

// Every build allocates and frees a whole tree of nodes and elements. With glibc's defaults the
// freed top of the heap is handed back to the kernel after each frame and faulted in again in
// the next, which costs more than the build itself; keep it for the next frame instead.
void keepFrameHeap() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
  });
}

// Asked for by ReleaseFreeHeapSoon: the frame time of the first frame's end after the ask, and
// the wait from it. The closed editors' threads end and free their share meanwhile.
struct heapRelease {
  bool asked = false;
  bool started = false;
  TimePoint from{};
};
heapRelease& pendingRelease() {
  static heapRelease r;
  return r;
}
constexpr auto kReleaseDelay = std::chrono::seconds(1);

}  // namespace

void ReleaseFreeHeapSoon() {
  heapRelease& r = pendingRelease();
  r.asked = true;
  r.started = false;
}

void SetFrameResources(shape::TextEngine* text, render::SpriteSheet* icons,
                       input::Clipboard* clip) {
  FrameResources& r = resources();
  r.text = text;
  r.icons = icons;
  r.clip = clip;
  r.nowSet = false;
}

shape::TextEngine* frameText() { return resources().text; }
render::SpriteSheet* frameIcons() { return resources().icons; }
input::Clipboard* frameClipboard() { return resources().clip; }
bool focusVisible() {
  const FocusScope* f = resources().focus;
  return f == nullptr || f->FocusVisible();
}
std::pair<float, float> frameViewport() { return {resources().vw, resources().vh}; }
render::Rect popupBounds(float x, float y) {
  const FrameResources& r = resources();
  const render::Rect& m = r.modal.W > 0 ? r.modal : r.lastModal;
  if (m.W > 0 && m.H > 0 && x >= m.X && x <= m.X + m.W && y >= m.Y && y <= m.Y + m.H) return m;
  return render::Rect{0, 0, r.vw, r.vh};
}
TimePoint frameNow() {
  const FrameResources& r = resources();
  if (r.nowSet) return r.now;
  // Before the first frame a widget made now must still run on the context's clock (a test's
  // clock), or its times and the frames' would never compare.
  return r.ctx != nullptr ? r.ctx->Now() : Clock::now();
}

void Invalidator::Invalidate() const {
  if (!state_) return;
  state_->invalidated.store(true);
  std::lock_guard lock(state_->mu);
  if (state_->post) state_->post();
}

std::unique_ptr<Ctx> Ctx::New(shape::TextEngine* text, std::shared_ptr<FocusScope> focus,
                              std::function<void()> post) {
  widgetStartup();
  keepFrameHeap();
  std::unique_ptr<Ctx> c(new Ctx());
  c->dialogs_ = Hosts().NewDialogHost();
  c->files_ = Hosts().NewFileDialog();
  c->toasts_ = Hosts().NewToastHost(*c);
  c->commands_ = Hosts().NewCommandsHost();
  c->text_ = text;
  c->focus_ = std::move(focus);
  c->wake_ = std::make_shared<detail::WakeState>();
  c->wake_->post = std::move(post);
  c->needsPaint_ = true;
  if (c->focus_) {
    Ctx* self = c.get();
    c->focus_->SetOnChange([self] { self->MarkNeedsPaint(); });
  }
  FrameResources& r = resources();
  r.ctx = c.get();
  r.nowSet = false;
  return c;
}

Ctx::~Ctx() {
  DisarmWake();
  if (focus_) focus_->SetOnChange(nullptr);
  FrameResources& r = resources();
  if (r.focus == focus_.get()) r.focus = nullptr;
  if (r.ctx == this) {
    r.ctx = nullptr;
    r.nowSet = false;
  }
}

void Ctx::DisarmWake() {
  if (!wake_) return;
  std::lock_guard lock(wake_->mu);
  wake_->post = nullptr;
}

void Ctx::Invalidate() const { ui::Invalidator(wake_).Invalidate(); }

void Ctx::BeginFrame(input::Mouse* mouse, input::Keyboard* keyboard, float width, float height) {
  now_ = clock_ ? clock_() : Clock::now();
  frameBegun_ = true;
  if (wake_->invalidated.exchange(false)) needsPaint_ = true;
  vw_ = width;
  vh_ = height;
  mouse_ = mouse;
  keyboard_ = keyboard;
  theme_ = theme::Current();
  overlays_.clear();
  modal_ = ModalArea{};
  bottomBar_ = 0;
  windowControls_.reset();
  wakeIn_ = base::Duration(-1);
  env_ = Env{};
  autoSeq_ = 0;
  usedGen_++;
  FrameResources& r = resources();
  r.text = text_;
  r.icons = icons_;
  r.clip = clip_;
  r.focus = focus_.get();
  if (focus_) focus_->beginFrame();
  if (commands_) commands_->beginFrame();
  r.vw = width;
  r.vh = height;
  r.lastModal = r.modal;
  r.modal = render::Rect{};
  r.now = now_;
  r.nowSet = true;
  r.ctx = this;
}

void Ctx::CapturePointer(std::string_view id) {
  if (!capture_.empty()) return;
  capture_ = std::string(id);
  captureX_ = mouse_ != nullptr ? mouse_->X : 0;
  captureY_ = mouse_ != nullptr ? mouse_->Y : 0;
}

void Ctx::EndFrame() {
  // The capture lasts through the frame in which the button came up, so that frame's release
  // is still judged by it.
  if (mouse_ == nullptr || !mouse_->Down) capture_.clear();
  std::erase_if(items_, [this](const auto& kv) { return kv.second.usedGen != usedGen_; });
  usedGen_++;
  if (heapRelease& r = pendingRelease(); r.asked) {
    if (!r.started) {
      r.started = true;
      r.from = now_;
    }
    const base::Duration waited = now_ - r.from;
    if (waited >= kReleaseDelay) {
      r.asked = false;
      malloc_trim(0);
    } else {
      // A frame comes for it even in an idle window.
      Animate(std::chrono::duration_cast<base::Duration>(kReleaseDelay - waited));
    }
  }
}

void Ctx::BeginInputPhase() {
  inputPhase_ = true;
  inputDirty_ = false;
}

void Ctx::MarkNeedsPaint() {
  needsPaint_ = true;
  if (inputPhase_) inputDirty_ = true;
}

TimePoint Ctx::Now() const {
  if (frameBegun_) return now_;
  return ClockNow();
}

const theme::Theme* Ctx::Theme() const { return theme_ ? theme_ : theme::Current(); }

void Ctx::SetWindowTitle(std::string_view title) {
  if (auto* t = dynamic_cast<WindowTitler*>(window_.get())) t->SetTitle(title);
}

DialogHost* Ctx::Dialogs() {
  if (!dialogs_) dialogs_ = Hosts().NewDialogHost();
  return dialogs_.get();
}

void Ctx::DismissModals() {
  if (commands_ && commands_->IsOpen()) commands_->Hide();
  if (files_ && files_->Open()) files_->Dismiss();
  // A dismissal may show another dialog (an answer's error): that one is left for the user.
  if (dialogs_ && dialogs_->Open()) dialogs_->Dismiss();
  MarkNeedsPaint();
}

FileDialog* Ctx::Files() {
  if (!files_) files_ = Hosts().NewFileDialog();
  return files_.get();
}

ToastHost* Ctx::Toasts() {
  if (!toasts_) toasts_ = Hosts().NewToastHost(*this);
  return toasts_.get();
}

CommandsHost* Ctx::Commands() {
  if (!commands_) commands_ = Hosts().NewCommandsHost();
  return commands_.get();
}

void Ctx::Overlay(layout::ElementPtr e) {
  if (e) overlays_.push_back(std::move(e));
}

void Ctx::SetModalArea(const render::Rect& panel, const render::Rect& buttons) {
  modal_ = ModalArea{panel, buttons};
  resources().modal = panel;
}

void Ctx::InsertOverlay(size_t index, layout::ElementPtr e) {
  if (!e) return;
  if (index >= overlays_.size()) {
    overlays_.push_back(std::move(e));
    return;
  }
  overlays_.insert(overlays_.begin() + static_cast<std::ptrdiff_t>(index), std::move(e));
}

void Ctx::Animate(base::Duration d) {
  if (d < base::Duration(0)) d = base::Duration(0);
  if (wakeIn_ < base::Duration(0) || d < wakeIn_) wakeIn_ = d;
}

std::pair<base::Duration, bool> Ctx::AnimationWait() const {
  if (wakeIn_ >= base::Duration(0)) return {wakeIn_, true};
  return {base::Duration(0), false};
}

std::any* Ctx::touch(std::string_view id) {
  auto it = items_.find(id);
  if (it == items_.end()) return nullptr;
  it->second.usedGen = usedGen_;
  return &it->second.value;
}

void Ctx::put(std::string_view id, std::any v) {
  auto it = items_.find(id);
  if (it == items_.end()) {
    items_.emplace(std::string(id), Item{std::move(v), usedGen_});
  } else {
    it->second = Item{std::move(v), usedGen_};
  }
}

std::string Ctx::autoID(std::string_view prefix, std::string_view id) {
  if (!id.empty()) return std::string(id);
  autoSeq_++;
  std::string out;
  out.reserve(prefix.size() + 8);
  out.append(prefix);
  out += '-';
  out += std::to_string(autoSeq_);
  return out;
}

Env Ctx::pushEnv(const Env& overrides) {
  const Env saved = env_;
  if (overrides.hasColor) {
    env_.textColor = overrides.textColor;
    env_.hasColor = true;
  }
  if (overrides.hasSize) {
    env_.fontSize = overrides.fontSize;
    env_.hasSize = true;
  }
  if (overrides.hasControlHeight) {
    env_.controlHeight = overrides.controlHeight;
    env_.hasControlHeight = true;
  }
  return saved;
}

float Ctx::controlHeight() const {
  if (env_.hasControlHeight) return env_.controlHeight;
  return Theme()->Metrics.ControlHeight;
}

}  // namespace zelk::ui
