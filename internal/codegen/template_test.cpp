#include "internal/codegen/template.hpp"

#include <gtest/gtest.h>

#include "internal/codegen/service.hpp"

namespace tavlen::codegen {
namespace {

Value Data() {
  auto row = [](std::string k, std::string v, bool on) {
    return Value(Value::Record{{"Key", k}, {"Value", v}, {"Enable", on}});
  };
  return Value(Value::Record{
      {"Method", "GET"},
      {"Name", "n"},
      {"Rows", Value(Value::List{row("a", "1", true), row("b", "2", true), row("c", "3", false)})},
      {"Empty", Value(Value::List{})},
      {"Words", Value(Value::List{Value("x"), Value("y"), Value("z")})},
      {"Nothing", Value()},
      {"Count", Value(3)},
  });
}

std::string Render(std::string_view text) {
  auto t = Template::Parse("code-template", text, SnippetFuncs());
  if (!t) return "PARSE: " + t.error().Message();
  auto out = t->Execute(Data());
  if (!out) return "EXEC: " + out.error().Message();
  return *out;
}

TEST(TemplateTest, Constructs) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  } cases[] = {
      {"text only", "plain {text}", "plain {text}"},
      {"field", "{{ .Method }}", "GET"},
      {"dot", "{{ .Count }}", "3"},
      {"root inside range", "{{ range $i, $e := .Words }}{{ $.Name }}{{ $e }}{{ end }}", "nxnynz"},
      {"dot is the element", "{{ range .Rows }}{{ .Key }}{{ end }}", "abc"},
      {"index and element", "{{ range $i, $r := .Rows }}{{ $i }}={{ $r.Value }};{{ end }}",
       "0=1;1=2;2=3;"},
      {"one range variable is the element", "{{ range $r := .Rows }}{{ $r.Key }}{{ end }}", "abc"},
      {"range else", "{{ range .Empty }}x{{ else }}none{{ end }}", "none"},
      {"if else if else",
       "{{ if eq .Method \"POST\" }}p{{ else if eq .Method \"GET\" }}g{{ else }}o{{ end }}", "g"},
      {"else branch", "{{ if eq .Method \"PUT\" }}p{{ else }}o{{ end }}", "o"},
      {"empty list is false", "{{ if .Empty }}yes{{ else }}no{{ end }}", "no"},
      {"nil is false", "{{ if .Nothing }}yes{{ else }}no{{ end }}", "no"},
      {"not and ne", "{{ if not (ne .Count 3) }}three{{ end }}", "three"},
      {"len and index", "{{ len .Rows }} {{ (index .Rows 1).Key }} {{ index .Words 2 }}", "3 b z"},
      {"pipeline", "{{ .Method | lower }}", "get"},
      {"pipeline into call with args", "{{ .Words | join \"-\" }}", "x-y-z"},
      {"parenthesised call", "{{ upper (lower .Method) }}", "GET"},
      {"variables", "{{ $m := lower .Method }}{{ $m }}{{ $m = \"x\" }}{{ $m }}", "getx"},
      {"variable scope ends with if",
       "{{ $v := 1 }}{{ if true }}{{ $v := 2 }}{{ $v }}{{ end }}{{ $v }}", "21"},
      {"trim before", "a   \n  {{- .Method }}", "aGET"},
      {"trim after", "{{ .Method -}}   \n b", "GETb"},
      {"no trim without blank", "{{-3}}", "-3"},
      {"last over the full list",
       "{{ range $i, $r := .Rows }}{{ if $r.Enable }}{{ $r.Key }}{{ if not (last $i $.Rows) }},{{ "
       "end }}"
       "{{ end }}{{ end }}",
       "a,b,"},
      {"last of a non-list", "{{ last 0 .Method }}", "false"},
      {"titleize", "{{ titleize \"GET\" }} {{ titleize \"x-api-KEY\" }}", "Get X-Api-Key"},
      {"escape", "{{ escape \"a\\\\b\\\"c\\nd\\te\" }}", "a\\\\b\\\"c\\nd\\te"},
      {"comment", "a{{/* nothing */}}b", "ab"},
      {"raw string", "{{ `a\\n` }}", "a\\n"},
      {"nil prints no value", "{{ .Nothing }}", "<no value>"},
      {"and or", "{{ and .Count .Method }} {{ or .Empty .Name }}", "GET n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.text), c.want) << c.name;
}

TEST(TemplateTest, ParseErrorsNameTheLine) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"a\n{{ if .Method }}x", "PARSE: template: code-template:2: unexpected EOF"},
      {"{{ end }}", "PARSE: template: code-template:1: unexpected {{end}}"},
      {"a\nb\n{{ nosuch .X }}",
       "PARSE: template: code-template:3: function \"nosuch\" not defined"},
      {"{{ .Method ", "PARSE: template: code-template:1: unclosed action"},
      {"{{ \"abc }}", "PARSE: template: code-template:1: unterminated quoted string"},
      {"{{ }}", "PARSE: template: code-template:1: missing value for command"},
      {"{{ range $i, $e = .Rows }}{{ end }}",
       "PARSE: template: code-template:1: unexpected \",\" in operand"},
      {"{{ (lower .Method }}", "PARSE: template: code-template:1: unclosed left paren"},
      {"{{ with .X }}{{ end }}",
       "PARSE: template: code-template:1: {{with}} is not supported here"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.text), c.want) << c.text;
}

TEST(TemplateTest, ExecutionErrorsNameTheAction) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"x\n{{ .Missing }}",
       "EXEC: template: code-template:2: executing \"code-template\" at <.Missing>: can't evaluate "
       "field Missing in type record"},
      {"{{ .Nothing.Key }}",
       "EXEC: template: code-template:1: executing \"code-template\" at <.Nothing.Key>: nil "
       "pointer evaluating .Nothing.Key"},
      {"{{ index .Rows 9 }}",
       "EXEC: template: code-template:1: executing \"code-template\" at <index .Rows 9>: error "
       "calling index: index out of range: 9"},
      {"{{ eq .Rows 1 }}",
       "EXEC: template: code-template:1: executing \"code-template\" at <eq .Rows 1>: error "
       "calling eq: non-comparable type"},
      {"{{ eq .Method 1 }}",
       "EXEC: template: code-template:1: executing \"code-template\" at <eq .Method 1>: error "
       "calling eq: incompatible types for comparison"},
      {"{{ $x }}",
       "EXEC: template: code-template:1: executing \"code-template\" at <$x>: "
       "undefined variable: $x"},
      {"{{ .Method .Name }}",
       "EXEC: template: code-template:1: executing \"code-template\" at <.Method .Name>: can't "
       "give argument to non-function"},
      {"{{ range .Count }}{{ end }}",
       "EXEC: template: code-template:1: executing \"code-template\" at <range .Count>: range "
       "can't iterate over 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tavlen::codegen
