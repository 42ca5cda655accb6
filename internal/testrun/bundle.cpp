/*
 * Collects everything a set of test cases needs into a TestBundle and writes it as YAML. Bundle
 * resolves the request of each step and hands it to Builder, which files it under its collection
 * or in the loose list and follows its trigger. Test cases are copied as they are, and the
 * environment is filtered row by row afterwards. ToYaml then only arranges what was gathered and
 * looks nothing up, so Bundle has to succeed first for the document to be complete.
 */
#include "internal/testrun/bundle.hpp"

#include <map>
#include <set>

#include "base/format.hpp"
#include "internal/secret/manager.hpp"

namespace tavlen::testrun {
namespace {

// Lives for one Bundle call and borrows the output, the source and the lookup, which must outlive
// it. Its two containers carry over between test cases, so a request or collection shared by
// several is stored once.
class Builder {
 public:
  Builder(TestBundle* out, RequestSource& source, const CollectionLookup& collections)
      : out_(out), source_(source), collections_(collections) {}

  // Files the request, then calls itself for the one it triggers, which may bring in another
  // collection.
  base::Status add(const domain::Request& request) {
    // The id is recorded before the trigger is followed, and that ends cycles: with login -> ping
    // -> login the second visit to login returns at once.
    if (!added_.insert(request.ID()).second) return base::Ok();
    domain::Request copy = request;  // a deep copy that keeps the id
    if (!request.CollectionID.empty()) {
      auto it = index_.find(request.CollectionID);
      if (it == index_.end()) {
        std::optional<domain::Collection> found;
        // An empty lookup function would throw if called, so it is skipped and ends in the same
        // error as an unknown collection.
        if (collections_) found = collections_(request.CollectionID);
        if (!found) {
          return base::Fail(base::Sprintf("collection of request %s not found", RefOf(request)));
        }
        // Built up from an empty collection, so a field not copied here, such as the notes, stays
        // out of the bundle.
        domain::Collection trimmed;
        trimmed.ApiVersion = found->ApiVersion;
        trimmed.Kind = found->Kind;
        trimmed.MetaData = found->MetaData;
        trimmed.Spec.Headers = found->Spec.Headers;
        trimmed.Spec.Auth = found->Spec.Auth.Clone();
        out_->Collections.push_back(std::move(trimmed));
        // Keeps a position instead of a pointer, since a later push_back may move the collections
        // in memory.
        it = index_.emplace(request.CollectionID, out_->Collections.size() - 1).first;
      }
      out_->Collections[it->second].Spec.Requests.push_back(std::move(copy));
    } else {
      out_->Requests.push_back(std::move(copy));
    }
    // Held by value so that the id reference below stays valid through the lookup and the error
    // text.
    const domain::PreRequest pre = request.Spec.GetPreRequest();
    if (pre.TriggerRequest && !pre.TriggerRequest->RequestID.empty()) {
      const std::string& id = pre.TriggerRequest->RequestID;
      auto triggered = source_.RequestByID(id);
      if (!triggered) {
        return base::Fail(base::Sprintf("request %s triggers request %s, which was not found",
                                        RefOf(request), id));
      }
      return add(*triggered);
    }
    return base::Ok();
  }

 private:
  TestBundle* out_;
  RequestSource& source_;
  const CollectionLookup& collections_;
  std::set<std::string> added_;
  std::map<std::string, size_t> index_;
};

}  // namespace

// Errors gain context on the way out: a resolve failure reads "flow: step first: ...", while one
// from add names the test case and the request instead of the step.
base::Result<TestBundle> Bundle(std::string_view name, const std::vector<domain::TestCase>& cases,
                                RequestSource& source, const CollectionLookup& collections,
                                const BundleOptions& options) {
  TestBundle out;
  out.Name = std::string(name);
  Builder builder(&out, source, collections);
  for (const domain::TestCase& tc : cases) {
    for (const domain::TestStep& step : tc.AllSteps()) {
      auto request = Resolve(source, step.Request.ID, step.Request.Ref);
      if (!request) {
        return base::Fail(base::Errorf("%s: step %s: %w", tc.GetName(), step.ID, request.error()));
      }
      if (auto added = builder.add(*request); !added) {
        return base::Fail(base::Errorf("%s: %w", tc.GetName(), added.error()));
      }
    }
    out.TestCases.push_back(tc);
  }
  if (options.Env) {
    domain::Environment env;
    env.ApiVersion = options.Env->ApiVersion;
    env.Kind = options.Env->Kind;
    env.MetaData = options.Env->MetaData;
    for (const domain::KeyValue& kv : options.Env->Spec.Values) {
      // An encrypted value counts as secret even when its row has no flag set.
      const bool secret_like = kv.Secret || kv.Locked || secret::IsEncrypted(kv.Value);
      // IncludeSecrets alone is not enough: a secret row that is not Available is still left out,
      // and its key is listed so the reader knows what to supply.
      if (secret_like && (!options.IncludeSecrets || !kv.Available())) {
        out.SecretsLeftOut.push_back(kv.Key);
        continue;
      }
      domain::KeyValue plain = kv;
      plain.Secret = false;
      plain.Locked = false;
      plain.Unset = false;
      env.Spec.Values.push_back(std::move(plain));
    }
    // Set even when every row was left out; what decides is whether an environment was given.
    out.Environment = std::move(env);
  }
  return out;
}

// The order of the Set calls is the order of keys in the document, and testCases is written even
// when empty.
base::yaml::Node TestBundle::ToYaml() const {
  using base::yaml::Node;
  Node spec = Node::Mapping();
  Node tests = Node::Sequence();
  for (const auto& tc : TestCases) tests.Append(domain::TestCaseToYaml(tc));
  spec.Set("testCases", std::move(tests));
  if (!Collections.empty()) {
    Node cols = Node::Sequence();
    for (const auto& c : Collections) {
      Node node = domain::CollectionToYaml(c);
      Node requests = Node::Sequence();
      for (const auto& r : c.Spec.Requests) requests.Append(domain::RequestToYaml(r));
      // Relies on CollectionToYaml giving a spec mapping, into which the requests are put.
      node.Find("spec")->Set("requests", std::move(requests));
      cols.Append(std::move(node));
    }
    spec.Set("collections", std::move(cols));
  }
  if (!Requests.empty()) {
    Node reqs = Node::Sequence();
    for (const auto& r : Requests) reqs.Append(domain::RequestToYaml(r));
    spec.Set("requests", std::move(reqs));
  }
  if (Environment) spec.Set("environment", domain::EnvironmentToYaml(*Environment));
  if (!SecretsLeftOut.empty()) {
    Node left = Node::Sequence();
    for (const auto& k : SecretsLeftOut) left.Append(Node::Text(k));
    spec.Set("secretsLeftOut", std::move(left));
  }
  Node meta = Node::Mapping();
  meta.Set("id", Node::Text(""));
  meta.Set("name", Node::Text(Name));
  Node doc = Node::Mapping();
  doc.Set("apiVersion", Node::Text("v1"));
  doc.Set("kind", Node::Text("TestBundle"));
  doc.Set("metadata", std::move(meta));
  doc.Set("spec", std::move(spec));
  return doc;
}

std::string TestBundle::Marshal() const { return base::yaml::Emit(ToYaml()); }

}  // namespace tavlen::testrun
