#pragma once

#include <string_view>

// The script server (executor/server.py) as the program carries it, to write out and start.
namespace tavlen::executor {

// The bytes of server.py.
std::string_view ServerScript();

}  // namespace tavlen::executor
