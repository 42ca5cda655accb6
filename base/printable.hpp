#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// Text from outside (names, peers' messages, what scripts print) as one row on screen shows it:
// line breaks, controls, format characters, the letters that draw nothing and invalid bytes
// written as escapes ("\n", "\x1b", "\u202e"), so that nothing in it starts a row of its own,
// turns the row around or hides what the row says. Tabs stay.
std::string Printable(std::string_view text);
// The lines of text, split at every line break a terminal or an editor would honour, each escaped
// as Printable does: output a script printed, whose every line the console marks as the
// script's. A final line break ends the last line; it starts no empty one.
std::vector<std::string> PrintableLines(std::string_view text);

}  // namespace base
