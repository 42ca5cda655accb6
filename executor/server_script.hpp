#pragma once

#include <string_view>

// The script server as the program carries it, to write out and start with `python3 -I <file>`:
// one file, a zip application the build makes of executor/tavlen_server.
namespace tavlen::executor {

// The bytes of the server's file.
std::string_view ServerScript();

}  // namespace tavlen::executor
