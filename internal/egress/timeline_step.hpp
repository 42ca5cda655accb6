#pragma once

#include <string>
#include <string_view>

#include "base/duration.hpp"

namespace tavlen::egress {

inline constexpr std::string_view kPhaseApp = "app";
inline constexpr std::string_view kPhaseNetwork = "network";

// One step of an exchange's timeline.
struct TimelineStep {
  std::string Name;
  // "app" for the program's own work around the send, "network" for a phase of the exchange.
  std::string Phase;
  base::Duration Duration{0};
  // May hold several lines.
  std::string Detail;
  // The step's failure or its failed-test count; empty when the step went well.
  std::string Err;

  bool operator==(const TimelineStep&) const = default;
};

}  // namespace tavlen::egress
