#pragma once

#include "base/header.hpp"

namespace tavlen::egress {

// The protocol clients' header map is the one every package shares.
using Header = base::Header;

}  // namespace tavlen::egress
