#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "internal/codegen/template.hpp"
#include "internal/domain/auth.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/http_request.hpp"
#include "internal/domain/key_value.hpp"

// Code snippets of a stored HTTP request in eight targets, with the environment's values, the
// built-in variables and the collection's headers and auth filled in.
namespace tavlen::codegen {

// The keys of the targets, as the code dialog names them.
inline constexpr std::string_view kCurl = "curl";
inline constexpr std::string_view kPython = "python";
inline constexpr std::string_view kGolang = "golang";
inline constexpr std::string_view kAxios = "axios";
inline constexpr std::string_view kNodeFetch = "node-fetch";
inline constexpr std::string_view kDotNet = "dot-net";
inline constexpr std::string_view kRubyNet = "ruby-net";
inline constexpr std::string_view kJavaOkHttp = "java-okhttp";

// The template of a target key; empty for a key that names none.
std::string_view TemplateFor(std::string_view key);

// The functions the snippet templates call: last, lower, upper, titleize, escape, join, and one
// literal writer per target language (shellQuote, pyString, jsString, goString, javaString,
// csString, rubyString), each joining its arguments into one text first.
FuncMap SnippetFuncs();

// Used from the window's thread only; holds the environment of the code dialog.
class Service {
 public:
  void OnActiveEnvironmentChange(std::optional<domain::Environment> environment) {
    environment_ = std::move(environment);
  }

  base::Result<std::string> GenerateCurlCommand(const domain::HTTPRequestSpec& spec,
                                                const std::vector<domain::KeyValue>& headers,
                                                const domain::Auth* auth) const;
  base::Result<std::string> GeneratePythonRequest(const domain::HTTPRequestSpec& spec,
                                                  const std::vector<domain::KeyValue>& headers,
                                                  const domain::Auth* auth) const;
  base::Result<std::string> GenerateGoRequest(const domain::HTTPRequestSpec& spec,
                                              const std::vector<domain::KeyValue>& headers,
                                              const domain::Auth* auth) const;
  base::Result<std::string> GenerateAxiosCommand(const domain::HTTPRequestSpec& spec,
                                                 const std::vector<domain::KeyValue>& headers,
                                                 const domain::Auth* auth) const;
  base::Result<std::string> GenerateFetchCommand(const domain::HTTPRequestSpec& spec,
                                                 const std::vector<domain::KeyValue>& headers,
                                                 const domain::Auth* auth) const;
  base::Result<std::string> GenerateDotNetHttpClientCommand(
      const domain::HTTPRequestSpec& spec, const std::vector<domain::KeyValue>& headers,
      const domain::Auth* auth) const;
  base::Result<std::string> GenerateRubyNetHttpCommand(const domain::HTTPRequestSpec& spec,
                                                       const std::vector<domain::KeyValue>& headers,
                                                       const domain::Auth* auth) const;
  base::Result<std::string> GenerateJavaOkHttpCommand(const domain::HTTPRequestSpec& spec,
                                                      const std::vector<domain::KeyValue>& headers,
                                                      const domain::Auth* auth) const;

  // Runs a template over the prepared copy; the output trimmed and ended with one line feed.
  base::Result<std::string> generate(std::string_view template_text,
                                     const domain::HTTPRequestSpec& spec,
                                     const std::vector<domain::KeyValue>& headers,
                                     const domain::Auth* auth) const;
  // The copy the templates read: headers merged, auth resolved and turned into a header,
  // parameters, built-in variables and the environment's values substituted.
  domain::HTTPRequestSpec applyVariables(const domain::HTTPRequestSpec& spec,
                                         const std::vector<domain::KeyValue>& headers,
                                         const domain::Auth* auth) const;
  // Of the names, those whose "{{name}}" the snippet still holds once the values are filled in,
  // in the order given: the secrets the dialog keeps out, which the user must put in by hand.
  std::vector<std::string> PlaceholdersLeft(const domain::HTTPRequestSpec& spec,
                                            const std::vector<domain::KeyValue>& headers,
                                            const domain::Auth* auth,
                                            const std::vector<std::string>& names) const;

 private:
  std::optional<domain::Environment> environment_;
};

// The auth of the copy as a header: a header of exactly that name gets the value and is enabled,
// else an enabled header is appended.
void applyAuthToHeaders(domain::HTTPRequestSpec* spec);

// The template data of a prepared copy.
Value ToValue(const domain::HTTPRequestSpec& spec);

}  // namespace tavlen::codegen
