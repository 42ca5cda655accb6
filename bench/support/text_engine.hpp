#pragma once

// The real text engine (embedded fonts only, scale 1) that widget benchmarks measure and draw
// with, made once per process.

#include <memory>

#include "zelk/shape/engine.hpp"

namespace tavlen::bench {

inline zelk::shape::Engine& textEngine() {
  static std::unique_ptr<zelk::shape::Engine> e = [] {
    auto r = zelk::shape::NewEngine(false, 1);
    return r ? std::move(*r) : nullptr;
  }();
  return *e;
}

}  // namespace tavlen::bench
