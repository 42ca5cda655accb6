/*
 * Parses and runs a small template language with {{…}} actions. Template::Parse sends the source
 * through Split, which cuts it into text and actions, and TreeParser, which nests them into nodes
 * and hands the words of each action to an ActionParser. Template::Execute then lets Exec walk
 * that tree, passing the current value (the dot) down as an argument and keeping variables on a
 * stack that is cut back when a block ends. Syntax errors and unknown functions are reported while
 * parsing; undefined variables, missing fields and failing calls only show up during execution.
 */
#include "internal/codegen/template.hpp"

#include <cctype>

#include "base/format.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"

namespace tavlen::codegen {

// ---------------------------------------------------------------------------------------------
// Values

const Value* Value::Field(std::string_view name) const {
  // A value that isn't a record and a record without the name both give nullptr. The first match
  // wins if a name occurs twice. The pointer leads into the record, so it is of use only as long
  // as that record lives.
  const Record* r = AsRecord();
  if (!r) return nullptr;
  for (const auto& [k, v] : *r) {
    if (k == name) return &v;
  }
  return nullptr;
}

// Names the type for error messages. The accessors tell whether a type is held, not whether its
// value is true, so 0 is still "int" and false still "bool".
std::string_view Value::TypeName() const {
  if (IsNil()) return "nil";
  if (Bool()) return "bool";
  if (Int()) return "int";
  if (Text()) return "string";
  if (AsList()) return "list";
  return "record";
}

// Decides if, not, and, or. Nil, false, 0 and empty text, lists or records are false; the text "0"
// is true because it isn't empty. After the other checks only a record is left, so the last line
// can dereference it.
bool Value::Truth() const {
  if (IsNil()) return false;
  if (auto b = Bool()) return *b;
  if (auto i = Int()) return *i != 0;
  if (auto s = Text()) return !s->empty();
  if (auto l = AsList()) return !l->empty();
  return !AsRecord()->empty();
}

// Makes the text an action writes. A list of 1 and 2 gives "[1 2]" and a record gives "{a:1 b:x}";
// nested texts are not quoted.
std::string Value::String() const {
  if (IsNil()) return "<no value>";
  if (auto b = Bool()) return *b ? "true" : "false";
  if (auto i = Int()) return std::to_string(*i);
  if (auto s = Text()) return *s;
  std::string out;
  if (auto l = AsList()) {
    out = "[";
    for (size_t k = 0; k < l->size(); ++k) out += (k ? " " : "") + (*l)[k].String();
    return out + "]";
  }
  out = "{";
  bool first = true;
  for (const auto& [k, v] : *AsRecord()) {
    out += (first ? "" : " ") + k + ":" + v.String();
    first = false;
  }
  return out + "}";
}

// ---------------------------------------------------------------------------------------------
// Syntax tree

struct Pipeline;

// The kind decides which members count: name for Variable and Function, path for Field, Variable
// and Sub, literal for Literal, sub for Sub. A Field with an empty path is the bare dot.
struct Operand {
  enum Kind { Field, Variable, Function, Literal, Sub } kind = Literal;
  // The variable's name ("$" or "$x") or the function's.
  std::string name;
  // Field names after the variable, the dot or the parenthesised pipeline.
  std::vector<std::string> path;
  // Left at its default, this is the nil literal.
  Value literal;
  // Held by pointer because Pipeline is still incomplete here. Copies of an operand share the
  // parsed pipeline, which execution only reads.
  std::shared_ptr<Pipeline> sub;
};

// The first entry is the function or value, the others are arguments. ParsePipeline rejects an
// empty command, and Exec relies on that when it takes args.front().
struct Command {
  std::vector<Operand> args;
};

// The commands run from left to right, and each result becomes the last argument of the next
// command.
struct Pipeline {
  // "$x := …" declares, "$x = …" assigns; range may declare two.
  std::vector<std::string> vars;
  // Tells "=" from ":="; it has a meaning only if vars isn't empty.
  bool assign = false;
  std::vector<Command> cmds;
};

// list runs when an If is true or once per Range item, elseList when the If is false or the range
// has no items.
struct Node {
  enum Kind { Text, Action, If, Range } kind = Text;
  std::string text;  // Text: the text; otherwise the action's source for messages
  int line = 1;
  Pipeline pipe;
  std::vector<Node> list;
  std::vector<Node> elseList;
};

namespace {

// ---------------------------------------------------------------------------------------------
// Splitting the source into text and actions

struct Item {
  bool action = false;
  std::string text;  // the action's inside, trim markers removed
  // The line where the item starts in the source, before any trimming.
  int line = 1;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string ParseError(std::string_view name, int line, std::string_view what) {
  return base::Sprintf("template: %s:%d: %s", name, line, what);
}

// Returns text and actions in source order and leaves out empty texts. "a {{- .X -}} b" gives the
// text "a", the action ".X " and the text "b": each marker removes the blanks on its side.
base::Result<std::vector<Item>> Split(std::string_view name, std::string_view src) {
  std::vector<Item> items;
  size_t pos = 0;
  int line = 1;
  // Set by a "-}}" and used one round later, when the text after that action is cut out.
  bool trim_next = false;
  auto count_lines = [](std::string_view s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
  };
  // With <= a source that ends in an action gets one more round, which finds an empty text and
  // leaves through the break.
  while (pos <= src.size()) {
    size_t open = src.find("{{", pos);
    std::string_view text =
        src.substr(pos, open == std::string_view::npos ? std::string_view::npos : open - pos);
    const int text_line = line;
    // Counted before the trimming below, otherwise removed newlines would shift the line numbers
    // of later errors.
    line += count_lines(text);
    if (trim_next) {
      size_t k = 0;
      while (k < text.size() && IsSpace(text[k])) ++k;
      text.remove_prefix(k);
    }
    bool trim_before = false;
    // The dash is a trim marker only with a blank after it, so that {{-1}} remains the number -1.
    if (open != std::string_view::npos && open + 3 < src.size() && src[open + 2] == '-' &&
        IsSpace(src[open + 3])) {
      trim_before = true;
    }
    if (trim_before) {
      while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    }
    if (!text.empty()) items.push_back({false, std::string(text), text_line});
    if (open == std::string_view::npos) break;

    size_t start = open + 2 + (trim_before ? 2 : 0);
    // The action ends at the first "}}" outside a quoted text.
    size_t k = start;
    // The quote character that is open, or 0. It keeps a "}}" inside "a}}b" from ending the
    // action.
    char quote = 0;
    size_t close = std::string_view::npos;
    while (k + 1 < src.size() + 1 && k < src.size()) {
      char c = src[k];
      if (quote) {
        // Only in double quotes does a backslash hide the next character, so \" doesn't close the
        // text; backquoted text is raw.
        if (c == '\\' && quote == '"') {
          k += 2;
          continue;
        }
        if (c == quote) quote = 0;
        // Only backquoted text may span lines. For the other quotes the search stops here with
        // quote still set, which selects the message below.
        if (c == '\n' && quote != '`') break;
      } else if (c == '"' || c == '`' || c == '\'') {
        quote = c;
      } else if (c == '}' && k + 1 < src.size() && src[k + 1] == '}') {
        close = k;
        break;
      }
      ++k;
    }
    if (close == std::string_view::npos) {
      return base::Fail(
          ParseError(name, line, quote ? "unterminated quoted string" : "unclosed action"));
    }
    std::string_view inner = src.substr(start, close - start);
    trim_next = false;
    // As on the left side, the dash needs a blank next to it. Only the dash is removed here; the
    // parser strips the blank.
    if (inner.size() >= 2 && inner.back() == '-' && IsSpace(inner[inner.size() - 2])) {
      trim_next = true;
      inner.remove_suffix(1);
    }
    // Added before the action's own newlines are counted, so an action over several lines carries
    // the line of its "{{".
    items.push_back({true, std::string(inner), line});
    // Counts from open and not from start, because the blank skipped after a "{{-" can be a
    // newline itself.
    line += count_lines(src.substr(open, close + 2 - open));
    pos = close + 2;
  }
  return items;
}

// ---------------------------------------------------------------------------------------------
// Lexing and parsing one action

struct Token {
  enum Kind {
    Word,
    Field,
    Variable,
    String,
    Number,
    LParen,
    RParen,
    Pipe,
    Declare,
    Assign,
    Comma,
    Dot,
    End
  } kind;
  // The source text, except that a String holds its unquoted value and a Field just ".".
  std::string text;
  // The names chained directly to a Field, Variable or RParen: "$x.A.B" has the text "$x" and the
  // path A, B.
  std::vector<std::string> path;
};

// The cast is needed because isalnum is undefined for negative char values, such as bytes of UTF-8
// letters where char is signed.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class ActionParser {
 public:
  // Lex must succeed before any other call, since peek and next need at least the End token. The
  // name, the text and funcs are only referred to and have to outlive the parser.
  ActionParser(std::string_view name, int line, std::string_view text, const FuncMap& funcs)
      : name_(name), line_(line), src_(text), funcs_(funcs) {}

  base::Status Lex() {
    size_t i = 0;
    while (i < src_.size()) {
      char c = src_[i];
      if (IsSpace(c)) {
        ++i;
      } else if (c == '(') {
        toks_.push_back({Token::LParen, "(", {}});
        ++i;
      } else if (c == ')') {
        ++i;
        Token t{Token::RParen, ")", {}};
        // A chain right after ")" belongs to the whole parenthesis, as in (index .Rows 0).Name, so
        // it travels on this token until parseOperand stores it.
        i = fieldChain(i, &t.path);
        toks_.push_back(std::move(t));
      } else if (c == '|') {
        toks_.push_back({Token::Pipe, "|", {}});
        ++i;
      } else if (c == ',') {
        toks_.push_back({Token::Comma, ",", {}});
        ++i;
      } else if (c == ':' && i + 1 < src_.size() && src_[i + 1] == '=') {
        toks_.push_back({Token::Declare, ":=", {}});
        i += 2;
      } else if (c == '=') {
        toks_.push_back({Token::Assign, "=", {}});
        ++i;
      } else if (c == '"' || c == '`') {
        size_t j = i + 1;
        while (j < src_.size() && src_[j] != c) j += (c == '"' && src_[j] == '\\') ? 2 : 1;
        // The two-step jump over a backslash can pass the end, hence >= and not ==.
        if (j >= src_.size()) return base::Fail(err("unterminated quoted string"));
        auto text = base::Unquote(src_.substr(i, j + 1 - i));
        if (!text)
          return base::Fail(err(base::Sprintf("bad quoted string %s", src_.substr(i, j + 1 - i))));
        toks_.push_back({Token::String, *text, {}});
        i = j + 1;
      } else if (c == '$') {
        // No word character is required after "$", as the bare "$" names the root value.
        size_t j = i + 1;
        while (j < src_.size() && IsWordChar(src_[j])) ++j;
        Token t{Token::Variable, std::string(src_.substr(i, j - i)), {}};
        i = fieldChain(j, &t.path);
        toks_.push_back(std::move(t));
      } else if (c == '.') {
        // Before a letter or an underscore the dot starts a field name; otherwise it is the
        // current value itself.
        if (i + 1 < src_.size() && IsWordChar(src_[i + 1]) &&
            !std::isdigit(static_cast<unsigned char>(src_[i + 1]))) {
          Token t{Token::Field, ".", {}};
          i = fieldChain(i, &t.path);
          toks_.push_back(std::move(t));
        } else {
          toks_.push_back({Token::Dot, ".", {}});
          ++i;
        }
      } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
        // A lone "-" is accepted here too; whether the text is a valid number is decided in
        // parseOperand.
        size_t j = i + 1;
        while (j < src_.size() && std::isdigit(static_cast<unsigned char>(src_[j]))) ++j;
        toks_.push_back({Token::Number, std::string(src_.substr(i, j - i)), {}});
        i = j;
      } else if (IsWordChar(c)) {
        size_t j = i;
        while (j < src_.size() && IsWordChar(src_[j])) ++j;
        toks_.push_back({Token::Word, std::string(src_.substr(i, j - i)), {}});
        i = j;
      } else {
        return base::Fail(err(base::Sprintf("unexpected %q in command", std::string(1, c))));
      }
    }
    // The End token lets peek look ahead without a bounds check.
    toks_.push_back({Token::End, "", {}});
    return base::Ok();
  }

  const Token& peek() const { return toks_[pos_]; }
  // Stays on End once it is reached, so surplus calls do no harm. It returns a copy, from which
  // the caller may move text and path.
  Token next() { return toks_[pos_ < toks_.size() - 1 ? pos_++ : pos_]; }
  bool atEnd() const { return peek().kind == Token::End; }

  // Parses an optional declaration and then commands joined by "|". "$n := .Name | len" gives the
  // variable $n and two commands. Only range allows two variables. With nested set, the closing
  // ")" is left for the caller.
  base::Result<Pipeline> ParsePipeline(bool allow_two_vars, bool nested) {
    Pipeline p;
    // Declarations: "$x :=", "$i, $e :=", "$x =".
    size_t save = pos_;
    // A leading variable may be declared or merely used, and only the token after it tells. It is
    // read on trial, and pos_ goes back to save if no := or = follows. A variable with a path,
    // such as $x.Name, can't be declared.
    if (peek().kind == Token::Variable && peek().path.empty()) {
      std::vector<std::string> vars{next().text};
      if (allow_two_vars && peek().kind == Token::Comma) {
        next();
        if (peek().kind != Token::Variable) return base::Fail(err("expected a variable after ','"));
        vars.push_back(next().text);
      }
      // Assignment takes one variable only: "$i, $e = …" goes back to save and then fails at the
      // comma.
      if (peek().kind == Token::Declare || (peek().kind == Token::Assign && vars.size() == 1)) {
        p.assign = next().kind == Token::Assign;
        p.vars = std::move(vars);
      } else {
        pos_ = save;
      }
    }
    while (true) {
      Command cmd;
      while (true) {
        const Token& t = peek();
        if (t.kind == Token::End || t.kind == Token::Pipe || t.kind == Token::RParen) break;
        auto op = parseOperand(cmd.args.empty());
        if (!op) return base::Fail(op.error());
        cmd.args.push_back(std::move(*op));
      }
      // Catches an empty "()" and a "|" with nothing before or after it.
      if (cmd.args.empty()) return base::Fail(err("missing value for command"));
      p.cmds.push_back(std::move(cmd));
      if (peek().kind == Token::Pipe) {
        next();
        continue;
      }
      break;
    }
    // The loop above ends only at End or ")", so what is left over here is a ")" without its
    // opening parenthesis.
    if (!nested && !atEnd())
      return base::Fail(err(base::Sprintf("unexpected %q in operand", peek().text)));
    return p;
  }

  std::string err(std::string_view what) const { return ParseError(name_, line_, what); }

 private:
  // Collects ".A.B" as A and B and returns the index after it. If there is no chain, the index
  // comes back unchanged and path stays empty.
  size_t fieldChain(size_t i, std::vector<std::string>* path) {
    while (i < src_.size() && src_[i] == '.' && i + 1 < src_.size() && IsWordChar(src_[i + 1])) {
      size_t j = i + 1;
      while (j < src_.size() && IsWordChar(src_[j])) ++j;
      path->emplace_back(src_.substr(i + 1, j - i - 1));
      i = j;
    }
    return i;
  }

  // Takes one token, or a whole parenthesised pipeline. first tells whether the operand opens its
  // command, which matters only for nil.
  base::Result<Operand> parseOperand(bool first) {
    Token t = next();
    Operand op;
    switch (t.kind) {
      case Token::Dot:
        op.kind = Operand::Field;
        return op;
      case Token::Field:
        op.kind = Operand::Field;
        op.path = std::move(t.path);
        return op;
      case Token::Variable:
        op.kind = Operand::Variable;
        op.name = std::move(t.text);
        op.path = std::move(t.path);
        return op;
      case Token::String:
        op.literal = Value(std::move(t.text));
        return op;
      case Token::Number: {
        auto n = base::ParseInt(t.text, 10, 64);
        if (!n) return base::Fail(err(base::Sprintf("bad number syntax: %q", t.text)));
        op.literal = Value(static_cast<int64_t>(*n));
        return op;
      }
      // The recursive call stops in front of the matching ")", whose path then becomes the field
      // path of the parenthesised result.
      case Token::LParen: {
        auto sub = ParsePipeline(false, true);
        if (!sub) return base::Fail(sub.error());
        if (peek().kind != Token::RParen) return base::Fail(err("unclosed left paren"));
        Token close = next();
        op.kind = Operand::Sub;
        op.sub = std::make_shared<Pipeline>(std::move(*sub));
        op.path = std::move(close.path);
        return op;
      }
      case Token::Word:
        if (t.text == "true" || t.text == "false") {
          op.literal = Value(t.text == "true");
          return op;
        }
        if (t.text == "nil") {
          // nil may be passed as an argument, as in "eq .X nil", but can't stand as a command. op
          // is returned with its default literal, which is nil.
          if (first) return base::Fail(err("nil is not a command"));
          return op;
        }
        // Checked while parsing, which is why Exec::call can use its lookup without a test.
        if (!funcs_.contains(t.text)) {
          return base::Fail(err(base::Sprintf("function %q not defined", t.text)));
        }
        op.kind = Operand::Function;
        op.name = std::move(t.text);
        return op;
      default:
        return base::Fail(err(base::Sprintf("unexpected %q in operand", t.text)));
    }
  }

  std::string_view name_;
  int line_;
  std::string_view src_;
  const FuncMap& funcs_;
  std::vector<Token> toks_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Parsing the item list into nodes

class TreeParser {
 public:
  // Keeps references to the items and functions, which must outlive the parser. pos_ is shared by
  // the nested ParseList calls: each goes on where the last one stopped.
  TreeParser(std::string_view name, const std::vector<Item>& items, const FuncMap& funcs)
      : name_(name), items_(items), funcs_(funcs) {}

  // Parses until one of the stop keywords; *stop gets the keyword and *rest the words after it.
  base::Status ParseList(std::vector<Node>* out, bool top, std::string* stop, std::string* rest,
                         int* stop_line) {
    while (pos_ < items_.size()) {
      const Item& it = items_[pos_++];
      if (!it.action) {
        out->push_back(Node{Node::Text, it.text, it.line, {}, {}, {}});
        continue;
      }
      std::string_view body = it.text;
      while (!body.empty() && IsSpace(body.front())) body.remove_prefix(1);
      while (!body.empty() && IsSpace(body.back())) body.remove_suffix(1);
      // A comment leaves no node, but its trim markers have already taken effect in Split.
      if (body.starts_with("/*")) {
        if (!body.ends_with("*/"))
          return base::Fail(ParseError(name_, it.line, "unclosed comment"));
        continue;
      }
      // Takes the whole leading word, so that a function named "iffy" isn't mistaken for if. An
      // action that starts with a dot, "$" or "(" has an empty keyword.
      size_t w = 0;
      while (w < body.size() && IsWordChar(body[w])) ++w;
      std::string keyword(body.substr(0, w));
      std::string_view after = body.substr(w);
      if (keyword == "end" || keyword == "else") {
        if (top) {
          return base::Fail(
              ParseError(name_, it.line, base::Sprintf("unexpected {{%s}}", keyword)));
        }
        *stop = keyword;
        *rest = std::string(after);
        *stop_line = it.line;
        return base::Ok();
      }
      if (keyword == "if" || keyword == "range") {
        Node n;
        n.kind = keyword == "if" ? Node::If : Node::Range;
        n.line = it.line;
        n.text = std::string(body);
        // Consumes the items up to and including the matching {{end}}, so the loop continues after
        // the block.
        TAVLEN_TRY(parseControl(&n, after, it.line));
        out->push_back(std::move(n));
        continue;
      }
      if (keyword == "with" || keyword == "define" || keyword == "template" || keyword == "block" ||
          keyword == "break" || keyword == "continue") {
        // Refused by name, because these words would otherwise be reported as undefined functions.
        return base::Fail(
            ParseError(name_, it.line, base::Sprintf("{{%s}} is not supported here", keyword)));
      }
      ActionParser ap(name_, it.line, body, funcs_);
      TAVLEN_TRY(ap.Lex());
      if (ap.atEnd()) return base::Fail(ParseError(name_, it.line, "missing value for command"));
      auto pipe = ap.ParsePipeline(false, false);
      if (!pipe) return base::Fail(pipe.error());
      Node n;
      n.kind = Node::Action;
      n.line = it.line;
      n.text = std::string(body);
      n.pipe = std::move(*pipe);
      out->push_back(std::move(n));
    }
    // A nested list may end only at {{end}} or {{else}}. The error carries the line of the last
    // item, not that of the block left open.
    if (!top)
      return base::Fail(
          ParseError(name_, items_.empty() ? 1 : items_.back().line, "unexpected EOF"));
    return base::Ok();
  }

 private:
  // Parses the condition or the range expression, then the body, then an else part. words is what
  // follows the keyword.
  base::Status parseControl(Node* n, std::string_view words, int line) {
    ActionParser ap(name_, line, words, funcs_);
    TAVLEN_TRY(ap.Lex());
    if (ap.atEnd()) {
      return base::Fail(
          ParseError(name_, line,
                     base::Sprintf("missing value for %s", n->kind == Node::If ? "if" : "range")));
    }
    auto pipe = ap.ParsePipeline(n->kind == Node::Range, false);
    if (!pipe) return base::Fail(pipe.error());
    if (pipe->assign && n->kind == Node::Range) {
      return base::Fail(ParseError(name_, line, "range can only initialize variables"));
    }
    n->pipe = std::move(*pipe);
    std::string stop, rest;
    int stop_line = line;
    TAVLEN_TRY(ParseList(&n->list, false, &stop, &rest, &stop_line));
    if (stop == "end") {
      if (!base::TrimSpace(rest).empty()) {
        return base::Fail(ParseError(name_, stop_line, "unexpected words after {{end}}"));
      }
      return base::Ok();
    }
    // {{else}} or {{else if …}}
    std::string_view tail = base::TrimSpace(rest);
    // The blank is required so that {{else iffy}} isn't read as an if.
    if (tail.starts_with("if") && (tail.size() == 2 || IsSpace(tail[2]))) {
      if (n->kind != Node::If) {
        return base::Fail(ParseError(name_, stop_line, "{{else if}} after {{range}}"));
      }
      Node inner;
      inner.kind = Node::If;
      inner.line = stop_line;
      inner.text = std::string(tail);
      // The chained if shares the outer {{end}}.
      TAVLEN_TRY(parseControl(&inner, tail.substr(2), stop_line));
      // {{if .A}}a{{else if .B}}b{{end}} becomes an If whose elseList holds a second If. The inner
      // call has consumed the {{end}}, so the outer one must not look for another.
      n->elseList.push_back(std::move(inner));
      return base::Ok();
    }
    if (!tail.empty())
      return base::Fail(ParseError(name_, stop_line, "unexpected words after {{else}}"));
    // stop is filled again here; a second {{else}} in the same block ends this list and is
    // rejected below.
    TAVLEN_TRY(ParseList(&n->elseList, false, &stop, &rest, &stop_line));
    if (stop != "end")
      return base::Fail(ParseError(name_, stop_line, "expected end; found {{else}}"));
    return base::Ok();
  }

  std::string_view name_;
  const std::vector<Item>& items_;
  const FuncMap& funcs_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Execution

class Exec {
 public:
  Exec(std::string_view name, const FuncMap& funcs, const Value& root)
      : name_(name), funcs_(funcs) {
    // "$" is the lowest entry and is never removed, as every mark is taken after it was added.
    vars_.emplace_back("$", root);
  }

  // Appends to out and stops at the first error; text written before it stays in out.
  base::Status Walk(const std::vector<Node>& list, const Value& dot, std::string* out) {
    for (const Node& n : list) TAVLEN_TRY(walk(n, dot, out));
    return base::Ok();
  }

 private:
  base::Status walk(const Node& n, const Value& dot, std::string* out) {
    switch (n.kind) {
      case Node::Text:
        *out += n.text;
        return base::Ok();
      case Node::Action: {
        auto v = pipeline(n, n.pipe, dot);
        if (!v) return base::Fail(v.error());
        // An action that declares or assigns writes nothing. Its variable lives until the
        // enclosing block ends.
        if (n.pipe.vars.empty()) *out += v->String();
        return base::Ok();
      }
      case Node::If: {
        // Taken before the condition runs, so a variable declared in it is visible in both
        // branches and gone after the block.
        const size_t mark = vars_.size();
        auto v = pipeline(n, n.pipe, dot);
        if (!v) return base::Fail(v.error());
        auto st = Walk(v->Truth() ? n.list : n.elseList, dot, out);
        vars_.resize(mark);
        return st;
      }
      case Node::Range:
        return range(n, dot, out);
    }
    return base::Ok();
  }

  // Runs the body once per element, with the element as the dot. Without elements the else part
  // runs with the outer dot unchanged.
  base::Status range(const Node& n, const Value& dot, std::string* out) {
    const size_t mark = vars_.size();
    // The names are taken out of a copy, otherwise pipeline would bind the whole list to them
    // instead of one element per round.
    Pipeline p = n.pipe;
    std::vector<std::string> names = std::move(p.vars);
    p.vars.clear();
    auto v = pipeline(n, p, dot);
    if (!v) return base::Fail(v.error());
    std::vector<std::pair<Value, Value>> items;
    if (const auto* l = v->AsList()) {
      for (size_t i = 0; i < l->size(); ++i)
        items.emplace_back(Value(static_cast<int64_t>(i)), (*l)[i]);
    } else if (const auto* r = v->AsRecord()) {
      // For a record the key takes the place of the index, and the order is that of the record.
      for (const auto& [k, e] : *r) items.emplace_back(Value(k), e);
    } else if (!v->IsNil()) {
      // Nil doesn't get here: it counts as empty and leads to the else part, while a text or a
      // number is an error.
      return base::Fail(execError(n, base::Sprintf("range can't iterate over %s", v->String())));
    }
    if (items.empty()) {
      auto st = Walk(n.elseList, dot, out);
      vars_.resize(mark);
      return st;
    }
    for (const auto& [index, elem] : items) {
      vars_.resize(mark);
      // One name receives the element, two receive index and element. Over "a" and "b", "$i, $e"
      // gives 0 and "a", then 1 and "b".
      if (names.size() == 1) vars_.emplace_back(names[0], elem);
      if (names.size() == 2) {
        vars_.emplace_back(names[0], index);
        vars_.emplace_back(names[1], elem);
      }
      const size_t inner = vars_.size();
      TAVLEN_TRY(Walk(n.list, elem, out));
      vars_.resize(inner);
    }
    vars_.resize(mark);
    return base::Ok();
  }

  std::string execError(const Node& n, std::string_view what) const {
    return base::Sprintf("template: %s:%d: executing %q at <%s>: %s", name_, n.line, name_, n.text,
                         what);
  }

  base::Result<Value> pipeline(const Node& n, const Pipeline& p, const Value& dot) {
    Value piped;
    // Needed apart from piped because a nil result is also passed on, while the first command
    // receives nothing.
    bool has_piped = false;
    for (const Command& c : p.cmds) {
      auto v = command(n, c, dot, has_piped ? &piped : nullptr);
      if (!v) return v;
      piped = std::move(*v);
      has_piped = true;
    }
    if (!p.vars.empty()) {
      if (p.assign) {
        // Searches from the top and changes the innermost variable of that name in place, so the
        // new value outlives the block. {{$n := 1}}{{if true}}{{$n = 2}}{{end}}{{$n}} prints 2;
        // with := inside the if it prints 1.
        for (size_t i = vars_.size(); i-- > 0;) {
          if (vars_[i].first == p.vars[0]) {
            vars_[i].second = piped;
            return piped;
          }
        }
        return base::Fail(execError(n, base::Sprintf("undefined variable: %s", p.vars[0])));
      }
      // Adds an entry even if the name exists, which hides the outer variable until the block
      // ends. range removes its names beforehand and is alone in allowing two, so there is one
      // name here.
      vars_.emplace_back(p.vars.back(), piped);
    }
    return piped;
  }

  base::Result<Value> command(const Node& n, const Command& c, const Value& dot,
                              const Value* piped) {
    const Operand& first = c.args.front();
    if (first.kind == Operand::Function) {
      // All arguments are evaluated before the call. This holds for and and or as well: an error
      // in a later argument fails the action even if an earlier one would decide the result.
      std::vector<Value> args;
      for (size_t i = 1; i < c.args.size(); ++i) {
        auto v = operand(n, c.args[i], dot);
        if (!v) return v;
        args.push_back(std::move(*v));
      }
      // The piped value goes last: "b" | eq "a" calls eq with "a" and then "b".
      if (piped) args.push_back(*piped);
      return call(n, first.name, args);
    }
    if (c.args.size() > 1 || piped) {
      return base::Fail(execError(n, "can't give argument to non-function"));
    }
    return operand(n, first, dot);
  }

  base::Result<Value> call(const Node& n, const std::string& fn, const std::vector<Value>& args) {
    auto it = funcs_.find(fn);
    auto got = it->second(args);
    if (!got)
      return base::Fail(
          execError(n, base::Sprintf("error calling %s: %s", fn, got.error().Message())));
    return got;
  }

  // Finds the starting value and then follows the path field by field. Literals and functions
  // return early, as they have no path.
  base::Result<Value> operand(const Node& n, const Operand& op, const Value& dot) {
    Value base_value;
    // The path walked so far, for messages: with .A nil, .A.B reports "nil pointer evaluating
    // .A.B".
    std::string shown;
    switch (op.kind) {
      case Operand::Literal:
        return op.literal;
      case Operand::Field:
        base_value = dot;
        break;
      case Operand::Variable: {
        bool found = false;
        for (size_t i = vars_.size(); i-- > 0;) {
          if (vars_[i].first == op.name) {
            base_value = vars_[i].second;
            found = true;
            break;
          }
        }
        if (!found)
          return base::Fail(execError(n, base::Sprintf("undefined variable: %s", op.name)));
        shown = op.name;
        break;
      }
      case Operand::Function:
        return call(n, op.name, {});
      case Operand::Sub: {
        auto v = pipeline(n, *op.sub, dot);
        if (!v) return v;
        base_value = std::move(*v);
        break;
      }
    }
    for (const std::string& f : op.path) {
      shown += "." + f;
      if (base_value.IsNil()) {
        return base::Fail(execError(n, base::Sprintf("nil pointer evaluating %s", shown)));
      }
      const Value* next = base_value.Field(f);
      // A missing field is an error here, whereas the index function returns nil for a missing
      // key.
      if (!next) {
        return base::Fail(execError(
            n, base::Sprintf("can't evaluate field %s in type %s", f, base_value.TypeName())));
      }
      base_value = *next;
    }
    return base_value;
  }

  std::string_view name_;
  const FuncMap& funcs_;
  // The variables as a stack, innermost last. Lookups go backwards, and blocks cut it back to the
  // size they started with.
  std::vector<std::pair<std::string, Value>> vars_;
};

// ---------------------------------------------------------------------------------------------
// Built-in functions

base::Result<Value> Compare(const Value& a, const Value& b) {
  // Nil equals only nil, and comparing it with another type gives false, not an error. Other mixed
  // types fail, such as 1 and "1".
  if (a.IsNil() || b.IsNil()) return Value(a.IsNil() && b.IsNil());
  if (a.Int() && b.Int()) return Value(*a.Int() == *b.Int());
  if (a.Text() && b.Text()) return Value(*a.Text() == *b.Text());
  if (a.Bool() && b.Bool()) return Value(*a.Bool() == *b.Bool());
  if (a.AsList() || a.AsRecord()) return base::Fail("non-comparable type");
  return base::Fail("incompatible types for comparison");
}

// try_emplace leaves existing entries alone, so a function supplied by the caller wins over a
// built-in of the same name.
void AddBuiltins(FuncMap& funcs) {
  funcs.try_emplace("eq", [](const std::vector<Value>& a) -> base::Result<Value> {
    if (a.size() < 2) return base::Fail("missing argument for comparison");
    // Compares the first argument with each of the others: eq .Kind "a" "b" is true if either
    // matches. A type error stops the search unless a match came before it.
    for (size_t i = 1; i < a.size(); ++i) {
      auto same = Compare(a[0], a[i]);
      if (!same) return same;
      if (*same->Bool()) return Value(true);
    }
    return Value(false);
  });
  funcs.try_emplace("ne", [](const std::vector<Value>& a) -> base::Result<Value> {
    if (a.size() != 2) return base::Fail("wrong number of args for ne: want 2");
    auto same = Compare(a[0], a[1]);
    if (!same) return same;
    return Value(!*same->Bool());
  });
  funcs.try_emplace("not", [](const std::vector<Value>& a) -> base::Result<Value> {
    if (a.size() != 1) return base::Fail("wrong number of args for not: want 1");
    return Value(!a[0].Truth());
  });
  funcs.try_emplace("and", [](const std::vector<Value>& a) -> base::Result<Value> {
    if (a.empty()) return base::Fail("wrong number of args for and");
    for (const Value& v : a) {
      // Returns the deciding value itself, not a bool: and 1 "" 2 gives "", and if all are true
      // the last one comes back. or mirrors this with the first true value.
      if (!v.Truth()) return v;
    }
    return a.back();
  });
  funcs.try_emplace("or", [](const std::vector<Value>& a) -> base::Result<Value> {
    if (a.empty()) return base::Fail("wrong number of args for or");
    for (const Value& v : a) {
      if (v.Truth()) return v;
    }
    return a.back();
  });
  funcs.try_emplace("len", [](const std::vector<Value>& a) -> base::Result<Value> {
    if (a.size() != 1) return base::Fail("wrong number of args for len: want 1");
    // Counts bytes, not characters: "é" in UTF-8 has length 2.
    if (auto s = a[0].Text()) return Value(static_cast<int64_t>(s->size()));
    if (auto l = a[0].AsList()) return Value(static_cast<int64_t>(l->size()));
    if (auto r = a[0].AsRecord()) return Value(static_cast<int64_t>(r->size()));
    return base::Fail(base::Sprintf("len of type %s", a[0].TypeName()));
  });
  funcs.try_emplace("index", [](const std::vector<Value>& a) -> base::Result<Value> {
    if (a.empty()) return base::Fail("wrong number of args for index");
    Value v = a[0];
    // Each further argument goes one level deeper: index .Rows 0 "Name" takes the first row and
    // then its field.
    for (size_t i = 1; i < a.size(); ++i) {
      if (auto l = v.AsList()) {
        const int64_t* k = a[i].Int();
        if (!k) return base::Fail("cannot index list with " + std::string(a[i].TypeName()));
        if (*k < 0 || *k >= static_cast<int64_t>(l->size())) {
          return base::Fail(base::Sprintf("index out of range: %d", *k));
        }
        // Copied first, because the element is reached through v, which the next statement
        // overwrites.
        Value next = (*l)[*k];
        v = std::move(next);
      } else if (v.AsRecord()) {
        const std::string* k = a[i].Text();
        if (!k) return base::Fail("cannot index record with " + std::string(a[i].TypeName()));
        const Value* f = v.Field(*k);
        // An unknown key gives nil, so templates can test for it; indexing further into that nil
        // is an error.
        Value next = f ? *f : Value();
        v = std::move(next);
      } else {
        return base::Fail(base::Sprintf("can't index item of type %s", v.TypeName()));
      }
    }
    return v;
  });
}

}  // namespace

base::Result<Template> Template::Parse(std::string name, std::string_view text, FuncMap funcs) {
  // Has to come before parsing, as the parser rejects function names that aren't in funcs.
  AddBuiltins(funcs);
  auto items = Split(name, text);
  if (!items) return base::Fail(items.error());
  // Shared, so copies of a Template use one tree. The nodes own their text and don't need the
  // items afterwards.
  auto root = std::make_shared<std::vector<Node>>();
  TreeParser parser(name, *items, funcs);
  std::string stop, rest;
  int stop_line = 0;
  TAVLEN_TRY(parser.ParseList(root.get(), true, &stop, &rest, &stop_line));
  Template t;
  // name and funcs are moved only now, because the parser refers to both until ParseList has
  // returned.
  t.name_ = std::move(name);
  t.funcs_ = std::move(funcs);
  t.root_ = std::move(root);
  return t;
}

base::Result<std::string> Template::Execute(const Value& data) const {
  std::string out;
  // data serves as "$" and as the first dot. Each call gets its own variables and leaves the
  // template unchanged, and on an error the partial output is dropped.
  Exec exec(name_, funcs_, data);
  TAVLEN_TRY(exec.Walk(*root_, data, &out));
  return out;
}

}  // namespace tavlen::codegen
