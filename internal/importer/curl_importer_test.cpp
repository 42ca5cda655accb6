/*
 * Checks how the text of a curl command turns into a stored HTTP request, from shell-style word
 * splitting up to the finished URL, headers, body and auth. Most tests are tables of command
 * strings run through ParseCurl, whose result is either a request under Spec.HTTP or an error with
 * a fixed message. Key-value lists are flattened to strings by one helper, so whole lists compare
 * in order. One test runs the curl binary on the machine and takes its option list from the help
 * output; the others feed in fixed strings.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "base/context.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "internal/importer/importer.hpp"

namespace tavlen::importer {
namespace {

using Words = std::vector<std::string>;

// Order and duplicates survive, so a comparison also fails on a reordered or repeated row. A
// disabled row gains " (off)" and cannot match a plain "key=value" expectation, which lets the
// tests check Enable without naming it.
std::vector<std::string> Rows(const std::vector<domain::KeyValue>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Key + "=" + r.Value + (r.Enable ? "" : " (off)"));
  return out;
}

TEST(CurlTest, SplitsLikeAShell) {
  struct Case {
    std::string text;
    Words want;
  };
  const std::vector<Case> cases = {
      {"curl  -H 'a b'   x", {"curl", "-H", "a b", "x"}},
      {"curl 'a'\"b\"c", {"curl", "abc"}},
      {"curl '' x", {"curl", "", "x"}},
      {"curl \"\"", {"curl", ""}},
      {"curl \"a \\\"q\\\" \\$ \\\\ \\` \\x\"", {"curl", "a \"q\" $ \\ ` \\x"}},
      {"curl \"line\\\nend\"", {"curl", "lineend"}},
      {"curl $'a\\tb' $'\\x41\\u00e9\\U0001F600' $'\\'\\\\'",
       {"curl", "a\tb", "A\xc3\xa9\xf0\x9f\x98\x80", "'\\"}},
      {"curl $'\\q\\x\\uZ' $'\\0' $'\\ud800'",
       {"curl", "q\\x\\uZ", std::string(1, '\0'), "\xef\xbf\xbd"}},
      {"curl a\\ b c\\", {"curl", "a b", "c"}},
      {"curl a$b ^x", {"curl", "a$b", "^x"}},
      {"curl -X POST \\\n  -H 'A: 1' \\\r\n  http://h",
       {"curl", "-X", "POST", "-H", "A: 1", "http://h"}},
      {"curl -X POST ^\r\n  -H \"A: 1\" ^\n  http://h",
       {"curl", "-X", "POST", "-H", "A: 1", "http://h"}},
      {"curl 'it'\\''s'", {"curl", "it's"}},
  };
  for (const Case& c : cases) {
    auto words = splitCurlArgs(c.text);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a successful result. ASSERT also leaves the test before the dereference below.
    ASSERT_TRUE(words) << c.text << ": " << words.error().Message();
    EXPECT_EQ(*words, c.want) << c.text;
  }
}

TEST(CurlTest, MalformedCommandsAreRefused) {
  struct Case {
    std::string text, err;
  };
  // The command name must be exactly "curl": upper case, a path or curl\x is refused. In -sSX the
  // letters s and S take no value and X ends the text, so the error names -X and not the whole
  // cluster.
  const std::vector<Case> cases = {
      {"curl 'open", "unterminated ' quote in curl command"},
      {"curl \"open", "unterminated \" quote in curl command"},
      {"curl $'open", "unterminated $' quote in curl command"},
      {"", "not a curl command: it must start with curl"},
      {"CURL http://h", "not a curl command: it must start with curl"},
      {"/usr/bin/curl http://h", "not a curl command: it must start with curl"},
      {"curl\\x http://h", "not a curl command: it must start with curl"},
      {"curl -X GET", "curl command has no URL"},
      {"curl http://h -H", "curl option -H needs a value"},
      {"curl http://h --header", "curl option --header needs a value"},
      {"curl http://h -sSX", "curl option -X needs a value"},
  };
  for (const Case& c : cases) {
    auto r = ParseCurl(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().Message(), c.err) << c.text;
  }
  // Only the first word counts here, so a bare "curl" passes although it has no URL. Leading
  // blanks, a tab or a backslash-newline after the name are accepted; "curly" shows that the name
  // must end there.
  EXPECT_TRUE(IsCurlCommand("  curl\thttp://x"));
  EXPECT_TRUE(IsCurlCommand("curl"));
  EXPECT_TRUE(IsCurlCommand("curl\\\n x"));
  EXPECT_FALSE(IsCurlCommand("curly x"));
  EXPECT_FALSE(IsCurlCommand("wget x"));
}

// A value-taking option the import did not know left its value behind as the URL, so the
// command's headers and credentials went to a host the user never named.
TEST(CurlTest, EveryValueOfAnOptionIsConsumed) {
  struct Case {
    std::string text, url;
  };
  // Each option stands before the real URL, and the first bare word becomes the URL. A value left
  // unconsumed would therefore show up as the wrong host: in -sSC 100, if C did not take the next
  // word, 100 would be read as the URL. A lone "-" after -C, -o's neighbour here, or -P is a value
  // too, not an option.
  const std::vector<Case> cases = {
      {"curl --url-query 'token@evil.example' -H 'Authorization: Bearer SECRET' http://host/api",
       "http://host/api"},
      {"curl --proxy-header 'X-Foo: bar' http://host/api", "http://host/api"},
      {"curl -C - -o out.bin http://host/f", "http://host/f"},
      {"curl -P - -t opt=v http://host/f", "http://host/f"},
      {"curl -sSC 100 http://host/f", "http://host/f"},
      // curl reads any unambiguous beginning of a long option's name.
      {"curl --url-q 'token@evil.example' http://host/api", "http://host/api"},
      {"curl --proxy-hea 'X: y' --max-t 3 http://host/api", "http://host/api"},
      // curl 7.88 refuses "--name=value" as an unknown option: it consumes nothing.
      {"curl --url-query=evil.example http://host/api", "http://host/api"},
      {"curl --retry=3 http://host/api", "http://host/api"},
  };
  for (const Case& c : cases) {
    auto r = ParseCurl(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().Message();
    EXPECT_EQ(r->Spec.HTTP->URL, c.url) << c.text;
  }
  // A shortened name still means its option.
  auto abbreviated = ParseCurl("curl --data-r @x --heade 'A: 1' --oauth2-b T http://h");
  ASSERT_TRUE(abbreviated);
  // The literal "@x" proves that --data-r resolved to --data-raw; under --data the same value
  // would name a file and give a binary body.
  EXPECT_EQ(abbreviated->Spec.HTTP->Request->Body.Data, "@x");
  EXPECT_EQ(Rows(abbreviated->Spec.HTTP->Request->Headers), (Words{"A=1"}));
  EXPECT_EQ(abbreviated->Spec.HTTP->Request->Auth.TokenAuth, (domain::TokenAuth{"T"}));
  // --head or --header, --proxy-cacert or --proxy-cert...: curl refuses these, and so does the
  // import, rather than guess which word is the URL.
  for (std::string word : {"--he", "--proxy-c"}) {
    auto ambiguous = ParseCurl("curl " + word + " evil.example -H 'Authorization: x' http://h");
    ASSERT_FALSE(ambiguous) << word;
    EXPECT_EQ(ambiguous.error().Message(), "curl option " + word + " is ambiguous");
  }
}

// Every option that `curl --help all` shows with a value, in its long and its one-letter form.
TEST(CurlTest, OptionsOfTheInstalledCurlConsumeTheirValues) {
  auto help = base::RunCommand(base::Context::Background().WithTimeout(std::chrono::seconds(30)),
                               base::Command("curl", {"--help", "all"}));
  // The result is tested before its exit code is read, so a command that could not be run fails
  // here without a dereference.
  ASSERT_TRUE(help && help->code == 0) << "curl is not installed (scripts/setup installs it)";
  // Counts names, not help lines: an option with both a short and a long form adds two.
  int checked = 0;
  for (const std::string& line : base::Split(help->out, "\n")) {
    // " -o, --output <file>  Write to file ..." or "     --url <url>  URL to work with"
    std::vector<std::string> words;
    for (const std::string& w : base::Split(std::string(base::TrimSpace(line)), " ")) {
      // Help columns are padded with runs of spaces, and splitting on one space leaves empty
      // strings between them. Dropping these keeps words[i + 1] the true next word.
      if (!w.empty()) words.push_back(w);
    }
    if (words.size() < 2) continue;
    std::vector<std::string> names;
    size_t i = 0;
    // A short name has the shape "-o,", three characters ending in a comma. Cutting it to "-o" and
    // setting i to 1 moves the search for the long name one word on; without a short name, i stays
    // 0.
    if (words[0].size() == 3 && words[0][0] == '-' && words[0][2] == ',') {
      names.push_back(words[0].substr(0, 2));
      i = 1;
    }
    if (i + 1 >= words.size() || !words[i].starts_with("--")) continue;
    const std::string& arg = words[i + 1];
    if (!arg.starts_with('<') && !arg.starts_with('[')) continue;
    names.push_back(words[i]);
    for (const std::string& name : names) {
      if (name == "-h" || name == "--help") continue;  // prints help and ends the command
      const std::string cmd = "curl " + name + " 'value' http://h/path";
      auto r = ParseCurl(cmd);
      ASSERT_TRUE(r) << cmd << ": " << r.error().Message();
      EXPECT_EQ(r->Spec.HTTP->URL, name == "--url" ? "http://value" : "http://h/path") << cmd;
      ++checked;
    }
  }
  // If the help layout changed and no line matched, the loop would pass without testing anything.
  // This floor turns that into a failure.
  EXPECT_GT(checked, 150);
}

// curl reads these from standard input; an imported request has none, so it could never be sent.
TEST(CurlTest, BodiesFromStandardInputAreRefused) {
  for (std::string option : {"-d @-", "--data @-", "--data-ascii @-", "--data-binary @-",
                             "--data-bin @-", "-d@-", "-T -", "-T .", "--upload-file -", "-F f=@-",
                             "-F 'f=@-;type=text/plain'", "--form 'f=@\"-\"'", "-F 'f=<-'",
                             "--json @-", "--data-urlencode @-", "--data-urlencode name@-"}) {
    auto r = ParseCurl("curl " + option + " http://h");
    ASSERT_FALSE(r) << option;
    // Only the shared phrase is matched, so the rest of the message may differ from option to
    // option.
    EXPECT_NE(r.error().Message().find("reads standard input"), std::string::npos)
        << option << ": " << r.error().Message();
  }
  // "-" is an ordinary value elsewhere.
  for (std::string option : {"--data-raw @-", "-d -", "--form-string f=@-", "-F f=-", "-T ./-",
                             "--data-urlencode name=@-", "--json '\"@-\"'"}) {
    // These differ from the refused forms by small marks: --data-raw takes @ literally, -F f=-
    // lacks the @ or <, ./- is a path, and in name=@- the @ comes after the equals sign and so is
    // content.
    EXPECT_TRUE(ParseCurl("curl " + option + " http://h")) << option;
  }
}

// Headers and query hold Rows output, "key=value" in the expected order. An empty list means that
// no row may exist, so an unexpected extra header fails.
struct Want {
  std::string method, url, bodyType, data;
  Words headers, query;
};

// A failed ASSERT returns from this helper alone, so the caller goes on with its next command.
// ASSERT needs a void function, which rules out returning the parsed request.
void Check(const std::string& cmd, const Want& w) {
  auto r = ParseCurl(cmd);
  ASSERT_TRUE(r) << cmd << ": " << r.error().Message();
  const auto& spec = *r->Spec.HTTP;
  EXPECT_EQ(r->MetaData.Name, "New Request");
  EXPECT_EQ(spec.Method, w.method) << cmd;
  EXPECT_EQ(spec.URL, w.url) << cmd;
  EXPECT_EQ(spec.Request->Body.Type, w.bodyType) << cmd;
  EXPECT_EQ(spec.Request->Body.Data, w.data) << cmd;
  EXPECT_EQ(Rows(spec.Request->Headers), w.headers) << cmd;
  EXPECT_EQ(Rows(spec.Request->QueryParams), w.query) << cmd;
}

TEST(CurlTest, CommandsBecomeRequests) {
  Check("curl -XPOST -H 'Accept: text/plain' -d '{\"a\":1}' example.com/x",
        {"POST",
         "http://example.com/x",
         "json",
         "{\"a\":1}",
         {"Accept=text/plain", "Content-Type=application/json"},
         {}});
  // -G moves the data into the query: the method stays GET, the body is empty, and q=x appears
  // both in the URL and as a row. The next case joins with & because the URL already has a ?, and
  // its row keeps the encoded x+y.
  Check("curl -G -d q=x http://h/s", {"GET", "http://h/s?q=x", "none", "", {}, {"q=x"}});
  Check("curl -G -d a=1 --data-urlencode 'b=x y' 'http://h/s?z=0'",
        {"GET", "http://h/s?z=0&a=1&b=x+y", "none", "", {}, {"z=0", "a=1", "b=x+y"}});
  Check("curl -d plain http://h", {"POST", "http://h", "text", "plain", {}, {}});
  Check("curl -I http://h", {"HEAD", "http://h", "none", "", {}, {}});
  // The first URL in the text wins, whether it comes from --url or stands alone.
  Check("curl --url http://a http://b", {"GET", "http://a", "none", "", {}, {}});
  Check("curl http://b --url http://a", {"GET", "http://b", "none", "", {}, {}});
  Check("curl -- -notanoption", {"GET", "http://-notanoption", "none", "", {}, {}});
  Check("curl '{{base}}/x'", {"GET", "{{base}}/x", "none", "", {}, {}});
  // A trailing semicolon asks for a header with an empty value, while a name with nothing after
  // the colon yields no row. Blanks around the name and value are trimmed.
  Check("curl -H 'X-Empty;' -H 'X-None:' -H 'X-Sp :  v ' http://h",
        {"GET", "http://h", "none", "", {"X-Empty=", "X-Sp=v"}, {}});
  // -b jar.txt has no equals sign, so it names a cookie file and adds no header; -b 'a=1' becomes
  // the Cookie row.
  Check(
      "curl -x proxy:1 -o out --compressed -sSL -m 5 http://h --max-time 3 -b jar.txt -b 'a=1' "
      "-e http://r -A agent",
      {"GET", "http://h", "none", "", {"Cookie=a=1", "Referer=http://r", "User-Agent=agent"}, {}});
  Check("curl --json '{\"k\":2}' http://h",
        {"POST",
         "http://h",
         "json",
         "{\"k\":2}",
         {"Content-Type=application/json", "Accept=application/json"},
         {}});
  // A Content-Type given by hand decides the body type, and no second one is added. The next case
  // shows that its name matches in any letter case but is stored as typed.
  Check("curl -H 'Content-Type: application/xml' -d '<a/>' http://h",
        {"POST", "http://h", "xml", "<a/>", {"Content-Type=application/xml"}, {}});
  Check("curl -H 'content-type: text/csv' -d 'a,b' http://h",
        {"POST", "http://h", "text", "a,b", {"content-type=text/csv"}, {}});
  // The method is upper-cased. "[1," is not complete JSON, so it stays text and gains no
  // Content-Type.
  Check("curl -X patch -d '[1,' http://h", {"PATCH", "http://h", "text", "[1,", {}, {}});
  Check("curl -H 'Content-Type: application/x-www-form-urlencoded' -d '=x' http://h",
        {"POST", "http://h", "text", "=x", {"Content-Type=application/x-www-form-urlencoded"}, {}});
}

TEST(CurlTest, BodiesFilesFormsAndAuth) {
  // Both -d values form one urlencoded body, and its rows hold decoded text: two%20x becomes "two
  // x".
  auto two = ParseCurl("curl -d a=1 -d 'b=two%20x' http://h");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->Spec.HTTP->Request->Body.Type, "urlencoded");
  EXPECT_EQ(Rows(two->Spec.HTTP->Request->Body.URLEncoded), (Words{"a=1", "b=two x"}));

  auto file = ParseCurl("curl -d @body.json http://h");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Spec.HTTP->Method, "POST");
  EXPECT_EQ(file->Spec.HTTP->Request->Body.Type, "binary");
  EXPECT_EQ(file->Spec.HTTP->Request->Body.BinaryFilePath, "body.json");
  auto upload = ParseCurl("curl -T up.bin http://h");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->Spec.HTTP->Method, "PUT");
  EXPECT_EQ(upload->Spec.HTTP->Request->Body.BinaryFilePath, "up.bin");
  auto raw = ParseCurl("curl --data-raw @literal http://h");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->Spec.HTTP->Request->Body.Data, "@literal");

  // Quotes around a file path and a trailing ;type= are removed for -F, but --form-string keeps
  // "@x;type=y" whole as text. A part without an equals sign becomes a key.
  auto form = ParseCurl(
      "curl -F 'doc=@\"/tmp/a b.pdf\";type=application/pdf' -F 'n=<v;type=text/plain' "
      "--form-string 'lit=@x;type=y' -F bare http://h");
  ASSERT_TRUE(form);
  const auto& body = form->Spec.HTTP->Request->Body;
  EXPECT_EQ(body.Type, "formData");
  // Must stop the test on a mismatch, because the lines below index fields 0 to 3.
  ASSERT_EQ(body.FormData.Fields.size(), 4u);
  EXPECT_EQ(body.FormData.Fields[0].Type, "file");
  EXPECT_EQ(body.FormData.Fields[0].Files, (Words{"/tmp/a b.pdf"}));
  EXPECT_EQ(body.FormData.Fields[1].Value, "v");
  EXPECT_EQ(body.FormData.Fields[2].Type, "text");
  EXPECT_EQ(body.FormData.Fields[2].Value, "@x;type=y");
  EXPECT_EQ(body.FormData.Fields[3].Key, "bare");
  EXPECT_TRUE(body.FormData.Fields[3].Enable);

  // -u wins over a bearer token when both are given, and a user without a colon gets an empty
  // password.
  auto basic = ParseCurl("curl -u bob --oauth2-bearer T http://h");
  ASSERT_TRUE(basic);
  const auto& auth = basic->Spec.HTTP->Request->Auth;
  EXPECT_EQ(auth.Type, "basic");
  EXPECT_EQ(auth.BasicAuth, (domain::BasicAuth{"bob", ""}));
  auto token = ParseCurl("curl --oauth2-bearer T http://h");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->Spec.HTTP->Request->Auth.Type, "token");
  EXPECT_EQ(token->Spec.HTTP->Request->Auth.TokenAuth->Token, "T");
  // Only the first colon splits user from password, so a:b:c gives "a" and "b:c". The {id} in the
  // path becomes a parameter with an empty value.
  auto pass = ParseCurl("curl -u 'a:b:c' http://h/{id}");
  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->Spec.HTTP->Request->Auth.BasicAuth, (domain::BasicAuth{"a", "b:c"}));
  EXPECT_EQ(Rows(pass->Spec.HTTP->Request->PathParams), (Words{"id="}));
  // A header given by hand is what curl sends: -u and --oauth2-bearer give way to it.
  for (const char* given : {"curl -u ada:pw -H 'Authorization: Bearer tok-abc' http://h",
                            "curl --oauth2-bearer T -H 'authorization: Bearer tok-abc' http://h"}) {
    auto own = ParseCurl(given);
    ASSERT_TRUE(own) << given;
    EXPECT_EQ(own->Spec.HTTP->Request->Auth.Type, "none") << given;
    // Exactly one header shows that the option's credentials did not add a second Authorization
    // row.
    ASSERT_EQ(own->Spec.HTTP->Request->Headers.size(), 1u) << given;
    EXPECT_EQ(own->Spec.HTTP->Request->Headers[0].Value, "Bearer tok-abc") << given;
  }
  auto none = ParseCurl("curl http://h");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Spec.HTTP->Request->Auth.Type, "none");
  EXPECT_TRUE(none->Spec.HTTP->Request->Headers.empty());
}

TEST(CurlTest, ReadsBackTheProgramsOwnCurl) {
  // The capture proxy's copy-as-curl form.
  const std::string proxy =
      "curl -X POST 'https://api.example.com/v1/items?page=2' \\\n"
      "  -H 'Content-Type: application/json' \\\n"
      "  -H 'X-Note: it'\\''s' \\\n"
      "  --compressed \\\n"
      "  --data-raw '{\"name\":\"o'\\''neil\"}'";
  // Single quotes cannot hold a quote, so '\'' closes the string, adds an escaped quote and
  // reopens it: it'\''s reads back as it's.
  Check(proxy, {"POST",
                "https://api.example.com/v1/items?page=2",
                "json",
                "{\"name\":\"o'neil\"}",
                {"Content-Type=application/json", "X-Note=it's"},
                {"page=2"}});
  // One line, double quotes.
  Check(
      "curl --request PUT --url \"http://h/x\" --header \"Authorization: Bearer a\\\"b\" "
      "--data \"{\\\"k\\\": 1}\"",
      {"PUT",
       "http://h/x",
       "json",
       "{\"k\": 1}",
       {"Authorization=Bearer a\"b", "Content-Type=application/json"},
       {}});
}

TEST(CurlTest, DataPartsEncodeAndParse) {
  // Without an equals sign the whole text is encoded. A leading one is dropped, and a name before
  // it is kept as it stands: in k=é/~ only the value changes, é byte by byte, while ~ needs no
  // escape.
  EXPECT_EQ(encodeDataPart("a b&c"), "a+b%26c");
  EXPECT_EQ(encodeDataPart("=x y"), "x+y");
  EXPECT_EQ(encodeDataPart("k=é/~"), "k=%C3%A9%2F~");
  std::vector<domain::KeyValue> rows;
  // Empty pieces between && are skipped, a broken escape such as %zz stays as typed, and + decodes
  // to a space.
  EXPECT_TRUE(parseURLEncoded("a=1&&b=%zz&c=x+y", &rows));
  EXPECT_EQ(Rows(rows), (Words{"a=1", "b=%zz", "c=x y"}));
  // One piece without an equals sign refuses the whole text, as does text with no pairs. The rows
  // are compared before these calls, so nothing here relies on what a refused parse leaves in
  // them.
  EXPECT_FALSE(parseURLEncoded("a=1&b", &rows));
  EXPECT_FALSE(parseURLEncoded("&&", &rows));
}

}  // namespace
}  // namespace tavlen::importer
