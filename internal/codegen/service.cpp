#include "internal/codegen/service.hpp"

#include <algorithm>
#include <cctype>

#include "base/encoding.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"
#include "internal/variables/variables.hpp"

namespace tavlen::codegen {
namespace {

std::string Joined(const std::vector<Value>& args) {
  std::string out;
  for (const Value& v : args) out += v.String();
  return out;
}

// A double-quoted literal that every C-family language reads back as the same text: the quote,
// the backslash and every control character escaped, nothing interpolated.
std::string DoubleQuoted(std::string_view s, bool octal_controls) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          // Java reads \u escapes before it lexes the source, so a \u000a would end the line.
          out += octal_controls ? base::Sprintf("\\%03o", static_cast<int>(c))
                                : base::Sprintf("\\u%04x", static_cast<int>(c));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// A double-quoted Ruby literal. Ruby drops a carriage return before a line feed in its source, so
// every control character is escaped; "#" is escaped so that nothing is interpolated. Text that is
// no valid UTF-8 has its high bytes escaped too, as the source must be UTF-8.
std::string RubyString(std::string_view s) {
  const bool escapeHigh = !base::utf8::Valid(s);
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '#':
        out += "\\#";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f || (escapeHigh && c >= 0x80)) {
          out += base::Sprintf("\\x%02X", static_cast<int>(c));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

Function Literal(std::function<std::string(std::string_view)> writer) {
  return [writer = std::move(writer)](const std::vector<Value>& args) -> base::Result<Value> {
    return Value(writer(Joined(args)));
  };
}

base::Result<Value> OneText(const std::vector<Value>& args, std::string_view fn) {
  if (args.size() != 1 || !args[0].Text()) {
    return base::Fail(base::Sprintf("%s takes one text", fn));
  }
  return args[0];
}

std::string Titleize(std::string_view s) {
  std::string out = base::ToLowerASCII(s);
  bool start = true;
  for (char& c : out) {
    const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
    if (letter && start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    start = !letter && !std::isdigit(static_cast<unsigned char>(c)) && c != '\'';
  }
  return out;
}

std::string Escape(std::string_view s) {
  std::string out = base::ReplaceAll(s, "\\", "\\\\");
  out = base::ReplaceAll(out, "\"", "\\\"");
  out = base::ReplaceAll(out, "\n", "\\n");
  out = base::ReplaceAll(out, "\r", "\\r");
  return base::ReplaceAll(out, "\t", "\\t");
}

Value Rows(const std::vector<domain::KeyValue>& rows) {
  Value::List list;
  for (const auto& kv : rows) {
    list.emplace_back(Value::Record{{"Key", kv.Key}, {"Value", kv.Value}, {"Enable", kv.Enable}});
  }
  return Value(std::move(list));
}

// A file field of curl's -F: "@" and the path, in double quotes when the path holds a character
// that -F would read as the end of the name or as an attribute.
std::string CurlFormFile(std::string_view path) {
  if (path.find_first_of(";,\"\\") == std::string_view::npos) return "@" + std::string(path);
  std::string out = "@\"";
  for (char c : path) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The enabled headers with the rows of one name (in any case) joined into the first, for clients
// whose headers are a map: the joined value means what the repeated lines mean. Content-Type rows
// are left out for form bodies, whose content type the body sets, as the send does.
Value MapHeaders(const Value::List& rows, std::string_view body_type) {
  const bool form_body = body_type == domain::kBodyFormData || body_type == domain::kBodyURLEncoded;
  std::vector<std::pair<std::string, std::string>> merged;
  for (const Value& row : rows) {
    const Value* on = row.Field("Enable");
    if (!on || !on->Bool() || !*on->Bool()) continue;
    const std::string key = row.Field("Key") ? row.Field("Key")->String() : "";
    const std::string value = row.Field("Value") ? row.Field("Value")->String() : "";
    if (form_body && base::EqualFoldASCII(key, "Content-Type")) continue;
    auto it = std::find_if(merged.begin(), merged.end(),
                           [&](const auto& m) { return base::EqualFoldASCII(m.first, key); });
    if (it == merged.end()) {
      merged.emplace_back(key, value);
    } else {
      it->second += (base::EqualFoldASCII(key, "Cookie") ? "; " : ", ") + value;
    }
  }
  Value::List out;
  for (auto& [k, v] : merged) {
    out.emplace_back(Value::Record{{"Key", k}, {"Value", v}, {"Enable", true}});
  }
  return Value(std::move(out));
}

// The enabled headers in order, each marked Repeat when an earlier one has its name (in any case):
// for clients that set the first value of a name (replacing their own default) and add the rest.
Value MarkRepeats(const Value::List& rows) {
  std::vector<std::string> seen;
  Value::List out;
  for (const Value& row : rows) {
    const Value* on = row.Field("Enable");
    if (!on || !on->Bool() || !*on->Bool()) continue;
    const std::string key = row.Field("Key") ? row.Field("Key")->String() : "";
    const std::string value = row.Field("Value") ? row.Field("Value")->String() : "";
    const bool repeat = std::any_of(seen.begin(), seen.end(), [&](const std::string& s) {
      return base::EqualFoldASCII(s, key);
    });
    if (!repeat) seen.push_back(key);
    out.emplace_back(Value::Record{{"Key", key}, {"Value", value}, {"Repeat", repeat}});
  }
  return Value(std::move(out));
}

}  // namespace

FuncMap SnippetFuncs() {
  FuncMap f;
  f["last"] = [](const std::vector<Value>& a) -> base::Result<Value> {
    if (a.size() != 2) return base::Fail("last takes an index and a list");
    const int64_t* i = a[0].Int();
    const Value::List* l = a[1].AsList();
    return Value(i && l && !l->empty() && *i == static_cast<int64_t>(l->size()) - 1);
  };
  f["lower"] = [](const std::vector<Value>& a) -> base::Result<Value> {
    auto t = OneText(a, "lower");
    if (!t) return t;
    return Value(base::ToLowerASCII(*t->Text()));
  };
  f["upper"] = [](const std::vector<Value>& a) -> base::Result<Value> {
    auto t = OneText(a, "upper");
    if (!t) return t;
    return Value(base::ToUpperASCII(*t->Text()));
  };
  f["titleize"] = [](const std::vector<Value>& a) -> base::Result<Value> {
    auto t = OneText(a, "titleize");
    if (!t) return t;
    return Value(Titleize(*t->Text()));
  };
  f["escape"] = [](const std::vector<Value>& a) -> base::Result<Value> {
    auto t = OneText(a, "escape");
    if (!t) return t;
    return Value(Escape(*t->Text()));
  };
  f["join"] = [](const std::vector<Value>& a) -> base::Result<Value> {
    if (a.size() != 2 || !a[0].Text() || !a[1].AsList()) {
      return base::Fail("join takes a separator and a list of texts");
    }
    std::vector<std::string> parts;
    for (const Value& v : *a[1].AsList()) parts.push_back(v.String());
    return Value(base::Join(parts, *a[0].Text()));
  };
  f["mapHeaders"] = [](const std::vector<Value>& a) -> base::Result<Value> {
    if (a.size() != 2 || !a[0].AsList() || !a[1].Text()) {
      return base::Fail("mapHeaders takes a list of headers and a body type");
    }
    return MapHeaders(*a[0].AsList(), *a[1].Text());
  };
  f["markRepeats"] = [](const std::vector<Value>& a) -> base::Result<Value> {
    if (a.size() != 1 || !a[0].AsList()) return base::Fail("markRepeats takes a list of headers");
    return MarkRepeats(*a[0].AsList());
  };
  f["queryEscape"] = [](const std::vector<Value>& a) -> base::Result<Value> {
    auto t = OneText(a, "queryEscape");
    if (!t) return t;
    return Value(base::QueryEscape(*t->Text()));
  };
  f["curlFormFile"] = [](const std::vector<Value>& a) -> base::Result<Value> {
    auto t = OneText(a, "curlFormFile");
    if (!t) return t;
    return Value(CurlFormFile(*t->Text()));
  };
  // A URL that begins with "-" would be read as an option (-K reads a config file). curl reads
  // "[...]" and "{...}" in a URL as a pattern of many URLs ("filter[id]", an IPv6 host) unless
  // told not to.
  f["curlURL"] = [](const std::vector<Value>& a) -> base::Result<Value> {
    auto t = OneText(a, "curlURL");
    if (!t) return t;
    const std::string& url = *t->Text();
    std::string quoted = "'" + base::ReplaceAll(url, "'", "'\\''") + "'";
    if (url.starts_with('-')) quoted = "--url " + quoted;
    if (url.find_first_of("[]{}") != std::string::npos) quoted = "--globoff " + quoted;
    return Value(quoted);
  };
  f["shellQuote"] =
      Literal([](std::string_view s) { return "'" + base::ReplaceAll(s, "'", "'\\''") + "'"; });
  auto c_family = Literal([](std::string_view s) { return DoubleQuoted(s, false); });
  f["pyString"] = c_family;
  f["jsString"] = c_family;
  f["goString"] = c_family;
  f["csString"] = c_family;
  f["javaString"] = Literal([](std::string_view s) { return DoubleQuoted(s, true); });
  f["rubyString"] = Literal(RubyString);
  return f;
}

Value ToValue(const domain::HTTPRequestSpec& spec) {
  Value request;
  if (spec.Request) {
    const domain::Body& b = spec.Request->Body;
    Value::List fields;
    for (const domain::FormField& ff : b.FormData.Fields) {
      Value::List files(ff.Files.begin(), ff.Files.end());
      fields.emplace_back(Value::Record{{"Key", ff.Key},
                                        {"Value", ff.Value},
                                        {"Type", ff.Type},
                                        {"Files", Value(std::move(files))},
                                        {"Enable", ff.Enable}});
    }
    Value body(
        Value::Record{{"Type", b.Type},
                      {"Data", b.Data},
                      {"FormData", Value(Value::Record{{"Fields", Value(std::move(fields))}})},
                      {"URLEncoded", Rows(b.URLEncoded)},
                      {"BinaryFilePath", b.BinaryFilePath}});
    request = Value(Value::Record{{"Headers", Rows(spec.Request->Headers)},
                                  {"PathParams", Rows(spec.Request->PathParams)},
                                  {"QueryParams", Rows(spec.Request->QueryParams)},
                                  {"Body", std::move(body)}});
  }
  return Value(Value::Record{{"Method", spec.Method}, {"URL", spec.URL}, {"Request", request}});
}

void applyAuthToHeaders(domain::HTTPRequestSpec* spec) {
  if (!spec->Request) return;
  const domain::Auth& auth = spec->Request->Auth;
  if (auth.IsEmpty()) return;
  std::string name, value;
  if (auth.Type == domain::kAuthBasic) {
    if (!auth.BasicAuth || (auth.BasicAuth->Username.empty() && auth.BasicAuth->Password.empty())) {
      return;
    }
    name = "Authorization";
    value =
        "Basic " + base::Base64Encode(auth.BasicAuth->Username + ":" + auth.BasicAuth->Password);
  } else if (auth.Type == domain::kAuthToken) {
    if (!auth.TokenAuth || auth.TokenAuth->Token.empty()) return;
    name = "Authorization";
    value = "Bearer " + auth.TokenAuth->Token;
  } else if (auth.Type == domain::kAuthAPIKey) {
    if (!auth.APIKeyAuth || auth.APIKeyAuth->Key.empty() || auth.APIKeyAuth->Value.empty()) {
      return;
    }
    name = auth.APIKeyAuth->Key;
    value = auth.APIKeyAuth->Value;
  } else {
    return;
  }
  for (domain::KeyValue& h : spec->Request->Headers) {
    if (h.Key == name) {
      h.Value = value;
      h.Enable = true;
      return;
    }
  }
  domain::KeyValue added;
  added.Key = name;
  added.Value = value;
  added.Enable = true;
  spec->Request->Headers.push_back(std::move(added));
}

domain::HTTPRequestSpec Service::applyVariables(const domain::HTTPRequestSpec& spec,
                                                const std::vector<domain::KeyValue>& headers,
                                                const domain::Auth* auth) const {
  const variables::VariableMap vars = variables::GetVariables();
  domain::HTTPRequestSpec copy = spec.Clone();
  if (copy.Request) {
    copy.Request->Headers = domain::MergeHeaders(headers, copy.Request->Headers);
    if (auth && auth->Type != domain::kAuthNone &&
        copy.Request->Auth.Type == domain::kAuthInherit) {
      copy.Request->Auth = auth->Clone();
    }
  }
  copy.URL = copy.RenderParams();
  variables::ApplyToHTTPRequest(&vars, &copy);
  if (copy.Method.empty()) copy.Method = "GET";
  if (environment_) {
    domain::Environment env = *environment_;
    variables::ApplyToEnv(&vars, &env.Spec);
    env.ApplyToHTTPRequest(&copy);
  }
  applyAuthToHeaders(&copy);
  return copy;
}

std::vector<std::string> Service::PlaceholdersLeft(const domain::HTTPRequestSpec& spec,
                                                   const std::vector<domain::KeyValue>& headers,
                                                   const domain::Auth* auth,
                                                   const std::vector<std::string>& names) const {
  const domain::HTTPRequestSpec prepared = applyVariables(spec, headers, auth);
  // Every text a template may write, the auth among them: Basic auth reaches the snippet only as
  // base64, where no placeholder can be seen.
  std::vector<std::string_view> texts = {prepared.Method, prepared.URL};
  if (const auto& r = prepared.Request) {
    auto rows = [&texts](const std::vector<domain::KeyValue>& list) {
      for (const auto& kv : list) {
        if (!kv.Enable) continue;
        texts.push_back(kv.Key);
        texts.push_back(kv.Value);
      }
    };
    rows(r->Headers);
    rows(r->Body.URLEncoded);
    texts.push_back(r->Body.Data);
    texts.push_back(r->Body.BinaryFilePath);
    for (const auto& f : r->Body.FormData.Fields) {
      if (!f.Enable) continue;
      texts.push_back(f.Key);
      texts.push_back(f.Value);
      texts.insert(texts.end(), f.Files.begin(), f.Files.end());
    }
    const std::string& type = r->Auth.Type;
    if (type == domain::kAuthBasic && r->Auth.BasicAuth) {
      texts.push_back(r->Auth.BasicAuth->Username);
      texts.push_back(r->Auth.BasicAuth->Password);
    }
    if (type == domain::kAuthToken && r->Auth.TokenAuth) texts.push_back(r->Auth.TokenAuth->Token);
    if (type == domain::kAuthAPIKey && r->Auth.APIKeyAuth) {
      texts.push_back(r->Auth.APIKeyAuth->Key);
      texts.push_back(r->Auth.APIKeyAuth->Value);
    }
  }
  std::vector<std::string> out;
  for (const std::string& name : names) {
    const std::string placeholder = "{{" + name + "}}";
    if (std::any_of(
            texts.begin(), texts.end(),
            [&](std::string_view t) { return t.find(placeholder) != std::string_view::npos; }) &&
        std::find(out.begin(), out.end(), name) == out.end()) {
      out.push_back(name);
    }
  }
  return out;
}

base::Result<std::string> Service::generate(std::string_view template_text,
                                            const domain::HTTPRequestSpec& spec,
                                            const std::vector<domain::KeyValue>& headers,
                                            const domain::Auth* auth) const {
  domain::HTTPRequestSpec prepared = applyVariables(spec, headers, auth);
  // A request without its record still gets a snippet: the templates read an empty one.
  if (!prepared.Request) prepared.Request.emplace();
  // The URL as the send puts it on the wire: clients that take it raw, or refuse it, get the same.
  prepared.URL = base::SendableURL(prepared.URL);
  // A form without rows sends no body and leaves the request's own Content-Type alone, as the
  // send does; the templates would otherwise drop that header for a form that never goes out.
  domain::Body& body = prepared.Request->Body;
  if ((body.Type == domain::kBodyFormData && body.FormData.Fields.empty()) ||
      (body.Type == domain::kBodyURLEncoded && body.URLEncoded.empty())) {
    body.Type = std::string(domain::kBodyNone);
  }
  auto tmpl = Template::Parse("code-template", template_text, SnippetFuncs());
  if (!tmpl) return base::Fail(tmpl.error());
  auto out = tmpl->Execute(ToValue(prepared));
  if (!out) return base::Fail(out.error());
  std::string text(base::TrimSpace(*out));
  if (!text.empty() && text.back() == '\\') text.pop_back();
  return text + "\n";
}

#define TAVLEN_TARGET(Method, key)                                                        \
  base::Result<std::string> Service::Method(const domain::HTTPRequestSpec& spec,          \
                                            const std::vector<domain::KeyValue>& headers, \
                                            const domain::Auth* auth) const {             \
    return generate(TemplateFor(key), spec, headers, auth);                               \
  }
TAVLEN_TARGET(GenerateCurlCommand, kCurl)
TAVLEN_TARGET(GeneratePythonRequest, kPython)
TAVLEN_TARGET(GenerateGoRequest, kGolang)
TAVLEN_TARGET(GenerateAxiosCommand, kAxios)
TAVLEN_TARGET(GenerateFetchCommand, kNodeFetch)
TAVLEN_TARGET(GenerateDotNetHttpClientCommand, kDotNet)
TAVLEN_TARGET(GenerateRubyNetHttpCommand, kRubyNet)
TAVLEN_TARGET(GenerateJavaOkHttpCommand, kJavaOkHttp)
#undef TAVLEN_TARGET

}  // namespace tavlen::codegen
