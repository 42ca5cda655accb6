#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelk/theme/color_class.hpp"

namespace zelk::highlight {

using theme::ColorClass;

inline constexpr ColorClass ClassNone = theme::kPlain;
inline constexpr ColorClass ClassKeyword = theme::kKeyword;
inline constexpr ColorClass ClassString = theme::kString;
inline constexpr ColorClass ClassComment = theme::kComment;
inline constexpr ColorClass ClassNumber = theme::kNumber;
inline constexpr ColorClass ClassType = theme::kType;
inline constexpr ColorClass ClassError = theme::kDiffRemoved;
inline constexpr ColorClass ClassWarning = theme::kWarningText;
inline constexpr ColorClass ClassSuccess = theme::kDiffAdded;
inline constexpr ColorClass ClassMuted = theme::kDiffMuted;
inline constexpr ColorClass ClassFunction = theme::kFunction;
inline constexpr ColorClass ClassMethod = theme::kMethod;
inline constexpr ColorClass ClassVariable = theme::kVariable;
inline constexpr ColorClass ClassParameter = theme::kParameter;
inline constexpr ColorClass ClassProperty = theme::kProperty;
inline constexpr ColorClass ClassConstant = theme::kConstant;
inline constexpr ColorClass ClassBuiltin = theme::kBuiltin;
inline constexpr ColorClass ClassOperator = theme::kOperator;
inline constexpr ColorClass ClassPunctuation = theme::kPunctuation;
inline constexpr ColorClass ClassTag = theme::kTag;
inline constexpr ColorClass ClassAttribute = theme::kAttribute;
inline constexpr ColorClass ClassModule = theme::kModule;

// One coloured byte range [Start, End) of the text last handed over.
struct Token {
  int64_t Start = 0;
  int64_t End = 0;
  ColorClass Class = ClassNone;
  friend bool operator==(const Token&, const Token&) = default;
};

// A zero-based line and a byte offset within it.
struct Pt {
  int64_t Row = 0;
  int64_t Col = 0;
  friend bool operator==(const Pt&, const Pt&) = default;
};

// Bytes [StartByte, OldEndByte) of the previous text became [StartByte, NewEndByte) of the new.
struct Edit {
  int64_t StartByte = 0, OldEndByte = 0, NewEndByte = 0;
  Pt Start, OldEnd, NewEnd;
};

// The comment syntax of a file kind; any part may be empty.
struct Comment {
  std::string Line, Open, Close;
  friend bool operator==(const Comment&, const Comment&) = default;
};

using Tokens = std::vector<Token>;

// Turns text into tokens off the calling thread. The owner calls every operation from one
// thread and polls once per frame; results wait in a one-slot queue where a newer list replaces
// an unread one. Destroying a highlighter closes it; neither waits for work in progress.
class Highlighter {
 public:
  virtual ~Highlighter() = default;
  // Stops the background work; the owner does not poll afterwards.
  virtual void Close() = 0;
  // The newest finished list, if one finished since the last call. An empty list is a real
  // result: no colours. Never blocks.
  virtual std::optional<Tokens> Poll() = 0;
  // The whole text; copied before the call returns.
  virtual void Update(std::string_view src) = 0;
  // The whole new text and the edit that made it from the previous one; copied likewise.
  virtual void UpdateEdit(std::string_view src, const Edit& edit) = 0;
};

// A highlighter that can limit its work to a byte range. Ask with dynamic_cast.
class RangeHighlighter : public virtual Highlighter {
 public:
  // Classify only what overlaps [lo, hi); swapped bounds act swapped. Whole text until called.
  virtual void SetRange(int64_t lo, int64_t hi) = 0;
};

// A highlighter with a size limit. Ask with dynamic_cast.
class SizeLimited : public virtual Highlighter {
 public:
  // The last text was over the limit, so there are no colours.
  virtual bool Oversize() = 0;
  // From the next Update on; 0 or less means kDefaultLimit.
  virtual void SetMaxBytes(int64_t n) = 0;
};

// A text without colours: Poll never has a result.
class Noop final : public Highlighter {
 public:
  void Close() override {}
  std::optional<Tokens> Poll() override { return std::nullopt; }
  void Update(std::string_view) override {}
  void UpdateEdit(std::string_view, const Edit&) override {}
};

// Makes a new, running highlighter.
using Factory = std::unique_ptr<Highlighter> (*)();

inline constexpr int64_t kDefaultLimit = 2097152;
// The limit every new size-limited highlighter starts with; 0 or less means kDefaultLimit.
extern std::atomic<int64_t> DefaultMaxBytes;

// A running highlighter for a file path (only its name counts), Noop when the kind is unknown.
std::unique_ptr<Highlighter> ForPath(std::string_view path);
// The factory registered under a language name (any case); nothing when unknown.
std::optional<Factory> ByName(std::string_view name);
// The comment syntax of a file path; all empty when unknown.
Comment CommentFor(std::string_view path);

std::unique_ptr<Highlighter> NewNoop();
// Tree-sitter languages.
std::unique_ptr<Highlighter> NewGo();
std::unique_ptr<Highlighter> NewPython();
std::unique_ptr<Highlighter> NewJavaScript();
std::unique_ptr<Highlighter> NewTypeScript();
std::unique_ptr<Highlighter> NewTSX();
std::unique_ptr<Highlighter> NewRust();
std::unique_ptr<Highlighter> NewJava();
std::unique_ptr<Highlighter> NewMake();
std::unique_ptr<Highlighter> NewTOML();
std::unique_ptr<Highlighter> NewC();
std::unique_ptr<Highlighter> NewCPP();
std::unique_ptr<Highlighter> NewCSharp();
std::unique_ptr<Highlighter> NewLua();
std::unique_ptr<Highlighter> NewRuby();
std::unique_ptr<Highlighter> NewPHP();
std::unique_ptr<Highlighter> NewZig();
std::unique_ptr<Highlighter> NewJSON();
std::unique_ptr<Highlighter> NewXML();
std::unique_ptr<Highlighter> NewBash();
std::unique_ptr<Highlighter> NewCSS();
std::unique_ptr<Highlighter> NewHTML();
std::unique_ptr<Highlighter> NewYAML();
// Lexical scanners.
std::unique_ptr<Highlighter> NewProto();
std::unique_ptr<Highlighter> NewMarkdown();
std::unique_ptr<Highlighter> NewSQL();
std::unique_ptr<Highlighter> NewGitignore();
std::unique_ptr<Highlighter> NewDotenv();
std::unique_ptr<Highlighter> NewINI();
std::unique_ptr<Highlighter> NewDockerfile();
std::unique_ptr<Highlighter> NewGoMod();
std::unique_ptr<Highlighter> NewDiff();

}  // namespace zelk::highlight
