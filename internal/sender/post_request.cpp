// The step after the exchange: a Python script, or the request's extraction rules followed by
// its "set environment" action, and the environment saved.
#include <chrono>
#include <optional>

#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/jsonpath/decode.hpp"
#include "internal/jsonpath/jsonpath.hpp"
#include "internal/sender/service.hpp"

namespace tavlen::sender {
namespace {

// The response body decoded once for all the rules that query it.
class BodyDocument {
 public:
  explicit BodyDocument(const std::string& text) : text_(text) {}

  // Errors as jsonpath::Get gives them: the expression's first, then the body's.
  base::Result<std::optional<nlohmann::json>> Query(const std::string& expression) {
    auto path = jsonpath::Compile(expression);
    if (!path) return base::Fail(path.error());
    if (!decoded_) decoded_ = jsonpath::Decode(text_);
    if (!*decoded_) return base::Fail(decoded_->error());
    auto value = path->Evaluate(**decoded_);
    if (!value) return base::Fail(value.error());
    if (value->is_null()) return std::optional<nlohmann::json>{};
    return std::optional<nlohmann::json>(std::move(*value));
  }

 private:
  const std::string& text_;
  std::optional<base::Result<jsonpath::Document>> decoded_;
};

// The send's environment and the changes noted for the next save.
struct EnvWriter {
  domain::Environment& env;
  std::vector<EnvChange>& changes;

  void SetKey(const std::string& key, const std::string& value) {
    recordChange(env, changes, {key, value});
  }
};

void SetFromRows(const std::vector<domain::KeyValue>& rows, const std::string& key,
                 const std::string& target, EnvWriter& env) {
  for (const domain::KeyValue& row : rows) {
    if (row.Key == key) env.SetKey(target, row.Value);
  }
}

void SetFromCookies(const std::vector<cookies::HttpCookie>& received, const std::string& name,
                    const std::string& target, EnvWriter& env) {
  for (const cookies::HttpCookie& c : received) {
    if (c.Name == name) env.SetKey(target, c.Value);
  }
}

// Header names are matched exactly: the response's names are in canonical form.
void SetFromHeader(const egress::Response& response, const std::string& name,
                   const std::string& target, EnvWriter& env) {
  if (auto it = response.ResponseHeaders.find(name); it != response.ResponseHeaders.end()) {
    env.SetKey(target, it->second);
  }
}

// Rules in order; a rule's failure is collected and the next one runs.
std::vector<base::Error> extractVariables(const domain::Request& request,
                                          const egress::Response& response, EnvWriter& env) {
  std::vector<base::Error> errors;
  BodyDocument body(response.JSONText());
  for (const domain::Variable& rule : request.Spec.GetVariables()) {
    if (!rule.Enable) continue;
    if (rule.OnStatusCode != 0 &&
        !StatusMatches(rule.OnStatusCode, response, request.MetaData.Type)) {
      continue;
    }
    const std::string& target = rule.TargetEnvVariable;
    if (rule.From == domain::kVariableFromBody) {
      auto value = body.Query(rule.JsonPath);
      if (!value) {
        errors.push_back(
            base::Errorf("extract %s from %s: %w", target, rule.JsonPath, value.error()));
      } else if (*value && (*value)->is_string()) {
        env.SetKey(target, (*value)->get<std::string>());
      }
    } else if (rule.From == domain::kVariableFromHeader) {
      SetFromHeader(response, rule.SourceKey, target, env);
    } else if (rule.From == domain::kVariableFromCookies) {
      SetFromCookies(response.Cookies, rule.SourceKey, target, env);
    } else if (rule.From == domain::kVariableFromMetadata) {
      SetFromRows(response.ResponseMetadata, rule.SourceKey, target, env);
    } else if (rule.From == domain::kVariableFromTrailers) {
      SetFromRows(response.Trailers, rule.SourceKey, target, env);
    }
  }
  return errors;
}

void applyPostSet(const domain::PostRequestSet& set, const egress::Response& response,
                  EnvWriter& env) {
  if (set.From == domain::kPostRequestSetFromResponseBody) {
    if (response.JSONText().empty() || !response.IsJSON) return;
    // Unlike extraction, a body that does not answer the query leaves the environment alone
    // without an error.
    auto value = jsonpath::Get(response.JSONText(), set.FromKey);
    if (value && *value && (*value)->is_string()) {
      env.SetKey(set.Target, (*value)->get<std::string>());
    }
  } else if (set.From == domain::kPostRequestSetFromResponseHeader) {
    SetFromHeader(response, set.FromKey, set.Target, env);
  } else if (set.From == domain::kPostRequestSetFromResponseCookie) {
    SetFromCookies(response.Cookies, set.FromKey, set.Target, env);
  } else if (set.From == domain::kPostRequestSetFromResponseMetaData) {
    SetFromRows(response.ResponseMetadata, set.FromKey, set.Target, env);
  } else if (set.From == domain::kPostRequestSetFromResponseTrailers) {
    SetFromRows(response.Trailers, set.FromKey, set.Target, env);
  }
}

bool IsPythonScript(const domain::PostRequest& action) {
  return action.Type == domain::kPostRequestPython && !action.Script.empty();
}

bool IsSetEnv(const domain::PostRequest& action) {
  return action.Type == domain::kPostRequestSetEnv && action.PostRequestSet.IsValid();
}

}  // namespace

Service::StepOutcome Service::postRequestTimed(const domain::Request& request,
                                               const egress::Response& response,
                                               domain::Environment* env,
                                               const domain::Collection* collection, Chain& chain) {
  const domain::PostRequest action = request.Spec.GetPostRequest();
  const bool has_rules = !request.Spec.GetVariables().empty();
  if (!domain::DoablePostRequest(action) && !has_rules) return {};
  const auto start = std::chrono::steady_clock::now();

  ScriptOutcome run = postRequest(request, collection, response, env, chain);

  std::vector<std::string> lines;
  if (IsPythonScript(action)) {
    std::string line = "Python post-request script";
    if (run.result) {
      if (std::string summary = run.result->Summary(); !summary.empty()) line += "\n" + summary;
    }
    lines.push_back(std::move(line));
  }
  if (IsSetEnv(action)) {
    lines.push_back(base::Sprintf("Set env %s from %s", action.PostRequestSet.Target,
                                  action.PostRequestSet.From));
  }
  if (has_rules) lines.push_back("Extract variables");
  if (lines.empty()) lines.push_back("Post-request processing");

  std::string err;
  if (run.err) {
    err = run.err->Message();
  } else if (const int64_t failed = run.result ? run.result->FailedTests() : 0; failed > 0) {
    err = failed == 1 ? "1 test failed" : base::Sprintf("%d tests failed", failed);
  }

  StepOutcome out;
  out.step = egress::TimelineStep{
      .Name = "Post-request",
      .Phase = std::string(egress::kPhaseApp),
      .Duration =
          std::chrono::duration_cast<base::Duration>(std::chrono::steady_clock::now() - start),
      .Detail = base::Join(lines, "\n"),
      .Err = std::move(err),
  };
  out.result = std::move(run.result);
  out.err = std::move(run.err);
  return out;
}

Service::ScriptOutcome Service::postRequest(const domain::Request& request,
                                            const domain::Collection* collection,
                                            const egress::Response& response,
                                            domain::Environment* env, Chain& chain) {
  const domain::PostRequest action = request.Spec.GetPostRequest();
  if (IsPythonScript(action)) {
    // A Python post-request script replaces the extraction rules of its request.
    ScriptOutcome run = executeScript(scripting::kPhasePost, action.Script, request, collection,
                                      &response, env, chain.owner);
    if (run.err || !env || !run.result) return run;
    if (applyScriptEnv(*run.result, env, chain)) run.err = persistEnv(env, chain);
    return run;
  }
  if (!env) return {};

  EnvWriter writer{*env, chain.changes};
  std::vector<base::Error> errors = extractVariables(request, response, writer);
  if (IsSetEnv(action) &&
      StatusMatches(action.PostRequestSet.StatusCode, response, request.MetaData.Type)) {
    applyPostSet(action.PostRequestSet, response, writer);
  }
  // Writes only what the rules set, and nothing when that changes nothing.
  if (auto saved = persistEnv(env, chain)) errors.push_back(*saved);
  if (errors.empty()) return {};
  return {std::nullopt, base::Join(std::move(errors))};
}

}  // namespace tavlen::sender
