#pragma once

#include <cstdint>

#include "base/result.hpp"

namespace zelk::render {

// The capacity rule of the vertex and index buffers: 1,024 elements at first, then doubling until
// `needed` fits. Buffers never shrink, so a steady interface creates no buffers per frame.
int64_t grow(int64_t capacity, int64_t needed);

// A GPU buffer name (0 for none) and its capacity in elements.
struct BufferSlot {
  uint32_t buffer = 0;
  int64_t capacity = 0;
};

// Makes `slot` hold at least `count` elements. The old buffer is released before its replacement
// is created; when creation fails the slot holds no buffer and no capacity, so a later frame can
// neither draw with nor release the old buffer again, and simply tries again from 1,024.
// create(capacity) returns the new buffer's name or an error; release(name) frees one.
template <class Create, class Release>
base::Status ensureCapacity(BufferSlot& slot, int64_t count, Create&& create, Release&& release) {
  if (slot.capacity >= count) return base::Ok();
  const int64_t capacity = grow(slot.capacity, count);
  if (slot.buffer != 0) release(slot.buffer);
  slot = BufferSlot{};
  base::Result<uint32_t> made = create(capacity);
  if (!made) return base::Fail(made.error());
  slot = BufferSlot{*made, capacity};
  return base::Ok();
}

}  // namespace zelk::render
