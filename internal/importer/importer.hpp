#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/domain/request.hpp"
#include "internal/repository/repository.hpp"

// Importers: a curl command line into an unsaved HTTP request; Postman collections and
// environments, OpenAPI 3 documents and .proto files into the workspace through the repository.
namespace tavlen::importer {

// The text is "curl", or starts with "curl" and a blank, tab, newline or backslash.
bool IsCurlCommand(std::string_view text);
// A new, unsaved HTTP request ("New Request") from a curl command line.
base::Result<domain::Request> ParseCurl(std::string_view text);
// Shell-style words of a command line: quotes, $'...' escapes, backslash and caret continuations.
base::Result<std::vector<std::string>> splitCurlArgs(std::string_view text);
// One --data-urlencode part.
std::string encodeDataPart(std::string_view part);
// Form-encoded pairs ("a=1&b=2"); false unless every piece has a name and at least one row results.
bool parseURLEncoded(std::string_view text, std::vector<domain::KeyValue>* rows);

// What an import left out or cut short, each thing said once, for the user to read; empty when
// everything was taken as the file holds it.
struct ImportReport {
  std::vector<std::string> Notes;
};

// The Postman import's refusal of a document that is no v2.1 collection (of any kind, or no JSON at
// all); another importer may read it.
inline constexpr base::ErrorKind kNotPostmanCollection{"not a Postman v2.1 collection"};

// Nothing is rolled back: a failure while saving requests leaves the collection and the requests
// saved before it. Documents that are no v2.1 collection are refused before anything is saved.
base::Result<ImportReport> ImportPostmanCollection(std::string_view data,
                                                   repository::RepositoryV2& repo);
base::Result<ImportReport> ImportPostmanCollectionFromFile(const std::string& path,
                                                           repository::RepositoryV2& repo);
// The environment of a Postman environment export, not yet saved: values the export marks secret
// are secret rows, which the repository seals when it saves them and refuses to save without a
// usable key.
base::Result<domain::Environment> ReadPostmanEnvironment(std::string_view data);
base::Result<domain::Environment> ReadPostmanEnvironmentFile(const std::string& path);
// Whether any value of the environment is secret.
bool HoldsSecrets(const domain::Environment& env);
// Saves an environment read from an export.
base::Status SaveImportedEnvironment(domain::Environment& env, repository::RepositoryV2& repo);
base::Status ImportPostmanEnvironment(std::string_view data, repository::RepositoryV2& repo);
base::Status ImportPostmanEnvironmentFromFile(const std::string& path,
                                              repository::RepositoryV2& repo);

// One collection with one HTTP request per GET, POST, PUT, DELETE and PATCH operation.
base::Result<ImportReport> ImportOpenAPISpec(std::string_view data, repository::RepositoryV2& repo);
std::string determineBodyType(std::string_view media_type);
std::string getDefaultBodyForType(std::string_view body_type);

// One collection with one gRPC request per method of every service of the file. paths holds the
// file's own path (its first entry becomes the requests' proto file). A file without a service is
// refused: there would be nothing to call.
base::Result<ImportReport> ImportProtoFile(std::string_view content, repository::RepositoryV2& repo,
                                           const std::vector<std::string>& paths);

// Example bodies of one import together stop at this many values (members and elements
// included) and bytes of names and copied examples: a document of many operations over large
// schemas must not write hundreds of megabytes of request files.
inline constexpr size_t kImportExampleValues = 100'000;
inline constexpr size_t kImportExampleBytes = size_t{2} << 20;
// The report's note when the budget cut examples short.
std::string ExampleBudgetNote();

}  // namespace tavlen::importer
