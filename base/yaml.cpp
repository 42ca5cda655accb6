/*
 * Turns YAML into a tree of Nodes, writes trees back as block-style YAML, and decodes them into
 * typed values. Parse and ParseStream run libyaml's events through EventParser, whose stack of
 * open collections hands a finished value to its parent; sequences claimed by ListDecoders are
 * decoded item by item instead of being kept. Emit prefers the source text a scalar was read from
 * and otherwise picks a form by style and content. A Reader pairs a node with its path, and the
 * readers derived from it share one error slot that keeps the first failure.
 */
#include "base/yaml.hpp"

#include <yaml.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "base/format.hpp"
#include "base/strconv.hpp"
#include "base/utf8.hpp"

namespace base::yaml {

// Style records whether a scalar is text or left for the reader to type. Text("true") is emitted
// in quotes and refused by the bool reader; Plain("true") is emitted bare and accepted.
Node Node::Text(std::string s) {
  Node n;
  n.type_ = Type::Scalar;
  n.style_ = Style::Text;
  n.scalar_ = std::move(s);
  return n;
}

Node Node::Plain(std::string s) {
  Node n;
  n.type_ = Type::Scalar;
  n.style_ = Style::Plain;
  n.scalar_ = std::move(s);
  return n;
}

Node Node::Int(int64_t v) { return Plain(std::to_string(v)); }
Node Node::Bool(bool v) { return Plain(v ? "true" : "false"); }

Node Node::Float(double v) {
  // Infinities and NaN go first because YAML spells them with a leading dot. These are spellings
  // that Reader::Read(double&) takes back.
  if (std::isnan(v)) return Plain(".nan");
  if (std::isinf(v)) return Plain(v > 0 ? ".inf" : "-.inf");
  std::string s = FormatFloat(v, 'g', -1);
  // A float that prints like an integer keeps a fraction so it reads back as a float.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return Plain(std::move(s));
}

// Every mapping and sequence has one: the rarely needed source is a pointer of its own.
struct Node::Extra {
  Extra() = default;
  // Written out because the unique_ptr member rules out a default copy. Copying items and members
  // copies their nodes in turn, so the whole subtree is duplicated.
  Extra(const Extra& o)
      : items(o.items),
        members(o.members),
        source(o.source ? std::make_unique<std::string>(*o.source) : nullptr) {}

  std::vector<Node> items;
  // A vector rather than a map: keys are emitted in the order they were read or added, and lookups
  // are linear.
  std::vector<std::pair<std::string, Node>> members;
  std::unique_ptr<std::string> source;
};

Node::Node(const Node& other)
    : type_(other.type_),
      style_(other.style_),
      source_kind_(other.source_kind_),
      line_(other.line_),
      column_(other.column_),
      scalar_(other.scalar_),
      extra_(other.extra_ ? std::make_unique<Extra>(*other.extra_) : nullptr) {}

Node& Node::operator=(const Node& other) {
  // The copy is finished before the old content goes, so a node can be assigned one of its own
  // descendants, and a copy that throws leaves the target as it was.
  if (this != &other) *this = Node(other);
  return *this;
}

// These are defaulted here, after Extra is complete, because unique_ptr needs the full type to
// destroy it.
Node::Node() = default;
Node::Node(Node&& other) noexcept = default;
Node& Node::operator=(Node&& other) noexcept = default;
Node::~Node() = default;

// Creates the block on first use, so scalars and nulls that need no children or separate source do
// without the allocation.
Node::Extra& Node::extra() {
  if (!extra_) extra_ = std::make_unique<Extra>();
  return *extra_;
}

const std::vector<Node>& Node::items() const {
  // One shared empty vector lets const callers iterate over a node without children; the non-const
  // overload allocates instead, because its caller may add items.
  static const std::vector<Node> none;
  return extra_ ? extra_->items : none;
}

std::vector<Node>& Node::items() { return extra().items; }

const std::vector<std::pair<std::string, Node>>& Node::members() const {
  static const std::vector<std::pair<std::string, Node>> none;
  return extra_ ? extra_->members : none;
}

std::vector<std::pair<std::string, Node>>& Node::members() { return extra().members; }

std::string_view Node::source() const {
  // Same means the value and its written form are equal, so scalar_ serves as both and no second
  // string is stored.
  if (source_kind_ == SourceKind::Same) return scalar_;
  if (source_kind_ == SourceKind::Own && extra_ && extra_->source) return *extra_->source;
  return {};
}

// A plain scalar usually matches its source and costs nothing extra, while 'a' in quotes differs
// from its value a and gets a stored copy. The null of a bare "key:" has an empty value and an
// empty source, which match as well.
void Node::SetSource(std::string_view source) {
  if (source == scalar_) {
    source_kind_ = SourceKind::Same;
    if (extra_) extra_->source.reset();
  } else {
    source_kind_ = SourceKind::Own;
    extra().source = std::make_unique<std::string>(source);
  }
}

Node Node::Sequence() {
  Node n;
  n.type_ = Type::Sequence;
  return n;
}

Node Node::Mapping() {
  Node n;
  n.type_ = Type::Mapping;
  return n;
}

// The returned reference lasts until the list next grows or moves. The node's type is left alone,
// so it must already be a sequence for the item to be emitted.
Node& Node::Append(Node n) {
  auto& items = extra().items;
  items.push_back(std::move(n));
  return items.back();
}

// An existing key is overwritten where it stands, so its place in the output does not change; a
// new key goes last. Adding or removing members later may invalidate the returned reference.
Node& Node::Set(std::string_view key, Node value) {
  if (Node* existing = Find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  auto& members = extra().members;
  members.emplace_back(std::string(key), std::move(value));
  return members.back().second;
}

const Node* Node::Find(std::string_view key) const {
  for (const auto& [k, v] : members()) {
    if (k == key) return &v;
  }
  return nullptr;
}

Node* Node::Find(std::string_view key) {
  // Uses extra_ directly, because the non-const members() would allocate a block for a mere
  // lookup.
  if (!extra_) return nullptr;
  for (auto& [k, v] : extra_->members) {
    if (k == key) return &v;
  }
  return nullptr;
}

bool Node::Remove(std::string_view key) {
  if (!extra_) return false;
  auto& members = extra_->members;
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (it->first == key) {
      members.erase(it);
      return true;
    }
  }
  return false;
}

// Positions and sources do not count, but style and member order do: Plain("1") differs from
// Text("1"), and {a: 1, b: 2} differs from {b: 2, a: 1}.
bool Node::operator==(const Node& o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::Null:
      return true;
    case Type::Scalar:
      return style_ == o.style_ && scalar_ == o.scalar_;
    case Type::Sequence:
      return items() == o.items();
    case Type::Mapping:
      return members() == o.members();
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Parsing (libyaml's event parser: it keeps no recursion of its own, so nesting is bounded here).

namespace {

// Enough for any real workspace file; stops documents whose aliases expand without bound.
constexpr size_t kMaxNodes = 4'000'000;
// Nodes copied by aliases may number a few times those written out, plus a fixed allowance: real
// documents with anchors stay far below it, and an alias bomb is refused after little work.
constexpr size_t kAliasAllowance = 100'000;
constexpr size_t kAliasPerNode = 4;
constexpr size_t kMaxDepth = 512;

// Builds one tree from libyaml's flat event stream, using stack_ in place of recursion. An object
// serves a single Run, which moves the root out. Copying is disabled because the object owns the
// libyaml parser and, when streaming, has given libyaml its own address.
class EventParser {
 public:
  // Pieces of the text come from read; nodes get no sources, as nothing keeps the text.
  explicit EventParser(const StreamReader& read, ListDecoders* lists)
      : sources_(false), read_(&read), lists_(lists && !lists->empty() ? lists : nullptr) {
    yaml_parser_initialize(&parser_);
    // libyaml calls ReadPiece with this pointer during Run, so the parser must stay where it is
    // and read must outlive it.
    yaml_parser_set_input(&parser_, &EventParser::ReadPiece, this);
  }

  explicit EventParser(std::string_view text) : text_(text) {
    // libyaml refuses a null input even when it is empty.
    if (!text_.data()) text_ = std::string_view("", 0);
    // Marks count characters after a byte order mark; UTF-16 text gets no sources.
    if (text_.starts_with("\xEF\xBB\xBF")) {
      bom_ = cursor_byte_ = 3;
    } else if (text_.starts_with("\xFF\xFE") || text_.starts_with("\xFE\xFF")) {
      sources_ = false;
    }
    yaml_parser_initialize(&parser_);
    // libyaml keeps the pointer and does not copy the input, so the text must stay alive until Run
    // has returned.
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text_.data()),
                                 text_.size());
  }
  ~EventParser() { yaml_parser_delete(&parser_); }
  EventParser(const EventParser&) = delete;
  EventParser& operator=(const EventParser&) = delete;

  // Returns at the end of the stream or at the first error. Scalars and aliases are complete at
  // once, collections at their end event; all three go through Complete. A stream without a value
  // gives a null node.
  Result<Node> Run() {
    while (true) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser_, &event)) {
        // When ReadPiece fails, libyaml reports a general input error, so the reader's own error
        // takes precedence.
        if (read_error_) return Fail(*read_error_);
        return Fail(ParserError());
      }
      // Frees the event on each way out of the switch, including the early returns. Strings needed
      // later must be copied out of the event before then.
      EventGuard guard{&event};
      switch (event.type) {
        case YAML_STREAM_START_EVENT:
        case YAML_NO_EVENT:
          break;
        case YAML_DOCUMENT_START_EVENT:
          // The first document leaves extra_ unset. Afterwards it marks where the latest document
          // starts, and content found there is refused: "a: 1" followed by a bare "---" passes,
          // but not if "b: 2" comes after it.
          if (documents_++ > 0) extra_ = event.start_mark;
          break;
        case YAML_DOCUMENT_END_EVENT:
          if (!stack_.empty()) return Fail(Error("yaml: unexpected end of document"));
          break;
        case YAML_STREAM_END_EVENT:
          if (!stack_.empty()) return Fail(Error("yaml: unexpected end of document"));
          return root_ ? std::move(*root_) : Node();
        case YAML_SCALAR_EVENT: {
          // A further document would be lost on the next write; one that holds nothing (a
          // trailing "---") loses nothing.
          if (extra_) {
            const auto& sc = event.data.scalar;
            if (sc.length > 0 || sc.tag || sc.anchor || sc.style != YAML_PLAIN_SCALAR_STYLE) {
              return Fail(SecondDocument());
            }
            break;
          }
          if (++count_ > kMaxNodes) return Fail(TooLarge());
          Node n = ScalarNode(event);
          auto st = Complete(std::move(n), event.start_mark, Anchor(event.data.scalar.anchor), 1);
          if (!st) return Fail(st.error());
          break;
        }
        case YAML_ALIAS_EVENT: {
          if (extra_) return Fail(SecondDocument());
          // An anchor is registered when its value completes. An alias inside the collection it
          // names therefore finds nothing, or an earlier anchor of that name, and no cycle can
          // form.
          auto it = anchors_.find(reinterpret_cast<const char*>(event.data.alias.anchor));
          if (it == anchors_.end()) {
            return Fail(At(event.start_mark,
                           Sprintf("unknown anchor %q referenced",
                                   reinterpret_cast<const char*>(event.data.alias.anchor))));
          }
          // Both limits are checked before the subtree is copied. count_ includes the copies, so
          // count_ - aliased_ is what was written out: 1,000 written nodes allow 100,000 + 4 *
          // 1,000 = 104,000 copied ones.
          aliased_ += it->second.count;
          count_ += it->second.count;
          if (count_ > kMaxNodes ||
              aliased_ > kAliasAllowance + kAliasPerNode * (count_ - aliased_)) {
            return Fail(TooLarge());
          }
          auto st = Complete(Node(it->second.node), event.start_mark, {}, it->second.count);
          if (!st) return Fail(st.error());
          break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
          bool map = event.type == YAML_MAPPING_START_EVENT;
          if (extra_) return Fail(SecondDocument());
          // A mapping without a waiting key expects one next, so a collection here would be a key.
          // Refusing it now saves building it; Complete repeats the test for collections that
          // arrive through an alias.
          if (!stack_.empty() && stack_.back().node.IsMapping() && !stack_.back().key) {
            return Fail(At(event.start_mark, "a mapping key must be a scalar"));
          }
          // stack_ holds the collections open around this one, so 512 may be nested and one more
          // is refused.
          if (stack_.size() >= kMaxDepth)
            return Fail(At(event.start_mark, "document nests too deeply"));
          if (++count_ > kMaxNodes) return Fail(TooLarge());
          Frame f;
          f.node = map ? Node::Mapping() : Node::Sequence();
          f.node.SetPosition(static_cast<int>(event.start_mark.line) + 1,
                             static_cast<int>(event.start_mark.column) + 1);
          f.anchor =
              Anchor(map ? event.data.mapping_start.anchor : event.data.sequence_start.anchor);
          // Taken after count_ was raised, so the collection itself is included; the end event
          // relies on this.
          f.start_count = count_;
          f.mark = event.start_mark;
          // Must run before the push: BeginList reads the path from the enclosing frames, which
          // are all that stack_ holds now.
          if (!map && lists_ && f.anchor.empty()) f.list = BeginList(f.node);
          stack_.push_back(std::move(f));
          break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
          // The frame leaves the stack first, so that Complete sees the parent on top. A list that
          // was decoded as it came arrives here as an empty sequence.
          Frame f = std::move(stack_.back());
          stack_.pop_back();
          // For a list of three scalars with start_count 5, count_ is now 8, and 8 - 5 + 1 = 4
          // covers the list and its items. An alias to it will be charged that amount.
          size_t subtree = count_ - f.start_count + 1;
          auto st = Complete(std::move(f.node), f.mark, std::move(f.anchor), subtree);
          if (!st) return Fail(st.error());
          break;
        }
      }
    }
  }

 private:
  struct EventGuard {
    yaml_event_t* e;
    ~EventGuard() { yaml_event_delete(e); }
  };
  // A collection whose end event has not come yet. In a mapping, key tells what the next value is:
  // unset means a key, set means the value for that key.
  struct Frame {
    Node node;
    std::optional<std::string> key;                       // a mapping's key waiting for its value
    std::optional<std::unordered_set<std::string>> keys;  // for large mappings only
    std::string anchor;
    size_t start_count = 0;
    yaml_mark_t mark{};
    ListDecoders::List* list = nullptr;  // items decoded as they come, not kept
  };
  struct Anchored {
    Node node;
    size_t count;
  };

  static int ReadPiece(void* self, unsigned char* buffer, size_t size, size_t* size_read) {
    auto* p = static_cast<EventParser*>(self);
    auto n = (*p->read_)(reinterpret_cast<char*>(buffer), size);
    if (!n) {
      // libyaml learns just that reading failed, from the 0 returned; the error itself is kept
      // here for Run. A successful read of zero bytes means end of input.
      p->read_error_ = n.error();
      return 0;
    }
    *size_read = *n;
    return 1;
  }

  // The list to decode for a sequence starting here: its place must be a chain of mapping keys
  // without anchors (an alias would copy the items).
  ListDecoders::List* BeginList(const Node& sequence) {
    // Checked before the walk, which would otherwise cost the depth at every sequence.
    if (stack_.size() > lists_->deepest()) return nullptr;
    std::vector<std::string_view> keys;
    for (const Frame& f : stack_) {
      if (!f.node.IsMapping() || !f.key || !f.anchor.empty()) return nullptr;
      // These views point into the frames' own keys and hold while stack_ is unchanged, which
      // covers the call to Begin.
      keys.push_back(*f.key);
    }
    return lists_->Begin(keys, sequence.line(), sequence.column());
  }

  static std::string Anchor(const yaml_char_t* a) {
    return a ? std::string(reinterpret_cast<const char*>(a)) : std::string();
  }

  // Tags are looked at before style: !!str makes text even of a bare null, and !!null makes null
  // of whatever was written. Untagged, null is null but 'null' in quotes is text. Other plain
  // scalars, such as !!int 5, keep their characters and are typed by whoever reads them.
  Node ScalarNode(const yaml_event_t& event) {
    const auto& sc = event.data.scalar;
    // Built with the length, since a quoted scalar may contain a zero byte.
    std::string value(reinterpret_cast<const char*>(sc.value), sc.length);
    std::string_view tag = sc.tag ? reinterpret_cast<const char*>(sc.tag) : "";
    Node n;
    if (tag.ends_with(":str")) {
      n = Node::Text(std::move(value));
    } else if (tag.ends_with(":null")) {
      n = Node();
    } else if (sc.style == YAML_PLAIN_SCALAR_STYLE) {
      if (tag.empty() && (value.empty() || value == "~" || value == "null" || value == "Null" ||
                          value == "NULL")) {
        n = Node();
      } else {
        n = Node::Plain(std::move(value));
      }
    } else {
      n = Node::Text(std::move(value));
    }
    n.SetPosition(static_cast<int>(event.start_mark.line) + 1,
                  static_cast<int>(event.start_mark.column) + 1);
    KeepSource(n, event);
    return n;
  }

  // The scalar's text as written, when it stands on one line. An anchor would be defined twice
  // once its value is written again, so anchored scalars keep none.
  void KeepSource(Node& n, const yaml_event_t& event) {
    const auto& sc = event.data.scalar;
    if (!sources_ || sc.anchor || event.start_mark.line != event.end_mark.line ||
        sc.style == YAML_LITERAL_SCALAR_STYLE || sc.style == YAML_FOLDED_SCALAR_STYLE) {
      return;
    }
    size_t from = ByteAt(event.start_mark.index);
    size_t to = ByteAt(event.end_mark.index);
    if (to < from) return;
    std::string_view source = text_.substr(from, to - from);
    // A plain scalar without a tag is its own text; anything else means the marks and the
    // text disagree, and the value's own form is safer.
    bool plain = sc.style == YAML_PLAIN_SCALAR_STYLE && !sc.tag;
    if (plain && source != std::string_view(reinterpret_cast<const char*>(sc.value), sc.length)) {
      return;
    }
    if (!plain) {
      if (source.empty()) return;
      char quote = sc.style == YAML_SINGLE_QUOTED_SCALAR_STYLE   ? '\''
                   : sc.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE ? '"'
                                                                 : 0;
      bool tagged = sc.tag && source.front() == '!';
      if (!tagged && (!quote || source.front() != quote)) return;
      // Without the size test a lone quote character would count as both the opening and the
      // closing one.
      if (quote && (source.size() < 2 || source.back() != quote)) return;
    }
    n.SetSource(source);
  }

  // The byte offset of a mark's character index (libyaml counts characters, not bytes). Marks
  // come in order, so the cursor only moves forward.
  size_t ByteAt(size_t index) {
    // An index behind the cursor restarts the count just after the byte order mark, so an
    // out-of-order call costs time but still gives the right offset.
    if (index < cursor_index_) {
      cursor_index_ = 0;
      cursor_byte_ = bom_;
    }
    while (cursor_index_ < index && cursor_byte_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[cursor_byte_]);
      // The lead byte gives the length of the character. In "é: 1" the digit has index 3: é takes
      // two bytes, the colon and the space one each, so its byte offset is 4.
      cursor_byte_ += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      ++cursor_index_;
    }
    return std::min(cursor_byte_, text_.size());
  }

  // Puts a finished value into its parent, or makes it the root.
  Status Complete(Node n, const yaml_mark_t& mark, std::string anchor, size_t subtree) {
    // Copied before n is moved into the tree below. A later anchor of the same name replaces this
    // entry, so an alias gets the latest one before it.
    if (!anchor.empty()) anchors_[anchor] = Anchored{n, subtree};
    if (stack_.empty()) {
      if (!root_) root_ = std::move(n);
      return Ok();
    }
    Frame& parent = stack_.back();
    if (parent.list) {
      // The item is decoded and then dropped, which keeps a long list out of memory. Collections
      // nested in an item are still built as trees, as they have frames of their own.
      lists_->Decode(*parent.list, n);
      return Ok();
    }
    if (parent.node.IsSequence()) {
      parent.node.items().push_back(std::move(n));
      return Ok();
    }
    if (!parent.key) {
      if (!n.IsScalar() && !n.IsNull()) return Fail(At(mark, "a mapping key must be a scalar"));
      // A null key becomes the empty string, so "~" and "" in one mapping count as duplicates.
      std::string key = n.scalar();
      bool duplicate;
      auto& members = parent.node.members();
      // Small mappings are searched directly. The 17th key finds 16 members and builds the set
      // from them; from then on each new key is looked up there, so large mappings avoid a scan
      // per key.
      if (members.size() < 16) {
        duplicate = parent.node.Find(key) != nullptr;
      } else {
        if (!parent.keys) {
          parent.keys.emplace();
          for (const auto& m : members) parent.keys->insert(m.first);
        }
        duplicate = parent.keys->contains(key);
      }
      if (duplicate) return Fail(At(mark, Sprintf("mapping key %q already defined", key)));
      if (parent.keys) parent.keys->insert(key);
      parent.key = std::move(key);
      return Ok();
    }
    parent.node.members().emplace_back(std::move(*parent.key), std::move(n));
    // A moved-from optional still holds a value, so without the reset the next key would be taken
    // for another value.
    parent.key.reset();
    return Ok();
  }

  static Error At(const yaml_mark_t& m, std::string_view reason) {
    return Error(Sprintf("yaml: line %d, column %d: %s", m.line + 1, m.column + 1, reason));
  }

  Error SecondDocument() const {
    return At(*extra_, "the file holds more than one document");
  }

  Error TooLarge() const {
    return Error("yaml: document is too large (too many values or aliases)");
  }

  Error ParserError() const {
    const char* problem = parser_.problem ? parser_.problem : "cannot parse";
    std::string reason = problem;
    // The context says what libyaml was doing and the problem what it met, as in "while parsing a
    // block mapping: did not find expected key". The position is that of the problem.
    if (parser_.context) reason = std::string(parser_.context) + ": " + reason;
    return At(parser_.problem_mark, reason);
  }

  std::string_view text_;
  bool sources_ = true;
  const StreamReader* read_ = nullptr;
  // Null also when the given set is empty, so Run needs to test just the pointer.
  ListDecoders* lists_ = nullptr;
  std::optional<Error> read_error_;
  size_t bom_ = 0;
  // Together with cursor_byte_ this names one place in text_, as a character index and as a byte
  // offset; ByteAt moves both in step.
  size_t cursor_index_ = 0;
  size_t cursor_byte_ = 0;
  int documents_ = 0;
  std::optional<yaml_mark_t> extra_;  // where a second document starts
  yaml_parser_t parser_;
  std::vector<Frame> stack_;
  std::optional<Node> root_;
  std::unordered_map<std::string, Anchored> anchors_;
  size_t count_ = 0;    // every node of the tree, aliased copies included
  size_t aliased_ = 0;  // the nodes copied by aliases
};

}  // namespace

// The nodes hold their own strings, sources included, so the text may be freed once this returns.
Result<Node> Parse(std::string_view text) {
  EventParser parser(text);
  return parser.Run();
}

// A list item that cannot be decoded does not fail the parse: its error stays with its list, where
// the caller has to look for it.
Result<Node> ParseStream(const StreamReader& read, ListDecoders* lists) {
  EventParser parser(read, lists);
  return parser.Run();
}

// ---------------------------------------------------------------------------------------------
// Emitting.

namespace {

// Includes the YAML 1.1 words and the merge key "<<", so the text "no" is quoted and a reader that
// follows those rules does not take it for false.
bool IsYamlBoolOrNull(std::string_view s) {
  static const std::unordered_set<std::string_view> kWords = {
      "y",    "Y",    "yes",  "Yes",   "YES",   "n",     "N",  "no", "No", "NO",
      "true", "True", "TRUE", "false", "False", "FALSE", "on", "On", "ON", "off",
      "Off",  "OFF",  "null", "Null",  "NULL",  "~",     "<<", "="};
  return kWords.contains(s);
}

// A loose test: four digits, a dash and at least eight characters. "2024-1-1" qualifies, and so
// does "1234-abcd", whose quotes are unneeded but harmless.
bool LooksLikeDate(std::string_view s) {
  return s.size() >= 8 && s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9' && s[2] >= '0' &&
         s[2] <= '9' && s[3] >= '0' && s[3] <= '9' && s[4] == '-';
}

// Control characters, invalid UTF-8 and characters YAML readers treat as line breaks or BOMs
// cannot stand in plain or literal text.
bool HasSpecialCharacters(std::string_view s, bool allow_newline) {
  while (!s.empty()) {
    size_t w;
    char32_t r = utf8::Decode(s, &w);
    // The width tells a bad byte from a real U+FFFD in the text, which decodes to the same rune
    // but is three bytes wide.
    if (r == utf8::kRuneError && w == 1) return true;
    if (r == '\n') {
      if (!allow_newline) return true;
    } else if (r == '\t') {
      // Tabs are fine inside literal blocks, not in plain scalars.
      if (!allow_newline) return true;
    } else if (r < 0x20 || r == 0x7F || (r >= 0x80 && r < 0xA0) || r == 0xFEFF || r == 0x2028 ||
               r == 0x2029) {
      return true;
    }
    s.remove_prefix(w);
  }
  return false;
}

void AppendDoubleQuoted(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '"';
  while (!s.empty()) {
    size_t w;
    char32_t r = utf8::Decode(s, &w);
    if (r == utf8::kRuneError && w == 1) {
      // Not representable in YAML; written as the code point of the byte.
      auto b = static_cast<unsigned char>(s[0]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      switch (r) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\r':
          out += "\\r";
          break;
        case 0:
          out += "\\0";
          break;
        default:
          if (r < 0x20 || r == 0x7F || (r >= 0x80 && r < 0xA0)) {
            out += "\\x";
            out += kHex[(r >> 4) & 15];
            out += kHex[r & 15];
          } else if (r == 0xFEFF || r == 0x2028 || r == 0x2029) {
            out += "\\u";
            for (int sh = 12; sh >= 0; sh -= 4) out += kHex[(r >> sh) & 15];
          } else {
            out.append(s.substr(0, w));
          }
      }
    }
    s.remove_prefix(w);
  }
  out += '"';
}

// Multi-line text goes in a literal block when that reads back exactly.
bool FitsLiteralBlock(std::string_view s) {
  if (s.find('\n') == std::string_view::npos) return false;
  if (HasSpecialCharacters(s, true)) return false;
  // Text made of line feeds alone has no line from which a reader could take the block's
  // indentation.
  if (s.find_first_not_of('\n') == std::string_view::npos) return false;
  // The first line with content fixes the block's indentation: it must not start with a blank.
  size_t first = s.find_first_not_of('\n');
  if (s[first] == ' ' || s[first] == '\t') return false;
  return true;
}

void AppendIndent(std::string& out, int n) { out.append(static_cast<size_t>(n), ' '); }

void AppendLiteralBlock(std::string& out, std::string_view s, int indent) {
  size_t trailing = 0;
  while (trailing < s.size() && s[s.size() - 1 - trailing] == '\n') ++trailing;
  // The sign tells the reader what to do with final line feeds: "a\nb" gets "|-" (none), "a\nb\n"
  // gets "|" (one), and "a\n\n" gets "|+" (keep them).
  out += trailing == 0 ? "|-" : trailing == 1 ? "|" : "|+";
  std::string_view body = s.substr(0, s.size() - trailing);
  size_t start = 0;
  while (true) {
    size_t nl = body.find('\n', start);
    std::string_view line =
        body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    out += '\n';
    // Blank lines get no indentation, which avoids trailing spaces and does not alter the text.
    if (!line.empty()) {
      AppendIndent(out, indent);
      out.append(line);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // "|+" keeps the extra line feeds as empty lines.
  for (size_t i = 1; i < trailing; ++i) out += '\n';
}

// Whether the text stands as a plain scalar in block context without changing the document's
// structure (whatever type a reader gives it).
bool FitsPlain(std::string_view s) {
  if (s.empty() || HasSpecialCharacters(s, false)) return false;
  if (std::string_view("?:,[]{}#&*!|>'\"%@` ").find(s.front()) != std::string_view::npos) {
    return false;
  }
  // A lone dash, or one before a space, would open a list item; "-5" and "-x" are fine.
  if (s.front() == '-' && (s.size() == 1 || s[1] == ' ')) return false;
  if (s.back() == ' ' || s.back() == ':') return false;
  // Inside a line, ": " would start a mapping value and " #" a comment.
  return s.find(": ") == std::string_view::npos && s.find(" #") == std::string_view::npos;
}

void AppendScalar(std::string& out, const Node& n, int block_indent) {
  // The source comes first, so an unchanged scalar keeps its quotes and spelling, such as 0x10 or
  // 'a'.
  if (n.HasSource()) {
    out.append(n.source());
    return;
  }
  const std::string& s = n.scalar();
  if (n.style() == Node::Style::Plain) {
    // A plain scalar folded from several lines may no longer stand on one; it is text then.
    if (FitsPlain(s)) {
      out += s;
    } else {
      AppendDoubleQuoted(out, s);
    }
    return;
  }
  // Tested before NeedsQuotes, which says yes to text with a line feed; in the other order
  // multi-line text would end up on one quoted line.
  if (FitsLiteralBlock(s)) {
    AppendLiteralBlock(out, s, block_indent);
    return;
  }
  if (NeedsQuotes(s)) {
    AppendDoubleQuoted(out, s);
  } else {
    out += s;
  }
}

void AppendKey(std::string& out, const std::string& key) {
  if (NeedsQuotes(key)) {
    AppendDoubleQuoted(out, key);
  } else {
    out += key;
  }
}

bool IsEmptyCollection(const Node& n) {
  return (n.IsSequence() && n.items().empty()) || (n.IsMapping() && n.members().empty());
}

// Declared early because EmitValue and EmitBlock call each other, one level of nesting at a time.
void EmitBlock(std::string& out, const Node& n, int indent);

// The value after "key:" or "- ": inline for scalars and empty collections, else on new lines.
void EmitValue(std::string& out, const Node& v, int indent, bool in_sequence) {
  switch (v.type()) {
    case Node::Type::Null:
      if (v.HasSource()) {
        // "key:" with nothing after it reads as null too.
        if (!v.source().empty()) out += ' ';
        out.append(v.source());
        out += '\n';
      } else {
        out += " null\n";
      }
      return;
    case Node::Type::Scalar:
      out += ' ';
      AppendScalar(out, v, indent + 2);
      out += '\n';
      return;
    case Node::Type::Sequence:
    case Node::Type::Mapping:
      if (IsEmptyCollection(v)) {
        out += v.IsSequence() ? " []\n" : " {}\n";
        return;
      }
      if (in_sequence) {
        // "- " followed by the first entry on the same line.
        out += ' ';
        // The minus sign asks EmitBlock to go on with the line holding the dash. For a list at
        // indent 0 this passes -2: "- a: 1", then "b: 2" below it with two spaces. As indent + 2
        // is at least 2, the sign cannot get lost in a zero.
        EmitBlock(out, v, -(indent + 2));
      } else {
        out += '\n';
        EmitBlock(out, v, indent + 2);
      }
      return;
  }
}

// A negative indent means the first line continues the current one at indent -indent.
void EmitBlock(std::string& out, const Node& n, int indent) {
  bool continue_line = indent < 0;
  int at = continue_line ? -indent : indent;
  if (n.IsMapping()) {
    bool first = true;
    for (const auto& [key, value] : n.members()) {
      if (!(first && continue_line)) AppendIndent(out, at);
      first = false;
      AppendKey(out, key);
      out += ':';
      EmitValue(out, value, at, false);
    }
  } else if (n.IsSequence()) {
    bool first = true;
    for (const Node& item : n.items()) {
      if (!(first && continue_line)) AppendIndent(out, at);
      first = false;
      out += '-';
      EmitValue(out, item, at, true);
    }
  }
}

}  // namespace

// Stricter than FitsPlain: besides text that would break the structure, it catches text that would
// read back as another type. "12", "true" and "2024-01-01" are quoted here, while a Plain node
// with the same content is written bare.
bool NeedsQuotes(std::string_view s) {
  if (s.empty()) return true;
  if (IsYamlBoolOrNull(s) || ReadsAsNumber(s) || LooksLikeDate(s)) return true;
  if (HasSpecialCharacters(s, false)) return true;
  switch (s.front()) {
    case '-':
    case '?':
    case ':':
    case ',':
    case '[':
    case ']':
    case '{':
    case '}':
    case '#':
    case '&':
    case '*':
    case '!':
    case '|':
    case '>':
    case '\'':
    case '"':
    case '%':
    case '@':
    case '`':
    case ' ':
      return true;
    default:
      break;
  }
  if (s.back() == ' ' || s.back() == ':') return true;
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return true;
  // Unicode spaces at the ends are trimmed by some readers.
  size_t w;
  if (utf8::IsSpace(utf8::Decode(s, &w))) return true;
  return false;
}

std::string Emit(const Node& node) {
  std::string out;
  switch (node.type()) {
    case Node::Type::Null:
      // Keeps the spelling of a null read from a file, such as "~"; an empty source is written as
      // the word instead.
      if (node.HasSource() && !node.source().empty()) return std::string(node.source()) + "\n";
      return "null\n";
    case Node::Type::Scalar:
      AppendScalar(out, node, 0);
      out += '\n';
      return out;
    default:
      if (IsEmptyCollection(node)) return node.IsSequence() ? "[]\n" : "{}\n";
      EmitBlock(out, node, 0);
      return out;
  }
}

// ---------------------------------------------------------------------------------------------
// Decoding.

namespace {
const char* TypeWord(const Node& n) {
  switch (n.type()) {
    case Node::Type::Null:
      return "null";
    case Node::Type::Scalar:
      return "text";
    case Node::Type::Sequence:
      return "a list";
    case Node::Type::Mapping:
      return "a mapping";
  }
  return "?";
}
}  // namespace

// A missing key is not an error. The child then has no node, and reading it leaves the target
// unchanged, so defaults set beforehand survive. The child points back to this reader for its
// path, so this one must outlive it.
Reader Reader::operator[](std::string_view key) const {
  const Node* child = nullptr;
  if (node_ && node_->IsMapping()) {
    child = node_->Find(key);
  } else if (Present()) {
    Fail(Sprintf("expected a mapping, found %s", TypeWord(*node_)));
  }
  return Reader(child, errors_, lists_, this, key, static_cast<size_t>(-1));
}

// The index is not checked: the node must exist and hold more than i items.
Reader Reader::Item(size_t i) const {
  return Reader(&node_->items()[i], errors_, lists_, this, {}, i);
}

ListDecoders::List* ListDecoders::Begin(const std::vector<std::string_view>& keys, int line,
                                        int column) {
  for (auto& list : lists_) {
    if (list->line == 0 && std::ranges::equal(list->path, keys)) {
      list->line = line;
      list->column = column;
      return list.get();
    }
  }
  return nullptr;
}

void ListDecoders::Decode(List& list, const Node& item) {
  // Paths and error messages read as those of ReadList on the whole tree.
  Reader at(nullptr, &list.errors, nullptr, nullptr, list.name, static_cast<size_t>(-1));
  // For a list named "items" the first item's path reads "items[0]". The item's reader refers to
  // the local reader above and to an item that is soon dropped, so the decode function must not
  // keep it.
  list.decode(Reader(&item, &list.errors, nullptr, &at, {}, list.count++), list.items);
}

// Climbs to the root, then joins the steps in reverse, giving paths such as "items[2].name".
// Indexes attach without a dot, and a root without a name adds nothing.
std::string Reader::Path() const {
  std::vector<const Reader*> chain;
  for (const Reader* r = this; r; r = r->parent_) chain.push_back(r);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Reader* r = *it;
    if (r->index_ != static_cast<size_t>(-1)) {
      path += '[';
      path += std::to_string(r->index_);
      path += ']';
    } else if (!r->key_.empty()) {
      if (!path.empty()) path += '.';
      path += r->key_;
    }
  }
  return path;
}

void Reader::Fail(std::string_view reason) const {
  // The first failure wins, so callers can read a whole structure and check for an error once at
  // the end.
  if (errors_->first) return;
  std::string where;
  const Node* at = node_;
  // A missing value has no line of its own, so the nearest enclosing node that exists supplies it.
  for (const Reader* r = this; !at && r; r = r->parent_) at = r->node_;
  if (at && at->line() > 0) where = Sprintf(" (line %d)", at->line());
  std::string path = Path();
  if (path.empty()) {
    errors_->first = Error(Sprintf("%s%s", reason, where));
  } else {
    errors_->first = Error(Sprintf("field %q: %s%s", path, reason, where));
  }
}

std::string Reader::Describe() const {
  if (!node_) return "nothing";
  if (node_->IsScalar()) return Quote(node_->scalar());
  return TypeWord(*node_);
}

// Takes scalars of either style, so a bare 5 reads as "5". Null clears the target, whereas a
// missing node leaves it as it was.
void Reader::Read(std::string& out) const {
  if (!node_) return;
  if (node_->IsNull()) {
    out.clear();
  } else if (node_->IsScalar()) {
    out = node_->scalar();
  } else {
    Fail(Sprintf("expected text, found %s", TypeWord(*node_)));
  }
}

void Reader::Read(int64_t& out) const {
  if (!node_) return;
  if (node_->IsNull()) {
    out = 0;
    return;
  }
  // A quoted "5" is text and is refused. Underscores are dropped before parsing, so 1_000 reads as
  // 1000.
  if (node_->IsScalar() && node_->style() == Node::Style::Plain) {
    std::string digits;
    for (char c : node_->scalar()) {
      if (c != '_') digits += c;
    }
    // YAML 1.2 writes octal as 0o17; Go's reader also takes 0x and 0b.
    if (auto v = ParseInt(digits, 0, 64)) {
      out = *v;
      return;
    }
    // Floats with a whole value are accepted: 1e3 gives 1000 and 1.5 fails. The bound lies just
    // under the largest int64_t, about 9.22e18, because casting a larger double would be
    // undefined.
    if (auto f = ParseFloat(digits);
        f && std::isfinite(*f) && *f == std::trunc(*f) && std::fabs(*f) < 9.2e18) {
      out = static_cast<int64_t>(*f);
      return;
    }
  }
  Fail(Sprintf("expected an integer, found %s", Describe()));
}

void Reader::Read(int& out) const {
  // Starts from the current value, so a missing node or a failed read writes the same number back.
  // On overflow, as with 2147483648, the target is left alone.
  int64_t v = out;
  Read(v);
  if (v < INT32_MIN || v > INT32_MAX) {
    Fail(Sprintf("integer %d out of range", v));
    return;
  }
  out = static_cast<int>(v);
}

void Reader::Read(bool& out) const {
  if (!node_) return;
  if (node_->IsNull()) {
    out = false;
    return;
  }
  // Accepts the YAML 1.1 words in plain style; a quoted "yes" is text and fails.
  if (node_->IsScalar() && node_->style() == Node::Style::Plain) {
    static const std::unordered_set<std::string_view> kTrue = {
        "true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON", "y", "Y"};
    static const std::unordered_set<std::string_view> kFalse = {
        "false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF", "n", "N"};
    if (kTrue.contains(node_->scalar())) {
      out = true;
      return;
    }
    if (kFalse.contains(node_->scalar())) {
      out = false;
      return;
    }
  }
  Fail(Sprintf("expected true or false, found %s", Describe()));
}

void Reader::Read(double& out) const {
  if (!node_) return;
  if (node_->IsNull()) {
    out = 0;
    return;
  }
  if (node_->IsScalar() && node_->style() == Node::Style::Plain) {
    std::string_view s = node_->scalar();
    if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf") {
      out = INFINITY;
      return;
    }
    if (s == "-.inf" || s == "-.Inf" || s == "-.INF") {
      out = -INFINITY;
      return;
    }
    if (s == ".nan" || s == ".NaN" || s == ".NAN") {
      out = NAN;
      return;
    }
    // Infinity is accepted by its YAML spellings above and not as the outcome of parsing a number.
    if (auto v = ParseFloat(s); v && std::isfinite(*v)) {
      out = *v;
      return;
    }
    // A second try for integer forms, with base 0 as in the integer reader, so 0x10 reads as 16.
    if (auto i = ParseInt(s, 0, 64)) {
      out = static_cast<double>(*i);
      return;
    }
  }
  Fail(Sprintf("expected a number, found %s", Describe()));
}

void Reader::Read(std::vector<std::string>& out) const {
  ReadList(out, [](const Reader& r, std::string& s) { r.Read(s); });
}

MapBuilder& MapBuilder::Text(std::string_view key, const std::string& v) {
  // Adds without looking for the key, unlike Node::Set, so callers must give each key once; a
  // repeated one would be emitted twice and then refused by the parser.
  node_.members().emplace_back(std::string(key), Node::Text(v));
  return *this;
}
// The conditional variants leave out values equal to the default, which keeps written files short.
// Reading such a file leaves those fields untouched, so the reader's target must start at the same
// default.
MapBuilder& MapBuilder::TextIfNotEmpty(std::string_view key, const std::string& v) {
  return v.empty() ? *this : Text(key, v);
}
MapBuilder& MapBuilder::Int(std::string_view key, int64_t v) {
  node_.members().emplace_back(std::string(key), Node::Int(v));
  return *this;
}
MapBuilder& MapBuilder::IntIfNotZero(std::string_view key, int64_t v) {
  return v == 0 ? *this : Int(key, v);
}
MapBuilder& MapBuilder::Bool(std::string_view key, bool v) {
  node_.members().emplace_back(std::string(key), Node::Bool(v));
  return *this;
}
MapBuilder& MapBuilder::BoolIfTrue(std::string_view key, bool v) {
  return v ? Bool(key, v) : *this;
}
MapBuilder& MapBuilder::Texts(std::string_view key, const std::vector<std::string>& v) {
  node_.members().emplace_back(std::string(key), TextList(v));
  return *this;
}
MapBuilder& MapBuilder::TextsIfNotEmpty(std::string_view key, const std::vector<std::string>& v) {
  return v.empty() ? *this : Texts(key, v);
}
MapBuilder& MapBuilder::Value(std::string_view key, Node v) {
  node_.members().emplace_back(std::string(key), std::move(v));
  return *this;
}

Node TextList(const std::vector<std::string>& v) {
  Node n = Node::Sequence();
  n.items().reserve(v.size());
  // Items are Text, so an entry like "1" or "no" is quoted on output and stays text.
  for (const std::string& s : v) n.items().push_back(Node::Text(s));
  return n;
}

}  // namespace base::yaml
