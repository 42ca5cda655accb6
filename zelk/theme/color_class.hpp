#pragma once

#include <cstdint>

namespace zelk::theme {

// The class of a piece of highlighted source text: the highlighter assigns it and every theme's
// `Syntax` map is keyed by it. Values above kModule are not produced but are accepted everywhere.
using ColorClass = std::uint8_t;

inline constexpr ColorClass kPlain = 0;
inline constexpr ColorClass kKeyword = 1;
inline constexpr ColorClass kString = 2;
inline constexpr ColorClass kComment = 3;
inline constexpr ColorClass kNumber = 4;
inline constexpr ColorClass kType = 5;
inline constexpr ColorClass kDiffRemoved = 6;  // coloured like Error
inline constexpr ColorClass kWarningText = 7;  // no capture name maps to it
inline constexpr ColorClass kDiffAdded = 8;    // coloured like Success
inline constexpr ColorClass kDiffMuted = 9;    // coloured like ForegroundMuted
inline constexpr ColorClass kFunction = 10;
inline constexpr ColorClass kMethod = 11;
inline constexpr ColorClass kVariable = 12;
inline constexpr ColorClass kParameter = 13;
inline constexpr ColorClass kProperty = 14;
inline constexpr ColorClass kConstant = 15;
inline constexpr ColorClass kBuiltin = 16;
inline constexpr ColorClass kOperator = 17;
inline constexpr ColorClass kPunctuation = 18;
inline constexpr ColorClass kTag = 19;
inline constexpr ColorClass kAttribute = 20;
inline constexpr ColorClass kModule = 21;
inline constexpr int kColorClassCount = 22;

}  // namespace zelk::theme
