/*
 * Takes one request through its pre-request step, the client for its protocol and its post-request
 * step, and writes back the environment keys those steps changed. The public Send copies the
 * caller's environment and opens a Chain, which carries the stack of running requests, the changes
 * still to be saved and the owner. The private send works through the stages in order and returns
 * early on failure, asking again between them whether the owner's workspace was left. Failures
 * before the exchange can still carry a response, so that the timeline and test results gathered
 * so far are shown.
 */
#include "internal/sender/service.hpp"

#include <chrono>

#include "base/format.hpp"
#include "internal/logger/logger.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/scripting/script_data.hpp"

namespace tavlen::sender {

// The environment a protocol client gets. The clients write generated values into the rows they
// are given, which must never reach the environment that is saved.
domain::Environment copyEnv(const domain::Environment& env) {
  // A field that is not copied here keeps its default in the client's environment. The rows come
  // from Clone.
  domain::Environment out;
  out.ApiVersion = env.ApiVersion;
  out.Kind = env.Kind;
  out.MetaData.ID = env.MetaData.ID;
  out.MetaData.Name = env.MetaData.Name;
  out.Spec = env.Spec.Clone();
  return out;
}

// env changes at once, so later steps of the same send read the new value, while the noted change
// waits for persistEnv.
void recordChange(domain::Environment& env, std::vector<EnvChange>& changes, EnvChange change) {
  if (change.value) {
    env.SetKey(change.key, *change.value);
  } else {
    env.UnsetKey(change.key);
  }
  // Last, because the move empties the change that the lines above read.
  changes.push_back(std::move(change));
}

namespace {

egress::Response FailedResponse(const base::Error& err, std::vector<egress::TimelineStep> timeline,
                                std::vector<egress::TestResult> tests) {
  egress::Response r;
  r.Error = err;
  r.Timeline = std::move(timeline);
  r.ScriptTests = std::move(tests);
  return r;
}

}  // namespace

bool StatusMatches(int64_t rule_code, const egress::Response& response,
                   std::string_view request_type) {
  const int64_t code = response.EffectiveStatusCode();
  if (rule_code == code) return true;
  // With an effective code of 0, a gRPC request matches rule 200 here and rule 0 above; an HTTP
  // request matches rule 0 alone.
  return request_type == domain::kRequestTypeGRPC && code == 0 && rule_code == 200;
}

std::unique_ptr<Service> New(repository::RepositoryV2* repo, RequestLookup lookup,
                             CollectionLookup colls, EnvironmentCallback on_env,
                             ConfigSource config) {
  // The constructor is private and New is its friend; std::make_unique is not, hence the plain
  // new.
  return std::unique_ptr<Service>(
      new Service(repo, std::move(lookup), std::move(colls), std::move(on_env), std::move(config)));
}

base::Result<std::vector<domain::GRPCService>> Service::LoadGRPCServices(
    const domain::Request* request, const domain::Environment* environment) {
  return grpc_->GetServicesFrom(request, environment);
}

base::Result<std::string> Service::GRPCExampleBody(const domain::Request* request,
                                                   const domain::Environment* environment) {
  return grpc_->GetRequestStructFrom(request, environment);
}

// config is not moved anywhere in the list, since the later initializers and the body still use
// it.
Service::Service(repository::RepositoryV2* repo, RequestLookup lookup, CollectionLookup colls,
                 EnvironmentCallback on_env, ConfigSource config)
    : rest_(config ? std::make_unique<egress::rest::Service>(config)
                   : std::make_unique<egress::rest::Service>()),
      graphql_(config ? std::make_unique<egress::graphql::Service>(config)
                      : std::make_unique<egress::graphql::Service>()),
      grpc_(egress::grpc::NewDirect()),
      repo_(repo),
      lookup_(std::move(lookup)),
      colls_(std::move(colls)),
      onEnv_(std::move(on_env)),
      config_(config) {
  if (config) {
    // Captured by value, because the parameter ends with the constructor while the check is called
    // on later sends.
    scriptingOn_ = [config] { return config().Spec.Scripting.Enabled; };
  } else {
    scriptingOn_ = [] { return prefs::GetGlobalConfig().Spec.Scripting.Enabled; };
  }
}

void Service::SetCookieStore(cookies::Store* store) {
  // Kept here as well for saveCookies, which writes the same store the two clients use.
  cookies_ = store;
  rest_->SetCookieStore(store);
  graphql_->SetCookieStore(store);
}

void Service::SetBodyFiles(std::shared_ptr<const egress::BodyFiles> files) {
  rest_->SetBodyFiles(std::move(files));
}

void Service::SetScriptingEnabled(std::function<bool()> on) {
  if (on) scriptingOn_ = std::move(on);
}

base::Error OwnerLeftError() {
  return base::Error("cancelled: the workspace the request belongs to was closed", base::kCanceled);
}

SendResult Service::Send(const domain::Request* request, domain::Environment* environment) {
  return Send(request, environment, CurrentOwner());
}

SendResult Service::Send(const domain::Request* request, domain::Environment* environment,
                         const Owner& owner) {
  if (!request) return {std::nullopt, base::Error("request is nil")};
  std::optional<domain::Environment> work;
  // Steps write to this copy. The caller's record is remembered in the chain, and persistEnv
  // writes to it when no callback is set.
  if (environment) work = *environment;
  Chain chain{.caller = environment, .requests = {}, .changes = {}, .owner = owner};
  return send(*request, work ? &*work : nullptr, chain);
}

SendResult Service::send(const domain::Request& request, domain::Environment* env, Chain& chain) {
  const std::string& type = request.MetaData.Type;
  if (type == domain::kRequestTypeWebSocket) {
    return {std::nullopt,
            base::Error(
                "a WebSocket request opens a connection and cannot be sent as a single request")};
  }
  // Every request of a chain starts here: none starts once its workspace was left.
  if (chain.owner.Context.Done()) return {std::nullopt, OwnerLeftError()};
  // Pushed before the pre-request step, so that a trigger started there finds this request in the
  // chain. The guard below pops it on every return path; otherwise a finished request would still
  // look like part of a cycle.
  chain.requests.emplace_back(request.ID(), request.GetName());
  struct PopOnExit {
    Chain& c;
    ~PopOnExit() { c.requests.pop_back(); }
  } pop{chain};

  std::optional<domain::Collection> found;
  // With no lookup, or an id the lookup does not know, the send goes on without a collection.
  if (!request.CollectionID.empty() && colls_) found = colls_(request.CollectionID);
  const domain::Collection* collection = found ? &*found : nullptr;

  StepOutcome pre = preRequestTimed(request, env, collection, chain);
  std::vector<egress::TimelineStep> timeline;
  if (pre.step) timeline.push_back(*pre.step);
  std::vector<egress::TestResult> tests;
  if (pre.result) tests = pre.result->Tests;

  // Tested before Skip, so a step that gives both an error and a skip is reported as failed.
  if (pre.err) return {FailedResponse(*pre.err, std::move(timeline), std::move(tests)), pre.err};
  // A skip is returned as an error too: ok() is false, and neither the exchange nor the
  // post-request step runs.
  if (pre.result && pre.result->Skip) {
    const std::string& reason = pre.result->SkipReason;
    const base::Error skip(reason.empty()
                               ? "the pre-request script skipped this request"
                               : "the pre-request script skipped this request: " + reason);
    return {FailedResponse(skip, std::move(timeline), std::move(tests)), skip};
  }
  // The pre-request step may have run long enough for the workspace to be left, so this is asked
  // again before anything goes out.
  if (chain.owner.Context.Done()) {
    const base::Error left = OwnerLeftError();
    return {FailedResponse(left, std::move(timeline), std::move(tests)), left};
  }

  const domain::Request* to_send = &request;
  std::optional<domain::Request> edited;
  std::optional<domain::Collection> headerless;
  if (pre.result && pre.result->Request && !pre.result->Request->Empty()) {
    edited = request.Clone();
    // Gives the edited copy the original's id, whatever id Clone gives it.
    edited->MetaData.ID = request.MetaData.ID;
    scripting::ApplyChanges(&*edited, &*pre.result->Request);
    to_send = &*edited;
    // The script's header list goes out as it is, while an "inherit" auth still resolves.
    if (pre.result->Request->Headers && collection) {
      // Declared outside this block because collection points to it until the post-request step is
      // over.
      headerless = *collection;
      headerless->Spec.Headers.clear();
      collection = &*headerless;
    }
  }

  std::optional<domain::Environment> client_env;
  // Taken after the script, so a key the script has just set is there for substitution. What the
  // client writes into it ends with this call.
  if (env) client_env = copyEnv(*env);
  const domain::Environment* client_env_ptr = client_env ? &*client_env : nullptr;

  base::Result<egress::Response> sent = base::Fail("no protocol client");
  if (type == domain::kRequestTypeHTTP) {
    sent = rest_->SendObject(chain.owner.Context, to_send, client_env_ptr, collection);
  } else if (type == domain::kRequestTypeGraphQL) {
    sent = graphql_->SendObject(chain.owner.Context, to_send, client_env_ptr, collection);
  } else if (type == domain::kRequestTypeGRPC) {
    sent = grpc_->SendObject(chain.owner.Context, to_send, client_env_ptr, collection);
  } else {
    return {std::nullopt, base::Errorf("unknown request type: %s", type)};
  }

  // Whatever the exchange gave: the jar may have taken cookies from a redirect before a failure.
  saveCookies(env);

  if (!sent) {
    // An exchange its workspace's leaving stopped says why it was stopped.
    const base::Error err = sent.error().Is(base::kCanceled) && chain.owner.Context.Done()
                                ? OwnerLeftError()
                                : sent.error();
    return {FailedResponse(err, std::move(timeline), std::move(tests)), err};
  }
  egress::Response response = std::move(*sent);
  // The pre-request step comes first, then the client's own steps.
  timeline.insert(timeline.end(), response.Timeline.begin(), response.Timeline.end());
  response.Timeline = std::move(timeline);
  // The response of a workspace left meanwhile meets none of its scripts or rules.
  if (chain.owner.Context.Done()) {
    const base::Error left = OwnerLeftError();
    response.Error = left;
    return {std::move(response), left};
  }

  // Gets to_send, so the post-request step sees the request as the script edited it.
  StepOutcome post = postRequestTimed(*to_send, response, env, collection, chain);
  if (post.step) response.Timeline.push_back(*post.step);
  if (post.result) tests.insert(tests.end(), post.result->Tests.begin(), post.result->Tests.end());
  response.ScriptTests = std::move(tests);
  // A post-request failure is noted on the response alone; Err stays empty and the send counts as
  // successful.
  response.PostRequestError = post.err;
  return {std::move(response), std::nullopt};
}

bool Service::applyScriptEnv(const scripting::ExecResult& result, domain::Environment* env,
                             Chain& chain) {
  if (!env) return false;
  const bool changed = result.ApplyEnv(env);
  // Values are stored as text: a script's number 200 is noted as "200".
  for (const auto& [name, value] : result.EnvSet) {
    chain.changes.push_back({name, scripting::EnvText(value)});
  }
  // Noted even when the send's copy lacked the key: the stored record may have it by now.
  for (const std::string& name : result.EnvUnset) chain.changes.push_back({name, std::nullopt});
  return changed;
}

std::optional<base::Error> Service::persistEnv(domain::Environment* env, Chain& chain) {
  if (!env) return std::nullopt;
  // The repository now holds another workspace: nothing of this one's send is written there.
  if (chain.owner.Context.Done()) return OwnerLeftError();
  // Taken out of the chain before the write, so a failed save is not repeated by the next one.
  std::vector<EnvChange> changes = std::move(chain.changes);
  chain.changes.clear();
  // Without a repository the whole copy is handed over, even when no change was noted.
  if (!repo_) {
    if (onEnv_) {
      onEnv_(*env);
    } else if (chain.caller) {
      *chain.caller = *env;
    }
    return std::nullopt;
  }
  if (changes.empty()) return std::nullopt;
  auto stored = repo_->ChangeEnvironment(env->ID(), [&changes](domain::Environment& e) {
    // Replayed in the order noted, so the last change to a key wins: a set to 1 and then removed
    // ends up absent.
    for (const EnvChange& c : changes) {
      if (c.value) {
        e.SetKey(c.key, *c.value);
      } else {
        e.UnsetKey(c.key);
      }
    }
  });
  if (!stored) return stored.error();
  // Nobody is told when the replay left the stored record as it was, for example when a key got
  // the value it already had.
  if (!stored->written) return std::nullopt;
  // One receiver is told: the written callback first, then the environment callback, then the
  // caller's record.
  if (onWritten_) {
    onWritten_(stored->env, stored->digest);
  } else if (onEnv_) {
    onEnv_(stored->env);
  } else if (chain.caller) {
    *chain.caller = stored->env;
  }
  return std::nullopt;
}

void Service::saveCookies(const domain::Environment* env) {
  if (!cookies_) return;
  const std::string id = env ? env->ID() : "";
  // A failed save is logged and not returned, so it cannot turn a good send into a failed one.
  if (auto saved = cookies_->Save(id); !saved) {
    cookies_->LogFailure(id, "failed to save cookies", saved.error());
  }
}

}  // namespace tavlen::sender
