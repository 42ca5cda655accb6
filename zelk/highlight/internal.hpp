#pragma once

// Private to zelk/highlight; the package's tests include it too.

#include <string_view>
#include <utility>
#include <vector>

#include "zelk/highlight/highlighter.hpp"

namespace zelk::highlight::detail {

// One capture before flattening.
struct span {
  int64_t start = 0;
  int64_t end = 0;
  uint32_t pattern = 0;
  ColorClass cls = ClassNone;
};

// Non-overlapping tokens of [lo, hi): shorter spans are drawn over longer ones, and of two of
// the same length the higher pattern wins; equal neighbours merge.
Tokens flatten(std::vector<span> spans, int64_t lo, int64_t hi);

// A scanner: one pass over a text, tokens in text order (possibly overlapping).
using Scanner = Tokens (*)(std::string_view src);

// A running highlighter that rescans the whole text with the scanner on a worker thread.
std::unique_ptr<Highlighter> newLex(Scanner scan);
// The scanner's tokens flattened: the shorter, or of two equal the later, shows.
Tokens layered(Scanner scan, std::string_view src);

Tokens scanSQL(std::string_view src);
Tokens scanMarkdown(std::string_view src);
Tokens scanGitignore(std::string_view src);
Tokens scanDotenv(std::string_view src);
Tokens scanINI(std::string_view src);
Tokens scanDockerfile(std::string_view src);
Tokens scanGoMod(std::string_view src);
Tokens scanDiff(std::string_view src);
Tokens scanProto(std::string_view src);

// Worker threads of highlighters that have not ended yet. Closing never waits for a worker, so
// tests wait for this to reach 0 before the leak check at exit.
int liveWorkers();
void workerStarted();
void workerEnded();

// Lower-cased base name and extension (dot included) of a path.
std::pair<std::string, std::string> baseAndExtension(std::string_view path);
// The factory that ForPath would call; nullptr for Noop.
Factory factoryForPath(std::string_view path);

}  // namespace zelk::highlight::detail
