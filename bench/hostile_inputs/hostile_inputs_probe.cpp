// Runs one hostile input through the library that reads it and prints what came back and how long
// it took; the peak memory comes from running it under /usr/bin/time -v. Without an argument it
// lists the inputs.
//
//   hostile_inputs_probe <input>

#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "internal/cookies/http_cookie.hpp"
#include "internal/egress/grpc/service.hpp"
#include "internal/jsonpath/jsonpath.hpp"

namespace {

using namespace tavlen;

// Nested(3) gives [[[]]], with an empty array innermost.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string Outcome(const base::Result<nlohmann::json>& got) {
  if (!got) return "refused: " + got.error().Message();
  return "answered, " + std::to_string(got->dump().size()) + " bytes of JSON";
}

// A failure to decode gets its own prefix, so the printed line shows whether the decoder or the
// evaluation turned the input down.
std::string JsonPath(const std::string& expr, const std::string& doc) {
  auto decoded = jsonpath::Decode(doc);
  if (!decoded) return "decode: " + decoded.error().Message();
  return Outcome(jsonpath::Compile(expr)->Evaluate(*decoded));
}

// Through a value the caller built, as previews of variables do: no decoder depth limit.
std::string JsonPathBuilt(const std::string& expr, int depth) {
  nlohmann::json deep = nlohmann::json::array();
  nlohmann::json* inner = &deep;
  // Starts at 1 because deep is already the first level, so a depth of 2000 gives 2,000 arrays.
  // inner moves down to the element just added, and the array above it is not touched again, so
  // the pointer stays valid.
  for (int i = 1; i < depth; ++i) inner = &inner->emplace_back(nlohmann::json::array());
  return Outcome(jsonpath::Compile(expr)->Evaluate(deep));
}

// 999 nested objects, each with one key of 1,000 bytes, around a single 0: about 1 MB of text. A
// path that spells out its keys grows by 1,000 bytes with each level.
std::string LongKeys() {
  std::string text;
  for (int i = 0; i < 999; ++i) text += "{\"" + std::string(1000, 'k') + "\":";
  return text + "0" + std::string(999, '}');
}

// The temporary directory serves as the import root too. Failures in preparing the file come back
// as the bare message, so "refused:" marks an answer from the parser itself.
std::string Proto(const std::string& text) {
  auto dir = base::TempDir::Make("hostile_proto");
  if (!dir) return dir.error().Message();
  std::string file = base::JoinPath(dir->path(), "a.proto");
  if (auto st = base::WriteFileAtomic(file, text); !st) return st.error().Message();
  auto got = egress::grpc::ResolveProtos({file}, {dir->path()});
  if (!got) return "refused: " + got.error().Message();
  return "parsed";
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Reads the line and formats the result again, which shows how an extreme year survives the round
// trip.
std::string Cookie(const std::string& line) {
  auto read = cookies::ReadSetCookies({line});
  if (read.empty()) return "no cookie";
  return "written back: " + cookies::FormatSetCookie(read[0]);
}

struct Input {
  const char* name;
  std::function<std::string()> run;
};

const std::vector<Input>& Inputs() {
  // The lambdas build their input only when run, so listing the names costs next to nothing. It
  // also means that the time printed includes building the input.
  static const std::vector<Input> inputs = {
      {"jsonpath-nested30",
       [] { return JsonPath("{#:$..*..*..*..*..*..*..*..*..*}", Nested(30)); }},
      {"jsonpath-nested30-plain",
       [] { return JsonPath("$..*..*..*..*..*..*..*..*..*", Nested(30)); }},
      {"jsonpath-deep1000", [] { return JsonPath("{#:$..*..*..*}", Nested(1000)); }},
      {"jsonpath-deep2000", [] { return JsonPathBuilt("{#:$..*..*..*}", 2000); }},
      // Filters that match nothing: only the step count ends it.
      {"jsonpath-steps", [] { return JsonPath("$..*..*..[?(@ == 7)]", Nested(1000)); }},
      {"jsonpath-long-keys", [] { return JsonPath("{#0: $..*}", LongKeys()); }},
      {"proto-nested-12000",
       [] { return Proto(Repeat("message A {", 12000) + std::string(12000, '}')); }},
      {"proto-nested-100",
       [] { return Proto(Repeat("message A {", 100) + std::string(100, '}')); }},
      // As large as the bound allows, flat: the parser's own cost per byte.
      {"proto-flat-2mib",
       [] {
         std::string text = "syntax = \"proto3\";\n";
         // Stops at the first size of 2,097,052 bytes or more. A line adds fewer than 100 bytes,
         // so the text ends just under 2 MiB.
         for (int i = 0; text.size() < (size_t{2} << 20) - 100; ++i) {
           text += "message M" + std::to_string(i) + " { int32 a = 1; string b = 2; }\n";
         }
         return Proto(text);
       }},
      {"cookie-1600", [] { return Cookie("a=b; Expires=Thu, 01 Jan 1600 00:00:00 GMT"); }},
      {"cookie-9999", [] { return Cookie("a=b; Expires=Fri, 31 Dec 9999 23:59:59 GMT"); }},
  };
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    for (const Input& in : Inputs()) std::printf("%s\n", in.name);
    return 0;
  }
  for (const Input& in : Inputs()) {
    // The std::string makes this a comparison of text; two char pointers would compare addresses.
    if (in.name != std::string(argv[1])) continue;
    auto start = std::chrono::steady_clock::now();
    std::string outcome = in.run();
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Cut to 200 bytes, since a message may be very long. A refusal by the library also ends with
    // exit code 0: it is a result, not a failure of the probe.
    std::printf("%s: %.0f ms: %s\n", in.name, ms, outcome.substr(0, 200).c_str());
    return 0;
  }
  std::fprintf(stderr, "unknown input %s\n", argv[1]);
  // Sets a mistyped name apart from a finished run.
  return 2;
}
