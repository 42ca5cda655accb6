#pragma once

#include <cstdint>
#include <vector>

namespace zelk::render {

// How frames reach the screen, numbered as WebGPU numbers them; on OpenGL a mode becomes a swap
// interval (swapInterval).
enum class PresentMode : int32_t {
  Fifo = 0,         // wait for the vertical blank; never tears
  FifoRelaxed = 1,  // as Fifo, but a late frame is shown at once
  Immediate = 2,    // no waiting; may tear
  Mailbox = 3,      // the newest frame replaces a queued one
};

// The drawable the renderer draws into: a window's OpenGL context and its default framebuffer.
// The window implements it; the renderer does not own it and must be destroyed before it.
class Surface {
 public:
  virtual ~Surface() = default;

  // Makes the surface's context current on the calling thread.
  virtual void MakeCurrent() = 0;
  // Shows the frame drawn into the back buffer.
  virtual void Present() = 0;
  virtual void SetSwapInterval(int interval) = 0;
  // The present modes the surface can honour, most preferred first.
  virtual std::vector<PresentMode> PresentModes() const = 0;
  // Whether PresentRegion works here.
  virtual bool CanPresentRegion() { return false; }
  // Shows one rectangle of the back buffer (pixels, origin bottom left) of a frame drawn at
  // frameW x frameH and leaves the rest of the window as it is; the whole frame where the window
  // has another size by now.
  virtual void PresentRegion(int /*x*/, int /*y*/, int /*w*/, int /*h*/, int /*frameW*/,
                             int /*frameH*/) {
    Present();
  }
};

}  // namespace zelk::render
