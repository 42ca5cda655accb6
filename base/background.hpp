#pragma once

#include "base/context.hpp"

// Stopping the jobs of the process-wide registry (StartBackground in base/thread.hpp).
namespace base {

// The context background jobs derive theirs from, so that quit can stop them before it joins
// them. CancelBackground ends it, and it stays ended, for jobs that ask only then too, until
// JoinBackground has joined every job; then a fresh one takes its place.
Context BackgroundContext();
void CancelBackground();

}  // namespace base
