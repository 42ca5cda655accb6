#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text helpers with Go's strings semantics (Unicode white space, byte-wise comparison).
namespace base {

std::string_view TrimSpace(std::string_view s);
std::string_view TrimLeft(std::string_view s, std::string_view cutset);
std::string_view TrimRight(std::string_view s, std::string_view cutset);
std::string_view Trim(std::string_view s, std::string_view cutset);
std::string ToLowerASCII(std::string_view s);
std::string ToUpperASCII(std::string_view s);
bool EqualFoldASCII(std::string_view a, std::string_view b);
// Go's strings.Split: an empty separator splits into code points; empty text gives [""].
std::vector<std::string> Split(std::string_view s, std::string_view sep);
// Go's strings.SplitN: at most n pieces (n < 0: all).
std::vector<std::string> SplitN(std::string_view s, std::string_view sep, int n);
// Go's strings.Fields: pieces between runs of Unicode white space.
std::vector<std::string> Fields(std::string_view s);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// Go's strings.Cut: the text before and after the first sep, and whether it was found.
bool Cut(std::string_view s, std::string_view sep, std::string_view* before, std::string_view* after);

}  // namespace base
