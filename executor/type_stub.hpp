#pragma once

#include <string_view>

// The type stub of the scripting API (executor/tavlen.pyi), which the language-server document
// folder carries for the Python server.
namespace tavlen::executor {

// The bytes of tavlen.pyi.
std::string_view TypeStub();

}  // namespace tavlen::executor
