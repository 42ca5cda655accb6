#pragma once

#include <functional>

#include "internal/sender/service.hpp"
#include "internal/testrun/runner.hpp"

namespace tavlen::testrun {

// The sender factory of the application's runner: every run gets a send service of its own with
// no repository and no environment callback (changes stay in the step environment it is given),
// a new in-memory cookie store, the given lookups and script runner, and, when given, the
// scripting switch. scripts must outlive every run's sends, abandoned ones included. Body files
// are read as `files` allows, exactly as for the application's own sends.
SenderFactory NewSender(sender::RequestLookup lookup, sender::CollectionLookup collections,
                        sender::Scripts* scripts, std::shared_ptr<const egress::BodyFiles> files,
                        std::function<bool()> scripting_on = nullptr);

}  // namespace tavlen::testrun
