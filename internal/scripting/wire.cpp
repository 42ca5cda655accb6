/*
 * Converts the script executor's requests, responses and results between C++ structs and JSON. The
 * ToJSON overloads build key-ordered objects that DumpJSON turns into text, while ParseExecResult
 * takes text and passes the parsed value to ExecResultFromJSON, which calls the other readers for
 * its nested parts. Readers treat a missing member and an explicit null alike and leave the field
 * at its default, so a writer may drop an empty field or write null. A member of the wrong type
 * fails the whole read with an error that names its key.
 */
#include "internal/scripting/wire.hpp"

#include "base/format.hpp"

namespace tavlen::scripting {
namespace {

using Json = nlohmann::json;

std::string TypeName(const Json& v) { return v.type_name(); }

base::Error WrongType(std::string_view key, std::string_view want, const Json& got) {
  return base::Error(base::Sprintf("%q: expected %s, got %s", key, want, TypeName(got)));
}

// Puts the outer key in front of an error from a nested value, so a failure deep in a list or
// sub-object still says which member it came from.
base::Error InField(std::string_view key, const base::Error& err) {
  return base::Errorf("%q: %w", key, err);
}

// The member under key, or null when the object lacks it.
const Json& Member(const Json& obj, std::string_view key) {
  // Static because the function returns a reference: the null has to outlive the call. A found
  // member is returned by reference too, into obj, so the result is valid only while obj lives
  // unchanged.
  static const Json kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

// The Read helpers share one contract: absent or null succeeds without touching *out, a wrong type
// fails without touching it, and only a matching value is stored. Whatever default the caller's
// struct holds therefore survives a missing member.
base::Status ReadText(const Json& obj, std::string_view key, std::string* out) {
  const Json& v = Member(obj, key);
  if (v.is_null()) return base::Ok();
  if (!v.is_string()) return base::Fail(WrongType(key, "a string", v));
  *out = v.get<std::string>();
  return base::Ok();
}

// Keeps "not given" apart from "given as empty": a missing member leaves the optional unset, while
// "" sets it to an empty string. The change structs depend on this difference.
base::Status ReadOptionalText(const Json& obj, std::string_view key,
                              std::optional<std::string>* out) {
  const Json& v = Member(obj, key);
  if (v.is_null()) return base::Ok();
  if (!v.is_string()) return base::Fail(WrongType(key, "a string", v));
  *out = v.get<std::string>();
  return base::Ok();
}

base::Status ReadBool(const Json& obj, std::string_view key, bool* out) {
  const Json& v = Member(obj, key);
  if (v.is_null()) return base::Ok();
  if (!v.is_boolean()) return base::Fail(WrongType(key, "a boolean", v));
  *out = v.get<bool>();
  return base::Ok();
}

// Accepts a float as long as it has no fractional part, since a JSON writer may print a whole
// number as 200.0. That reads as 200, whereas 200.5 falls through to the error.
base::Status ReadInt(const Json& obj, std::string_view key, int64_t* out) {
  const Json& v = Member(obj, key);
  if (v.is_null()) return base::Ok();
  if (v.is_number_integer()) {
    *out = v.get<int64_t>();
    return base::Ok();
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Casting to an integer drops the fraction, so converting back gives the same number only when
    // there was none: 12.0 becomes 12 and matches, 12.5 becomes 12 and does not.
    if (d == static_cast<double>(static_cast<int64_t>(d))) {
      *out = static_cast<int64_t>(d);
      return base::Ok();
    }
  }
  return base::Fail(WrongType(key, "an integer", v));
}

// Takes integers as well as floats, so an elapsed time written as 3 reads as 3.0.
base::Status ReadDouble(const Json& obj, std::string_view key, double* out) {
  const Json& v = Member(obj, key);
  if (v.is_null()) return base::Ok();
  if (!v.is_number()) return base::Fail(WrongType(key, "a number", v));
  *out = v.get<double>();
  return base::Ok();
}

// Reads a whole list or nothing: the first bad item ends it with an error under key. Order and
// repeated names are kept, which a JSON object keyed by name would not promise.
base::Result<std::vector<Pair>> PairList(std::string_view key, const Json& v) {
  if (!v.is_array()) return base::Fail(WrongType(key, "an array of pairs", v));
  std::vector<Pair> out;
  out.reserve(v.size());
  for (const Json& item : v) {
    auto p = PairFromJSON(item);
    if (!p) return base::Fail(InField(key, p.error()));
    out.push_back(std::move(*p));
  }
  return out;
}

// The list is built apart and moved into *out only once every item has been read, so a failure
// halfway leaves the caller's vector as it was.
base::Status ReadPairs(const Json& obj, std::string_view key, std::vector<Pair>* out) {
  const Json& v = Member(obj, key);
  if (v.is_null()) return base::Ok();
  auto list = PairList(key, v);
  if (!list) return base::Fail(list.error());
  *out = std::move(*list);
  return base::Ok();
}

// An empty array sets the optional to an empty list; only a missing or null member leaves it
// unset.
base::Status ReadOptionalPairs(const Json& obj, std::string_view key,
                               std::optional<std::vector<Pair>>* out) {
  const Json& v = Member(obj, key);
  if (v.is_null()) return base::Ok();
  auto list = PairList(key, v);
  if (!list) return base::Fail(list.error());
  *out = std::move(*list);
  return base::Ok();
}

// Unlike a missing member, a null inside the map is an error, because each value must be a string.
// The error joins both names, as in path_params.id for a bad "id".
base::Result<std::map<std::string, std::string>> TextMap(std::string_view key, const Json& v) {
  if (!v.is_object()) return base::Fail(WrongType(key, "an object", v));
  std::map<std::string, std::string> out;
  for (const auto& [name, item] : v.items()) {
    if (!item.is_string()) {
      return base::Fail(WrongType(std::string(key) + "." + name, "a string", item));
    }
    out[name] = item.get<std::string>();
  }
  return out;
}

base::Status RequireObject(const Json& v, std::string_view what) {
  if (v.is_object()) return base::Ok();
  return base::Fail(base::Sprintf("%s: expected an object, got %s", what, TypeName(v)));
}

OrderedJSON PairsJSON(const std::vector<Pair>& pairs) {
  OrderedJSON out = OrderedJSON::array();
  for (const Pair& p : pairs) out.push_back(ToJSON(p));
  return out;
}

// The source map is sorted, so the members come out in name order even though the ordered object
// itself would keep any order of insertion.
OrderedJSON TextMapJSON(const std::map<std::string, std::string>& m) {
  OrderedJSON out = OrderedJSON::object();
  for (const auto& [k, v] : m) out[k] = v;
  return out;
}

// nlohmann's ordered and sorted objects are different types; values cross between them by value.
OrderedJSON Ordered(const Json& v) {
  // Goes through compact text, which both types can read and write. With the replace handler,
  // bytes that are not valid UTF-8 become the replacement character; the default handler would
  // throw from dump.
  return OrderedJSON::parse(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

// Names the array explicitly because nlohmann guesses from a braced list whether an array or an
// object is meant. A pair comes out as ["Accept", "text/html"], the shape PairFromJSON reads.
OrderedJSON ToJSON(const Pair& pair) { return OrderedJSON::array({pair.Key, pair.Value}); }

OrderedJSON ToJSON(const GraphQLData& data) {
  OrderedJSON out = OrderedJSON::object();
  out["query"] = data.Query;
  out["variables"] = data.Variables;
  return out;
}

OrderedJSON ToJSON(const RequestData& data) {
  OrderedJSON out = OrderedJSON::object();
  out["url"] = data.URL;
  out["method"] = data.Method;
  // Unset headers are written as null and an empty list as [], and ReadOptionalPairs restores each
  // as it was. Query below has no such third state, so it is simply left out when empty.
  out["headers"] = data.Headers ? PairsJSON(*data.Headers) : OrderedJSON();
  out["body"] = data.Body;
  if (!data.Query.empty()) out["query"] = PairsJSON(data.Query);
  if (!data.PathParams.empty()) out["path_params"] = TextMapJSON(data.PathParams);
  if (data.GraphQL) out["graphql"] = ToJSON(*data.GraphQL);
  // Recursive: the resolved request is written by this same overload, nested one level deeper.
  if (data.Resolved) out["resolved"] = ToJSON(*data.Resolved);
  return out;
}

// Empty attributes and false flags are omitted, so their absence is how the reader learns of them.
OrderedJSON ToJSON(const Cookie& cookie) {
  OrderedJSON out = OrderedJSON::object();
  out["name"] = cookie.Name;
  out["value"] = cookie.Value;
  if (!cookie.Domain.empty()) out["domain"] = cookie.Domain;
  if (!cookie.Path.empty()) out["path"] = cookie.Path;
  if (!cookie.Expires.empty()) out["expires"] = cookie.Expires;
  if (cookie.Secure) out["secure"] = true;
  if (cookie.HTTPOnly) out["http_only"] = true;
  return out;
}

OrderedJSON ToJSON(const ResponseData& data) {
  OrderedJSON out = OrderedJSON::object();
  out["status_code"] = data.StatusCode;
  out["status"] = data.Status;
  out["headers"] = PairsJSON(data.Headers);
  out["body"] = data.Body;
  out["elapsed_ms"] = data.ElapsedMS;
  out["size"] = data.Size;
  if (!data.Error.empty()) out["error"] = data.Error;
  if (!data.Cookies.empty()) {
    OrderedJSON cookies = OrderedJSON::array();
    for (const Cookie& c : data.Cookies) cookies.push_back(ToJSON(c));
    out["cookies"] = std::move(cookies);
  }
  if (!data.Metadata.empty()) out["metadata"] = PairsJSON(data.Metadata);
  if (!data.Trailers.empty()) out["trailers"] = PairsJSON(data.Trailers);
  return out;
}

OrderedJSON ToJSON(const GraphQLChanges& changes) {
  OrderedJSON out = OrderedJSON::object();
  if (changes.Query) out["query"] = *changes.Query;
  if (changes.Variables) out["variables"] = *changes.Variables;
  return out;
}

// Presence is what counts here, not content. A Body set to "" is written as an empty string,
// meaning the body becomes empty, while an unset Body is left out. Testing for emptiness, as the
// RequestData overload does for Query, would lose such a change.
OrderedJSON ToJSON(const RequestChanges& changes) {
  OrderedJSON out = OrderedJSON::object();
  if (changes.URL) out["url"] = *changes.URL;
  if (changes.Method) out["method"] = *changes.Method;
  if (changes.Headers) out["headers"] = PairsJSON(*changes.Headers);
  if (changes.Body) out["body"] = *changes.Body;
  if (changes.Query) out["query"] = PairsJSON(*changes.Query);
  if (changes.PathParams) out["path_params"] = TextMapJSON(*changes.PathParams);
  if (changes.GraphQL) out["graphql"] = ToJSON(*changes.GraphQL);
  return out;
}

OrderedJSON ToJSON(const TestResult& test) {
  OrderedJSON out = OrderedJSON::object();
  out["name"] = test.Name;
  out["passed"] = test.Passed;
  if (!test.Error.empty()) out["error"] = test.Error;
  return out;
}

OrderedJSON ToJSON(const ScriptError& error) {
  OrderedJSON out = OrderedJSON::object();
  out["type"] = error.Type;
  out["message"] = error.Message;
  // Zero stands for no known line and is left out.
  if (error.Line != 0) out["line"] = error.Line;
  if (!error.Traceback.empty()) out["traceback"] = error.Traceback;
  return out;
}

OrderedJSON ToJSON(const ExecResult& result) {
  OrderedJSON out = OrderedJSON::object();
  out["request"] = result.Request ? ToJSON(*result.Request) : OrderedJSON();
  OrderedJSON set = OrderedJSON::object();
  // The values may be any JSON, held in the sorted type, so each has to be converted before it can
  // go into the ordered object.
  for (const auto& [k, v] : result.EnvSet) set[k] = Ordered(v);
  out["env_set"] = std::move(set);
  out["env_unset"] = result.EnvUnset;
  out["prints"] = result.Prints;
  OrderedJSON tests = OrderedJSON::array();
  for (const TestResult& t : result.Tests) tests.push_back(ToJSON(t));
  out["tests"] = std::move(tests);
  out["skip"] = result.Skip;
  out["skip_reason"] = result.SkipReason;
  out["error"] = result.Error ? ToJSON(*result.Error) : OrderedJSON();
  return out;
}

// Lenient about length, strict about type. ["X"] gives Key "X" and leaves Value empty, and
// elements after the second are ignored without a look at their type; a null or number in the
// first two is an error.
base::Result<Pair> PairFromJSON(const Json& value) {
  if (!value.is_array()) {
    return base::Fail(base::Sprintf("expected a pair of strings, got %s", TypeName(value)));
  }
  Pair p;
  std::string* texts[] = {&p.Key, &p.Value};
  for (size_t i = 0; i < 2 && i < value.size(); ++i) {
    if (!value[i].is_string()) {
      return base::Fail(
          base::Sprintf("expected a pair of strings, got %s in it", TypeName(value[i])));
    }
    *texts[i] = value[i].get<std::string>();
  }
  return p;
}

base::Result<GraphQLData> GraphQLDataFromJSON(const Json& value) {
  TAVLEN_TRY(RequireObject(value, "graphql"));
  GraphQLData d;
  TAVLEN_TRY(ReadText(value, "query", &d.Query));
  TAVLEN_TRY(ReadText(value, "variables", &d.Variables));
  return d;
}

// Reads what the RequestData overload of ToJSON writes, including a nested resolved request.
base::Result<RequestData> RequestDataFromJSON(const Json& value) {
  TAVLEN_TRY(RequireObject(value, "request"));
  RequestData d;
  TAVLEN_TRY(ReadText(value, "url", &d.URL));
  TAVLEN_TRY(ReadText(value, "method", &d.Method));
  TAVLEN_TRY(ReadOptionalPairs(value, "headers", &d.Headers));
  TAVLEN_TRY(ReadText(value, "body", &d.Body));
  TAVLEN_TRY(ReadPairs(value, "query", &d.Query));
  if (const Json& v = Member(value, "path_params"); !v.is_null()) {
    auto m = TextMap("path_params", v);
    if (!m) return base::Fail(m.error());
    d.PathParams = std::move(*m);
  }
  if (const Json& v = Member(value, "graphql"); !v.is_null()) {
    auto g = GraphQLDataFromJSON(v);
    if (!g) return base::Fail(g.error());
    d.GraphQL = std::move(*g);
  }
  if (const Json& v = Member(value, "resolved"); !v.is_null()) {
    auto r = RequestDataFromJSON(v);
    // The nested request has the same member names as the outer one, so without this prefix a bad
    // "url" inside it would look like a bad "url" of the request itself.
    if (!r) return base::Fail(InField("resolved", r.error()));
    // Held through a pointer because a struct cannot contain a value of its own type.
    d.Resolved = std::make_unique<RequestData>(std::move(*r));
  }
  return d;
}

base::Result<Cookie> CookieFromJSON(const Json& value) {
  TAVLEN_TRY(RequireObject(value, "cookie"));
  Cookie c;
  TAVLEN_TRY(ReadText(value, "name", &c.Name));
  TAVLEN_TRY(ReadText(value, "value", &c.Value));
  TAVLEN_TRY(ReadText(value, "domain", &c.Domain));
  TAVLEN_TRY(ReadText(value, "path", &c.Path));
  TAVLEN_TRY(ReadText(value, "expires", &c.Expires));
  TAVLEN_TRY(ReadBool(value, "secure", &c.Secure));
  TAVLEN_TRY(ReadBool(value, "http_only", &c.HTTPOnly));
  return c;
}

base::Result<ResponseData> ResponseDataFromJSON(const Json& value) {
  TAVLEN_TRY(RequireObject(value, "response"));
  ResponseData d;
  TAVLEN_TRY(ReadInt(value, "status_code", &d.StatusCode));
  TAVLEN_TRY(ReadText(value, "status", &d.Status));
  TAVLEN_TRY(ReadPairs(value, "headers", &d.Headers));
  TAVLEN_TRY(ReadText(value, "body", &d.Body));
  TAVLEN_TRY(ReadDouble(value, "elapsed_ms", &d.ElapsedMS));
  TAVLEN_TRY(ReadInt(value, "size", &d.Size));
  TAVLEN_TRY(ReadText(value, "error", &d.Error));
  // Elements are checked one by one, and the first bad cookie fails the whole response rather than
  // being skipped.
  if (const Json& v = Member(value, "cookies"); !v.is_null()) {
    if (!v.is_array()) return base::Fail(WrongType("cookies", "an array", v));
    for (const Json& item : v) {
      auto c = CookieFromJSON(item);
      if (!c) return base::Fail(InField("cookies", c.error()));
      d.Cookies.push_back(std::move(*c));
    }
  }
  TAVLEN_TRY(ReadPairs(value, "metadata", &d.Metadata));
  TAVLEN_TRY(ReadPairs(value, "trailers", &d.Trailers));
  return d;
}

base::Result<GraphQLChanges> GraphQLChangesFromJSON(const Json& value) {
  TAVLEN_TRY(RequireObject(value, "graphql"));
  GraphQLChanges c;
  TAVLEN_TRY(ReadOptionalText(value, "query", &c.Query));
  TAVLEN_TRY(ReadOptionalText(value, "variables", &c.Variables));
  return c;
}

// Each field left unset means no change was given for it. A null reads as unset too, so a value
// can be emptied with "" or [] but not with null.
base::Result<RequestChanges> RequestChangesFromJSON(const Json& value) {
  TAVLEN_TRY(RequireObject(value, "request"));
  RequestChanges c;
  TAVLEN_TRY(ReadOptionalText(value, "url", &c.URL));
  TAVLEN_TRY(ReadOptionalText(value, "method", &c.Method));
  TAVLEN_TRY(ReadOptionalPairs(value, "headers", &c.Headers));
  TAVLEN_TRY(ReadOptionalText(value, "body", &c.Body));
  TAVLEN_TRY(ReadOptionalPairs(value, "query", &c.Query));
  if (const Json& v = Member(value, "path_params"); !v.is_null()) {
    auto m = TextMap("path_params", v);
    if (!m) return base::Fail(m.error());
    c.PathParams = std::move(*m);
  }
  if (const Json& v = Member(value, "graphql"); !v.is_null()) {
    auto g = GraphQLChangesFromJSON(v);
    if (!g) return base::Fail(g.error());
    c.GraphQL = std::move(*g);
  }
  return c;
}

base::Result<TestResult> TestResultFromJSON(const Json& value) {
  TAVLEN_TRY(RequireObject(value, "test"));
  TestResult t;
  TAVLEN_TRY(ReadText(value, "name", &t.Name));
  TAVLEN_TRY(ReadBool(value, "passed", &t.Passed));
  TAVLEN_TRY(ReadText(value, "error", &t.Error));
  return t;
}

base::Result<ScriptError> ScriptErrorFromJSON(const Json& value) {
  TAVLEN_TRY(RequireObject(value, "error"));
  ScriptError e;
  TAVLEN_TRY(ReadText(value, "type", &e.Type));
  TAVLEN_TRY(ReadText(value, "message", &e.Message));
  TAVLEN_TRY(ReadInt(value, "line", &e.Line));
  TAVLEN_TRY(ReadText(value, "traceback", &e.Traceback));
  return e;
}

base::Result<ExecResult> ExecResultFromJSON(const Json& value) {
  TAVLEN_TRY(RequireObject(value, "result"));
  ExecResult r;
  if (const Json& v = Member(value, "request"); !v.is_null()) {
    auto c = RequestChangesFromJSON(v);
    if (!c) return base::Fail(c.error());
    r.Request = std::move(*c);
  }
  if (const Json& v = Member(value, "env_set"); !v.is_null()) {
    if (!v.is_object()) return base::Fail(WrongType("env_set", "an object", v));
    // Copied as they are, whatever their type. A null value here is kept as an entry, since it
    // does not pass through Member's rule that null means absent.
    for (const auto& [k, item] : v.items()) r.EnvSet[k] = item;
  }
  // Both lists are arrays of strings with the same checks, so one loop reads them, each key paired
  // with the vector it fills.
  for (auto [key, list] : {std::pair{"env_unset", &r.EnvUnset}, {"prints", &r.Prints}}) {
    const Json& v = Member(value, key);
    if (v.is_null()) continue;
    if (!v.is_array()) return base::Fail(WrongType(key, "an array of strings", v));
    for (const Json& item : v) {
      if (!item.is_string()) return base::Fail(WrongType(key, "an array of strings", v));
      list->push_back(item.get<std::string>());
    }
  }
  if (const Json& v = Member(value, "tests"); !v.is_null()) {
    if (!v.is_array()) return base::Fail(WrongType("tests", "an array", v));
    for (const Json& item : v) {
      auto t = TestResultFromJSON(item);
      if (!t) return base::Fail(InField("tests", t.error()));
      r.Tests.push_back(std::move(*t));
    }
  }
  TAVLEN_TRY(ReadBool(value, "skip", &r.Skip));
  TAVLEN_TRY(ReadText(value, "skip_reason", &r.SkipReason));
  // ToJSON writes null when the script had no error, and skipping it leaves r.Error unset.
  if (const Json& v = Member(value, "error"); !v.is_null()) {
    auto e = ScriptErrorFromJSON(v);
    if (!e) return base::Fail(e.error());
    r.Error = std::move(*e);
  }
  return r;
}

base::Result<ExecResult> ParseExecResult(std::string_view text) {
  // The false turns exceptions off: malformed text gives a discarded value, which is tested below,
  // instead of a throw.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    // Parse again with exceptions on, only to get the parser's own description.
    try {
      Json again = Json::parse(text);
    } catch (const Json::exception& e) {
      return base::Fail(e.what());
    }
    // Reached only if the second parse does not throw, so that malformed text still ends in an
    // error.
    return base::Fail("invalid JSON");
  }
  return ExecResultFromJSON(value);
}

// Writes compact text on one line, members in the order they were added. Script output and
// response bodies may hold bytes that are not UTF-8; the replace handler substitutes them where
// the default one would throw.
std::string DumpJSON(const OrderedJSON& value) {
  return value.dump(-1, ' ', false, OrderedJSON::error_handler_t::replace);
}

}  // namespace tavlen::scripting
