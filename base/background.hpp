#pragma once

#include "base/context.hpp"

// Stopping the jobs of the process-wide registry (StartBackground in base/thread.hpp).
namespace base {

// The context background jobs derive theirs from, so that quit can stop them before it joins
// them. CancelBackground ends the current one; jobs started afterwards get a fresh one.
Context BackgroundContext();
void CancelBackground();

}  // namespace base
