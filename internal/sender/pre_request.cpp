// The step before the exchange: a Python script, or another request sent through the whole
// pipeline first; and the script runs both steps share.
#include <algorithm>
#include <chrono>

#include "base/background.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/logger/logger.hpp"
#include "internal/scripting/script_data.hpp"
#include "internal/sender/service.hpp"

namespace tavlen::sender {
namespace {

std::string StepErr(const std::optional<base::Error>& err,
                    const std::optional<scripting::ExecResult>& result) {
  if (err) return err->Message();
  const int64_t failed = result ? result->FailedTests() : 0;
  if (failed == 1) return "1 test failed";
  if (failed > 1) return base::Sprintf("%d tests failed", failed);
  return "";
}

std::string ScriptDetail(std::string_view label, const std::optional<scripting::ExecResult>& r) {
  std::string detail(label);
  if (r) {
    if (std::string summary = r->Summary(); !summary.empty()) detail += "\n" + summary;
  }
  return detail;
}

std::string_view ProtocolOf(const domain::Request& request) {
  if (request.MetaData.Type == domain::kRequestTypeGraphQL) return scripting::kProtocolGraphQL;
  if (request.MetaData.Type == domain::kRequestTypeGRPC) return scripting::kProtocolGRPC;
  return scripting::kProtocolHTTP;
}

}  // namespace

Service::StepOutcome Service::preRequestTimed(const domain::Request& request,
                                              domain::Environment* env,
                                              const domain::Collection* collection, Chain& chain) {
  const domain::PreRequest action = request.Spec.GetPreRequest();
  if (!domain::DoablePreRequest(action)) return {};
  const auto start = std::chrono::steady_clock::now();

  StepOutcome out;
  std::string detail;
  if (action.Type == domain::kPreRequestPython && !action.Script.empty()) {
    ScriptOutcome run = executeScript(scripting::kPhasePre, action.Script, request, collection,
                                      nullptr, env, chain.owner);
    out.result = std::move(run.result);
    out.err = std::move(run.err);
    if (!out.err && out.result && applyScriptEnv(*out.result, env, chain)) {
      out.err = persistEnv(env, chain);
    }
    detail = ScriptDetail("Python pre-request script", out.result);
  } else if (action.Type == domain::kPreRequestTriggerRequest && action.TriggerRequest && lookup_) {
    out.err = triggerRequest(*action.TriggerRequest, env, chain, &detail);
  } else {
    // Tunnels are stored with the request but opened by nothing here.
    return {};
  }

  out.step = egress::TimelineStep{
      .Name = "Pre-request",
      .Phase = std::string(egress::kPhaseApp),
      .Duration =
          std::chrono::duration_cast<base::Duration>(std::chrono::steady_clock::now() - start),
      .Detail = std::move(detail),
      .Err = StepErr(out.err, out.result),
  };
  return out;
}

std::optional<base::Error> Service::triggerRequest(const domain::TriggerRequest& trigger,
                                                   domain::Environment* env, Chain& chain,
                                                   std::string* detail) {
  const std::string& id = trigger.RequestID;
  std::optional<domain::Request> target = lookup_(id);
  if (!target) {
    *detail = base::Sprintf("Trigger request %s", id);
    return base::Errorf("trigger request %s not found", id);
  }
  *detail = base::Sprintf("Trigger request %s (%s)", target->GetName(), target->ID());

  // Every request sends its own trigger first, so a chain that comes back to a request already
  // being sent would never end.
  std::vector<std::string> names;
  for (const auto& [_, name] : chain.requests) names.push_back(name);
  names.push_back(target->GetName());
  const auto seen = std::find_if(chain.requests.begin(), chain.requests.end(),
                                 [&](const auto& r) { return r.first == target->ID(); });
  if (seen != chain.requests.end()) {
    const auto from = names.begin() + (seen - chain.requests.begin());
    return base::Errorf("trigger request cycle: %s",
                        base::Join(std::vector<std::string>(from, names.end()), " → "));
  }
  if (chain.requests.size() >= kMaxTriggerChain) {
    return base::Errorf("trigger request chain longer than %d requests: %s", kMaxTriggerChain,
                        base::Join(names, " → "));
  }

  SendResult sent = send(*target, env, chain);
  if (sent.Err) return sent.Err;
  if (sent.Response && sent.Response->PostRequestError) return sent.Response->PostRequestError;
  return std::nullopt;
}

Service::ScriptOutcome Service::executeScript(std::string_view phase, std::string_view script,
                                              const domain::Request& request,
                                              const domain::Collection* collection,
                                              const egress::Response* response,
                                              const domain::Environment* env, const Owner& owner) {
  if (!script_ || !scriptingOn_()) {
    logger::Warn("Scripting is disabled, cannot execute script");
    return {std::nullopt, base::Error("scripting is disabled; turn it on in Settings > Scripting")};
  }
  scripting::ExecParams params;
  params.Phase = std::string(phase);
  params.Protocol = std::string(ProtocolOf(request));
  params.Req = scripting::RequestDataFromDomain(&request, env, collection);
  params.Res = scripting::ScriptData(response);
  params.Env = env;
  params.Workspace = owner.Workspace;

  // Leaving the workspace, or quit, ends a script still running.
  auto result = script_->Execute(owner.Context, script, params);
  if (!result) return {std::nullopt, result.error()};
  // The script's own words: marked as its output wherever the log is shown.
  if (std::string summary = result->Summary(); !summary.empty()) logger::ScriptPrint(summary);
  if (result->Error) {
    // The traceback ends with the error; a run the server ended (its time, its memory, a
    // signal) has none, and its error is all the console would otherwise not show.
    logger::ScriptPrint(result->Error->Traceback.empty() ? result->Error->Error()
                                                         : result->Error->Traceback);
    base::Error err = result->Error->AsError();
    return {std::move(*result), std::move(err)};
  }
  return {std::move(*result), std::nullopt};
}

}  // namespace tavlen::sender
