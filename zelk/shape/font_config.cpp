/*
 * Resolves a configured font size; zero, negative or NaN gives the default.
 */
#include "zelk/shape/font_config.hpp"

namespace zelk::shape {

float FaceConfig::resolvedSize() const { return Size > 0 ? Size : kDefaultFontSize; }

}  // namespace zelk::shape
