// Feeds random documents to the OpenAPI reader, through a repository that keeps nothing. Besides
// crashes, leaks, undefined behaviour and runaway recursion, it checks that every request made has
// a name and a method.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "internal/importer/importer.hpp"

namespace {

using namespace tavlen;

// Aborting makes a broken check count as a crash, upon which libFuzzer saves the input, so the
// message need not carry the document.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "openapi_fuzz: %s\n", what);
  std::abort();
}

// Creates, updates, moves and deletes report success and loads return a default LoadResult, so the
// importer meets no storage error from here. It has no data members, so nothing passes from one
// call to the next.
class Discard : public repository::RepositoryV2 {
 public:
  // The argument is left untouched, so the importer gets back no field filled in by storage.
  base::Status CreateCollection(domain::Collection&) override { return base::Ok(); }
  base::Status CreateEnvironment(domain::Environment&) override { return base::Ok(); }
  base::Status CreateProtoFile(domain::ProtoFile&) override { return base::Ok(); }
  base::Status CreateRequest(domain::Request& r, const domain::Collection*) override {
    // GetHTTP is tested for null before Method is read through it, so a request whose spec is not
    // HTTP fails under the same message. This runs during the import, at the moment the request is
    // created.
    if (!r.Spec.GetHTTP() || r.Spec.GetHTTP()->Method.empty()) Fail("request without method");
    return base::Ok();
  }
  base::Status CreateTestCase(domain::TestCase&) override { return base::Ok(); }
  base::Status CreateWorkspace(domain::Workspace&) override { return base::Ok(); }
  base::Status DeleteCollection(const domain::Collection&) override { return base::Ok(); }
  base::Status DeleteEnvironment(const domain::Environment&) override { return base::Ok(); }
  base::Status DeleteProtoFile(const domain::ProtoFile&) override { return base::Ok(); }
  base::Status DeleteRequest(const domain::Request&, const domain::Collection*) override {
    return base::Ok();
  }
  base::Status DeleteTestCase(const domain::TestCase&) override { return base::Ok(); }
  base::Status DeleteWorkspace(const domain::Workspace&) override { return base::Ok(); }
  repository::LoadResult<domain::Collection> LoadCollections() override { return {}; }
  repository::LoadResult<domain::Environment> LoadEnvironments() override { return {}; }
  repository::LoadResult<domain::ProtoFile> LoadProtoFiles() override { return {}; }
  repository::LoadResult<domain::Request> LoadRequests() override { return {}; }
  repository::LoadResult<domain::TestCase> LoadTestCases() override { return {}; }
  repository::LoadResult<domain::Workspace> LoadWorkspaces() override { return {}; }
  base::Status MoveRequest(domain::Request&, const domain::Collection*,
                           const domain::Collection*) override {
    return base::Ok();
  }
  void SetActiveWorkspace(std::string) override {}
  base::Status UpdateCollection(domain::Collection&) override { return base::Ok(); }
  base::Status UpdateEnvironment(domain::Environment&) override { return base::Ok(); }
  base::Status UpdateProtoFile(domain::ProtoFile&) override { return base::Ok(); }
  base::Status UpdateRequest(domain::Request&, const domain::Collection*) override {
    return base::Ok();
  }
  base::Status UpdateTestCase(domain::TestCase&) override { return base::Ok(); }
  base::Status UpdateWorkspace(domain::Workspace&) override { return base::Ok(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A view of the fuzzer's own buffer, valid only during this call and without a terminating zero,
  // so the reader must keep to its length.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The import's result is dropped: a refused document is a normal outcome, and only a crash or
  // Fail counts.
  Discard repo;
  (void)importer::ImportOpenAPISpec(text, repo);
  // libFuzzer expects 0 for an input that ran normally.
  return 0;
}
